#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Lens dirt glow: the dirt texture, split red/blue along the direction to the centre, lit by the
// bright pass's brightness near the centre and growing with the distance from it.
layout(local_size_x = 16, local_size_y = 16) in;
#include "LensFlareConstants.glsl"

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(g_targetTexture);
    if (any(greaterThanEqual(p, size)))
        return;
    vec2 uv = vec2(p) / vec2(size);
    vec2 v = 0.5 - uv;
    float len = length(v);
    vec2 n = len > 0.0 ? v / len : vec2(0.0);
    vec2 s = 0.5 + v * g_dirtDistanceFactor + 0.5 / vec2(textureSize(g_inputTexture, 0));
    float L = max(dot(textureLod(sampler2D(g_inputTexture, g_linearClampSampler), s, 0.0).rgb, vec3(0.33)), 0.0);
    float k = min(L * len * 0.314269692, 1.0);
    float c = g_ghostDistortion / float(max(textureSize(g_dirtTexture, 0).x, 1));
    vec4 d = vec4(textureLod(sampler2D(g_dirtTexture, g_linearWrapSampler), uv - n * c, 0.0).r,
                  textureLod(sampler2D(g_dirtTexture, g_linearWrapSampler), uv, 0.0).g,
                  textureLod(sampler2D(g_dirtTexture, g_linearWrapSampler), uv + n * c, 0.0).b, 1.0);
    imageStore(g_targetTexture, p, d * k * g_dirtStrength);
}
