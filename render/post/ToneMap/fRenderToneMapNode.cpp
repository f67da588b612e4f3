// The tone map's target, constant block and three passes: luminance into level 0 of
// "Tonemap_LogLuminance", box-average reduction four levels a dispatch, and the tone map itself.
#include "render/post/ToneMap/fRenderToneMapNode.h"

#include "render/core/scene/fRenderPipeline.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dTexture.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"
#include "render/views/frCamera.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t kLogLuminanceFormat = 48;  // R16f_In16
constexpr const char* kLogLuminanceName = "Tonemap_LogLuminance";

// Takes a byte offset, not a float index; memcpy lets the plain byte block receive a float without
// alignment or aliasing trouble.
void PutToneFloat(uint8_t* bytes, uint32_t offset, float v) { std::memcpy(bytes + offset, &v, 4); }
}  // namespace

fRenderToneMapNode::fRenderToneMapNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const frCamera* camera)
    : PostEffectNode(pipeline, pool, kParameterCount, 1, 1), m_camera(camera)
{
    // Named with its class because virtual dispatch inside a constructor goes no further than this
    // class anyway.
    fRenderToneMapNode::RegisterParameters();
    const PostShaderCode lum = GetPostShaderCode(PostShader::kToneMapLuminance);
    const PostShaderCode tone = GetPostShaderCode(PostShader::kToneMap);
    const PostShaderCode dist = GetPostShaderCode(PostShader::kToneMapDistortion);
    m_luminance = CreateComputeShader(lum.code, lum.size);
    m_toneMap = CreateComputeShader(tone.code, tone.size);
    m_distortion = CreateComputeShader(dist.code, dist.size);
    m_constants = CreateConstantBuffer(kConstantBytes);
}

fRenderToneMapNode::~fRenderToneMapNode()
{
    GpuSafeRelease(m_luminance);
    GpuSafeRelease(m_toneMap);
    GpuSafeRelease(m_distortion);
    if (m_constants)
        m_constants->Release();
}

void fRenderToneMapNode::RegisterParameters()
{
    auto f = [this](uint32_t slot, const char* name, float value, float minimum, float maximum) {
        RegisterParameter(slot, new fRenderParameterFloat(name, value, minimum, maximum, true));
    };
    RegisterParameter(kIsEnabled, new fRenderParameterBool("View.ToneMap.IsEnabled", 1, 0, 1, true));
    f(kShoulderStrength, "View.ToneMap.ShoulderStrength", 0.15f, 0.0f, 1.0f);
    f(kLinearStrength, "View.ToneMap.LinearStrength", 0.5f, 0.0f, 1.0f);
    f(kLinearAngle, "View.ToneMap.LinearAngle", 0.1f, 0.0f, 1.0f);
    f(kToeStrength, "View.ToneMap.ToeStrength", 0.2f, 0.0f, 1.0f);
    f(kToeNumerator, "View.ToneMap.ToeNumerator", 0.02f, 0.0f, 1.0f);
    f(kToeDenominator, "View.ToneMap.ToeDenominator", 0.3f, 0.0f, 1.0f);
    f(kLinearWhite, "View.ToneMap.LinearWhite", 11.2f, 0.0f, 20.0f);
    f(kPostProcessLuminanceFactor, "View.ToneMap.PostProcessLuminanceFactor", 0.6f, 0.0f, 1.0f);
    f(kBrightness, "View.ToneMap.ColourAdjust.Brightness", 1.0f, 0.0f, 5.0f);
    f(kContrast, "View.ToneMap.ColourAdjust.Contrast", 1.0f, 0.0f, 5.0f);
    f(kSaturation, "View.ToneMap.ColourAdjust.Saturation", 1.0f, 0.0f, 5.0f);
    f(kVignetteStrength, "View.ToneMap.Vignette.Strength", 1.05f, 0.0f, 20.0f);
    f(kVignetteAlpha, "View.ToneMap.Vignette.Alpha", 0.75f, 0.0f, 1.0f);
    f(kLuminanceKey, "View.ToneMap.Luminance.Key", 3.0f, 0.001f, 10.0f);
    f(kLuminanceMin, "View.ToneMap.Luminance.Min", 0.001f, 0.001f, 10.0f);
    f(kLuminanceMax, "View.ToneMap.Luminance.Max", 10.0f, 0.001f, 10.0f);
    const float weights[3] = {0.2125f, 0.7154f, 0.0721f};
    RegisterParameter(kLuminanceWeights,
                      new fRenderParameterFloatArray("View.ToneMap.Luminance.Weights", weights, 3, 0.0f, 1.0f, true));
    RegisterParameter(kDistortionEnabled, new fRenderParameterBool("View.ToneMap.Lens.DistortionEnabled", 0, 0, 1, true));
    RegisterParameter(kDistortionCoeff, new fRenderParameterVector3("View.ToneMap.Lens.DistortionCoeff", {-0.15f, 0, 0, 0},
                                                                    {-1, -1, -1, 0}, {1, 1, 1, 0}, true));
    f(kDistortionCubic, "View.ToneMap.Lens.DistortionCubic", 10.0f, -10.0f, 10.0f);
    f(kDistortionAspect, "View.ToneMap.Lens.DistortionAspect", 1.0f, 0.0f, 10.0f);
    f(kDistortionScale, "View.ToneMap.Lens.DistortionScale", 0.66f, 0.0f, 1.0f);
}

