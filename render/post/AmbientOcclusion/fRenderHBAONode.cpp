// The ambient occlusion's targets, constants and passes.
#include "render/post/AmbientOcclusion/fRenderHBAONode.h"

#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/post/PostEffectShaders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Linear depth goes in and an occlusion texture comes out through five dispatches: normals and
// sixteen quarter-size depth layers, occlusion per layer, reintegration to the working size, then
// a blur in x and one in y. DeclareTargets derives the working size from the input and the quality
// level and replaces the targets when it changes; ReleaseTargets undoes it. In a frame,
// PrepareResources settles the targets, Prepare locks the intermediates, Execute runs the passes
// and Finish unlocks. The two shader binders are the state shared with materials: the texture
// follows the targets, while the available flag follows each Execute.
constexpr uint32_t kHbaoJitterFormat = 42, kHbaoNormalFormat = 35, kHbaoDepthFormat = 16, kHbaoAOFormat = 68,
                   kHbaoAOZFormat = 43;
constexpr uint32_t kHbaoTargetFlags = kf3dTexture_UnorderedAccess | kf3dTexture_ShaderResource;

// The first entries of the jitter's table; the rest come from a fixed generator, so every run
// and every view samples the same pattern.
constexpr float kHbaoJitterHead[6] = {0.463937f, 0.340042f, 0.223035f, 0.468465f, 0.322224f, 0.979269f};

struct HbaoJitterTable
{
    float v[fRenderHBAONode::kJitterTableSize];
    HbaoJitterTable()
    {
        // The seed must not be zero: the shifts and xors below would keep a zero state at zero
        // forever.
        uint32_t state = 0x9E3779B9u;
        for (uint32_t i = 0; i < fRenderHBAONode::kJitterTableSize; ++i)
        {
            // The generator steps for the first six entries too, though their results are dropped,
            // so entry 6 uses the seventh state.
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            // 24 bits into (0, 1): never 0, never 1.
            v[i] = i < 6 ? kHbaoJitterHead[i] : (float((state >> 8) & 0xFFFFFFu) + 0.5f) / 16777216.0f;
        }
    }
};

// Scales by 32768, drops the fraction and clamps to a symmetric range: 0.5 gives 16384, 1.0 gives
// 32767 and -1.0 gives -32767, so neither end wraps in 16 bits.
int16_t HbaoSnorm16(double v) { return int16_t(std::clamp(std::trunc(v * 32768.0), -32767.0, 32767.0)); }
}  // namespace

// Makes only what does not depend on a size: shaders, the constant buffer and the default texture.
// Targets wait until a depth input supplies a size.
fRenderHBAONode::fRenderHBAONode(fRenderPipeline* pipeline, fRenderTargetPool* pool, fRenderViewContext* cameraSet)
    : fRenderBuiltInNode(pipeline, pool, 0, 0, 1), m_cameraSet(cameraSet)
{
    // RunPasses picks shaders by position in this list: 0 or 1 for the first pass, depending on
    // whether it reads the depth pyramid, then 2 to 5 in order of execution.
    const PostShader passes[6] = {PostShader::kAmbientOcclusionConstruct, PostShader::kAmbientOcclusionConstructPyramid,
                                  PostShader::kAmbientOcclusionSample,    PostShader::kAmbientOcclusionReintegrate,
                                  PostShader::kAmbientOcclusionBlurX,     PostShader::kAmbientOcclusionBlurY};
    for (uint32_t i = 0; i < 6; ++i)
    {
        const PostShaderCode c = GetPostShaderCode(passes[i]);
        m_shaders[i] = CreateComputeShader(c.code, c.size);
    }
    m_constants = CreateConstantBuffer(sizeof(HBAOConstants));
    if (pipeline && pipeline->GlobalState())
    {
        m_default.Wrap(pipeline->GlobalState()->WhiteTexture());
        // After the view's draws the binder puts the white texture back: another view's lit
        // programs never read this view's occlusion.
        m_textureBinder.fallback = pipeline->GlobalState()->WhiteTexture();
    }
    m_textureBinder.texture = &m_default;
}

// Targets go first: ReleaseTargets needs the pool and points the binder back at m_default, which
// is therefore released last.
fRenderHBAONode::~fRenderHBAONode()
{
    ReleaseTargets();
    for (GpuShader*& s : m_shaders)
        GpuSafeRelease(s);
    if (m_constants)
        m_constants->Release();
    m_default.Release();
}

