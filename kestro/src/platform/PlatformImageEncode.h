// The platform's picture writer: 8-bit RGBA pixels become a PNG file (stb_image_write's encoder),
// written only into a regular file at the path given. The path is outside input: a directory, a
// device or a pipe at it is refused, and every failed step (open, encode, write, close) is
// reported as a failure with its reason.
#pragma once

#include <cstdint>

// Writes width x height pixels, rows of `rowPitch` bytes holding R, G, B, A bytes each, as an
// opaque RGB PNG at `path` (UTF-8, used as it is; an existing regular file is replaced). False when
// nothing whole was written; why (when given) then holds a short reason, a static string. `bytes`
// (when given) receives the file's size.
bool PlatformWritePng(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t rowPitch,
                      const char** why = nullptr, uint64_t* bytes = nullptr);

// Whether a picture could be written at `path` now: false (with a reason) when it is empty or
// names something that exists and is not a regular file.
bool PlatformPicturePathIsWritable(const char* path, const char** why = nullptr);