// Grows each axis from 2 to the first power of two above a quarter of the input, with the quarter
// held to at least 2, so no axis ends below 4. For 1920 x 1080 the quarters are 480 and 270, both
// axes reach 512 after 8 doublings, and the chain has 9 mips. The last mip is 2 texels long on the
// longer axis.
void fRenderToneMapNode::LuminanceSize(uint32_t w, uint32_t h, uint32_t* lw, uint32_t* lh, uint32_t* mips)
{
    const uint32_t qw = std::max(w / 4, 2u), qh = std::max(h / 4, 2u);
    uint32_t x = 2, y = 2, doublings = 0;
    while (x <= qw || y <= qh)
    {
        // Counts rounds, not doublings per axis: an axis that has passed its quarter stays put
        // while the other goes on, so the longer axis sets the mip count.
        ++doublings;
        if (x <= qw)
            x *= 2;
        if (y <= qh)
            y *= 2;
    }
    *lw = x;
    *lh = y;
    *mips = doublings + 1;
}

// Subtracting e / f makes black map to 0: at x = 0 the fraction is (d * e) / (d * f), which is the
// same e / f.
float fRenderToneMapNode::Curve(float x, float a, float b, float c, float d, float e, float f)
{
    return ((x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f)) - e / f;
}

// Sizes the chain from the current width and height, so both callers run ResolveTargets first. The
// top mip is kept as an index, one less than the count, for the reduction loop and the tone map's
// read.
void fRenderToneMapNode::Declare()
{
    uint32_t mips;
    LuminanceSize(width, height, &m_lumWidth, &m_lumHeight, &mips);
    targetNames[0] = DeclareEffectTarget(kLogLuminanceName, m_lumWidth, m_lumHeight, kLogLuminanceFormat, mips);
    m_topMip = mips - 1;
}

void fRenderToneMapNode::AttachTargets()
{
    ResolveTargets();
    Declare();
}

void fRenderToneMapNode::DetachTargets()
{
    InvalidateTargets();
    RemoveTarget(targetNames[0]);
    // With a top mip of 0, Execute's reduction loop has nothing to do.
    m_topMip = 0;
}

void fRenderToneMapNode::ResizeTargets()
{
    ResolveTargets();
    // The chain is declared again under the same name with a new size and mip count, so the old
    // target has to go first.
    RemoveTarget(targetNames[0]);
    m_topMip = 0;
    Declare();
}

void fRenderToneMapNode::Prepare(fRenderContext*)
{
    if (!targetPool || targetNames[0].IsNull() || !targetPool->HasTarget(targetNames[0]))
        return;
    // The lock is taken before the pool realises its textures, so the chain is held while Execute
    // uses it. Finish tests the same conditions and gives the lock back.
    targetPool->LockTarget(targetNames[0]);
    targetPool->RealiseTextures();
}

