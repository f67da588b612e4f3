// The lens flare's targets and six passes: bright pass, flare, dirt, blur-and-sum, the addition
// into the pair's other image and the swap.
#include "render/post/LensFlare/fRenderLensFlareNode.h"

#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dTexture.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"

#include <algorithm>
#include <cstring>

namespace
{
// Indexed by the Target enum, so the names must stay in its order.
constexpr const char* kLensFlareTargetNames[4] = {"LensFlare_Output", "LensFlare_Downsample",
                                                  "LensFlare_FlareIntermediate", "LensFlare_DirtIntermediate"};
// Declaration, resize, lock and removal order.
constexpr uint32_t kLensFlareOrder[4] = {1, 2, 3, 0};

// Rounds up, so a partly covered last texel still gets a place: 1366 / 4 is 341.5 and gives 342.
// The divisor must not be zero.
uint32_t LensFlareCeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }
}  // namespace

// Creates what lasts as long as the node: shaders, two constant blocks and the wrapping sampler.
// The targets depend on the view's size and are left to AttachTargets.
fRenderLensFlareNode::fRenderLensFlareNode(fRenderPipeline* pipeline, fRenderTargetPool* pool)
    : PostEffectNode(pipeline, pool, kParameterCount, 4, 3)
{
    fRenderLensFlareNode::RegisterParameters();
    const PostShaderCode flare = GetPostShaderCode(PostShader::kLensFlare);
    const PostShaderCode dirt = GetPostShaderCode(PostShader::kLensDirt);
    const PostShaderCode bright = GetPostShaderCode(PostShader::kRampDownsampleOne);
    const PostShaderCode blur = GetPostShaderCode(PostShader::kBlurAdd);
    m_flare = CreateComputeShader(flare.code, flare.size);
    m_dirt = CreateComputeShader(dirt.code, dirt.size);
    m_bright = CreateComputeShader(bright.code, bright.size);
    m_blurAdd = CreateComputeShader(blur.code, blur.size);
    m_constants = CreateConstantBuffer(kConstantBytes);
    // A block of its own for the bright pass, which takes its ramp values as arguments to
    // PostRampDownsample and not from BuildConstants.
    m_rampConstants = CreateConstantBuffer(32);
    m_linearWrap = PostCreateLinearWrap(device);
}

fRenderLensFlareNode::~fRenderLensFlareNode()
{
    for (GpuShader** s : {&m_flare, &m_dirt, &m_bright, &m_blurAdd})
        GpuSafeRelease(*s);
    for (f3dBuffer* b : {m_constants, m_rampConstants})
        if (b)
            b->Release();
    if (m_linearWrap)
        m_linearWrap->Release();
}

// Registers each slot of the Parameter enum with its default and range; the minimum is 0
// throughout. BuildConstants and Execute read the values by the same enum, and the final true lets
// them blend between parameter groups.
void fRenderLensFlareNode::RegisterParameters()
{
    auto f = [this](uint32_t slot, const char* name, float value, float maximum) {
        RegisterParameter(slot, new fRenderParameterFloat(name, value, 0.0f, maximum, true));
    };
    f(kRampThreshold, "View.LensFlare.Filter.RampThreshold", 1.8f, 100.0f);
    f(kRampClamp, "View.LensFlare.Filter.RampClamp", 3.6f, 100.0f);
    f(kRampScale, "View.LensFlare.Filter.RampScale", 15.0f, 20.0f);
    RegisterParameter(kGhostCount, new fRenderParameterUInt("View.LensFlare.Ghosts.Count", 3, 0, kMaxGhosts, true));
    f(kGhostDispersal, "View.LensFlare.Ghosts.Dispersal", 0.25f, 2.0f);
    f(kGhostWeightPower, "View.LensFlare.Ghosts.WeightPower", 20.0f, 20.0f);
    f(kGhostDistortion, "View.LensFlare.Ghosts.DistortionFactor", 3.8f, 10.0f);
    f(kGhostStrength, "View.LensFlare.Ghosts.Strength", 0.01f, 2.0f);
    f(kHaloWidth, "View.LensFlare.Halo.Width", 0.35f, 2.0f);
    f(kHaloPower, "View.LensFlare.Halo.Power", 10.0f, 20.0f);
    f(kHaloStrength, "View.LensFlare.Halo.Strength", 0.001f, 2.0f);
    f(kDirtDistanceFactor, "View.LensFlare.Dirt.DistanceFactor", 0.05f, 1.0f);
    f(kDirtPower, "View.LensFlare.Dirt.Power", 0.2f, 20.0f);
    f(kDirtStrength, "View.LensFlare.Dirt.Strength", 0.05f, 1.0f);
}

