/*
 * Walks the bytes one character at a time. For each one it checks the lead byte's pattern, builds
 * the code point from the continuation bytes, and refuses a value outside the range that lead
 * allows.
 */
#include "library/Utf8.h"

#include <cstdint>

namespace Utf8
{
bool isValid (const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*> (data);
    // A null pointer counts as valid only for an empty run of bytes.
    if (p == nullptr)
        return size == 0;
    for (size_t i = 0; i < size;)
    {
        const uint8_t lead = p[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t value = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
            extra = 1, value = lead & 0x1fu, smallest = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, value = lead & 0x0fu, smallest = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, value = lead & 0x07u, smallest = 0x10000;
        else
            return false; // a continuation byte, or a lead byte no character has
        // size - i counts the lead byte too, so a sequence needing `extra` more bytes must have
        // more than `extra` left. A three-byte lead at the second-to-last byte fails here.
        if (size - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const uint8_t next = p[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3fu);
        }
        // C0 80 decodes to 0, which is below the 0x80 that a two-byte form must reach, so it is
        // refused as overlong.
        if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}
} // namespace Utf8
