#version 450
// Bloom composite: the weighted sum of LEVELS blurred levels, each sampled bilinearly at the
// pixel's place on the padded level-0 grid, clamped to [0, g_rampClamp] per channel.
layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform ConstantBuffer
{
    vec2 g_paddedSizeRcp;
    float g_rampClamp;
};
layout(set = 1, binding = 0) uniform texture2D g_inputTexture0;
#if LEVELS > 1
layout(set = 1, binding = 1) uniform texture2D g_inputTexture1;
#endif
#if LEVELS > 2
layout(set = 1, binding = 2) uniform texture2D g_inputTexture2;
#endif
#if LEVELS > 3
layout(set = 1, binding = 3) uniform texture2D g_inputTexture3;
#endif
// Buffer shader resources reach compute shaders as storage buffers on this back end.
layout(set = 1, binding = 4) readonly buffer BloomWeights
{
    float g_weights[];
};
layout(set = 2, binding = 0) uniform sampler g_linearClampSampler;
layout(set = 3, binding = 0) writeonly uniform image2D g_outputTexture;

vec4 At(texture2D t, vec2 uv) { return textureLod(sampler2D(t, g_linearClampSampler), uv, 0.0); }

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(g_outputTexture))))
        return;
    vec2 uv = (vec2(p) + 0.5) * g_paddedSizeRcp;
    vec4 s = g_weights[0] * At(g_inputTexture0, uv);
#if LEVELS > 1
    s += g_weights[1] * At(g_inputTexture1, uv);
#endif
#if LEVELS > 2
    s += g_weights[2] * At(g_inputTexture2, uv);
#endif
#if LEVELS > 3
    s += g_weights[3] * At(g_inputTexture3, uv);
#endif
    imageStore(g_outputTexture, p, min(max(s, vec4(0.0)), vec4(g_rampClamp)));
}
