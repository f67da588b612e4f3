// The shadow collection's constants and passes.
#include "render/post/Shadows/fRenderShadowCollectionNode.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/post/PostEffectShaders.h"
#include "render/views/frCamera.h"

#include <algorithm>
#include <cstring>

namespace
{
// The collected texture's format, written as RGBA8 through its unordered-access view.
constexpr uint32_t kCollectedFormat = 35;

float CollectionDot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A world row (x, y, z, w) for camera-relative points.
void CollectionLocalRow(const float* row, const float camera[3], float out[4])
{
    // Folds the camera into w so the row can take points relative to the camera: row·(p + camera)
    // + w equals row·p + (row·camera + w). With row (1, 0, 0, 5) and the camera at x = 100, w
    // becomes 105, and the relative point x = 2 gives 107, as the world point x = 102 does with
    // the original row.
    out[0] = row[0], out[1] = row[1], out[2] = row[2];
    out[3] = row[3] + CollectionDot3(row, camera);
}
}  // namespace

// The parameters are registered under the indices that FloatAt later reads them by. Shaders and
// constant buffers are made once here and released in the destructor, while the camera set is only
// pointed at.
fRenderShadowCollectionNode::fRenderShadowCollectionNode(fRenderPipeline* pipeline, fRenderTargetPool* pool,
                                                         fRenderViewContext* cameraSet)
    : fRenderBuiltInNode(pipeline, pool, kParameterCount, 0, 1), m_cameraSet(cameraSet)
{
    RegisterParameter(kCloudOffsetMin,
                      new fRenderParameterFloat("View.ScreenSpaceShadowCollection.CloudShadows.SampleOffsetScale.Min", 2.5f, 0.01f, 50.0f, true));
    RegisterParameter(kCloudOffsetMax,
                      new fRenderParameterFloat("View.ScreenSpaceShadowCollection.CloudShadows.SampleOffsetScale.Max", 10.0f, 0.01f, 50.0f, true));
    RegisterParameter(kCloudSamples, new fRenderParameterUInt("View.ScreenSpaceShadowCollection.CloudShadows.CloudSamples", 8u, 1u, 64u, true));
    RegisterParameter(kCloudStrength, new fRenderParameterFloat("View.ScreenSpaceShadowCollection.CloudShadows.Strength", 1.0f, 0.0f, 10.0f, true));
    RegisterParameter(kCloudMaxDepth, new fRenderParameterFloat("View.ScreenSpaceShadowCollection.CloudShadows.MaxDepth", 100.0f, 10.0f, 1000.0f, true));
    RegisterParameter(kCloudDensity,
                      new fRenderParameterFloat("View.ScreenSpaceShadowCollection.CloudShadows.StandardDensity", 500.0f, 0.0f, 10000.0f, true));
    RegisterParameter(kFadeMask0, new fRenderParameterFloat("View.ScreenSpaceShadowCollection.Fade.Mask0", 1.0f, 0.0f, 1.0f, true));
    RegisterParameter(kFadeMask1, new fRenderParameterFloat("View.ScreenSpaceShadowCollection.Fade.Mask1", 1.0f, 0.0f, 1.0f, true));
    RegisterParameter(kFadeWeight0, new fRenderParameterFloat("View.ScreenSpaceShadowCollection.Fade.Weight0", 0.0f, 0.0f, 1.0f, true));
    RegisterParameter(kFadeWeight1, new fRenderParameterFloat("View.ScreenSpaceShadowCollection.Fade.Weight1", 0.0f, 0.0f, 1.0f, true));
    DescribeTweaks("ScreenSpaceShadows");
    // The order is the index: composites are picked by aoMode (0 none, 1 same size, 2 other size),
    // and both filter arrays by filter quality minus one, so entry i of the two filter arrays must
    // stay the same filter.
    const PostShader composites[3] = {PostShader::kShadowCompositeNone, PostShader::kShadowCompositeSameSize,
                                      PostShader::kShadowCompositeUpsampled};
    const PostShader filters[3] = {PostShader::kShadowLinear, PostShader::kShadowFilter3, PostShader::kShadowFilter5};
    const PostShader overUpsampled[3] = {PostShader::kShadowLinearOverUpsampled, PostShader::kShadowFilter3OverUpsampled,
                                         PostShader::kShadowFilter5OverUpsampled};
    for (uint32_t i = 0; i < 3; ++i)
    {
        const PostShaderCode c = GetPostShaderCode(composites[i]), f = GetPostShaderCode(filters[i]);
        const PostShaderCode o = GetPostShaderCode(overUpsampled[i]);
        m_composite[i] = CreateComputeShader(c.code, c.size);
        m_filters[i] = CreateComputeShader(f.code, f.size);
        m_filtersOverUpsampled[i] = CreateComputeShader(o.code, o.size);
    }
    m_globals = CreateConstantBuffer(sizeof(ShadowCollectionGlobals));
    // One buffer for each collected light, filled just before that light's dispatch.
    for (f3dBuffer*& b : m_lightConstants)
        b = CreateConstantBuffer(sizeof(ShadowCollectionLightConstants));
}