// Levels 1, 2 and 3 divide by 8, 4 and 2, so 1920 x 1080 becomes 240 x 135 at level 1 and 960 x
// 540 at level 3. Sizes round up, and a zero input still yields 1.
void fRenderLensFlareNode::FlareSize(uint32_t w, uint32_t h, uint32_t level, uint32_t* fw, uint32_t* fh)
{
    // The clamp also protects the shift: the subtraction is unsigned, so a level of 4 would
    // otherwise wrap to a huge shift count.
    const uint32_t d = 2u << (3 - std::clamp(level, 1u, 3u));
    *fw = std::max(1u, LensFlareCeilDiv(w, d));
    *fh = std::max(1u, LensFlareCeilDiv(h, d));
}

// Refreshes the cached flare size. It has to run after a change of view size or level and before
// the targets, constants or dispatches use that size.
void fRenderLensFlareNode::Size() { FlareSize(width, height, level, &m_flareWidth, &m_flareHeight); }

// Size must come before the loop, which declares three of the targets at the flare size. The names
// returned here are the handles the other methods test and use.
void fRenderLensFlareNode::AttachTargets()
{
    ResolveTargets();
    Size();
    for (uint32_t t : kLensFlareOrder)
    {
        // The bright pass's target stays at half the view whatever the level; the other three
        // follow the level. At 1920 x 1080 and level 1 that is 960 x 540 against 240 x 135.
        const bool half = t == kDownsample;
        targetNames[t] = DeclareEffectTarget(kLensFlareTargetNames[t], half ? width >> 1 : m_flareWidth,
                                             half ? height >> 1 : m_flareHeight, format, 1);
    }
}

// Applies the same size rule as AttachTargets, so a change to one belongs in both. Targets that
// were not declared are skipped.
void fRenderLensFlareNode::ResizeTargets()
{
    ResolveTargets();
    Size();
    for (uint32_t t : kLensFlareOrder)
        if (targetPool && !targetNames[t].IsNull())
        {
            const bool half = t == kDownsample;
            targetPool->ResizeTarget(targetNames[t], half ? width >> 1 : m_flareWidth, half ? height >> 1 : m_flareHeight, 0);
        }
}

void fRenderLensFlareNode::DetachTargets()
{
    InvalidateTargets();
    for (uint32_t t : kLensFlareOrder)
        RemoveTarget(targetNames[t]);
}