void fRenderHBAONode::SetView(fRenderTargetPool* pool, fRenderViewContext* cameraSet)
{
    // The targets must be removed through the pool that declared them, so this comes before
    // SetTargetPool replaces the pointer. ReleaseTargets keeps the old working size, so
    // DeclareTargets alone would see no change afterwards; UpdateSizeFromInput has to run to get
    // targets in the new pool.
    if (pool != targetPool)
        ReleaseTargets();
    SetTargetPool(pool);
    m_cameraSet = cameraSet;
}

void fRenderHBAONode::SetDepthInputs(const SymbolHandle& linearDepth, const SymbolHandle& hizLinearDepth)
{
    // Both inputs are borrowed: their names sit in m_targets beside the node's own, but
    // ReleaseTargets skips these two slots.
    m_targets[kLinearDepthInput] = linearDepth;
    m_targets[kHizInput] = hizLinearDepth;
    if (linearDepth.IsNull())
    {
        ReleaseTargets();
        return;
    }
    UpdateSizeFromInput();
}

void fRenderHBAONode::UpdateSizeFromInput()
{
    const SymbolHandle& input = m_targets[kLinearDepthInput];
    // An input that cannot be found leaves the last known size and the current targets as they
    // are.
    if (!targetPool || input.IsNull() || !targetPool->HasTarget(input))
        return;
    const fRenderTargetHandle& h = targetPool->GetHandle(input);
    m_inputWidth = h.desc.width, m_inputHeight = h.desc.height;
    // Forgetting the working size makes DeclareTargets treat any non-zero size as a change, so the
    // targets are made anew even when the input kept its dimensions.
    m_aoWidth = m_aoHeight = 0;
    DeclareTargets();
}

void fRenderHBAONode::DeclareTargets()
{
    const int32_t q = settings.qualityLevel;
    // Level 1 works at a quarter of the input's width and height, level 2 at half and level 3 at
    // full size: 1920 x 1080 gives 480 x 270, 960 x 540 or 1920 x 1080. Any other level keeps 0 x
    // 0, which means no targets.
    const uint32_t shift = q == 1 ? 2u : q == 2 ? 1u : 0u;
    uint32_t w = 0, h = 0;
    if (q >= 1 && q <= 3)
        w = m_inputWidth >> shift, h = m_inputHeight >> shift;
    if (w == m_aoWidth && h == m_aoHeight)
        return;
    // The old targets go before the new ones are declared, because both use the same names in the
    // pool.
    ReleaseTargets();
    m_aoWidth = w, m_aoHeight = h;
    // Rounded up so that the quarter-size cells cover the last pixels: a height of 270 gives 68
    // rows, which reach 272, where plain division would give 67 and stop at 268.
    m_quarterWidth = (w + 3) >> 2, m_quarterHeight = (h + 3) >> 2;
    if (w == 0 || h == 0 || !targetPool)
        return;
    char name[32];
    for (uint32_t i = 0; i < kJitterTextures; ++i)
    {
        std::snprintf(name, sizeof name, "HBAO_MSAAJitter_%u", i);
        m_targets[kJitter0 + i] = targetPool->DeclareTarget(name, 4, 4, kHbaoJitterFormat, kHbaoTargetFlags, 1, 0, 1);
    }
    m_targets[kNormal] = targetPool->DeclareTarget("HBAO_NormalFullRes", w, h, kHbaoNormalFormat, kHbaoTargetFlags, 1, 0, 1);
    // Sixteen layers of a quarter of the width and height have room for every pixel of the working
    // size: 480 x 270 becomes sixteen layers of 120 x 68.
    m_targets[kDepthArray] = targetPool->DeclareTarget("HBAO_DepthQuarterResArray", m_quarterWidth, m_quarterHeight,
                                                       kHbaoDepthFormat, kHbaoTargetFlags, 1, 0, 16);
    m_targets[kAOArray] = targetPool->DeclareTarget("HBAO_AOQuarterResArray", m_quarterWidth, m_quarterHeight, kHbaoAOFormat,
                                                    kHbaoTargetFlags, 1, 0, 16);
    m_targets[kAOZ0] = targetPool->DeclareTarget("HBAO_AOZ_0", w, h, kHbaoAOZFormat, kHbaoTargetFlags, 1, 0, 1);
    m_targets[kAOZ1] = targetPool->DeclareTarget("HBAO_AOZ_1", w, h, kHbaoAOZFormat, kHbaoTargetFlags, 1, 0, 1);
    m_targets[kOutput] = targetPool->DeclareTarget("HBAO_Output", w, h, kHbaoAOFormat, kHbaoTargetFlags, 1, 0, 1);
    // The jitter and the output keep their slots (and contents) from frame to frame.
    for (uint32_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, uint32_t(kOutput)})
        targetPool->LockTarget(m_targets[i]).persistent = 1;
    // The locks were needed only to reach the slots; the persistent flag is what stays behind.
    for (uint32_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, uint32_t(kOutput)})
        targetPool->UnlockTarget(m_targets[i]);
    // The textures must exist before the next steps: FillJitter writes into them and skips unbound
    // targets, and m_output wraps the output's texture.
    targetPool->RealiseTextures();
    FillJitter();
    // Relaxed order is enough, since these values are only reported and no other data is published
    // through them.
    shownSize[0].store(w, std::memory_order_relaxed), shownSize[1].store(h, std::memory_order_relaxed);
    m_output.Wrap(TargetTexture(kOutput));
    m_textureBinder.texture = m_output.Texture() ? &m_output : &m_default;
    declarations.fetch_add(1, std::memory_order_relaxed);
}