fRenderShadowCollectionNode::~fRenderShadowCollectionNode()
{
    // Frees only the unordered-access view, since the output texture belongs to whoever passed it
    // to SetOutput.
    ReleaseOutput();
    for (uint32_t i = 0; i < 3; ++i)
    {
        GpuSafeRelease(m_composite[i]);
        GpuSafeRelease(m_filters[i]);
        GpuSafeRelease(m_filtersOverUpsampled[i]);
    }
    if (m_globals)
        m_globals->Release();
    for (f3dBuffer* b : m_lightConstants)
        if (b)
            b->Release();
}

// Block takes its slot from this camera set, so from here on the masks are written to and cleared
// from the new view's blocks. The two depth symbols are kept as names and resolved through the
// pool on use.
void fRenderShadowCollectionNode::SetView(fRenderTargetPool* pool, fRenderViewContext* cameraSet, const SymbolHandle& linearDepth,
                                          const SymbolHandle& hizLinearDepth)
{
    SetTargetPool(pool);
    m_cameraSet = cameraSet;
    m_linearDepth = linearDepth;
    m_hizLinearDepth = hizLinearDepth;
}

// A light's position in the list picks its mask channel, its fade values and its constant buffer.
// Null is ignored, and so is a light already present, which would otherwise take two channels and
// be collected twice.
void fRenderShadowCollectionNode::AddLight(fRenderDirectionalLight* light)
{
    if (!light)
        return;
    for (fRenderDirectionalLight* present : m_lights)
        if (present == light)
            return;
    m_lights.PushBack(light);
}

void fRenderShadowCollectionNode::RemoveLight(fRenderDirectionalLight* light)
{
    // The mask has to be cleared while the light is still at hand, because OnEndRender visits only
    // the lights left in the list. Block returns null for a null light, so that needs no test
    // here. The remaining lights get channels by their new positions at the next PrepareResources.
    if (fRenderShadowCascades* block = Block(light))
        std::memset(block->deferredMasks, 0, sizeof block->deferredMasks);
    m_lights.RemoveAll(light);
}

void fRenderShadowCollectionNode::ReleaseOutput()
{
    if (m_outputView)
        m_outputView->Release();
    m_outputView = nullptr;
    m_output = nullptr;
}

void fRenderShadowCollectionNode::SetOutput(fRenderTexture* output)
{
    // The old view goes first, as ReleaseOutput also clears m_output. Without a texture or a
    // device the view stays null and Execute returns early. The view belongs to the texture held
    // at this call, so a remade texture needs another call.
    ReleaseOutput();
    m_output = output;
    if (output && output->Texture() && device)
        m_outputView = f3dTexture::CreateUnorderedAccessView(device, output->Texture(), 0, kCollectedFormat);
}

// Level 0 turns the occlusion off in MakeGlobals even with a texture set. While m_aoSource is set,
// Execute overwrites both values before using them.
void fRenderShadowCollectionNode::SetAmbientOcclusion(fRenderTexture* texture, uint32_t level)
{
    m_ao = texture;
    m_aoLevel = level;
}

