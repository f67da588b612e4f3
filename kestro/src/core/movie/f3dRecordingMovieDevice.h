// A CPU-backed movie device that keeps every texture's bytes, every parameter and, when asked,
// every drawn quad: the virtual graphics device's movie face (which keeps no quads, so a movie
// played for ever holds its memory flat), and the fake of tests and benchmarks. A quad
// drawn into a bound render target runs the conversion effect on the processor (YV12 planes to
// RGBA, nearest texel, pixel centres on whole coordinates as the movie quads' half-pixel offset
// expects). Thread-safe: the game and render threads both call it.
#pragma once

#include "kestro/src/core/movie/f3dMovieDevice.h"

#include <mutex>
#include <string>
#include <vector>

class f3dRecordingMovieDevice final : public f3dMovieDevice
{
public:
    struct Quad
    {
        f3dMovieVertex corners[4];
        f3dTexture* y = nullptr;
        f3dTexture* u = nullptr;
        f3dTexture* v = nullptr;
        float params[4] = {};
        f3dView* target = nullptr;  // null: drawn to the screen
    };

    // keepQuads: Quads() answers every quad drawn; otherwise only QuadsDrawn() counts them.
    explicit f3dRecordingMovieDevice(uint32_t targetWidth = 1024, uint32_t targetHeight = 768, bool keepQuads = true);
    ~f3dRecordingMovieDevice() override;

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

    // Reads of what was recorded.
    std::vector<Quad> Quads() const;
    uint64_t QuadsDrawn() const;
    // The screen's size (the back buffer's, as the display mode sets it).
    void SetTargetSize(uint32_t width, uint32_t height);
    // The bytes of a texture, row by row without padding; empty for an unknown texture.
    std::vector<uint8_t> Plane(const f3dTexture* texture, uint32_t* width = nullptr, uint32_t* height = nullptr) const;
    uint32_t LiveTextures() const;
    uint32_t LiveRenderTargets() const;
    uint32_t Resolves() const;
    uint32_t Uploads() const;
    // Locks fail from now on (an unwritable texture).
    void FailLocks(bool fail);
    // Texture and render-target creation fail from now on (a device out of memory).
    void FailTextureCreation(bool fail);
    // Render targets cannot be realised from now on (a lost device).
    void FailTargetBinds(bool fail);

private:
    struct Texture;
    struct View;
    // Converts the bound planes into the bound target over the quad's pixels.
    void ConvertInto(View& target, const f3dMovieVertex* corners);
    mutable std::mutex m_mutex;
    uint32_t m_targetWidth;
    uint32_t m_targetHeight;
    std::vector<Texture*> m_textures;
    std::vector<View*> m_views;
    View* m_boundTarget = nullptr;
    std::vector<Quad> m_quads;
    std::vector<f3dMovieVertex> m_transient;
    f3dTexture* m_bound[3] = {};
    float m_params[4] = {};
    bool m_applied = false;
    bool m_keepQuads;
    uint64_t m_quadsDrawn = 0;
    bool m_failLocks = false;
    bool m_failCreation = false;
    bool m_failBinds = false;
    uint32_t m_uploads = 0;
    uint32_t m_resolves = 0;
};
