// The engine image's storage and its byte-swapping copy.
#include "interface/image/fImageRGBA.h"

#include <cstring>
#include <new>

fImageRGBA& fImageRGBA::operator=(fImageRGBA&& other) noexcept
{
    // Without this test a self-move would free the pixels and then take over the emptied fields.
    if (this != &other)
    {
        Release();
        Take(other);
    }
    return *this;
}

// Overwrites the fields without freeing anything, so this image must hold no pixels on entry. The
// other image is left empty, and its destructor then deletes null.
void fImageRGBA::Take(fImageRGBA& other)
{
    width = other.width;
    height = other.height;
    pixelCount = other.pixelCount;
    pixels = other.pixels;
    other.width = other.height = 0;
    other.pixelCount = 0;
    other.pixels = nullptr;
}

bool fImageRGBA::Create(uint32_t w, uint32_t h)
{
    // The old pixels go first, so each failure below leaves an empty image. The size fields are
    // set after the allocation has succeeded.
    Release();
    // Widening before the multiplication matters: 65536 x 65536 would wrap to 0 in 32 bits.
    const uint64_t count = uint64_t(w) * h;
    if (count == 0 || count > (uint64_t(1) << 31))
        return false;
    pixels = new (std::nothrow) uint32_t[count];
    if (!pixels)
        return false;
    width = w;
    height = h;
    pixelCount = count;
    return true;
}

bool fImageRGBA::CreateCleared(uint32_t w, uint32_t h)
{
    if (!Create(w, h))
        return false;
    std::memset(pixels, 0, pixelCount * sizeof(uint32_t));
    return true;
}

void fImageRGBA::CopySwapRB(const uint32_t* source, uint64_t count)
{
    // Surplus source pixels are ignored, and with too few the remaining pixels keep their content.
    const uint64_t n = count < pixelCount ? count : pixelCount;
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint32_t p = source[i];
        pixels[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
}

void fImageRGBA::Release()
{
    delete[] pixels;
    pixels = nullptr;
    width = height = 0;
    pixelCount = 0;
}
