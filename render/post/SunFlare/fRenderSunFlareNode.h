// The sun flare: a glow around the sun's screen position while the camera faces the sun. Its
// strength follows how far the view faces the sun and how much of a small quad around it shows
// bright open sky (counted on the GPU), its colour the sun's light through the sun's
// transmittance table. A frame whose sun is out of view runs no pass and leaves the pair as it
// was. Render thread only.
#pragma once

#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/views/system/PostProcessChain.h"

class f3dBuffer;
class f3dUnorderedAccessView;

// A rectangle in screen UV (origin top left): as placed, and clamped to the screen.
struct SunFlareQuad
{
    float minimum[2] = {0, 0}, maximum[2] = {0, 0}, size[2] = {0, 0};
    float clampedMinimum[2] = {0, 0}, clampedMaximum[2] = {0, 0}, clampedSize[2] = {0, 0};
};

// What the visibility step finds each frame.
struct SunFlareView
{
    bool visible = false;
    float facing = 0.0f;
    float horizon = 0.0f;  // clamp(0.2 - sun direction y, 0, 1)
    float lutHeight = 0.0f;
    float aspect = 1.0f;
    float sunColour[4] = {0, 0, 0, 0};
    float sunDirection[4] = {0, 0, 0, 0};
    float screen[2] = {0, 0};  // the sun in clip-space x, y
    SunFlareQuad sun, flare;
};

class fRenderSunFlareNode final : public PostEffectNode
{
public:
    static constexpr uint32_t kConstantBytes = 96;
    enum Parameter : uint32_t { kMaxSize, kDotThreshold, kStrength, kCoveragePower, kSunSize, kParameterCount };

    // lights: the world's light query (the sun is its first directional light); atmospherics: the
    // world's root node, whose parameters address the view's sun table (null: no flare).
    fRenderSunFlareNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const frCamera* camera,
                        const SceneLightQuery* lights, fRenderAtmosphericsNode* atmospherics);
    ~fRenderSunFlareNode() override;

    void RegisterParameters() override;
    void DumpParameters() override { DescribeTweaks("SunFlare"); }
    void AttachTargets() override;
    void DetachTargets() override;
    void ResizeTargets() override { ResolveTargets(); }
    void Execute(fRenderContext* context) override;

    // The quad of half size (hx, hy) in clip units around the clip-space point (sx, sy).
    static SunFlareQuad PlaceQuad(float sx, float sy, float hx, float hy);
    // The frame's visibility step for a view of width x height.
    SunFlareView Visibility(uint32_t viewWidth, uint32_t viewHeight) const;
    // One pass's constant block over its quad.
    void BuildConstants(const SunFlareView& view, const SunFlareQuad& quad, uint8_t out[kConstantBytes]) const;
    // The groups of 8 x 8 a pass over the quad dispatches, per axis.
    void PassGroups(const SunFlareQuad& quad, uint32_t out[2]) const;

    // The last frame's visibility (render thread); the coverage counters, for tests.
    const SunFlareView& LastView() const { return m_view; }
    f3dBuffer* CoverageBuffer() const { return m_coverage; }
    // Written by the render work, read between frames: frames whose sun was in view.
    std::atomic<uint64_t> visibleFrames{0};

private:
    const frCamera* m_camera;
    SceneAtmosphericsLights m_lights;
    fRenderAtmosphericsNode* m_root;
    GpuShader* m_coverageShader = nullptr;
    GpuShader* m_flareShader = nullptr;
    f3dBuffer* m_constants[2] = {};
    f3dBuffer* m_coverage = nullptr;
    f3dBuffer* m_zero = nullptr;
    f3dUnorderedAccessView* m_coverageView = nullptr;
    SunFlareView m_view;
};
