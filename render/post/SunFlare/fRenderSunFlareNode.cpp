// The sun flare's visibility step, its coverage count and its flare pass.
#include "render/post/SunFlare/fRenderSunFlareNode.h"

#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"
#include "render/views/frCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Draws a flare around the sun in two compute passes: the first counts how much of the sun's quad
// is uncovered, the second adds a flare scaled by that count. Visibility projects the first
// light's direction to the screen and places both quads, BuildConstants and PassGroups turn a quad
// into a constant block and a group count, and Execute ties them together, returning early when
// the sun is out of view or an input is absent. The two passes share the coverage buffer, which is
// zeroed before the first and read by the second, so their order is fixed.
struct SunFlareConstants
{
    float quadTexMin[2];
    float quadTexelSize[2];
    uint32_t screenMin[2];
    uint32_t screenMax[2];
    float screenSizeRcp[2];
    float flareBaseStrength;
    float flareStrength;
    float lightColour[4];
    float lightDir[3];
    float coveragePower;
    float lutTexCoord[3];
    float zero;
};
static_assert(sizeof(SunFlareConstants) == fRenderSunFlareNode::kConstantBytes, "the flare's block is 96 bytes");

float SunFlareDot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

// Makes what lives as long as the node: shaders, constant buffers and the zero source. The
// coverage buffer belongs to AttachTargets and DetachTargets instead.
fRenderSunFlareNode::fRenderSunFlareNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const frCamera* camera,
                                         const SceneLightQuery* lights, fRenderAtmosphericsNode* atmospherics)
    : PostEffectNode(pipeline, pool, kParameterCount, 1, 1), m_camera(camera), m_root(atmospherics)
{
    fRenderSunFlareNode::RegisterParameters();
    m_lights.SetQuery(lights);
    const PostShaderCode coverage = GetPostShaderCode(PostShader::kSunFlareCoverage);
    const PostShaderCode flare = GetPostShaderCode(PostShader::kSunFlare);
    m_coverageShader = CreateComputeShader(coverage.code, coverage.size);
    m_flareShader = CreateComputeShader(flare.code, flare.size);
    for (f3dBuffer*& b : m_constants)
        b = CreateConstantBuffer(kConstantBytes);
    const uint32_t zero[2] = {0, 0};
    // Two zeros that Execute copies over the coverage counters. Size and stride must match the
    // buffer made in AttachTargets, as the copy is of the whole resource.
    m_zero = device ? device->CreateBuffer(0, 2, kf3dBuffer_Structured | kf3dBuffer_Immutable, 4, zero) : nullptr;
}

fRenderSunFlareNode::~fRenderSunFlareNode()
{
    // Releases the coverage buffer and its view, which the lines below do not touch.
    fRenderSunFlareNode::DetachTargets();
    GpuSafeRelease(m_coverageShader);
    GpuSafeRelease(m_flareShader);
    for (f3dBuffer* b : {m_constants[0], m_constants[1], m_zero})
        if (b)
            b->Release();
}

void fRenderSunFlareNode::RegisterParameters()
{
    auto f = [this](uint32_t slot, const char* name, float value, float minimum, float maximum) {
        RegisterParameter(slot, new fRenderParameterFloat(name, value, minimum, maximum, true));
    };
    // Sizes are in clip units, where the screen is 2 wide: 0.9 makes a quad 0.45 of the screen's
    // width when the camera looks straight at the sun.
    f(kMaxSize, "View.SunFlare.MaxSize", 0.9f, 0.0f, 2.0f);
    f(kDotThreshold, "View.SunFlare.DotThreshold", 0.45f, -1.0f, 1.0f);
    f(kStrength, "View.SunFlare.Strength", 2.0f, 0.0f, 10.0f);
    f(kCoveragePower, "View.SunFlare.CoveragePower", 2.0f, 0.1f, 20.0f);
    f(kSunSize, "View.SunFlare.SunSize", 0.055f, 0.0f, 1.0f);
}

