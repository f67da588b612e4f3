// Bloom's targets and passes: ramped downsample two levels a dispatch, a 9-tap blur per level,
// the weighted composite at half size, and the addition into the pair's other image.
#include "render/post/Bloom/fRenderBloomNode.h"

#include "render/core/fRenderParameterValues.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"

#include <algorithm>
#include <cstring>

namespace
{
// Adds a glow to the image in four stages: a ramped downsample into a chain of mips, a blur of
// each mip, a weighted composite of the blurred mips at half size, and an addition into the pair's
// other image. The level count, worked out when targets are attached or resized, decides the mip
// count, the padded size, the composite shader and how many weights count. Attaching must come
// before execution, since without levels Execute does nothing. PrepareResources and Finish bracket
// the frame with a lock on the two mip chains. The names are indexed by target number, so their
// order matters.
constexpr const char* kBloomTargetNames[3] = {"Bloom_Downsample", "Bloom_Blur", "Bloom_Composite"};
constexpr uint32_t kBloomWeightFormat = 16;
}  // namespace

fRenderBloomNode::fRenderBloomNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const void* view)
    : PostEffectNode(pipeline, pool, 6, 3, 1), m_view(view)
{
    fRenderBloomNode::RegisterParameters();
    m_constants = CreateConstantBuffer(16);
    m_rampConstants = CreateConstantBuffer(32);
    if (device)
        m_weightBuffer = device->CreateBuffer(kBloomWeightFormat, kMaxLevels, kf3dBuffer_CpuWrite, 4, nullptr);
    for (uint32_t i = 0; i < kMaxLevels; ++i)
    {
        // Variant i combines i + 1 levels, which is why Execute picks entry m_levels - 1. The enum
        // values of the four variants must stay consecutive.
        const PostShaderCode code = GetPostShaderCode(PostShader(uint32_t(PostShader::kBloomComposite1) + i));
        m_composite[i] = CreateComputeShader(code.code, code.size);
    }
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Entry 0 writes one mip per dispatch and entry 1 writes two; these enum values must be
        // consecutive as well.
        const PostShaderCode code = GetPostShaderCode(PostShader(uint32_t(PostShader::kRampDownsampleOne) + i));
        m_downsample[i] = CreateComputeShader(code.code, code.size);
    }
    const PostShaderCode blur = GetPostShaderCode(PostShader::kBlur);
    m_blur = CreateComputeShader(blur.code, blur.size);
}

fRenderBloomNode::~fRenderBloomNode()
{
    for (GpuShader*& s : m_composite)
        GpuSafeRelease(s);
    for (GpuShader*& s : m_downsample)
        GpuSafeRelease(s);
    GpuSafeRelease(m_blur);
    for (f3dBuffer* b : {m_constants, m_rampConstants, m_weightBuffer})
        if (b)
            b->Release();
}

void fRenderBloomNode::RegisterParameters()
{
    const float weights[kMaxLevels] = {0.25f, 0.6f, 0.7f, 0.7f};
    RegisterParameter(kDownSamples, new fRenderParameterUInt("View.Bloom.DownSamples", 4, 1, 4, true));
    RegisterParameter(kRampThreshold, new fRenderParameterFloat("View.Bloom.RampThreshold", 7.0f, 0.0f, 100.0f, true));
    RegisterParameter(kRampClamp, new fRenderParameterFloat("View.Bloom.RampClamp", 5.0f, 0.0f, 100.0f, true));
    RegisterParameter(kRampScale, new fRenderParameterFloat("View.Bloom.RampScale", 5.0f, 0.0f, 20.0f, true));
    RegisterParameter(kBlendStrength, new fRenderParameterFloat("View.Bloom.BlendStrength", 1.0f, 0.0f, 5.0f, true));
    RegisterParameter(kBlendWeights,
                      new fRenderParameterFloatArray("View.Bloom.BlendWeights", weights, kMaxLevels, 0.0f, 5.0f, true));
}

uint32_t fRenderBloomNode::LevelCount(uint32_t w, uint32_t h, uint32_t downSamples)
{
    // The weights, composite variants and input slots hold four levels: a larger "DownSamples"
    // must not index past them.
    const uint32_t bound = std::min(downSamples, kMaxLevels);
    uint32_t levels = 0;
    // A level is counted only while both sides are at least two pixels, so the shorter side
    // decides: 8 x 2 gives one level, 1920 x 1080 reaches the bound of four, and an empty image
    // gives none.
    while (levels < bound && w > 1 && h >= 2)
    {
        ++levels;
        w >>= 1;
        h >>= 1;
    }
    return levels;
}

