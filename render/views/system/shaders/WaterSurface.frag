#version 450
// The water surface's pixel stage: the deep colour and the sky's reflection mixed by the Fresnel
// term of the surface normal. The normal tilts by the ocean noise's four octaves (the slopes of
// "OceanPerlinNoise", each octave fading in and out with the distance, all scaled by
// gNormalMapScale.y). WATER_MAPS 1: within the simulated distance it tilts by the ocean's gradient
// map as well (scaled by gNormalMapScale.x) and the folding amount whitens the crests when the
// foam is on, both fading out over gSimBlendWidth past gSimEndDist; the maps tile the sea at
// gSeaTilingRate.x per metre through the first scroll layer. WATER_MAPS 0: the sea beyond the
// simulated distance, which samples no map. Both read their textures at the flat sea's point
// (vSea), the one the vertex stage moved by the displacement map.
#include "WaterSurface.glsl"
layout(location = 0) in vec3 vWorld;
layout(location = 1) in vec2 vSea;
layout(location = 0) out vec4 colour;
#if WATER_MAPS
layout(set = 1, binding = 0) uniform texture2D gSeaNormalMapTexture0;
layout(set = 2, binding = 0) uniform sampler gSeaNormalMapSampler0;
#endif
layout(set = 1, binding = 1) uniform texture2D gSeaNormalMapTexture1;
layout(set = 2, binding = 1) uniform sampler gSeaNormalMapSampler1;

// The weight of a band that fades in over `blend` from `start` and out over it towards `end`.
float WaterBand(float distance, float start, float end, float blend)
{
    const float b = max(blend, 1e-6);
    return clamp((distance - start) / b, 0.0, 1.0) * clamp((end - distance) / b, 0.0, 1.0);
}

void main()
{
    const vec3 toEye = g_cameraPosition.xyz - vWorld;
    const float distance = length(toEye);
    const vec3 eye = distance > 0.0 ? toEye / distance : vec3(0.0, 1.0, 0.0);
    const vec2 sea = vSea * gSeaTilingRate.x;
    const vec2 movement[4] = vec2[4](g_perlinMovement[0].xy, g_perlinMovement[0].zw, g_perlinMovement[1].xy,
                                     g_perlinMovement[1].zw);
    vec2 noise = vec2(0.0);
    for (int k = 0; k < 4; ++k)
    {
        const vec2 uv = sea * gPerlinOctaves[k] + movement[k];
        const float w = WaterBand(distance, gPerlinStartDist[k], gPerlinEndDist[k], gPerlinBlendWidth[k]);
        noise += texture(sampler2D(gSeaNormalMapTexture1, gSeaNormalMapSampler1), uv).xy * gPerlinGradientScales[k] * w;
    }
    vec2 slope = noise * gNormalMapScale.y;
    float foam = 0.0;
#if WATER_MAPS
    const vec4 gradient = texture(sampler2D(gSeaNormalMapTexture0, gSeaNormalMapSampler0), WaterMapUV(vSea));
    const float near = WaterSimulatedWeight(distance);
    slope += gradient.xy * gNormalMapScale.x * near;
    foam = clamp(gradient.w * near * gSeaFoamOpacityScale, 0.0, 1.0) * gEnableSeaFoam;
#endif
    const vec3 normal = normalize(vec3(slope.x, 1.0, slope.y));
    const vec3 water = mix(g_waterColour.rgb, g_skyColour.rgb, WaterFresnel(dot(normal, eye)));
    colour = vec4(mix(water, vec3(1.0), foam), 1.0);
}