fRenderShadowCascades* fRenderShadowCollectionNode::Block(fRenderDirectionalLight* light) const
{
    // No camera set gives slot -1, which must be rejected before the cast to unsigned is used as
    // an index. The result can also be null for a valid slot, so callers test it.
    const int32_t slot = m_cameraSet ? m_cameraSet->BitIndex() : -1;
    if (!light || slot < 0 || uint32_t(slot) >= fRenderDirectionalLight::kViewSlots)
        return nullptr;
    return light->shadows[slot];
}

// Writes 1 to the light's own channel and 0 to the others, so index 1 gives (0, 1, 0, 0). An index
// past the masked lights is clamped and shares the last masked channel.
void fRenderShadowCollectionNode::ChannelMask(uint32_t lightIndex, float out[4])
{
    for (uint32_t c = 0; c < 4; ++c)
        out[c] = c == std::min(lightIndex, kMaskedLights - 1) ? 1.0f : 0.0f;
}

// Settles the channel of each masked light in its block for this frame; OnEndRender takes it back.
// The fade parameters are copied to members here, and MakeGlobals reads those copies, so a
// parameter changed later in the frame does not split the block's values from the pass constants.
void fRenderShadowCollectionNode::PrepareResources()
{
    fRenderBuiltInNode::PrepareResources();
    flags &= ~kReleased;
    m_fadeMask[0] = FloatAt(kFadeMask0), m_fadeMask[1] = FloatAt(kFadeMask1);
    m_fadeWeight[0] = FloatAt(kFadeWeight0), m_fadeWeight[1] = FloatAt(kFadeWeight1);
    // Lights past the fourth are not settled: they keep the reset mask (no channel).
    for (uint32_t i = 0; i < m_lights.Count() && i < kMaskedLights; ++i)
        if (fRenderShadowCascades* block = Block(m_lights[i]))
        {
            ChannelMask(i, block->deferredMasks);
            // Only the first two lights have fade parameters. The block gets mask, weight, the
            // weight's complement and zero: a weight of 0.25 is stored as (mask, 0.25, 0.75, 0).
            if (i < 2)
            {
                block->deferredFade[0] = m_fadeMask[i], block->deferredFade[1] = m_fadeWeight[i];
                block->deferredFade[2] = 1.0f - m_fadeWeight[i], block->deferredFade[3] = 0.0f;
            }
        }
}

// Zeroes the masks so that a block not settled again next frame selects no channel. The fade
// values are left as they are.
void fRenderShadowCollectionNode::OnEndRender()
{
    for (fRenderDirectionalLight* light : m_lights)
        if (fRenderShadowCascades* block = Block(light))
            std::memset(block->deferredMasks, 0, sizeof block->deferredMasks);
}

