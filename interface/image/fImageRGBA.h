// An engine image of 32-bit pixels whose bytes read R, G, B, A, rows back to back. Owns its pixels;
// an image that could not be made has no pixels and a size of 0 x 0.
#pragma once

#include <cstdint>

class fImageRGBA
{
public:
    fImageRGBA() = default;
    ~fImageRGBA() { Release(); }
    fImageRGBA(const fImageRGBA&) = delete;
    fImageRGBA& operator=(const fImageRGBA&) = delete;
    fImageRGBA(fImageRGBA&& other) noexcept { Take(other); }
    fImageRGBA& operator=(fImageRGBA&& other) noexcept;

    // Pixels are not cleared. False (and an empty image) for a size of 0, a pixel count past 2^31
    // or when the pixels cannot be had.
    bool Create(uint32_t w, uint32_t h);
    bool CreateCleared(uint32_t w, uint32_t h);
    // Fills this image (already created) from `count` source pixels, swapping the first and third
    // byte of each: B, G, R, A becomes R, G, B, A and back.
    void CopySwapRB(const uint32_t* source, uint64_t count);
    void Release();

    // The pixel's red byte; the caller keeps x, y inside the image.
    uint8_t Red(uint32_t x, uint32_t y) const { return reinterpret_cast<const uint8_t*>(pixels + uint64_t(y) * width + x)[0]; }

    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t pixelCount = 0;
    uint32_t* pixels = nullptr;

private:
    void Take(fImageRGBA& other);
};
