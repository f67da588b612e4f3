// The graphics operations movies use: plane textures that the processor writes, effect
// parameters, transient vertices and the quad draw. The graphics device implements this
// interface; until it exists a recording device stands in. Textures and effects are the
// device's objects, known here only by pointer.
#pragma once

#include <cstdint>

class f3dTexture;
class f3dxEffect;

// Texture format codes.
constexpr uint32_t kFormatR8Unorm = 95;  // one 8-bit channel: the Y, U and V planes
constexpr uint32_t kFormatRgba8 = 74;   // the render-target texture of a movie source
constexpr uint32_t kTextureCpuWrite = 1;
constexpr uint32_t kPrimitiveQuads = 6;
// The largest texture side the device accepts.
constexpr uint32_t kMaxTextureSize = 16384;

struct f3dMovieVertex
{
    float position[2];
    float texcoord[2];
};

class f3dMovieDevice
{
public:
    virtual ~f3dMovieDevice() = default;

    virtual f3dTexture* CreateTexture2D(uint32_t format, uint32_t width, uint32_t height, uint32_t mips,
                                        uint32_t flags) = 0;
    virtual void ReleaseTexture(f3dTexture* texture) = 0;
    // Maps level 0 for writing; false when it cannot be mapped.
    virtual bool Lock(f3dTexture* texture, uint8_t** data, uint32_t* rowPitch) = 0;
    virtual void Unlock(f3dTexture* texture) = 0;
    // Gives up the texture's device resources; they come back on the next use.
    virtual void ReleaseDeviceResource(f3dTexture* texture) = 0;
    // True while the texture's view holds its device resource.
    virtual bool HasDeviceResource(const f3dTexture* texture) const = 0;

    // The size of the calling thread's current render target.
    virtual void GetTargetSize(uint32_t* width, uint32_t* height) = 0;
    // Vertex memory of the calling thread's context for this frame; null when none is left.
    virtual void* AllocateTransientVertices(uint32_t count, uint32_t stride) = 0;
    virtual void Draw(uint32_t primitiveKind, uint32_t count) = 0;

    // Effects built into the program, by name; null when it cannot be loaded.
    virtual f3dxEffect* LoadEffect(const char* name) = 0;
    virtual void ReleaseEffect(f3dxEffect* effect) = 0;
    // -1 when the effect has no such parameter.
    virtual int32_t FindParameter(f3dxEffect* effect, const char* name) = 0;
    // A null texture unbinds.
    virtual void SetTexture(f3dxEffect* effect, int32_t parameter, f3dTexture* texture) = 0;
    virtual void SetVector(f3dxEffect* effect, int32_t parameter, const float* xyzw) = 0;
    // Commits the pass's shaders and parameters; false when the pass does not exist.
    virtual bool Apply(f3dxEffect* effect, uint32_t pass) = 0;
};