ShadowCollectionGlobals fRenderShadowCollectionNode::MakeGlobals(const frCamera& camera, uint32_t width, uint32_t height) const
{
    ShadowCollectionGlobals g = {};
    // A size of zero counts as one texel, which keeps the reciprocals below finite.
    const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u));
    g.outputMetrics[0] = 1.0f / w, g.outputMetrics[1] = 1.0f / h, g.outputMetrics[2] = w, g.outputMetrics[3] = h;
    // The camera at the origin: the inverse view-projection after (u, v) to NDC takes a screen
    // point to a camera-relative point on the pixel's ray.
    frCamera local(camera);
    // Works on a copy, so the view's own camera keeps its position. The row is written directly,
    // so the dirty flags are set by hand to have the view-projection rebuilt from it.
    local.Transform.row[3] = fVector4(0.0f, 0.0f, 0.0f, 1.0f);
    local.DirtyFlags |= frCamera::DirtyAll;
    local.UpdateViewProjection();
    fMatrix44 inverse;
    fMatrix44::Inverse(inverse, local.ViewProjection);
    float forward[3];
    for (int i = 0; i < 3; ++i)
    {
        forward[i] = camera.Transform.row[2].f[i];
        g.cameraPosition[i] = camera.Transform.row[3].f[i];
    }
    g.cameraPosition[3] = 1.0f;
    // Gives the camera-relative point on the ray through (u, v) that lies at distance 1 along the
    // camera's forward axis. The clip depth of 0.5 is arbitrary, since dividing by `along` removes
    // it; multiplying the result by a linear depth then gives the surface point. The y sign flips
    // because v = 0 is the top row, at NDC y = 1. A ray at right angles to forward yields zero
    // instead of a division by zero.
    auto ray = [&](float u, float v, float out[3]) {
        const float clip[4] = {2.0f * u - 1.0f, 1.0f - 2.0f * v, 0.5f, 1.0f};
        float p[4];
        for (int c = 0; c < 4; ++c)
            p[c] = clip[0] * inverse.row[0].f[c] + clip[1] * inverse.row[1].f[c] + clip[2] * inverse.row[2].f[c] +
                   clip[3] * inverse.row[3].f[c];
        for (int c = 0; c < 3; ++c)
            p[c] /= p[3];
        const float along = CollectionDot3(p, forward);
        for (int c = 0; c < 3; ++c)
            out[c] = along != 0.0f ? p[c] / along : 0.0f;
    };
    // Samples the centres of texels (0, 0), (1, 0) and (0, 1). All rays end on the plane at
    // forward distance 1, where they vary linearly over the screen, so texel (x, y) has the ray
    // lightingPos + x * lightingPosDU + y * lightingPosDV.
    float r0[3], rx[3], ry[3];
    ray(0.5f / w, 0.5f / h, r0);
    ray(1.5f / w, 0.5f / h, rx);
    ray(0.5f / w, 1.5f / h, ry);
    for (int c = 0; c < 3; ++c)
    {
        g.lightingPos[c] = r0[c];
        g.lightingPosDU[c] = rx[c] - r0[c];
        g.lightingPosDV[c] = ry[c] - r0[c];
    }
    g.lightingPos[3] = 1.0f;
    // With no occlusion, aoMode and aoDepthQuality stay at the zero they were initialised to,
    // which selects the plain base value and the view's own depth.
    const f3dTexture* ao = m_ao && m_aoLevel != 0 ? m_ao->Texture() : nullptr;
    for (float* m : {g.aoMetrics, g.cloudShadowMetrics, g.depthMetrics})
        m[0] = m[1] = m[2] = m[3] = 1.0f;
    if (ao)
    {
        // Mode 1 means the occlusion matches the output texel for texel; any other size is mode 2
        // and is upsampled.
        g.aoMode = ao->Width() == width && ao->Height() == height ? 1u : 2u;
        // Level 1 gives 2, level 2 gives 1 and level 3 gives 0. Zero stands for the view's own
        // linear depth, and otherwise the pyramid level read is this value minus one, so level 1
        // reads pyramid level 1 and level 2 reads level 0. Execute binds its depth by the same
        // rule, and the two must agree.
        g.aoDepthQuality = 3u - std::min(m_aoLevel, 3u);
        g.aoMetrics[2] = float(ao->Width()), g.aoMetrics[3] = float(ao->Height());
        g.aoMetrics[0] = 1.0f / g.aoMetrics[2], g.aoMetrics[1] = 1.0f / g.aoMetrics[3];
    }
    // The upsampling's depth: the pyramid level the occlusion was made at, else the view's own.
    uint32_t dw = width, dh = height;
    if (g.aoDepthQuality != 0 && targetPool && !m_hizLinearDepth.IsNull() && targetPool->HasTarget(m_hizLinearDepth))
    {
        const fRenderTargetHandle& hiz = targetPool->GetHandle(m_hizLinearDepth);
        const uint32_t level = g.aoDepthQuality - 1;
        // Each pyramid level halves the size, so a 960 wide pyramid is 480 wide at level 1; a
        // small one stops at one texel.
        dw = std::max(1u, hiz.desc.width >> level), dh = std::max(1u, hiz.desc.height >> level);
    }
    g.depthMetrics[2] = float(dw), g.depthMetrics[3] = float(dh);
    g.depthMetrics[0] = 1.0f / g.depthMetrics[2], g.depthMetrics[1] = 1.0f / g.depthMetrics[3];
    for (int c = 0; c < 4; ++c)
        g.fadeMask[c] = 1.0f, g.fadeWeight[c] = 0.0f;
    for (uint32_t i = 0; i < 2 && i < m_lights.Count(); ++i)
    {
        float mask[4];
        ChannelMask(i, mask);
        for (int c = 0; c < 4; ++c)
        {
            // The mask is 0 or 1, so this replaces the light's own channel and leaves the rest.
            // With a fade mask of 0.5 for light 1, channel 1 becomes 1 + 1 * (0.5 - 1) = 0.5 while
            // the others stay at 1.
            g.fadeMask[c] += mask[c] * (m_fadeMask[i] - g.fadeMask[c]);
            g.fadeWeight[c] += mask[c] * (m_fadeWeight[i] - g.fadeWeight[c]);
        }
    }
    return g;
}

