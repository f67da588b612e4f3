// Screen-space reflections of one main view: each frame the view colour is copied into a mipped
// image, every glossy pixel's reflected ray is marched at half resolution through the view's
// linear depth and Hi-Z pyramid ("ScreenSpaceReflection": colour x weight x gloss, weight), and a
// full-size resolve writes the view's "Reflection", filling what the march missed from the
// environment cube. The node declares its two own targets while it is attached. Frame thread only;
// the published counters are read by the park log.
#pragma once

#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/views/frCamera.h"
#include "render/views/system/RenderWideNodes.h"

#include <atomic>
#include <cstdint>

class f3dSamplerState;
class f3dTexture;

// Constant slot 0 of both passes, 304 bytes. Each matrix is stored so that output component i is
// the dot product of stored row i with the input vector.
struct ScreenSpaceReflectionGeneral
{
    float viewSize[2];
    float viewSizeRcp[2];
    float ssrSize[2];
    float ssrSizeRcp[2];
    float zinfo[4];               // 1/n - 1/f, 1/f, n, 1/(f - n)
    float view[4][4];             // world to view
    float viewToLighting[4][4];   // view directions to world directions
    float viewToTexture[4][4];    // view to pixels (x, y over w)
    float screenUVToView[4][4];   // screen uv (u, v, z, 1) to view, homogeneous
};
static_assert(sizeof(ScreenSpaceReflectionGeneral) == 304);

// Constant slot 1 of the march, 48 bytes.
struct ScreenSpaceReflectionMarch
{
    float maxDistance;
    uint32_t maxPixels;
    float depthTextureSizeRcp[2];
    float zthickness;
    float stride;
    float strideZCutoffRcp;
    float padding0;
    float screenFade;
    uint32_t startMip;
    uint32_t maxMips;
    float jitterScale;
};
static_assert(sizeof(ScreenSpaceReflectionMarch) == 48);

class fRenderScreenSpaceReflectionNode final : public fRenderBuiltInNode, public ScreenSpaceReflectionControl
{
public:
    enum Target : uint32_t
    {
        kNormal,        // the view's normal (RGB x 0.5 + 0.5) and roughness (A)
        kLinearDepth,   // "MainView_LinearDepth"
        kHizDepth,      // "MainView_HizLinearDepth"
        kMippedColour,  // "ScreenSpaceReflection_ViewColour_Mipped" (own)
        kMarch,         // "ScreenSpaceReflection" (own)
        kOutput,        // "Reflection", the view's
        kTargetCount,
    };
    // Slots of the parameter keys.
    enum Parameter : uint32_t
    {
        kZThickness = 0,
        kStride = 1,
        kStrideZCutoff = 2,
        kJitterScale = 3,
        kMaxDistance = 4,
        kMaxPixels = 5,
        kStartMip = 6,
        kScreenFade = 7,
        kParameterCount = 8,
    };

    fRenderScreenSpaceReflectionNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, fRenderViewContext* cameraSet);
    ~fRenderScreenSpaceReflectionNode() override;

    void Attach(const ScreenSpaceReflectionInputs& inputs) override;
    void Detach() override;
    void Resize() override;
    bool Attached() const override { return m_attached; }

    void AttachTargets() override;
    void DetachTargets() override;
    void ResizeTargets() override;
    void Prepare(fRenderContext* context) override;
    void Execute(fRenderContext* context) override;
    void Finish(fRenderContext* context) override;
    void DumpParameters() override { DescribeTweaks("Reflection"); }

    // Mips of the mipped colour of a W x H view: floor(log2 min(W, H)) + 1, at most 5.
    static uint32_t MipCount(uint32_t w, uint32_t h);
    ScreenSpaceReflectionGeneral MakeGeneralConstants(const frCamera& camera) const;
    ScreenSpaceReflectionMarch MakeMarchConstants() const;

    uint32_t ViewWidth() const { return m_width; }
    uint32_t ViewHeight() const { return m_height; }
    uint32_t MippedWidth() const { return m_mippedWidth; }
    uint32_t MippedHeight() const { return m_mippedHeight; }
    uint32_t Mips() const { return m_mips; }
    const SymbolHandle& TargetName(uint32_t i) const { return targetNames[i]; }

    // Read by the park log from another thread: the size marched (0 x 0 while detached); the
    // base's framesRun counts the frames whose passes ran.
    std::atomic<uint32_t> shownSize[2] = {};

private:
    void MakeDeviceObjects();
    void ComputeSizes();
    void DeclareOwnTargets();
    void RemoveOwnTargets();
    void RunPasses(fRenderContext* context, const frCamera& camera);

    fRenderViewContext* m_cameraSet;
    // A black cube read when the view gives no environment (one reference).
    f3dTexture* m_environmentFallback = nullptr;
    const fTextureParameterBinder* m_environment = nullptr;
    bool m_attached = false;
    bool m_deviceObjectsMade = false;
    uint32_t m_width = 0, m_height = 0, m_mippedWidth = 0, m_mippedHeight = 0, m_mips = 0;
    frCamera m_camera;
    GpuShader* m_march = nullptr;
    GpuShader* m_resolve = nullptr;
    f3dBuffer* m_general = nullptr;
    f3dBuffer* m_constants = nullptr;
    f3dSamplerState* m_linearWrap = nullptr;
    f3dSamplerState* m_trilinearClamp = nullptr;
};
