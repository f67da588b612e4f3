// The platform's image decoder: a picture file (PNG, BMP, TGA, JPEG, PNM and the others stb_image
// reads, 8 or 16 bits a channel) becomes 32-bit ARGB pixels (bytes B, G, R, A in memory), rows of
// width pixels back to back. Paths are UTF-8 and used as they are.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformBitmap
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t* argb = nullptr;  // owned by the decoder; PlatformFreeBitmap releases it
};

// The largest picture decoded: a side and a pixel count. A file stating more is refused before
// anything is decoded, so a small file cannot ask for gigabytes.
constexpr uint32_t kPlatformBitmapMaxSide = 16384;
constexpr uint64_t kPlatformBitmapMaxPixels = uint64_t(8192) * 8192;

// False (and an empty bitmap) when the file is missing, unreadable, too large or not a picture the
// decoder knows; why (when given) then holds a short reason, a static string.
bool PlatformLoadBitmap(const char* path, PlatformBitmap& out, const char** why = nullptr);
// The same from a file's bytes in memory.
bool PlatformDecodeBitmap(const uint8_t* data, size_t size, PlatformBitmap& out, const char** why = nullptr);
void PlatformFreeBitmap(PlatformBitmap& bitmap);