// Turns a light's published cascades into rows for camera-relative points, matching the rays of
// MakeGlobals. cameraPosition must therefore be the position those globals were made with. Entries
// past the cascade count stay zero, apart from the half sizes when there is no cascade at all.
ShadowCollectionLightConstants fRenderShadowCollectionNode::MakeLightConstants(const fRenderShadowCascades& block, uint32_t lightIndex,
                                                                              const float cameraPosition[3], bool clear)
{
    ShadowCollectionLightConstants k = {};
    // Quality levels past four cascades publish four.
    const uint32_t count = std::min(fShadowCascadeCount(block.quality), fRenderShadowCascades::kCascades);
    for (uint32_t i = 0; i < count; ++i)
    {
        const fRenderShadowCascade& c = block.cascades[i];
        frCamera camera;
        block.ApplyToCamera(i, camera);
        float* rows[3] = {k.boxX[i], k.boxY[i], k.boxZ[i]};
        for (int r = 0; r < 3; ++r)
        {
            const float* axis = camera.Transform.row[r].f;
            // Subtracting the box centre from the camera before the dot product keeps the numbers
            // small far from the world origin. The row then gives a point's signed distance from
            // the box centre along the axis: with the camera 10 units along it, a relative point
            // at -4 lies at 6.
            const float toCamera[3] = {cameraPosition[0] - c.boxCentre[0], cameraPosition[1] - c.boxCentre[1],
                                       cameraPosition[2] - c.boxCentre[2]};
            rows[r][0] = axis[0], rows[r][1] = axis[1], rows[r][2] = axis[2];
            rows[r][3] = CollectionDot3(axis, toCamera);
        }
        for (int a = 0; a < 3; ++a)
        {
            // A band of no width switches at the box (a very steep fade).
            const float band = std::max(c.outerBox[a] - c.innerBox[a], 1e-6f);
            // Scale and offset map a distance from the centre to 0 at the inner box and 1 at the
            // outer one. With inner 8 and outer 10 the scale is 0.5 and the offset -4, so a
            // distance of 9 gives 0.5.
            k.halfSizes[i][a] = c.outerBox[a];
            k.crossfadeScales[i][a] = 1.0f / band;
            k.crossfadeOffsets[i][a] = -c.innerBox[a] / band;
        }
        CollectionLocalRow(c.u, cameraPosition, k.u[i]);
        CollectionLocalRow(c.v, cameraPosition, k.v[i]);
        // The block's depth row runs from 0 at the light's near plane; the atlas stores reversed
        // depth (1 there), which the passes compare with.
        CollectionLocalRow(c.depth, cameraPosition, k.depth[i]);
        // Reversing depth means 1 - (row·p + w), so x, y and z change sign while w becomes 1 - w;
        // a w of 0.25 turns into 0.75.
        for (int a = 0; a < 3; ++a)
            k.depth[i][a] = -k.depth[i][a];
        k.depth[i][3] = 1.0f - k.depth[i][3];
    }
    float w = block.mapSize[0], h = block.mapSize[1];
    // A block without a published map size falls back to the size of its first shadow map. With
    // neither, the clamp below leaves a 1 by 1 size.
    if ((w <= 0.0f || h <= 0.0f) && block.shadowMaps[0] && block.shadowMaps[0]->Texture())
        w = float(block.shadowMaps[0]->Texture()->Width()), h = float(block.shadowMaps[0]->Texture()->Height());
    w = std::max(w, 1.0f), h = std::max(h, 1.0f);
    k.shadowMapMetrics[0] = 1.0f / w, k.shadowMapMetrics[1] = 1.0f / h, k.shadowMapMetrics[2] = w, k.shadowMapMetrics[3] = h;
    ChannelMask(lightIndex, k.channelMask);
    // With no cascade the box test takes none (index 0 is never below a count of zero).
    k.lastCascadeIndex = count ? count - 1 : 0;
    // lastCascadeIndex is 0 both for one cascade and for none, so the half sizes tell the two
    // apart: no absolute distance can be within a negative half size.
    if (count == 0)
        for (float* half : k.halfSizes)
            half[0] = half[1] = half[2] = -1.0f;
    k.clearEnabled = clear ? ~0u : 0u;
    return k;
}

