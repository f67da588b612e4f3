#version 450
// Blur of TAPS x TAPS binomial weights (separable rows read from g_blurWeights) around each source
// texel; one thread per source texel writes g_sizeMultiplier texels per axis of the target.
// ENTRY 0: the blur alone; 1: plus the second source at the target texel; 2: the blur times
// g_blendWeight plus the second source; 3: the second source blended toward the blur by the weight.
layout(local_size_x = GROUP, local_size_y = GROUP) in;
layout(set = 0, binding = 0) uniform BlendInfo
{
    vec2 g_sourceSizeRcp;
    ivec2 g_sourceBounds;
    vec2 g_targetSizeRcp;
    ivec2 g_sizeMultiplier;
    float g_blendWeight;
};
// Buffer shader resources reach compute shaders as storage buffers on this back end.
layout(set = 1, binding = 0) readonly buffer BlurWeights
{
    float g_blurWeights[];
};
layout(set = 1, binding = 1) uniform texture2D g_sourceTexture0;
#if ENTRY > 0
layout(set = 1, binding = 2) uniform texture2D g_sourceTexture1;
#endif
layout(set = 2, binding = 0) uniform sampler g_linearClampSampler;
layout(set = 3, binding = 0) writeonly uniform image2D g_targetTexture;

const int kTaps = GROUP == 4 ? 5 : 9;

vec4 Channels(vec4 v)
{
#if CHANNELS == 1
    return vec4(v.x, 0.0, 0.0, 0.0);
#else
    return v;
#endif
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThan(p, g_sourceBounds)))
        return;
    vec4 sum = vec4(0.0);
    for (int y = 0; y < kTaps; ++y)
        for (int x = 0; x < kTaps; ++x)
        {
            ivec2 q = clamp(p + ivec2(x, y) - kTaps / 2, ivec2(0), g_sourceBounds);
            float w = g_blurWeights[x] * g_blurWeights[y];
            sum += w * texelFetch(sampler2D(g_sourceTexture0, g_linearClampSampler), q, 0);
        }
    sum = Channels(sum);
#if ENTRY == 0
    imageStore(g_targetTexture, p, sum);
#else
    ivec2 m = max(g_sizeMultiplier, ivec2(1));
    for (int y = 0; y < m.y; ++y)
        for (int x = 0; x < m.x; ++x)
        {
            ivec2 t = p * m + ivec2(x, y);
            vec2 at = (vec2(t) + 0.5) * g_targetSizeRcp;
            vec4 second = Channels(textureLod(sampler2D(g_sourceTexture1, g_linearClampSampler), at, 0.0));
#if ENTRY == 1
            vec4 v = sum + second;
#elif ENTRY == 2
            vec4 v = sum * g_blendWeight + second;
#else
            vec4 v = mix(second, sum, g_blendWeight);
#endif
            imageStore(g_targetTexture, t, v);
        }
#endif
}
