#pragma once

// Where a colour component sits in an X pixel, from the visual's mask for it.
struct MaskPosition
{
    int shift = 0; // lowest bit of the component
    int bits = 0;  // its width
};

inline MaskPosition maskPosition (unsigned long mask)
{
    MaskPosition p;
    if (mask == 0)
        return p;
    while (((mask >> p.shift) & 1) == 0)
        ++p.shift;
    while (((mask >> (p.shift + p.bits)) & 1) != 0)
        ++p.bits;
    return p;
}