// Writes the base value (occlusion or none) and then one filter pass per collected light into the
// output. An early return leaves the output's texels as they were. MakeGlobals runs after the
// occlusion source is read, since its modes choose the shaders and bindings below.
void fRenderShadowCollectionNode::Execute(fRenderContext* context)
{
    if (!m_output || !m_output->Texture() || !m_outputView || !m_cameraSet || !m_globals)
        return;
    f3dView* linear = TargetView(m_linearDepth, 0);
    if (!linear || !linear->ShaderResourceView())
        return;
    // The source replaces what SetAmbientOcclusion stored. Its level is clamped to 0 to 3, and a
    // frame without occlusion gets level 0, which turns it off.
    if (m_aoSource)
    {
        m_ao = m_aoSource->FrameOcclusion();
        m_aoLevel = m_ao ? uint32_t(std::clamp(m_aoSource->QualityLevel(), 0, 3)) : 0u;
    }
    const uint32_t W = m_output->Texture()->Width(), H = m_output->Texture()->Height();
    // Camera 1 of the view's set is its render camera.
    const frCamera& camera = m_cameraSet->cameras[0];
    const ShadowCollectionGlobals g = MakeGlobals(camera, W, H);
    // The lights that get a pass: at most three, each with its drawn atlas and a shader.
    GpuShader* filter = m_filterQuality == 0 ? nullptr : m_filters[std::min(m_filterQuality, 3u) - 1];
    // Entries keep the light's list index, so a light without a drawn atlas leaves a null gap and
    // the others keep their channels and buffers. A filter quality of 0 gives no filter, so the
    // loop does not run and only the base is written.
    fRenderShadowCascades* blocks[kCollectedLights] = {};
    uint32_t passes = 0;
    for (uint32_t i = 0; filter && i < m_lights.Count() && i < kCollectedLights; ++i)
    {
        fRenderShadowCascades* block = Block(m_lights[i]);
        const f3dTexture* atlas = block && block->shadowMaps[0] ? block->shadowMaps[0]->Texture() : nullptr;
        if (atlas && atlas->Resource() && atlas->Resource()->view)
            blocks[i] = block, ++passes;
    }
    // The base value is written whenever no light pass would replace every texel's: with the
    // occlusion, and with no light pass at all (a texture the view just made holds nothing).
    const bool composite = g.aoMode != 0 || passes == 0;
    GpuShader* compositeShader = m_composite[std::min(g.aoMode, 2u)];
    if (composite && !compositeShader)
        return;
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    WriteConstants(m_globals, &g, sizeof g);
    // One group covers 16 by 16 texels, rounded up so that the edge is covered: 1920 by 1080 gives
    // 120 by 68 groups.
    const uint32_t gx = std::max((W + 15) >> 4, 1u), gy = std::max((H + 15) >> 4, 1u);
    state->constantBuffers.Set(0, m_globals->Resource()->buffer);
    state->unorderedAccess.Set(0, m_outputView->Platform());
    state->shaderResources.Set(1, linear->ShaderResourceView());
    // The upsampled occlusion's base rides in the first light pass, which computes it where it
    // would read it: a full-size pass fewer.
    GpuShader* filterOverBase = nullptr;
    if (composite)
    {
        f3dView* hiz = g.aoDepthQuality ? TargetView(m_hizLinearDepth, g.aoDepthQuality - 1) : nullptr;
        GpuShaderResourceView* hizView = hiz ? hiz->ShaderResourceView() : nullptr;
        const f3dTexture* ao = g.aoMode ? m_ao->Texture() : nullptr;
        GpuShaderResourceView* aoView = ao && ao->Resource() ? ao->Resource()->view : nullptr;
        // Slots the variant does not read hold the linear depth.
        state->shaderResources.Set(0, aoView ? aoView : linear->ShaderResourceView());
        state->shaderResources.Set(2, hizView ? hizView : linear->ShaderResourceView());
        // Passes are counted only with a filter, so the quality is at least 1 here and the
        // subtraction cannot wrap. If the combined shader is missing, filterOverBase stays null
        // and the separate base pass below runs instead.
        if (passes && aoView && g.aoMode == 2)
            filterOverBase = m_filtersOverUpsampled[std::min(m_filterQuality, 3u) - 1];
        if (!filterOverBase)
        {
            // Occlusion whose texture has no shader view falls back to the base without occlusion.
            // Slots 0 and 2 are cleared only on this path; otherwise the first light pass still
            // needs them.
            SetComputeShader(state, aoView || g.aoMode == 0 ? compositeShader : m_composite[0]);
            state->Flush();
            state->Dispatch(gx, gy, 1);
            state->shaderResources.Set(0, nullptr);
            state->shaderResources.Set(2, nullptr);
        }
        composites.fetch_add(1, std::memory_order_relaxed);
    }
    // Exactly one pass has to overwrite the old texels. If the base is written, or rides in the
    // first light pass, no light clears; otherwise the first light that runs does. With two lights
    // and no occlusion, the first gets clearEnabled set and the second gets 0.
    bool cleared = composite;
    for (uint32_t i = 0; i < kCollectedLights; ++i)
    {
        // A skipped light leaves `cleared` and filterOverBase untouched, so the next light that
        // runs takes over the clear or the base.
        if (!blocks[i] || !m_lightConstants[i])
            continue;
        const ShadowCollectionLightConstants k = MakeLightConstants(*blocks[i], i, g.cameraPosition, !cleared);
        cleared = true;
        WriteConstants(m_lightConstants[i], &k, sizeof k);
        state->constantBuffers.Set(1, m_lightConstants[i]->Resource()->buffer);
        state->shaderResources.Set(5, blocks[i]->shadowMaps[0]->Texture()->Resource()->view);
        SetComputeShader(state, filterOverBase ? filterOverBase : filter);
        state->Flush();
        state->Dispatch(gx, gy, 1);
        // The base belongs in one pass only, so later lights use the plain filter and the
        // occlusion inputs are unbound.
        if (filterOverBase)
        {
            filterOverBase = nullptr;
            state->shaderResources.Set(0, nullptr);
            state->shaderResources.Set(2, nullptr);
        }
    }
    // The atlas is drawn to again as a depth target and the output is read by later passes, so
    // neither may stay bound here. The Flush after these lines sends the null bindings before the
    // compute state is ended.
    for (uint32_t slot : {1u, 5u})
        state->shaderResources.Set(slot, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    state->constantBuffers.Set(0, nullptr);
    state->constantBuffers.Set(1, nullptr);
    state->Flush();
    EndCompute(state);
    // framesRun counts only the calls that got past the early returns, and lightPassFrames those
    // of them with at least one light to collect. Relaxed order is enough for counters that guard
    // no other data.
    if (passes)
        lightPassFrames.fetch_add(1, std::memory_order_relaxed);
    framesRun.fetch_add(1, std::memory_order_relaxed);
}