void fRenderToneMapNode::Finish(fRenderContext*)
{
    if (targetPool && !targetNames[0].IsNull() && targetPool->HasTarget(targetNames[0]))
        targetPool->UnlockTarget(targetNames[0]);
}

// Offsets are in bytes and must match the shaders' block. Vectors start on 16-byte boundaries, and
// the gaps this leaves, such as 76, 92 and 108, stay zero from the memset.
void fRenderToneMapNode::BuildConstants(uint8_t bytes[kConstantBytes]) const
{
    std::memset(bytes, 0, kConstantBytes);
    const float A = FloatAt(kShoulderStrength), B = FloatAt(kLinearStrength), C = FloatAt(kLinearAngle),
                D = FloatAt(kToeStrength), E = FloatAt(kToeNumerator), F = FloatAt(kToeDenominator),
                W = FloatAt(kLinearWhite);
    // The eighth value is the curve at the white point, worked out once here so that the shader
    // can normalise by it. With the default parameters, Curve(11.2) is about 0.792 - 0.067 =
    // 0.725.
    const float values[8] = {A, B, C, D, E, F, W, Curve(W, A, B, C, D, E, F)};
    std::memcpy(bytes, values, sizeof values);
    PutToneFloat(bytes, 32, std::clamp(FloatAt(kVignetteAlpha), 0.0f, 1.0f));
    PutToneFloat(bytes, 36, 0.5f * FloatAt(kVignetteStrength));
    const float contrast = FloatAt(kContrast);
    // Scaling by the contrast and adding this offset leaves mid grey in place: contrast 2 gives
    // -0.5, and 2 x 0.5 - 0.5 is 0.5 again.
    PutToneFloat(bytes, 40, 0.5f - 0.5f * contrast);
    // Both the gamma (byte 60) and its inverse are passed; the division relies on the view handing
    // over a positive gamma. The default 2.2 gives about 0.4545.
    PutToneFloat(bytes, 44, 1.0f / m_gamma);
    PutToneFloat(bytes, 48, FloatAt(kBrightness));
    PutToneFloat(bytes, 52, contrast);
    PutToneFloat(bytes, 56, FloatAt(kSaturation));
    PutToneFloat(bytes, 60, m_gamma);
    // A size of zero gives 0 here instead of a division by zero; the luminance sizes below are
    // treated the same way.
    PutToneFloat(bytes, 64, width ? 1.0f / float(width) : 0.0f);
    PutToneFloat(bytes, 68, height ? 1.0f / float(height) : 0.0f);
    PutToneFloat(bytes, 72, FloatAt(kPostProcessLuminanceFactor));
    for (uint32_t i = 0; i < 3; ++i)
        PutToneFloat(bytes, 80 + 4 * i, FloatArrayAt(kLuminanceWeights, i));
    PutToneFloat(bytes, 96, FloatAt(kLuminanceKey));
    PutToneFloat(bytes, 100, FloatAt(kLuminanceMin));
    PutToneFloat(bytes, 104, FloatAt(kLuminanceMax));
    // The texel size of level 0 of the chain, not of the top mip that the tone map reads.
    PutToneFloat(bytes, 112, m_lumWidth ? 1.0f / float(m_lumWidth) : 0.0f);
    PutToneFloat(bytes, 116, m_lumHeight ? 1.0f / float(m_lumHeight) : 0.0f);
    const fRenderParameterVec4 k = VectorAt(kDistortionCoeff);
    PutToneFloat(bytes, 128, k.x);
    PutToneFloat(bytes, 132, k.y);
    PutToneFloat(bytes, 136, k.z);
    PutToneFloat(bytes, 140, FloatAt(kDistortionCubic));
    // The camera's aspect ratio scales the tweak; without a camera the tweak stands alone.
    PutToneFloat(bytes, 144, FloatAt(kDistortionAspect) * (m_camera ? m_camera->AspectRatio : 1.0f));
    PutToneFloat(bytes, 148, FloatAt(kDistortionScale));
}

