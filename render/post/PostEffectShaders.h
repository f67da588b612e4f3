// The post-processing effects' compute shaders built into the program, by the slot the build
// writes them in (tools/effect_writer/CMakeLists.txt keeps the same order).
#pragma once

#include <cstddef>
#include <cstdint>

enum class PostShader : uint32_t
{
    kPyramidOneMip,
    kPyramidTwoMips,
    kRampDownsampleOne,
    kRampDownsampleTwo,
    kBlur,
    kBlurAdd,
    kBloomComposite1,
    kBloomComposite2,
    kBloomComposite3,
    kBloomComposite4,
    kToneMapLuminance,
    kToneMap,
    kToneMapDistortion,
    kLensFlare,
    kLensDirt,
    kHighlight,
    kForwardPlusBroad,
    kForwardPlusNarrow,
    // Every light against every 16 x 16 tile in one pass (the culling benchmark's peer).
    kForwardPlusOneLevel,
    // The sun flare's sky coverage count and its flare.
    kSunFlareCoverage,
    kSunFlare,
    // The sky-occlusion map's tile scatter and its filter.
    kSkyOcclusionScatter,
    kSkyOcclusionFilter,
    // The clouds' automaton: the supply pass and the phase pass, and the random volume sampled at
    // the cells' centres once a fill, which the supply pass reads.
    kCloudSupply,
    kCloudPhase,
    kCloudCellRandom,
    // The clouds' ray march, colourise, temporal reconstruction and composite.
    kCloudRayMarch,
    kCloudColorize,
    kCloudTemporal,
    kCloudComposite,
    // Every full-size pixel marched and coloured (the temporal reconstruction's benchmark peer).
    kCloudRayMarchFullSize,
    kCloudColorizeFullSize,
    // The froxel volume of aerial perspective at 16, 32 and 64 slices.
    kVolumeAtmospherics16,
    kVolumeAtmospherics32,
    kVolumeAtmospherics64,
    // The shadow collection's base values (no occlusion, occlusion of the output's size,
    // upsampled occlusion) and its light passes (linear, 3 x 3 and 5 x 5 filters).
    kShadowCompositeNone,
    kShadowCompositeSameSize,
    kShadowCompositeUpsampled,
    kShadowLinear,
    kShadowFilter3,
    kShadowFilter5,
    // The light propagation volumes' reflective shadow map: the previous cascade's copy, the
    // first cascade's filter and the filter over the previous cascade.
    kLpvShadowMapCopy,
    kLpvShadowMapDownsample,
    kLpvShadowMapDownsampleWithPrevious,
    // Their cell passes: list heads cleared, surfel lists built, injection (resolved or added),
    // copy into the injection volume, blend (reprojected or in place), smoothing (with both
    // neighbours, the finer, the coarser) and propagation.
    kLpvClearListHeads,
    kLpvBuildLists,
    kLpvInjectResolve,
    kLpvInjectAdditive,
    kLpvCopyToCascade,
    kLpvBlendReprojected,
    kLpvBlend,
    kLpvSmoothBoth,
    kLpvSmoothFiner,
    kLpvSmoothCoarser,
    kLpvPropagate,
    // The ambient occlusion's passes: normals and layered depth (from the view's depth, from the
    // depth pyramid), the layers' occlusion, their reintegration and the blur along x and y.
    kAmbientOcclusionConstruct,
    kAmbientOcclusionConstructPyramid,
    kAmbientOcclusionSample,
    kAmbientOcclusionReintegrate,
    kAmbientOcclusionBlurX,
    kAmbientOcclusionBlurY,
    // The screen-space reflections' half-size march and full-size resolve.
    kReflectionMarch,
    kReflectionResolve,
    // The shadow collection's light passes (linear, 3 x 3, 5 x 5) that compute the upsampled
    // occlusion's base value themselves: the first light's pass in place of the base pass.
    kShadowLinearOverUpsampled,
    kShadowFilter3OverUpsampled,
    kShadowFilter5OverUpsampled,
    kCount,
};

struct PostShaderCode
{
    const unsigned char* code = nullptr;  // null when the build had no GLSL compiler
    size_t size = 0;
};

PostShaderCode GetPostShaderCode(PostShader shader);
