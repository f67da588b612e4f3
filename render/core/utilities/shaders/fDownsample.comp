#version 450
// Downsample: one thread per texel of the last of OUTPUTS successive half-size levels. Each
// level's texel is the box average of the source texels it covers (edges clamped); with RAMP the
// source is first ramped: v x clamp((L - low) / (high - low), 0, 1), at most high (L: v, or the
// largest colour channel). CHANNELS 1 or 4; OUTPUTS 1 to 4.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform ConstantBuffer
{
    vec2 g_targetSizeRcp;
    vec2 g_sourceSizeRcp;
    vec4 g_rampInfo;  // low, 1 / (high - low), high, extra
};
layout(set = 1, binding = 0) uniform texture2D g_inputTexture;
layout(set = 2, binding = 0) uniform sampler g_linearClampSampler;
layout(set = 3, binding = 0) writeonly uniform image2D g_outputTexture0;
#if OUTPUTS > 1
layout(set = 3, binding = 1) writeonly uniform image2D g_outputTexture1;
#endif
#if OUTPUTS > 2
layout(set = 3, binding = 2) writeonly uniform image2D g_outputTexture2;
#endif
#if OUTPUTS > 3
layout(set = 3, binding = 3) writeonly uniform image2D g_outputTexture3;
#endif

vec4 Source(ivec2 p)
{
    ivec2 size = textureSize(sampler2D(g_inputTexture, g_linearClampSampler), 0);
    vec4 v = texelFetch(sampler2D(g_inputTexture, g_linearClampSampler), clamp(p, ivec2(0), size - 1), 0);
#if CHANNELS == 1
    v = vec4(v.x, 0.0, 0.0, 0.0);
#endif
#if RAMP
    float l = CHANNELS == 1 ? v.x : max(v.x, max(v.y, v.z));
    v = min(v * clamp((l - g_rampInfo.x) * g_rampInfo.y, 0.0, 1.0), vec4(g_rampInfo.z));
#endif
    return v;
}

vec4 Block(ivec2 origin, int edge)
{
    vec4 sum = vec4(0.0);
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x)
            sum += Source(origin + ivec2(x, y));
    return sum / float(edge * edge);
}

void Write(int level, ivec2 p, vec4 v)
{
    if (level == 0)
        imageStore(g_outputTexture0, p, v);
#if OUTPUTS > 1
    else if (level == 1)
        imageStore(g_outputTexture1, p, v);
#endif
#if OUTPUTS > 2
    else if (level == 2)
        imageStore(g_outputTexture2, p, v);
#endif
#if OUTPUTS > 3
    else
        imageStore(g_outputTexture3, p, v);
#endif
}

void main()
{
    const int span = 1 << OUTPUTS;  // source texels per axis under one last-level texel
    ivec2 base = ivec2(gl_GlobalInvocationID.xy) * span;
    for (int level = 0; level < OUTPUTS; ++level)
    {
        int edge = 2 << level;           // source texels per axis under one texel of this level
        int count = span / edge;         // this level's texels per axis under the thread
        for (int y = 0; y < count; ++y)
            for (int x = 0; x < count; ++x)
            {
                ivec2 origin = base + ivec2(x, y) * edge;
                Write(level, origin / edge, Block(origin, edge));
            }
    }
}