void fRenderSunFlareNode::AttachTargets()
{
    ResolveTargets();
    // Targets are resolved at each call, but the coverage buffer is made once and kept until
    // DetachTargets. Without a device its view stays null and Execute draws nothing.
    if (!device || m_coverage)
        return;
    const uint32_t zero[2] = {0, 0};
    m_coverage = device->CreateBuffer(0, 2, kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured, 4, zero);
    m_coverageView = m_coverage ? f3dBuffer::CreateUnorderedAccessView(device, m_coverage, 0, 2) : nullptr;
}

void fRenderSunFlareNode::DetachTargets()
{
    InvalidateTargets();
    colourInput = depthInput = nullptr;
    if (m_coverageView)
        m_coverageView->Release();
    if (m_coverage)
        m_coverage->Release();
    m_coverageView = nullptr;
    m_coverage = nullptr;
}

SunFlareQuad fRenderSunFlareNode::PlaceQuad(float sx, float sy, float hx, float hy)
{
    SunFlareQuad q;
    q.minimum[0] = (sx - hx) * 0.5f + 0.5f;
    q.minimum[1] = 1.0f - ((sy + hy) * 0.5f + 0.5f);
    q.maximum[0] = (sx + hx) * 0.5f + 0.5f;
    q.maximum[1] = 1.0f - ((sy - hy) * 0.5f + 0.5f);
    for (uint32_t i = 0; i < 2; ++i)
    {
        q.size[i] = q.maximum[i] - q.minimum[i];
        q.clampedMinimum[i] = std::clamp(q.minimum[i], 0.0f, 1.0f);
        q.clampedMaximum[i] = std::clamp(q.maximum[i], 0.0f, 1.0f);
        q.clampedSize[i] = q.clampedMaximum[i] - q.clampedMinimum[i];
    }
    return q;
}

SunFlareView fRenderSunFlareNode::Visibility(uint32_t viewWidth, uint32_t viewHeight) const
{
    SunFlareView v;
    // Only the first light can flare; without one, or without a camera, the view is returned with
    // its defaults.
    const fRenderAtmosphericsLight* sun = m_lights.GetLightCount() ? m_lights.GetLight(0) : nullptr;
    if (!sun || !m_camera)
        return v;
    sun->GetDirection(v.sunDirection);
    // The direction points from the sun to the scene, so y is -1 for a sun overhead. That clamps
    // to 1, a sun level with the horizon gives 0.2, and one at y = 0.2, below it, gives 0.
    v.horizon = std::clamp(0.2f - v.sunDirection[1], 0.0f, 1.0f);
    sun->GetColour(v.horizon, v.sunColour);

    const float* forward = m_camera->Transform.row[2].f;
    const float toSun[3] = {-v.sunDirection[0], -v.sunDirection[1], -v.sunDirection[2]};
    const float threshold = FloatAt(kDotThreshold);
    // A threshold of 1 leaves no facing range: the sun is never in view.
    v.facing = threshold < 1.0f ? (std::min(SunFlareDot3(toSun, forward), 1.0f) - threshold) / (1.0f - threshold) : -1.0f;
    if (v.facing < 0.0f)
        return v;

    v.aspect = viewHeight ? float(viewWidth) / float(viewHeight) : 1.0f;
    // The sun as a point at infinity: its view-space direction through the projection.
    const float view[3] = {SunFlareDot3(toSun, m_camera->Transform.row[0].f), SunFlareDot3(toSun, m_camera->Transform.row[1].f),
                           SunFlareDot3(toSun, forward)};
    fMatrix44 projection;
    frCamera::BuildProjectionMatrix(projection, *m_camera, true);
    float clip[4];
    // The projection's fourth row is left out because a direction has w = 0; the camera's position
    // plays no part either.
    for (uint32_t c = 0; c < 4; ++c)
        clip[c] = view[0] * projection.row[0].f[c] + view[1] * projection.row[1].f[c] + view[2] * projection.row[2].f[c];
    // A threshold below 0 admits a sun behind the camera, whose divided position would mirror
    // through the screen's centre: it is out of view.
    if (!(clip[3] > 0.0f))
        return v;
    v.screen[0] = clip[0] / clip[3];
    v.screen[1] = clip[1] / clip[3];
    const float sunHalf = 0.5f * FloatAt(kSunSize);
    // The half height is multiplied by the aspect to make the quad square in pixels: at 1920 x
    // 1080 a sun size of 0.055 covers 52.8 pixels both ways.
    v.sun = PlaceQuad(v.screen[0], v.screen[1], sunHalf, sunHalf * v.aspect);
    // The flare shrinks as the camera turns away and reaches no size at the threshold, where the
    // test of visible below fails.
    const float flareHalf = 0.5f * FloatAt(kMaxSize) * v.facing;
    v.flare = PlaceQuad(v.screen[0], v.screen[1], flareHalf, flareHalf * v.aspect);
    if (m_root)
    {
        // The table's row for the camera's height, addressed as the sky's own reads are.
        float table[2];
        AtmosphericsTableData(m_root->Parameters(), table);
        v.lutHeight = (m_camera->Transform.row[3].f[1] + table[0]) * table[1];
    }
    // Only the flare's quad decides: the sun's own quad may lie wholly off screen while part of
    // the flare still shows.
    v.visible = v.flare.clampedSize[0] > 0.0f && v.flare.clampedSize[1] > 0.0f;
    return v;
}