// Half the size, rounded up to a multiple of 2^levels, so that every mip halves without a
// remainder. With four levels 1080 becomes 540, then 544, whose mips are 544, 272, 136 and 68.
uint32_t fRenderBloomNode::PaddedSize(uint32_t size, uint32_t levels)
{
    const uint32_t unit = 1u << levels;
    return (size / 2 + unit - 1) / unit * unit;
}

void fRenderBloomNode::DeclareLevels()
{
    // Needs a current width and height, so both callers run ResolveTargets first. With no level
    // nothing is declared, and the zero padded size goes with an Execute that returns early.
    m_levels = LevelCount(width, height, UIntAt(kDownSamples));
    if (m_levels == 0)
    {
        m_paddedWidth = m_paddedHeight = 0;
        return;
    }
    m_paddedWidth = PaddedSize(width, m_levels);
    m_paddedHeight = PaddedSize(height, m_levels);
    for (uint32_t t : {uint32_t(kDownsample), uint32_t(kBlur)})
        targetNames[t] = DeclareEffectTarget(kBloomTargetNames[t], m_paddedWidth, m_paddedHeight, format, m_levels);
}

void fRenderBloomNode::AttachTargets()
{
    ResolveTargets();
    targetNames[kComposite] = DeclareEffectTarget(kBloomTargetNames[kComposite], width >> 1, height >> 1, format, 1);
    DeclareLevels();
}

void fRenderBloomNode::ResizeTargets()
{
    ResolveTargets();
    if (targetPool && !targetNames[kComposite].IsNull())
        targetPool->ResizeTarget(targetNames[kComposite], width >> 1, height >> 1, 0);
    // The composite keeps its single level and is only resized, but the number of mips can change
    // with the size, so both chains are removed and declared again.
    RemoveTarget(targetNames[kDownsample]);
    RemoveTarget(targetNames[kBlur]);
    m_levels = 0;
    DeclareLevels();
}

void fRenderBloomNode::DetachTargets()
{
    InvalidateTargets();
    for (SymbolHandle* name : {&targetNames[kComposite], &targetNames[kDownsample], &targetNames[kBlur]})
        RemoveTarget(*name);
    // Zero levels also turns Execute into a no-op until targets are attached again.
    m_levels = 0;
    m_paddedWidth = m_paddedHeight = 0;
}

