#version 450
// Lens flare: ghosts (the bright pass mirrored through the centre and repeated along the line to
// it, weighted towards the centre) and a halo ring, each with a red/blue split along its
// direction, times the lens dirt. g_ghostCount is bounded by the node.
layout(local_size_x = 16, local_size_y = 16) in;
#include "LensFlareConstants.glsl"

vec3 Split(vec2 at, vec2 dir, float c)
{
    return vec3(textureLod(sampler2D(g_inputTexture, g_linearWrapSampler), at - dir * c, 0.0).r,
                textureLod(sampler2D(g_inputTexture, g_linearWrapSampler), at, 0.0).g,
                textureLod(sampler2D(g_inputTexture, g_linearWrapSampler), at + dir * c, 0.0).b);
}

vec2 Unit(vec2 v)
{
    float l = length(v);
    return l > 0.0 ? v / l : vec2(0.0);
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(g_targetTexture))))
        return;
    float c = g_ghostDistortion * g_sourceSizeRcp.x;
    vec2 uv = (vec2(p) + 0.5) * g_outputSizeRcp;
    vec2 f = 1.0 - uv;
    vec2 g = (0.5 - f) * g_ghostDispersal;
    vec2 e = Unit(g);
    float w = pow(max(0.0, 1.0 - length(0.5 - uv) * 1.41421354), g_ghostWeightPower);
    vec3 ghosts = vec3(0.0);
    // Every lane samples all 20 ghost places (the node writes at most 20) and keeps those within
    // the count: texture reads under divergent branches cost the software driver memory on every
    // dispatch, which it never gives back.
    const float weight = w > 0.01 ? w : 0.0;
    for (uint i = 0u; i < 20u; ++i)
        ghosts += (i < g_ghostCount ? weight : 0.0) * Split(f + float(i) * g, e, c);
    ghosts *= g_ghostStrength;

    vec2 a = vec2(uv.x, 0.5 + (uv.y - 0.5) * g_invAspectRatio);
    vec2 n = Unit(vec2(0.5) - a);
    vec2 h = a + n * g_haloWidth;
    float k = pow(max(0.0, 1.0 - length(0.5 - h) * 1.41421354), g_haloPower);
    vec3 halo = k > 0.01 ? k * Split(h, n, c) * g_haloStrength : vec3(0.0);

    vec3 dirt = textureLod(sampler2D(g_dirtTexture, g_linearWrapSampler), uv, 0.0).rgb;
    imageStore(g_targetTexture, p, vec4((ghosts + halo) * dirt, 0.0));
}