void fRenderSunFlareNode::BuildConstants(const SunFlareView& view, const SunFlareQuad& quad, uint8_t out[kConstantBytes]) const
{
    // Zeroing first gives the members not assigned below, the third table coordinate and the last
    // float, a defined value when the block is copied out.
    SunFlareConstants k = {};
    const float size[2] = {float(width), float(height)};
    for (uint32_t i = 0; i < 2; ++i)
    {
        // A quad of no size (a sun size of 0) has no texels to step through.
        k.quadTexMin[i] = quad.size[i] > 0.0f ? (quad.clampedMinimum[i] - quad.minimum[i]) / quad.size[i] : 0.0f;
        k.quadTexelSize[i] = quad.size[i] > 0.0f && size[i] > 0.0f ? 1.0f / (quad.size[i] * size[i]) : 0.0f;
        // The conversion truncates, and the clamped bounds are never negative, so the values stay
        // between 0 and the image's size.
        k.screenMin[i] = uint32_t(quad.clampedMinimum[i] * size[i]);
        k.screenMax[i] = uint32_t(quad.clampedMaximum[i] * size[i]);
        k.screenSizeRcp[i] = size[i] > 0.0f ? 1.0f / size[i] : 0.0f;
    }
    k.flareBaseStrength = view.facing;
    k.flareStrength = FloatAt(kStrength);
    std::memcpy(k.lightColour, view.sunColour, sizeof k.lightColour);
    std::memcpy(k.lightDir, view.sunDirection, sizeof k.lightDir);
    k.coveragePower = FloatAt(kCoveragePower);
    k.lutTexCoord[0] = 1.0f - view.horizon;
    k.lutTexCoord[1] = view.lutHeight;
    std::memcpy(out, &k, kConstantBytes);
}

void fRenderSunFlareNode::PassGroups(const SunFlareQuad& quad, uint32_t out[2]) const
{
    const float size[2] = {float(width), float(height)};
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Rounds pixels up, then groups of 8 up: 52.8 pixels become 53, and (53 + 7) >> 3 gives 7
        // groups. An empty quad still gets one group, so a sun disc off screen does not skip the
        // coverage dispatch.
        const uint32_t pixels = uint32_t(std::ceil((quad.clampedMaximum[i] - quad.clampedMinimum[i]) * size[i]));
        out[i] = std::max(1u, (pixels + 7) >> 3);
    }
}

