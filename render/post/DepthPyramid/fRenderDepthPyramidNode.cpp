// The depth pyramid's reduction loop: with n mips to build, ceil(n / 2) dispatches, each writing
// mips i and i + 1 from mip i - 1 (the last one alone when n is odd).
#include "render/post/DepthPyramid/fRenderDepthPyramidNode.h"

#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dTexture.h"
#include "render/post/PostEffectShaders.h"

#include <algorithm>
#include <cstring>

fRenderDepthPyramidNode::fRenderDepthPyramidNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const void* cameraSet,
                                                 uint32_t)
    : fRenderBuiltInNode(pipeline, pool, 0, 3, 1), m_cameraSet(cameraSet)
{
    const PostShaderCode one = GetPostShaderCode(PostShader::kPyramidOneMip);
    const PostShaderCode two = GetPostShaderCode(PostShader::kPyramidTwoMips);
    m_oneMip = CreateComputeShader(one.code, one.size);
    m_twoMips = CreateComputeShader(two.code, two.size);
}

fRenderDepthPyramidNode::~fRenderDepthPyramidNode()
{
    GpuSafeRelease(m_oneMip);
    GpuSafeRelease(m_twoMips);
}

void fRenderDepthPyramidNode::SampleSceneDepth()
{
    const SymbolHandle& depth = targetNames[kSceneDepth];
    if (depth.IsNull() || !targetPool->HasTarget(depth))
        return;
    const fRenderTargetHandle handle = targetPool->GetHandle(depth);
    f3dTexture* texture = handle.GetTexture();
    f3dView* view = texture ? texture->GetRenderTargetView(0, 0) : nullptr;
    // One R32 float per texel; a lock waits for the frame's draws so far. The view is a reference.
    const f3dLockedRect r = view ? view->Lock(0) : f3dLockedRect{};
    if (!r.data)
    {
        if (view)
            view->Release();
        return;
    }
    uint32_t covered = 0;
    for (uint32_t y = 0; y < texture->Height(); ++y)
    {
        const auto* row = static_cast<const uint8_t*>(r.data) + uint64_t(y) * r.rowPitch;
        for (uint32_t x = 0; x < texture->Width(); ++x)
        {
            float z;
            std::memcpy(&z, row + uint64_t(x) * 4, 4);
            covered += z > 0.0f ? 1u : 0u;
        }
    }
    view->Unlock();
    view->Release();
    std::lock_guard<std::mutex> hold(m_sampleLock);
    m_sample.covered = covered;
    m_sample.texels = texture->Width() * texture->Height();
    m_sample.frame = framesRun.load();
    ++m_sample.count;
}

fRenderDepthPyramidNode::DepthSample fRenderDepthPyramidNode::LastDepthSample() const
{
    std::lock_guard<std::mutex> hold(m_sampleLock);
    return m_sample;
}

void fRenderDepthPyramidNode::Execute(fRenderContext* context)
{
    const SymbolHandle& pyramid = targetNames[kPyramid];
    if (!targetPool || pyramid.IsNull() || !targetPool->HasTarget(pyramid))
        return;
    // Held for the whole pass so that nothing else is given their slots meanwhile.
    fRenderTargetHandle linear, held;
    if (!targetNames[kLinearDepth].IsNull() && targetPool->HasTarget(targetNames[kLinearDepth]))
        linear = targetPool->GetHandle(targetNames[kLinearDepth]);
    held = targetPool->GetHandle(pyramid);
    mips = held.desc.mips;
    if (m_sampleRequested.load(std::memory_order_relaxed) && m_sampleRequested.exchange(false, std::memory_order_acquire))
        SampleSceneDepth();
    // A pyramid of one mip has nothing to build.
    if (held.desc.mips < 2)
        return;
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    int32_t n = int32_t(held.desc.mips) - 1;
    uint32_t ran = 0;
    const uint32_t passes = std::max(1, (n + 1) >> 1);
    for (uint32_t k = 0, i = 1; k < passes; ++k, i += 2, n -= 2)
    {
        const bool two = n > 1;
        state->SetShaderResource(0, TargetView(pyramid, i - 1));
        f3dUnorderedAccessView* first = TargetUav(pyramid, i);
        f3dUnorderedAccessView* second = two ? TargetUav(pyramid, i + 1) : nullptr;
        state->unorderedAccess.Set(0, first ? first->Platform() : nullptr);
        state->unorderedAccess.Set(1, second ? second->Platform() : nullptr);
        SetComputeShader(state, two ? m_twoMips : m_oneMip);
        state->Flush();
        // Over the last mip written; for two mips half the first rounded up, so that an odd first
        // mip's last row and column are written too (the same groups as the last mip's when the
        // sizes are even, as the view's padded pyramid is).
        const uint32_t fw = std::max(1u, held.desc.width >> i), fh = std::max(1u, held.desc.height >> i);
        const uint32_t w = two ? (fw + 1) / 2 : fw, h = two ? (fh + 1) / 2 : fh;
        state->Dispatch(Groups(w, 3), Groups(h, 3), 1);
        ++ran;
        state->shaderResources.Set(0, nullptr);
        state->unorderedAccess.Set(0, nullptr);
        state->unorderedAccess.Set(1, nullptr);
    }
    state->Flush();
    EndCompute(state);
    lastDispatches = ran;
    dispatches += ran;
    ++framesRun;
}
