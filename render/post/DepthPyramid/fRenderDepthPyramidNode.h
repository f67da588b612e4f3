// The view's depth pyramid: every frame it builds mips 1 and up of "MainView_HizLinearDepth"
// (minimum and maximum linear depth) from mip 0, which the depth resolve writes, two mips per
// dispatch. The view gives it its three target names; it declares none of its own. Render thread;
// its counters and depth samples are read, and samples requested, by any thread.
#pragma once

#include "render/core/scene/fRenderBuiltInNode.h"

#include <atomic>
#include <mutex>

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
    // On request the node reads the scene's resolved depth back and counts the texels that
    // geometry covers (nearer than the far plane, which reversed depth stores as 0): what the
    // pyramid, the lights' tiles and the highlight see. The read-back waits for the frame's draws
    // so far, so it is taken only when asked for, at the first Execute after the request (requests
    // before it are served by that one sample); other frames test one flag.
    struct DepthSample
    {
        uint32_t covered = 0;
        uint32_t texels = 0;
        uint64_t frame = 0;  // the frames the node had run when it took the sample
        uint64_t count = 0;  // samples taken since construction; 0: no sample yet
    };
    // Any thread.
    void RequestDepthSample() const { m_sampleRequested.store(true, std::memory_order_release); }
    // The last sample taken, whole (any thread).
    DepthSample LastDepthSample() const;

private:
    void SampleSceneDepth();

    const void* m_cameraSet;
    mutable std::atomic<bool> m_sampleRequested{false};
    mutable std::mutex m_sampleLock;
    DepthSample m_sample;  // under m_sampleLock
    GpuShader* m_oneMip = nullptr;
    GpuShader* m_twoMips = nullptr;
};