void fRenderHBAONode::ReleaseTargets()
{
    // The binder leaves m_output before m_output is released, so materials are never pointed at a
    // released texture.
    m_textureBinder.texture = &m_default;
    shownSize[0].store(0, std::memory_order_relaxed), shownSize[1].store(0, std::memory_order_relaxed);
    ReleaseArrayUavs();
    m_output.Release();
    if (!targetPool)
        return;
    for (uint32_t i = 0; i < kTargetCount; ++i)
    {
        if (i == kLinearDepthInput || i == kHizInput || m_targets[i].IsNull() || !targetPool->HasTarget(m_targets[i]))
            continue;
        // A kept slot given back to the pool is shared and swept again.
        fRenderTargetSlot& slot = targetPool->LockTarget(m_targets[i]);
        // Clearing the lock count also drops a lock that Prepare may still hold on this target.
        slot.persistent = 0, slot.locked = 0;
        targetPool->RemoveTarget(m_targets[i]);
        // An empty name makes later calls skip this entry, so releasing twice does no harm.
        m_targets[i] = SymbolHandle();
    }
}

void fRenderHBAONode::AddShaderGlobals(fRenderView* view)
{
    if (!view)
        return;
    // The view receives pointers to two members of this node, so RemoveShaderGlobals must run
    // before the node is destroyed if the view lives on. The casts give the two binder types one
    // common element type for the list.
    for (fShaderParameterBinder* b : {static_cast<fShaderParameterBinder*>(&m_available), static_cast<fShaderParameterBinder*>(&m_textureBinder)})
        view->shaderBinders.PushBack(b);
}

void fRenderHBAONode::RemoveShaderGlobals(fRenderView* view)
{
    if (!view)
        return;
    view->shaderBinders.RemoveAll(&m_available);
    view->shaderBinders.RemoveAll(&m_textureBinder);
}

float fRenderHBAONode::JitterTable(uint32_t i)
{
    // Built on the first call and shared by every node. The index below wraps, so entry 1024 is
    // entry 0 again.
    static const HbaoJitterTable table;
    return table.v[i % kJitterTableSize];
}

void fRenderHBAONode::JitterTexel(uint32_t texture, uint32_t texel, int16_t out[4])
{
    // Each texel takes three consecutive entries and each texture 48, so no two texels share any.
    // The last one, texture 7 and texel 15, starts at 336 + 45 = 381 and ends at 383, well inside
    // the table.
    const uint32_t k = 48 * texture + 3 * texel;
    // Maps the uniform value to an angle within one eighth of a turn. The first entry, 0.463937,
    // gives about 0.364 radians, stored as a cosine near 0.934 and a sine near 0.356.
    const double theta = double(JitterTable(k)) * 2.0 * 3.14159265358979323846 / 8.0;
    out[0] = HbaoSnorm16(std::cos(theta));
    out[1] = HbaoSnorm16(std::sin(theta));
    out[2] = HbaoSnorm16(JitterTable(k + 1));
    out[3] = HbaoSnorm16(JitterTable(k + 2));
}

