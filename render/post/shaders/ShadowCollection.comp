#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The collected-shadows texture of a main view, one thread a pixel: R the ambient occlusion times
// the shadow of directional light 0, G and B the shadows of lights 1 and 2, A one.
//   COMPOSITE 0/1/2 writes every texel's base value: R = 1 (no occlusion), the occlusion texel at
//     the pixel (same size), or the occlusion upsampled with depth-aware bilinear weights.
//   FILTER 1/2/3 multiplies one light's channel by its shadow: one bilinear comparison, the
//     3 x 3 tent over 4 x 4 texels, or the 5 x 5 tent over 6 x 6 texels with cascades cross-faded.
// Comparisons are made here on fetched atlas depths. The atlas holds reversed depth (1 at the
// light's near plane), so a pixel is lit where its depth is at least the stored one. The software driver recompiles a shader whose branch depends on its constants
// alone at every dispatch: modes are variants, and every branch left mixes in per-pixel data.
//   UPSAMPLED_FILTER 1/2/3 is FILTER 1/2/3 over the upsampled occlusion's base value, computed in
//     the pass instead of read: the first light's pass writes the base too, and the full-size base
//     pass (which costs the software driver about what the light pass does) is saved. The base is
//     rounded to the texture's 8 bits as the base pass's texel would hold it.
#ifdef UPSAMPLED_FILTER
#define COMPOSITE 2
#define FILTER UPSAMPLED_FILTER
#endif
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) uniform Globals
{
    vec4 g_lightingPos;
    vec4 g_lightingPosDU;
    vec4 g_lightingPosDV;
    vec4 g_outputMetrics;
    vec4 g_aoMetrics;
    vec4 g_cloudShadowMetrics;
    uint g_aoMode;
    uint g_aoDepthQuality;
    uint g_compositeClouds;
    uint g_compositeSkyOcclusion;
    vec4 g_fadeMask;
    vec4 g_fadeWeight;
    vec4 g_depthMetrics;
    vec4 g_cameraPosition;
    vec4 g_skyOcclusionRescaleInfo;
    vec2 g_skyOcclusionTexelSpanRcp;
    float g_skyOcclusionAmbientMin;
    float g_skyOcclusionHeightBias;
};

layout(set = 1, binding = 1) uniform texture2D g_linearDepth;
layout(set = 3, binding = 0, rgba8) uniform image2D g_collectedShadows;

#ifdef COMPOSITE
layout(set = 1, binding = 0) uniform texture2D g_ao_data;
layout(set = 1, binding = 2) uniform texture2D g_hizLinearDepth;

float DepthAt(ivec2 t)
{
#if COMPOSITE == 2
    const ivec2 size = ivec2(g_depthMetrics.zw);
    const ivec2 c = clamp(t, ivec2(0), size - 1);
    const vec2 hiz = texelFetch(g_hizLinearDepth, c, 0).rg;
    const float linear = texelFetch(g_linearDepth, clamp(t, ivec2(0), textureSize(g_linearDepth, 0) - 1), 0).r;
    // Quality 0 reads the view's own depth, otherwise the pyramid level's mean of its extremes.
    return mix(linear, 0.5 * (hiz.x + hiz.y), float(g_aoDepthQuality != 0u));
#else
    return 0.0;
#endif
}

// The base value of R at pixel p.
float BaseOcclusion(ivec2 p)
{
    float ao = 1.0;
#if COMPOSITE == 1
    ao = texelFetch(g_ao_data, clamp(p, ivec2(0), ivec2(g_aoMetrics.zw) - 1), 0).r;
#elif COMPOSITE == 2
    const vec2 uv = (vec2(p) + 0.5) * g_outputMetrics.xy;
    const vec2 at = uv * g_aoMetrics.zw - 0.5;
    const ivec2 base = ivec2(floor(at));
    const vec2 f = at - vec2(base);
    const float d = texelFetch(g_linearDepth, p, 0).r;
    // The depth level's texels at the occlusion texels' places.
    const vec2 toDepth = g_depthMetrics.zw * g_aoMetrics.xy;
    float sum = 0.0, weights = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        const ivec2 o = ivec2(k & 1, k >> 1);
        const ivec2 t = clamp(base + o, ivec2(0), ivec2(g_aoMetrics.zw) - 1);
        const float b = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
        const float depth = DepthAt(ivec2((vec2(t) + 0.5) * toDepth));
        const float w = b / (abs(d - depth) + 0.01);
        sum += w * texelFetch(g_ao_data, t, 0).r;
        weights += w;
    }
    ao = weights > 0.0 ? sum / weights : 1.0;
