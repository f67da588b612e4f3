// Three plane textures of one movie frame (Y full size, U and V at half size). A set counts as
// filled while its Y plane holds its device resource: uploading brings it, handing the set back
// releases all three.
#pragma once

#include <cstdint>

class f3dMovieDevice;
class f3dTexture;
class fMovieTextureRenderer;

class fMovieFrameSet
{
public:
    bool Create(f3dMovieDevice* device, uint32_t width, uint32_t height, uint32_t chromaWidth, uint32_t chromaHeight);
    void Destroy(f3dMovieDevice* device);
    // Y, then the V plane into V, then U, row by row at the textures' pitch; stops at the
    // first plane that cannot be locked.
    void Upload(f3dMovieDevice* device, fMovieTextureRenderer& frame);
    bool IsFilled(const f3dMovieDevice* device) const;
    void ReleaseDeviceResources(f3dMovieDevice* device);

    f3dTexture* y = nullptr;
    f3dTexture* u = nullptr;
    f3dTexture* v = nullptr;
};