// Runs only when targets are declared; the jitter targets are persistent, so their contents serve
// all later frames. A texture that has no view or cannot be locked is passed over.
void fRenderHBAONode::FillJitter()
{
    for (uint32_t i = 0; i < kJitterTextures; ++i)
    {
        const fRenderTargetHandle& h = targetPool->GetHandle(m_targets[kJitter0 + i]);
        f3dView* view = h.IsBound() ? targetPool->GetRenderTargetView(h.slot, 0) : nullptr;
        if (!view)
            continue;
        f3dLockedRect r = view->Lock(1);
        if (!r.data)
            continue;
        // The row pitch counts bytes, so the row is found on a byte pointer before the cast to
        // 16-bit values. Texel 6 lies in row 1, column 2, which is eight values past the start of
        // that row.
        for (uint32_t t = 0; t < 16; ++t)
            JitterTexel(i, t, reinterpret_cast<int16_t*>(static_cast<uint8_t*>(r.data) + (t >> 2) * r.rowPitch) + 4 * (t & 3));
        view->Unlock();
    }
}

f3dTexture* fRenderHBAONode::TargetTexture(uint32_t i) const
{
    if (!targetPool || m_targets[i].IsNull() || !targetPool->HasTarget(m_targets[i]))
        return nullptr;
    // Through a copy, which counts a use: a target the passes read every frame is never swept
    // as idle (and made again) by the pool.
    const fRenderTargetHandle h = targetPool->GetHandle(m_targets[i]);
    return h.GetTexture();
}

// Keeps one view per array target and remakes it only when the texture behind the target changes.
// Passing null just releases the held view and texture, which is how ReleaseArrayUavs empties the
// cache. A failed creation is remembered as null until the texture changes.
f3dUnorderedAccessView* fRenderHBAONode::ArrayUav(uint32_t which, f3dTexture* texture)
{
    if (m_arrayTextures[which] != texture)
    {
        if (m_arrayUavs[which])
            m_arrayUavs[which]->Release();
        if (m_arrayTextures[which])
            m_arrayTextures[which]->Release();
        m_arrayUavs[which] = nullptr;
        m_arrayTextures[which] = texture;
        if (texture)
        {
            // Held so that a texture the pool frees is never mistaken for a later one.
            texture->AddRef();
            m_arrayUavs[which] = f3dTexture::CreateUnorderedAccessView(device, texture, 0, texture->Format());
        }
    }
    return m_arrayUavs[which];
}

void fRenderHBAONode::ReleaseArrayUavs()
{
    for (uint32_t i = 0; i < 2; ++i)
        ArrayUav(i, nullptr);
}

void fRenderHBAONode::PrepareResources()
{
    // Runs before the base's step so that a changed quality level has its new targets in place for
    // this frame.
    DeclareTargets();
    fRenderBuiltInNode::PrepareResources();
}

void fRenderHBAONode::Prepare(fRenderContext*)
{
    if (settings.qualityLevel == 0 || !targetPool)
        return;
    // The five intermediates carry data from one pass to the next, so they stay locked until
    // Finish. The jitter and the output are missing here because they are persistent.
    for (uint32_t i : {uint32_t(kNormal), uint32_t(kDepthArray), uint32_t(kAOArray), uint32_t(kAOZ0), uint32_t(kAOZ1)})
        if (!m_targets[i].IsNull() && targetPool->HasTarget(m_targets[i]))
            targetPool->LockTarget(m_targets[i]);
}

void fRenderHBAONode::Finish(fRenderContext*)
{
    // These tests mirror those in Prepare so that every lock gets one unlock; the quality level
    // and the targets must therefore stay the same between the two calls.
    if (settings.qualityLevel == 0 || !targetPool)
        return;
    for (uint32_t i : {uint32_t(kNormal), uint32_t(kDepthArray), uint32_t(kAOArray), uint32_t(kAOZ0), uint32_t(kAOZ1)})
        if (!m_targets[i].IsNull() && targetPool->HasTarget(m_targets[i]))
            targetPool->UnlockTarget(m_targets[i]);
}