// Locks the targets that exist for the length of the frame's chain. Finish repeats the same test
// to unlock them, so a target should not enter or leave the pool between the two calls, or locks
// and unlocks no longer match.
void fRenderLensFlareNode::Prepare(fRenderContext*)
{
    for (uint32_t t : kLensFlareOrder)
        if (targetPool && !targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
            targetPool->LockTarget(targetNames[t]);
}

void fRenderLensFlareNode::Finish(fRenderContext*)
{
    for (uint32_t t : kLensFlareOrder)
        if (targetPool && !targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
            targetPool->UnlockTarget(targetNames[t]);
}

// The block is one 4-byte count followed by 15 floats, exactly 64 bytes, so another value needs a
// larger kConstantBytes. The order is the shaders' contract. It reads the cached flare size, so
// Size must have run.
void fRenderLensFlareNode::BuildConstants(uint8_t bytes[kConstantBytes]) const
{
    std::memset(bytes, 0, kConstantBytes);
    // A script may set any count; every flare pixel loops over it, so it stays within the
    // registered maximum.
    const uint32_t ghosts = std::min(UIntAt(kGhostCount), kMaxGhosts);
    std::memcpy(bytes, &ghosts, 4);
    // After the parameters come height over width (0.5625 at 1920 x 1080), then the texel sizes of
    // the view and of the flare targets. Zero dimensions give 0 in place of a division.
    const float values[15] = {FloatAt(kGhostDispersal), FloatAt(kGhostWeightPower), FloatAt(kGhostDistortion),
                              FloatAt(kGhostStrength), FloatAt(kHaloWidth), FloatAt(kHaloPower), FloatAt(kHaloStrength),
                              FloatAt(kDirtDistanceFactor), FloatAt(kDirtPower), FloatAt(kDirtStrength),
                              width ? float(height) / float(width) : 0.0f, width ? 1.0f / float(width) : 0.0f,
                              height ? 1.0f / float(height) : 0.0f, m_flareWidth ? 1.0f / float(m_flareWidth) : 0.0f,
                              m_flareHeight ? 1.0f / float(m_flareHeight) : 0.0f};
    std::memcpy(bytes + 4, values, sizeof values);
}

// The pair's input goes through the bright pass into the half-size target, from there into the
// flare and dirt intermediates, then blurred and summed into kOutput, and last added to the
// untouched input in the pair's output. Each step reads what an earlier one wrote, so the order is
// fixed.
void fRenderLensFlareNode::Execute(fRenderContext* context)
{
    // Without the shaders the pair's other image would stay unwritten; the image passes unchanged.
    if (!pair || !targetPool || targetNames[kOutput].IsNull() || !m_flare || !m_dirt || !m_bright || !m_blurAdd)
        return;
    // Without a dirt image the flare and the dirt glow are zero everywhere, and an unbound texture
    // slot is no binding every back end takes: the image passes unchanged without the passes.
    fRenderTexture* dirtTexture = FindTexture("LensFlare_Dirt");
    f3dView* dirt = dirtTexture && dirtTexture->Texture() ? dirtTexture->GetRenderTargetView(0) : nullptr;
    if (!dirt)
        return;
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    uint8_t bytes[kConstantBytes];
    BuildConstants(bytes);
    // Written once, since the flare and the dirt pass share the block.
    WriteConstants(m_constants, bytes, kConstantBytes);
    f3dSamplerState* clamp = PostLinearClamp(pipeline);

    PostRampDownsample(state, m_rampConstants, m_bright, clamp, TargetView(pair->input, 0), TargetUav(targetNames[kDownsample], 0),
                       nullptr, (width + 1) / 2, (height + 1) / 2, FloatAt(kRampThreshold), FloatAt(kRampClamp),
                       FloatAt(kRampScale));

    // The two passes differ only in shader and target; both read the bright image and the dirt
    // texture, and neither reads the other's result.
    for (uint32_t pass = 0; pass < 2; ++pass)
    {
        SetComputeShader(state, pass == 0 ? m_flare : m_dirt);
        state->constantBuffers.Set(0, PostBufferOf(m_constants));
        state->SetShaderResource(0, TargetView(targetNames[kDownsample], 0));
        state->SetShaderResource(1, dirt);
        state->samplers.Set(0, PostSamplerOf(m_linearWrap));
        state->samplers.Set(1, PostSamplerOf(clamp));
        f3dUnorderedAccessView* out = TargetUav(targetNames[pass == 0 ? kFlareIntermediate : kDirtIntermediate], 0);
        state->unorderedAccess.Set(0, out ? out->Platform() : nullptr);
        state->Flush();
        state->Dispatch(Groups(m_flareWidth, 4), Groups(m_flareHeight, 4), 1);
        // The intermediate just written is an input of the blur below, so it must no longer be
        // bound for writing; the inputs are released with it.
        state->shaderResources.Set(0, nullptr);
        state->shaderResources.Set(1, nullptr);
        state->unorderedAccess.Set(0, nullptr);
    }
    // Both intermediates have the flare size, so one blur over that size can sum them into
    // kOutput.
    PostBlur(state, m_blurAdd, clamp, TargetView(targetNames[kFlareIntermediate], 0),
             TargetView(targetNames[kDirtIntermediate], 0), TargetUav(targetNames[kOutput], 0), m_flareWidth, m_flareHeight);
    // Runs at the view's full size, which brings the small flare image up to the picture. Input
    // and output are separate images, so the source is intact while it is read.
    PostAdd(pipeline, state, TargetView(targetNames[kOutput], 0), TargetView(pair->input, 0), TargetUav(pair->output, 0),
            width, height);
    EndEffectPasses(state);
}
