/*
 * Copies a decoded frame's three planes from the renderer's tightly packed buffer into
 * CPU-writable single-channel textures, whose device resources can be dropped and filled again
 * while the texture objects stay.
 */
#include "kestro/src/core/movie/fMovieFrameSet.h"

#include "kestro/src/core/movie/f3dMovieDevice.h"
#include "kestro/src/core/movie/fMovieTextureRenderer.h"

#include <cstring>

namespace
{
bool CopyPlane(f3dMovieDevice* device, f3dTexture* texture, const uint8_t* source, uint32_t width, uint32_t height)
{
    uint8_t* data = nullptr;
    uint32_t pitch = 0;
    if (!texture || !device->Lock(texture, &data, &pitch))
        return false;
    // Source rows are packed but texture rows lie pitch bytes apart: with width 6 and pitch 256,
    // row 2 is read at byte 12 and written at 512.
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(data + uint64_t(row) * pitch, source + uint64_t(row) * width, width);
    device->Unlock(texture);
    return true;
}
}  // namespace

// Expects an empty set, since the pointers are overwritten without a release. After false, planes
// that were created stay in their fields until Destroy, which skips null ones.
bool fMovieFrameSet::Create(f3dMovieDevice* device, uint32_t width, uint32_t height, uint32_t cw, uint32_t ch)
{
    y = device->CreateTexture2D(kFormatR8Unorm, width, height, 1, kTextureCpuWrite);
    u = device->CreateTexture2D(kFormatR8Unorm, cw, ch, 1, kTextureCpuWrite);
    v = device->CreateTexture2D(kFormatR8Unorm, cw, ch, 1, kTextureCpuWrite);
    return y && u && v;
}

void fMovieFrameSet::Destroy(f3dMovieDevice* device)
{
    for (f3dTexture** t : {&y, &u, &v})
    {
        // Nulling through the pointer makes a second Destroy harmless.
        if (*t)
            device->ReleaseTexture(*t);
        *t = nullptr;
    }
}

void fMovieFrameSet::Upload(f3dMovieDevice* device, fMovieTextureRenderer& frame)
{
    const uint32_t cw = frame.ChromaWidth(), ch = frame.ChromaHeight();
    if (!CopyPlane(device, y, frame.PlaneY(), frame.Width(), frame.Height()))
        return;
    if (!CopyPlane(device, v, frame.PlaneV(), cw, ch))
        return;
    CopyPlane(device, u, frame.PlaneU(), cw, ch);
}

bool fMovieFrameSet::IsFilled(const f3dMovieDevice* device) const
{
    return y && device->HasDeviceResource(y);
}

void fMovieFrameSet::ReleaseDeviceResources(f3dMovieDevice* device)
{
    for (f3dTexture* t : {y, u, v})
        if (t)
            device->ReleaseDeviceResource(t);
}
