#pragma once

#include <cstddef>
#include <cstdint>

// What the fuzzers feed with outside text, one function per reader. Each takes one input of any
// bytes and must neither crash nor hang; a broken rule of the reader it fuzzes aborts. The
// libFuzzer program (`make fuzz`) and the replay of the committed inputs (`make test`, under
// AddressSanitizer) call the same functions.
namespace FuzzTargets
{
using Target = void (*) (const uint8_t* data, size_t size);

// The saved project state, as bytes and as XML text in a valid envelope.
void state (const uint8_t* data, size_t size);
// An update manifest as fetched from the product's site.
void manifest (const uint8_t* data, size_t size);
// A preset file loaded through the preset library: as a user preset, a user multi and a pack's
// file, into a running processor.
void presets (const uint8_t* data, size_t size);
// An audio file loaded into a track: the first byte picks the extension (WAV, AIFF, FLAC, Ogg,
// Opus, MP3), the rest is the file.
void audio (const uint8_t* data, size_t size);

// The target of that name ("state", "manifest", "presets", "audio"), or null.
Target find (const char* name);
} // namespace FuzzTargets
