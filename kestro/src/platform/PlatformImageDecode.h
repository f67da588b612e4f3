// The platform's image decoder: a picture file (PNG, BMP, TGA, JPEG, PNM and the others stb_image
// reads) becomes 32-bit ARGB pixels (bytes B, G, R, A in memory), rows of width pixels back to back.
// Paths are UTF-8 and used as they are.
#pragma once

#include <cstdint>

struct PlatformBitmap
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t* argb = nullptr;  // owned by the decoder's heap; PlatformFreeBitmap releases it
};

// False (and an empty bitmap) when the file is missing, unreadable or not a picture the decoder knows.
bool PlatformLoadBitmap(const char* path, PlatformBitmap& out);
void PlatformFreeBitmap(PlatformBitmap& bitmap);
