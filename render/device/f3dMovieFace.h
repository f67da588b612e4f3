// The device's movie face: movie planes, targets and quads on the graphics device, drawn with the
// built-in "fMovie" effect (also answering "fMovieConvert") through the effect pool. Movie quads
// carry a half-pixel shift for renderers whose pixel centres lie on whole coordinates; this device
// samples at pixel centres, so the face takes the shift out before drawing. Render-thread only (the device-owner thread, whose
// immediate context draws).
#pragma once

#include "kestro/src/core/movie/f3dMovieDevice.h"

#include <cstdint>
#include <mutex>
#include <vector>

class f3dDevice;
class f3dInputLayout;
class f3dxEffectPool;

class f3dMovieFace final : public f3dMovieDevice
{
public:
    // The pool may come later (SetEffectPool); effects load only once it is there.
    explicit f3dMovieFace(f3dDevice* device, f3dxEffectPool* pool = nullptr);
    ~f3dMovieFace() override;
    void SetEffectPool(f3dxEffectPool* pool);

    f3dTexture* CreateTexture2D(uint32_t format, uint32_t width, uint32_t height, uint32_t mips,
                                uint32_t flags) override;
    void ReleaseTexture(f3dTexture* texture) override;
    bool Lock(f3dTexture* texture, uint8_t** data, uint32_t* rowPitch) override;
    void Unlock(f3dTexture* texture) override;
    void ReleaseDeviceResource(f3dTexture* texture) override;
    bool HasDeviceResource(const f3dTexture* texture) const override;
    void GetTargetSize(uint32_t* width, uint32_t* height) override;
    void* AllocateTransientVertices(uint32_t count, uint32_t stride) override;
    void Draw(uint32_t primitiveKind, uint32_t count) override;
    f3dView* CreateRenderTarget(uint32_t format, uint32_t width, uint32_t height, uint32_t samples) override;
    void ReleaseRenderTarget(f3dView* view) override;
    bool BindRenderTarget(f3dView* view) override;
    void ClearTarget(const float* rgba) override;
    void ResolveTarget(f3dView* view, f3dTexture* texture) override;
    f3dxEffect* LoadEffect(const char* name) override;
    void ReleaseEffect(f3dxEffect* effect) override;
    int32_t FindParameter(f3dxEffect* effect, const char* name) override;
    void SetTexture(f3dxEffect* effect, int32_t parameter, f3dTexture* texture) override;
    void SetVector(f3dxEffect* effect, int32_t parameter, const float* xyzw) override;
    bool Apply(f3dxEffect* effect, uint32_t pass) override;

    uint64_t QuadsDrawn() const { return m_quadsDrawn; }
    uint32_t EffectsLoaded() const { return m_effectsLoaded; }

private:
    struct Locked
    {
        f3dTexture* texture;
        f3dView* view;
    };
    // The engine format of a movie format code.
    static uint8_t FormatOf(uint32_t format);

    f3dDevice* m_device;
    f3dxEffectPool* m_pool = nullptr;
    f3dInputLayout* m_layout = nullptr;
    f3dMovieVertex* m_vertices = nullptr;
    uint32_t m_vertexCount = 0;
    f3dView* m_screenTarget = nullptr;  // what was bound before a movie target
    bool m_targetBound = false;
    std::vector<Locked> m_locked;
    uint64_t m_quadsDrawn = 0;
    uint32_t m_effectsLoaded = 0;
};
