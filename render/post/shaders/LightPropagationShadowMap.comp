#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The light propagation volumes' reflective shadow map, one thread per texel of one cascade's
// tile: PASS 0 copies the previous cascade's tile out of the atlas with its depths re-expressed
// in this cascade's range; PASS 1 filters 4 x 4 texels of the light's reflective maps into the
// atlas, weighting each by its depth's closeness to the nearest; PASS 2 does the same and keeps
// the previous cascade's finer texel wherever it lies in front of the filtered one.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 1) uniform LpvShadowMapCascade
{
    vec4 g_rsmCascadeToPreviousU;
    vec4 g_rsmCascadeToPreviousV;
    vec4 g_rsmPreviousCascadeUVBounds;
    uvec2 g_rsmPrevCascadeOffset;
    uvec2 g_rsmThisCascadeOffset;
    float g_rsmDepthUnpackScale;
    float g_rsmDepthUnpackOffset;
    float g_rsmCascadeDepthFilterScale;
    float g_rsmCascadePreviousDepthAcceptOffset;
};

layout(set = 1, binding = 0) uniform texture2D g_depthIn;
layout(set = 1, binding = 1) uniform texture2D g_normalIn;
layout(set = 1, binding = 2) uniform texture2D g_albedoIn;
layout(set = 3, binding = 0, r32f) writeonly uniform image2D g_depthOut;
layout(set = 3, binding = 1, rgba8_snorm) writeonly uniform image2D g_normalOut;
layout(set = 3, binding = 2, rgba8) writeonly uniform image2D g_albedoOut;

#if PASS == 0
void main()
{
    ivec2 t = ivec2(gl_GlobalInvocationID.xy);
    ivec2 a = t + ivec2(g_rsmPrevCascadeOffset);
    float d = texelFetch(g_depthIn, a, 0).r;
    bool drawn = d != 0.0;
    imageStore(g_depthOut, t, vec4(drawn ? d * g_rsmDepthUnpackScale + g_rsmDepthUnpackOffset : 0.0));
    imageStore(g_normalOut, t, drawn ? texelFetch(g_normalIn, a, 0) : vec4(0.0));
    imageStore(g_albedoOut, t, drawn ? texelFetch(g_albedoIn, a, 0) : vec4(0.0));
}
#else
#if PASS == 2
layout(set = 1, binding = 3) uniform texture2D g_previousDepth;
layout(set = 1, binding = 4) uniform texture2D g_previousNormal;
layout(set = 1, binding = 5) uniform texture2D g_previousAlbedo;
#endif

void main()
{
    uvec2 thread = gl_GlobalInvocationID.xy;
    ivec2 t = ivec2(thread + g_rsmThisCascadeOffset);
    ivec2 hi = textureSize(g_depthIn, 0) - 1;
    float d[16];
    float dmax = 0.0;
    for (int i = 0; i < 16; ++i)
    {
        d[i] = texelFetch(g_depthIn, clamp(4 * t + ivec2(i & 3, i >> 2), ivec2(0), hi), 0).r;
        dmax = max(dmax, d[i]);
    }
    float sw = 0.0, depth = 0.0;
    vec3 normal = vec3(0.0), albedo = vec3(0.0);
    for (int i = 0; i < 16; ++i)
    {
        ivec2 at = clamp(4 * t + ivec2(i & 3, i >> 2), ivec2(0), hi);
        float w = 1.0 - clamp(abs(d[i] - dmax) * g_rsmCascadeDepthFilterScale, 0.0, 1.0);
        sw += w;
        depth += w * d[i];
        normal += w * texelFetch(g_normalIn, at, 0).xyz;
        albedo += w * texelFetch(g_albedoIn, at, 0).rgb;
    }
    vec4 outNormal = vec4(0.0), outAlbedo = vec4(0.0);
    if (sw > 1e-7)
    {
        depth /= sw;
        float n = length(normal);
        outNormal = vec4(n > 0.0 ? normal / n : vec3(0.0), 0.0);
        outAlbedo = vec4(albedo / sw, 0.0);
    }
    else
        depth = 0.0;
#if PASS == 2
    vec3 xy1 = vec3(vec2(thread), 1.0);
    vec2 uv = vec2(dot(xy1, g_rsmCascadeToPreviousU.xyz), dot(xy1, g_rsmCascadeToPreviousV.xyz));
    if (all(greaterThanEqual(uv, g_rsmPreviousCascadeUVBounds.xy)) && all(lessThanEqual(uv, g_rsmPreviousCascadeUVBounds.zw)))
    {
        ivec2 size = textureSize(g_previousDepth, 0);
        ivec2 p = clamp(ivec2(floor(uv * vec2(size))), ivec2(0), size - 1);
        float previous = texelFetch(g_previousDepth, p, 0).r;
        if (depth - g_rsmCascadePreviousDepthAcceptOffset < previous)
        {
            depth = previous;
            outNormal = texelFetch(g_previousNormal, p, 0);
            outAlbedo = texelFetch(g_previousAlbedo, p, 0);
        }
    }
#endif
    imageStore(g_depthOut, t, vec4(depth));
    imageStore(g_normalOut, t, outNormal);
    imageStore(g_albedoOut, t, outAlbedo);
}
#endif