HBAOConstants fRenderHBAONode::MakeConstants(const frCamera& camera) const
{
    HBAOConstants c = {};
    // A size of at least one keeps the reciprocals below finite while there are no targets.
    const uint32_t w = std::max(m_aoWidth, 1u), h = std::max(m_aoHeight, 1u);
    const uint32_t qw = std::max(m_quarterWidth, 1u), qh = std::max(m_quarterHeight, 1u);
    // The last valid pixel index, for clamping reads at the border: a width of 480 gives 479.
    c.fullResClamped[0] = int32_t(w) - 1, c.fullResClamped[1] = int32_t(h) - 1;
    c.invFullResolution[0] = 1.0f / float(w), c.invFullResolution[1] = 1.0f / float(h);
    c.quarterResClamped[0] = int32_t(qw) - 1, c.quarterResClamped[1] = int32_t(qh) - 1;
    c.invQuarterResolution[0] = 1.0f / float(qw), c.invQuarterResolution[1] = 1.0f / float(qh);
    // The projection is fetched from a local copy, so the caller's const camera is left untouched.
    frCamera copy;
    copy.Assign(camera);
    const fMatrix44* projection = copy.GetProjectionMatrix();
    // p is the tangent of half the vertical field of view, the view-space height of the image at
    // depth 1: x and y of a view position are (2u - 1) a p z and (1 - 2v) p z, and a radius R at
    // depth z spans R H / (2 p z) pixels. Our projection stores its reciprocal in [1][1].
    const float m11 = projection ? projection->row[1].f[1] : 1.0f;
    const float p = m11 != 0.0f ? 1.0f / m11 : 1.0f;
    const float a = float(w) / float(h);
    // With these pairs a view position is (A * uv + B) * z. For 16:9 and p = 0.5, A is about
    // (1.778, -1) and B about (-0.889, 0.5), so the image centre at uv 0.5 maps to zero on both
    // axes.
    c.uvToViewA[0] = 2.0f * a * p, c.uvToViewA[1] = -2.0f * p;
    c.uvToViewB[0] = -a * p, c.uvToViewB[1] = p;
    // The lower bound keeps the negative inverse square finite for a zero or negative radius.
    const float r = std::max(settings.radius, 0.001f);
    // Dividing this by the depth gives the radius in working pixels: radius 1, height 1080 and p =
    // 0.5 give 1080, which is 108 pixels at depth 10.
    c.radiusToScreen = 0.5f * r * float(h) / p;
    c.negInvR2 = -1.0f / (r * r);
    c.nDotVBias = std::clamp(settings.nDotVBias, 0.0f, 1.0f);
    // A bias of one leaves no cosine: the multiplier stays finite.
    c.aoMultiplier = 1.0f / std::max(1.0f - c.nDotVBias, 1e-6f);
    c.powExponent = std::max(settings.powExponent, 0.0f);
    c.blurSharpness = std::max(settings.blurSharpness, 0.0f);
    const int32_t q = settings.qualityLevel;
    // A quarter times the scale of the working size, so the value halves each time the resolution
    // does.
    c.radiusPixelScaler = q == 1 ? 0.0625f : q == 2 ? 0.125f : 0.25f;
    c.strength = std::clamp(settings.strength, 0.0f, 1.0f);
    c.qualityLevel = uint32_t(std::max(q, 0));
    return c;
}

void fRenderHBAONode::Execute(fRenderContext* context)
{
    // Cleared before any test, so every early return here or in RunPasses leaves the frame marked
    // as having no occlusion.
    m_available.value = 0;
    if (settings.qualityLevel == 0 || !targetPool || m_targets[kOutput].IsNull() || !targetPool->HasTarget(m_targets[kOutput]))
        return;
    f3dView* linear = TargetView(m_targets[kLinearDepthInput], 0);
    if (!linear || !m_cameraSet)
        return;
    RunPasses(context, m_cameraSet->cameras[0], linear);
}

