#version 450
// Ramped downsample: each texel of the first level is the mean of four bilinear taps of the
// source on the diagonals 0.864 source texels away, each tap ramped by luminance:
//   c = min(c, 15); r = saturate((c.rgb - threshold)+ / (clamp - threshold));
//   c = min(min(c x dot(r, luma), clamp) x scale, 15).
// LEVELS 2 also writes the next level, each texel the mean of its 2 x 2 first-level texels ramped
// again the same way. Positions carry no half-texel offset; the dispatch covers the last level.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform ConstantBuffer
{
    vec2 g_targetSizeRcp;  // 1 / size of the last level written
    vec2 g_sourceSizeRcp;
    vec4 g_rampInfo;       // threshold, 1 / (clamp - threshold), clamp, scale
};
layout(set = 1, binding = 0) uniform texture2D g_inputTexture;
layout(set = 2, binding = 0) uniform sampler g_linearClampSampler;
layout(set = 3, binding = 0) writeonly uniform image2D g_outputTexture0;
#if LEVELS > 1
layout(set = 3, binding = 1) writeonly uniform image2D g_outputTexture1;
#endif

vec4 Ramp(vec4 c)
{
    c = min(c, vec4(15.0));
    vec3 r = clamp(max(c.rgb - g_rampInfo.x, vec3(0.0)) * g_rampInfo.y, 0.0, 1.0);
    float w = dot(r, vec3(0.2125, 0.7154, 0.0721));
    return min(min(c * w, vec4(g_rampInfo.z)) * g_rampInfo.w, vec4(15.0));
}

vec4 Tap(vec2 uv) { return Ramp(textureLod(sampler2D(g_inputTexture, g_linearClampSampler), uv, 0.0)); }

vec4 FirstLevel(ivec2 t, vec2 firstRcp)
{
    vec2 uv = vec2(t) * firstRcp;
    vec2 o = 0.864 * g_sourceSizeRcp;
    return 0.25 * (Tap(uv + vec2(-o.x, -o.y)) + Tap(uv + vec2(-o.x, o.y)) + Tap(uv + vec2(o.x, o.y)) +
                   Tap(uv + vec2(o.x, -o.y)));
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
#if LEVELS > 1
    if (any(greaterThanEqual(p, imageSize(g_outputTexture1))))
        return;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i)
    {
        ivec2 t = 2 * p + ivec2(i & 1, i >> 1);
        vec4 v = FirstLevel(t, 0.5 * g_targetSizeRcp);
        imageStore(g_outputTexture0, t, v);
        sum += Ramp(v);
    }
    imageStore(g_outputTexture1, p, 0.25 * sum);
#else
    if (any(greaterThanEqual(p, imageSize(g_outputTexture0))))
        return;
    imageStore(g_outputTexture0, p, FirstLevel(p, g_targetSizeRcp));
#endif
}
