#pragma once

#include <cstddef>

// Text from outside (presets, states, manifests) is checked before the framework parses it: its
// own check stops at the first zero byte and lets broken multi-byte sequences through, which
// its decoders then read as other characters (or past the end).
namespace Utf8
{
// Well-formed UTF-8 with no zero byte: every sequence complete, its continuation bytes
// 10xxxxxx, no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid (const void* data, size_t size);
} // namespace Utf8