#endif
    return clamp(ao, 0.0, 1.0);
}
#endif
#ifndef FILTER
void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(vec2(p), g_outputMetrics.zw)))
        return;
    imageStore(g_collectedShadows, p, vec4(BaseOcclusion(p), 1.0, 1.0, 1.0));
}
#else
layout(set = 0, binding = 1) uniform PerLightConstants
{
    vec4 g_cascadeBoxXs[4];
    vec4 g_cascadeBoxYs[4];
    vec4 g_cascadeBoxZs[4];
    vec4 g_cascadeBoxHalfSizes[4];
    vec4 g_cascadeBoxCrossfadeScales[4];
    vec4 g_cascadeBoxCrossfadeOffsets[4];
    vec4 g_Us[4];
    vec4 g_Vs[4];
    vec4 g_depths[4];
    vec4 g_shadowMapMetrics;
    vec4 g_channelMask;
    uint g_lastCascadeIndex;
    uint g_clearEnabled;
};
layout(set = 1, binding = 5) uniform texture2D g_shadowMap;

float Lit(ivec2 t, float z)
{
    const ivec2 c = clamp(t, ivec2(0), ivec2(g_shadowMapMetrics.zw) - 1);
    return z >= texelFetch(g_shadowMap, c, 0).r ? 1.0 : 0.0;
}

// The filtered comparison of cascade c at lighting-space pos.
float Filter(uint c, vec4 pos)
{
    const vec2 uv = vec2(dot(g_Us[c], pos), dot(g_Vs[c], pos));
    const float z = clamp(dot(g_depths[c], pos), 0.0, 1.0);
#if FILTER == 1
    const vec2 at = uv * g_shadowMapMetrics.zw - 0.5;
    const ivec2 t = ivec2(floor(at));
    const vec2 f = at - vec2(t);
    return mix(mix(Lit(t, z), Lit(t + ivec2(1, 0), z), f.x), mix(Lit(t + ivec2(0, 1), z), Lit(t + ivec2(1, 1), z), f.x), f.y);
#else
    const vec2 at = uv * g_shadowMapMetrics.zw;
    const ivec2 t = ivec2(floor(at));
    const vec2 f = at - vec2(t);
#if FILTER == 2
    const int n = 4, first = -1;
    const float wx[4] = float[4](1.0 - f.x, 1.0, 1.0, f.x), wy[4] = float[4](1.0 - f.y, 1.0, 1.0, f.y);
    const float norm = 1.0 / 9.0;
#else
    const int n = 6, first = -2;
    const float wx[6] = float[6](1.0 - f.x, 2.0 - f.x, 2.0, 2.0, 1.0 + f.x, f.x);
    const float wy[6] = float[6](1.0 - f.y, 2.0 - f.y, 2.0, 2.0, 1.0 + f.y, f.y);
    const float norm = 1.0 / 64.0;
#endif
    float s = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            s += wx[i] * wy[j] * Lit(t + ivec2(first + i, first + j), z);
    return clamp(s * norm, 0.0, 1.0);
#endif
}

vec3 BoxOffset(uint c, vec4 pos) { return vec3(dot(g_cascadeBoxXs[c], pos), dot(g_cascadeBoxYs[c], pos), dot(g_cascadeBoxZs[c], pos)); }

float Fade(uint c, vec3 q)
{
    const vec3 t = abs(q) * g_cascadeBoxCrossfadeScales[c].xyz + g_cascadeBoxCrossfadeOffsets[c].xyz;
    return clamp(max(t.x, max(t.y, t.z)), 0.0, 1.0);
}

void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(vec2(p), g_outputMetrics.zw)))
        return;
    const float depth = texelFetch(g_linearDepth, p, 0).r;
    const vec4 pos = vec4(depth * (g_lightingPos.xyz + float(p.x) * g_lightingPosDU.xyz + float(p.y) * g_lightingPosDV.xyz), 1.0);
    // The first cascade whose box holds the pixel; 4 when none does.
    uint c = 4u;
    vec3 q = vec3(0.0);
    // Selects without branches: a short-circuit on the cascade count alone would be a branch on
    // a constant.
    for (uint k = 0u; k < 4u; ++k)
    {
        const vec3 o = BoxOffset(k, pos);
        const uint take = uint(c == 4u) & uint(k <= g_lastCascadeIndex) & uint(all(lessThanEqual(abs(o), g_cascadeBoxHalfSizes[k].xyz)));
        c = take != 0u ? k : c;
        q = mix(q, o, bvec3(take != 0u));
    }
    float s = 1.0;
    if (c < 4u)
    {
        s = Filter(c, pos);
        const float t = Fade(c, q);
#if FILTER == 3
        if (t > 0.0)
        {
            const float next = c >= g_lastCascadeIndex ? 1.0 : Filter(min(c + 1u, 3u), pos);
            s = s + t * (next - s);
        }
#else
        if (c >= g_lastCascadeIndex)
            s = s + t * (1.0 - s);
#endif
    }
    s = min(s, 1.0);
    s *= s;
#ifdef UPSAMPLED_FILTER
    const vec4 stored = vec4(roundEven(BaseOcclusion(p) * 255.0) / 255.0, 1.0, 1.0, 1.0);
#else
    const vec4 stored = imageLoad(g_collectedShadows, p);
#endif
    const vec4 old = mix(stored, vec4(1.0), bvec4(g_clearEnabled != 0u));
    const vec4 shaded = mix(old * s, g_fadeMask, g_fadeWeight);
    imageStore(g_collectedShadows, p, clamp(old + g_channelMask * (shaded - old), 0.0, 1.0));
}
#endif
