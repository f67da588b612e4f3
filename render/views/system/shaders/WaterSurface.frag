#version 450
// The water surface's pixel stage: the deep colour and the sky's reflection mixed by the Fresnel
// term of the surface normal. WATER_MAPS 1: within the simulated distance the normal tilts by the
// ocean's gradient map (the slope, scaled by gNormalMapScale.x) and the folding amount whitens
// the crests when the foam is on, both fading out over gSimBlendWidth past gSimEndDist; the maps
// tile the sea at gSeaTilingRate.x per metre through the first scroll layer. WATER_MAPS 0: the
// flat sea, which samples nothing (the variant drawn beyond the simulated distance).
#include "WaterSurface.glsl"
layout(location = 0) in vec3 vWorld;
layout(location = 0) out vec4 colour;
#if WATER_MAPS
layout(set = 1, binding = 0) uniform texture2D gSeaNormalMapTexture0;
layout(set = 2, binding = 0) uniform sampler gSeaNormalMapSampler0;
#endif

void main()
{
    const vec3 toEye = g_cameraPosition.xyz - vWorld;
    const float distance = length(toEye);
    const vec3 eye = distance > 0.0 ? toEye / distance : vec3(0.0, 1.0, 0.0);
    vec3 normal = vec3(0.0, 1.0, 0.0);
    float foam = 0.0;
#if WATER_MAPS
    const vec2 uv = vWorld.xz * gSeaTilingRate.x * gSeaUVScaleOffsets[0].xy + gSeaUVScaleOffsets[0].zw;
    const vec4 gradient = texture(sampler2D(gSeaNormalMapTexture0, gSeaNormalMapSampler0), uv);
    const float near = 1.0 - clamp((distance - gSimEndDist) / max(gSimBlendWidth, 1e-6), 0.0, 1.0);
    const vec2 slope = gradient.xy * gNormalMapScale.x * near;
    normal = normalize(vec3(slope.x, 1.0, slope.y));
    foam = clamp(gradient.w * near * gSeaFoamOpacityScale, 0.0, 1.0) * gEnableSeaFoam;
#endif
    const vec3 water = mix(g_waterColour.rgb, g_skyColour.rgb, WaterFresnel(dot(normal, eye)));
    colour = vec4(mix(water, vec3(1.0), foam), 1.0);
}