void fRenderSunFlareNode::Execute(fRenderContext* context)
{
    m_view = Visibility(width, height);
    if (!m_view.visible)
        return;
    // Counted before the inputs are checked, so it includes frames in which the flare was visible
    // but could not be drawn.
    visibleFrames.fetch_add(1, std::memory_order_relaxed);
    // The view hands over both images before the sun first shows; until then, and without the
    // world's table, the flare has nothing to draw with and the image passes unchanged.
    fRenderTexture* flare = FindTexture("SunFlare_Flare");
    fRenderTexture* blob = FindTexture("SunFlare_Blob");
    f3dView* flareView = flare && flare->Texture() ? flare->GetRenderTargetView(0) : nullptr;
    f3dView* blobView = blob && blob->Texture() ? blob->GetRenderTargetView(0) : nullptr;
    f3dView* depthView = depthInput && depthInput->Texture() ? depthInput->GetRenderTargetView(0) : nullptr;
    if (!pair || !targetPool || !m_coverageShader || !m_flareShader || !m_coverageView || !m_zero || !flareView || !blobView ||
        !depthView)
        return;
    // The sun's layer of the world's transmittance table.
    f3dView* table = m_root ? m_root->TableLayer(0) : nullptr;
    f3dView* a = TargetView(pair->input, 0);
    f3dView* b = TargetView(pair->output, 0);
    f3dUnorderedAccessView* out = TargetUav(pair->output, 0);
    // The last check on resources comes before BeginCompute, so a frame that lacks one records no
    // work.
    if (!table || !a || !b || !out || !m_coverage->Resource() || !m_zero->Resource())
        return;
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    // Pixels outside the flare quad keep the image.
    state->CopyView(b, a);

    uint8_t bytes[kConstantBytes];
    uint32_t groups[2];
    // Each pass has its own block: the first holds the sun's quad, the second the flare's, with
    // the same light values in both.
    BuildConstants(m_view, m_view.sun, bytes);
    WriteConstants(m_constants[0], bytes, kConstantBytes);
    // Every group adds to the counters: they start from zero.
    state->Platform()->CopyResource(m_coverage->Resource()->buffer, m_zero->Resource()->buffer);
    SetComputeShader(state, m_coverageShader);
    state->constantBuffers.Set(0, PostBufferOf(m_constants[0]));
    state->SetShaderResource(0, a);
    state->SetShaderResource(1, depthView);
    state->unorderedAccess.Set(0, m_coverageView->Platform());
    state->samplers.Set(0, PostSamplerOf(PostLinearClamp(pipeline)));
    state->Flush();
    PassGroups(m_view.sun, groups);
    state->Dispatch(groups[0], groups[1], 1);
    state->shaderResources.Set(1, nullptr);
    // The coverage buffer has to leave the output slot before the flare pass binds it as an input
    // in slot 4.
    state->unorderedAccess.Set(0, nullptr);

    BuildConstants(m_view, m_view.flare, bytes);
    WriteConstants(m_constants[1], bytes, kConstantBytes);
    SetComputeShader(state, m_flareShader);
    state->constantBuffers.Set(0, PostBufferOf(m_constants[1]));
    state->SetShaderResource(0, a);
    state->SetShaderResource(1, flareView);
    state->SetShaderResource(2, blobView);
    state->SetShaderResource(3, table);
    state->shaderResources.Set(4, m_coverage->Resource()->view);
    state->unorderedAccess.Set(0, out->Platform());
    state->Flush();
    PassGroups(m_view.flare, groups);
    state->Dispatch(groups[0], groups[1], 1);
    // Clears the five input slots of the flare pass, and the output after them, so that later
    // passes can bind these textures in another role.
    for (uint32_t i = 0; i < 5; ++i)
        state->shaderResources.Set(i, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    EndEffectPasses(state);
}
