// The graphics operations movies use: plane textures that the processor writes, effect
// parameters, transient vertices, the quad draw and render targets resolved into textures. The
// graphics device offers this interface as its movie face; tests use the recording device alone.
// Textures, views and effects are the device's objects, known here only by pointer.
#pragma once

#include <cstdint>

class f3dTexture;
class f3dView;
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

    // A render-target view with that many samples per pixel; null on failure.
    virtual f3dView* CreateRenderTarget(uint32_t format, uint32_t width, uint32_t height, uint32_t samples) = 0;
    virtual void ReleaseRenderTarget(f3dView* view) = 0;
    // Realises the view and binds it as the calling thread's render target (GetTargetSize then
    // answers its size); false when it cannot be realised.
    virtual bool BindRenderTarget(f3dView* view) = 0;
    // Clears the bound target to one colour.
    virtual void ClearTarget(const float* rgba) = 0;
    // Resolves the view's samples into the texture (same format and size), unbinds the view and
    // gives up its device resource until the next bind.
    virtual void ResolveTarget(f3dView* view, f3dTexture* texture) = 0;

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
