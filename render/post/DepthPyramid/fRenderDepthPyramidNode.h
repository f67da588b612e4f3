// The view's depth pyramid: every frame it builds mips 1 and up of "MainView_HizLinearDepth"
// (minimum and maximum linear depth) from mip 0, which the depth resolve writes, two mips per
// dispatch. The view gives it its three target names; it declares none of its own. Render thread;
// its counters are read by any thread.
#pragma once

#include "render/core/scene/fRenderBuiltInNode.h"

class fRenderDepthPyramidNode final : public fRenderBuiltInNode
{
public:
    enum Target : uint32_t
    {
        kSceneDepth,   // "MainViewNodeDepth"
        kLinearDepth,  // "MainView_LinearDepth"
        kPyramid,      // "MainView_HizLinearDepth"
    };

    fRenderDepthPyramidNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const void* cameraSet, uint32_t flags);
    ~fRenderDepthPyramidNode() override;

    void Execute(fRenderContext* context) override;

    // Mips of the pyramid at the last Execute, and the dispatches it ran in all.
    std::atomic<uint32_t> mips{0};
    std::atomic<uint64_t> dispatches{0};
    std::atomic<uint32_t> lastDispatches{0};
    // Every kDepthSampleFrames frames from the first on, the node reads the scene's resolved
    // depth back and counts the texels that geometry covers (nearer than the far plane, which
    // reversed depth stores as 0): what the pyramid, the lights' tiles and the highlight see.
    static constexpr uint64_t kDepthSampleFrames = 64;
    std::atomic<uint32_t> depthSampleCovered{0};
    std::atomic<uint32_t> depthSampleTexels{0};
    std::atomic<uint64_t> depthSampleFrame{0};
    std::atomic<uint64_t> depthSamples{0};

private:
    void SampleSceneDepth();

    const void* m_cameraSet;
    GpuShader* m_oneMip = nullptr;
    GpuShader* m_twoMips = nullptr;
};