void fRenderToneMapNode::Execute(fRenderContext* context)
{
    // Reset before the early returns, so a frame that runs no pass reports 0 reductions.
    reductions = 0;
    const bool distortion = BoolAt(kDistortionEnabled);
    GpuShader* tone = distortion ? m_distortion : m_toneMap;
    // Published ahead of the early returns, so the bound key follows the parameter even in a frame
    // that dispatches nothing.
    if (m_keyOutput)
        m_keyOutput->value = FloatAt(kLuminanceKey);
    // Without the shaders the pair's other image would stay unwritten; the image passes unchanged.
    if (!pair || !targetPool || targetNames[0].IsNull() || !m_luminance || !tone)
        return;
    fRenderUtilities* utilities = pipeline ? pipeline->Utilities() : nullptr;
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    uint8_t bytes[kConstantBytes];
    BuildConstants(bytes);
    // Written once for the frame: the luminance pass and the tone map bind the same block.
    WriteConstants(m_constants, bytes, kConstantBytes);
    const SymbolHandle& lum = targetNames[0];
    f3dSamplerState* sampler = PostLinearClamp(pipeline);

    SetComputeShader(state, m_luminance);
    state->constantBuffers.Set(0, PostBufferOf(m_constants));
    state->SetShaderResource(0, TargetView(pair->input, 0));
    state->samplers.Set(0, PostSamplerOf(sampler));
    state->samplers.Set(1, PostSamplerOf(sampler));
    f3dUnorderedAccessView* level0 = TargetUav(lum, 0);
    state->unorderedAccess.Set(0, level0 ? level0->Platform() : nullptr);
    state->Flush();
    state->Dispatch(std::max(((width >> 1) + 7) >> 3, 1u), std::max(((height >> 1) + 7) >> 3, 1u), 1);
    // Level 0 leaves the output slot here because the first reduction reads it, and a texture
    // cannot be bound for writing and reading at once.
    state->shaderResources.Set(0, nullptr);
    state->unorderedAccess.Set(0, nullptr);

    // Rounds up to whole batches of four levels. A top mip of 8 takes 2: the first reads mip 0 and
    // writes 1 to 4, the second reads mip 4 and writes 5 to 8.
    const uint32_t batches = std::max((m_topMip + 3) / 4, 1u);
    for (uint32_t k = 0; k < batches && utilities && m_topMip > 0; ++k)
    {
        f3dUnorderedAccessView* out[4] = {};
        // Levels past the top mip stay null. With a top mip of 9 the third batch reads mip 8 and
        // writes mip 9 alone.
        for (uint32_t j = 0; j < 4; ++j)
            if (4 * k + 1 + j <= m_topMip)
                out[j] = TargetUav(lum, 4 * k + 1 + j);
        // The source is the last level the previous batch wrote, so the batches have to run in
        // this order.
        utilities->DispatchCompute(utilities->GetDownsampleSet(), state, TargetView(lum, 4 * k), out[0], out[1], out[2],
                                   out[3], 0.0f, 1.0f, 0.0f, 0, 0);
        ++reductions;
    }

    // The reductions went through the same compute state, so the constants, inputs and samplers
    // are all bound again.
    SetComputeShader(state, tone);
    state->constantBuffers.Set(0, PostBufferOf(m_constants));
    state->SetShaderResource(0, TargetView(pair->input, 0));
    state->SetShaderResource(1, TargetView(lum, m_topMip));
    state->samplers.Set(0, PostSamplerOf(sampler));
    state->samplers.Set(1, PostSamplerOf(sampler));
    f3dUnorderedAccessView* out = TargetUav(pair->output, 0);
    state->unorderedAccess.Set(0, out ? out->Platform() : nullptr);
    state->Flush();
    // Rounds up so that a partial group at the right or bottom edge is still covered: a width of
    // 1366 gives 171 groups of 8.
    state->Dispatch(std::max((width + 7) >> 3, 1u), std::max((height + 7) >> 3, 1u), 1);
    // Both inputs and the output are unbound, so a later pass can read the image just written.
    state->shaderResources.Set(0, nullptr);
    state->shaderResources.Set(1, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    EndEffectPasses(state);
}