void fRenderBloomNode::PrepareResources()
{
    // The levels carry from the downsample to the blur and the composite.
    for (uint32_t t : {uint32_t(kDownsample), uint32_t(kBlur)})
        if (targetPool && !targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
        {
            // Paired with the unlock in Finish, which applies the same tests; the target names
            // must not change in between.
            targetPool->LockTarget(targetNames[t]);
            TargetView(targetNames[t], 0);
        }
    fRenderBuiltInNode::PrepareResources();
}

void fRenderBloomNode::Finish(fRenderContext*)
{
    for (uint32_t t : {uint32_t(kDownsample), uint32_t(kBlur)})
        if (targetPool && !targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
            targetPool->UnlockTarget(targetNames[t]);
}

void fRenderBloomNode::ComputeWeights()
{
    const float strength = FloatAt(kBlendStrength);
    float scale = 1.0f;
    // Each level counts a quarter of the one before, on top of its own weight. With the default
    // weights and strength 1 the results are 0.25, 0.15, 0.04375 and 0.0109375; levels not in use
    // get zero.
    for (uint32_t i = 0; i < kMaxLevels; ++i, scale *= 0.25f)
        m_weights[i] = i < m_levels ? FloatArrayAt(kBlendWeights, i) * strength * scale : 0.0f;
}

void fRenderBloomNode::Execute(fRenderContext* context)
{
    // Reset before any early return, so a skipped frame reports no passes instead of the last
    // frame's.
    downsampleCount = 0;
    compositeLevels = 0;
    // Inputs below 2 x 2 pixels have no level to bloom: the image passes unchanged.
    if (m_levels == 0 || !pair || !targetPool)
        return;
    // Without compute shaders nothing would be written into the pair's other image: swapping it
    // in would lose the frame, so the effect runs no pass.
    if (!m_composite[m_levels - 1])
        return;
    ComputeWeights();
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    const float threshold = FloatAt(kRampThreshold), clamp = FloatAt(kRampClamp), scale = FloatAt(kRampScale);
    const SymbolHandle& down = targetNames[kDownsample];
    const SymbolHandle& blur = targetNames[kBlur];
    auto levelSize = [&](uint32_t mip, uint32_t* w, uint32_t* h) {
        *w = std::max(1u, m_paddedWidth >> mip);
        *h = std::max(1u, m_paddedHeight >> mip);
    };

    int32_t n = int32_t(m_levels);
    // Half the level count, rounded up, as a dispatch writes up to two mips. Three levels take two
    // dispatches: the first reads the image and writes mips 0 and 1, the second reads mip 1 and
    // writes only mip 2.
    const uint32_t passes = std::max(1, (int32_t(m_levels) + 1) >> 1);
    for (uint32_t k = 0; k < passes; ++k, n -= 2)
    {
        const bool two = n >= 2;
        // Each dispatch after the first reads the last mip its predecessor wrote, so the order of
        // the loop is fixed.
        f3dView* source = k == 0 ? TargetView(pair->input, 0) : TargetView(down, 2 * k - 1);
        const uint32_t last = two ? 2 * k + 1 : 2 * k;
        uint32_t lw, lh;
        // The size handed over is that of the smallest mip written by this dispatch.
        levelSize(last, &lw, &lh);
        PostRampDownsample(state, m_rampConstants, two ? m_downsample[1] : m_downsample[0], PostLinearClamp(pipeline),
                           source, TargetUav(down, 2 * k), two ? TargetUav(down, 2 * k + 1) : nullptr, lw, lh, threshold,
                           clamp, scale);
        // A source of -1 stands for the input image; other values are mip numbers of the chain.
        downsamples[downsampleCount++] = {k == 0 ? -1 : int32_t(2 * k - 1), 2 * k, last};
    }
    for (uint32_t i = 0; i < m_levels; ++i)
    {
        uint32_t lw, lh;
        levelSize(i, &lw, &lh);
        // Reads a mip from one target and writes the same mip of the other, so no blur overwrites
        // its own input and the levels do not depend on each other.
        PostBlur(state, m_blur, nullptr, TargetView(down, i), nullptr, TargetUav(blur, i), lw, lh);
    }

    // Composite.
    uint8_t bytes[16] = {};
    const float padded[3] = {1.0f / float(m_paddedWidth), 1.0f / float(m_paddedHeight), clamp};
    std::memcpy(bytes, padded, sizeof padded);
    WriteConstants(m_constants, bytes, sizeof bytes);
    if (m_weightBuffer)
        m_weightBuffer->Update(m_weights, m_levels, 4);
    SetComputeShader(state, m_composite[m_levels - 1]);
    compositeLevels = m_levels;
    state->constantBuffers.Set(0, PostBufferOf(m_constants));
    // Unused slots are set to null so that no view from an earlier pass stays bound in them. The
    // weights follow in slot 4, right after the four possible levels.
    for (uint32_t i = 0; i < kMaxLevels; ++i)
        state->SetShaderResource(i, i < m_levels ? TargetView(blur, i) : nullptr);
    state->shaderResources.Set(4, PostBufferView(m_weightBuffer));
    state->samplers.Set(0, PostSamplerOf(PostLinearClamp(pipeline)));
    f3dUnorderedAccessView* composite = TargetUav(targetNames[kComposite], 0);
    state->unorderedAccess.Set(0, composite ? composite->Platform() : nullptr);
    state->Flush();
    // The composite has half the width and height of the image, so 1920 x 1080 is dispatched over
    // 960 x 540 pixels.
    state->Dispatch(width >= 2 ? Groups(width / 2, 4) : 1, height >= 2 ? Groups(height / 2, 4) : 1, 1);
    // Clears the four level slots and the weights; the output slot follows because the addition
    // reads the composite next.
    for (uint32_t i = 0; i < 5; ++i)
        state->shaderResources.Set(i, nullptr);
    state->unorderedAccess.Set(0, nullptr);

    // Reads the input image and the composite and writes the sum at full size to the pair's other
    // image, so the input is never read and written at once.
    PostAdd(pipeline, state, TargetView(pair->input, 0), TargetView(targetNames[kComposite], 0), TargetUav(pair->output, 0),
            width, height);
    EndEffectPasses(state);
}