void fRenderHBAONode::RunPasses(fRenderContext* context, const frCamera& camera, f3dView* linearDepth)
{
    m_camera.Assign(camera);
    const bool pyramid = settings.qualityLevel != 3;
    // Level 2 reads mip 0 of the depth pyramid and level 1 reads mip 1. Level 3 works at full size
    // and reads the linear depth itself.
    f3dView* hiz = pyramid ? TargetView(m_targets[kHizInput], uint32_t(2 - settings.qualityLevel)) : nullptr;
    f3dTexture* depthArray = TargetTexture(kDepthArray);
    f3dTexture* aoArray = TargetTexture(kAOArray);
    f3dView* normal = TargetView(m_targets[kNormal], 0);
    f3dView* aoz0 = TargetView(m_targets[kAOZ0], 0);
    f3dView* aoz1 = TargetView(m_targets[kAOZ1], 0);
    f3dView* jitter = TargetView(m_targets[kJitter0], 0);
    f3dUnorderedAccessView* normalUav = TargetUav(m_targets[kNormal], 0);
    f3dUnorderedAccessView* aoz0Uav = TargetUav(m_targets[kAOZ0], 0);
    f3dUnorderedAccessView* aoz1Uav = TargetUav(m_targets[kAOZ1], 0);
    f3dUnorderedAccessView* outputUav = TargetUav(m_targets[kOutput], 0);
    f3dUnorderedAccessView* depthUav = ArrayUav(0, depthArray);
    f3dUnorderedAccessView* aoUav = ArrayUav(1, aoArray);
    GpuShaderResourceView* depthSrv = depthArray && depthArray->Resource() ? depthArray->Resource()->view : nullptr;
    GpuShaderResourceView* aoSrv = aoArray && aoArray->Resource() ? aoArray->Resource()->view : nullptr;
    // Everything is checked before the first dispatch, so the chain runs whole or not at all.
    if ((pyramid && !hiz) || !normal || !aoz0 || !aoz1 || !jitter || !normalUav || !aoz0Uav || !aoz1Uav || !outputUav ||
        !depthUav || !aoUav || !depthSrv || !aoSrv || !m_constants)
        return;
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    const HBAOConstants k = MakeConstants(m_camera);
    WriteConstants(m_constants, &k, sizeof k);
    state->constantBuffers.Set(0, m_constants->Resource()->buffer);
    const uint32_t gx = Groups(m_aoWidth, 4), gy = Groups(m_aoHeight, 4);
    const uint32_t qx = Groups(m_quarterWidth, 4), qy = Groups(m_quarterHeight, 4);

    state->shaderResources.Set(0, linearDepth->ShaderResourceView());
    state->shaderResources.Set(1, hiz ? hiz->ShaderResourceView() : linearDepth->ShaderResourceView());
    state->unorderedAccess.Set(0, normalUav->Platform());
    // The first pass fills two outputs at once, the normals and the depth layers, and is
    // dispatched over the working size.
    state->unorderedAccess.Set(1, depthUav->Platform());
    SetComputeShader(state, m_shaders[pyramid ? 1 : 0]);
    state->Flush();
    state->Dispatch(gx, gy, 1);
    // The depth layers are read by the next pass, and a resource cannot stay bound for writing
    // while it is read. Slot 0 needs no clearing, as the next output replaces the normals there.
    state->unorderedAccess.Set(1, nullptr);

    state->shaderResources.Set(0, normal->ShaderResourceView());
    state->shaderResources.Set(1, depthSrv);
    state->shaderResources.Set(2, jitter->ShaderResourceView());
    state->unorderedAccess.Set(0, aoUav->Platform());
    SetComputeShader(state, m_shaders[2]);
    state->Flush();
    // The third dimension runs one slice of groups for each of the sixteen layers.
    state->Dispatch(qx, qy, 16);
    state->shaderResources.Set(2, nullptr);

    // Reads the depth and occlusion layers together and writes one image, so the dispatch returns
    // to the working size.
    state->shaderResources.Set(0, depthSrv);
    state->shaderResources.Set(1, aoSrv);
    state->unorderedAccess.Set(0, aoz0Uav->Platform());
    SetComputeShader(state, m_shaders[3]);
    state->Flush();
    state->Dispatch(gx, gy, 1);
    state->shaderResources.Set(1, nullptr);

    // The two blurs swap roles between images: x reads the first and writes the second, then y
    // reads the second and writes the output.
    state->shaderResources.Set(0, aoz0->ShaderResourceView());
    state->unorderedAccess.Set(0, aoz1Uav->Platform());
    SetComputeShader(state, m_shaders[4]);
    state->Flush();
    state->Dispatch(gx, gy, 1);

    state->shaderResources.Set(0, aoz1->ShaderResourceView());
    state->unorderedAccess.Set(0, outputUav->Platform());
    SetComputeShader(state, m_shaders[5]);
    state->Flush();
    state->Dispatch(gx, gy, 1);

    // The output leaves the write slot before the state is handed back, so materials can read it
    // afterwards.
    state->shaderResources.Set(0, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    state->constantBuffers.Set(0, nullptr);
    state->Flush();
    EndCompute(state);
    // Set only once all five dispatches have been issued.
    m_available.value = 1;
    framesRun.fetch_add(1, std::memory_order_relaxed);
}
