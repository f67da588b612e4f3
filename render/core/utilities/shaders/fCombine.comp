#version 450
// Combine: every input sampled with the linear sampler at the output texel's normalised position.
// INPUTS 1 to 5 are summed; FILTER (one input) averages four samples half a texel around instead.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 1, binding = 0) uniform texture2D g_inputTexture0;
#if INPUTS > 1
layout(set = 1, binding = 1) uniform texture2D g_inputTexture1;
#endif
#if INPUTS > 2
layout(set = 1, binding = 2) uniform texture2D g_inputTexture2;
#endif
#if INPUTS > 3
layout(set = 1, binding = 3) uniform texture2D g_inputTexture3;
#endif
#if INPUTS > 4
layout(set = 1, binding = 4) uniform texture2D g_inputTexture4;
#endif
layout(set = 2, binding = 0) uniform sampler g_linearClampSampler;
layout(set = 3, binding = 0) writeonly uniform image2D g_outputTexture;

vec4 At(texture2D t, vec2 uv) { return textureLod(sampler2D(t, g_linearClampSampler), uv, 0.0); }

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(g_outputTexture);
    if (any(greaterThanEqual(p, size)))
        return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
#if FILTER
    vec2 h = 0.5 / vec2(size);
    vec4 v = 0.25 * (At(g_inputTexture0, uv + vec2(-h.x, -h.y)) + At(g_inputTexture0, uv + vec2(h.x, -h.y)) +
                     At(g_inputTexture0, uv + vec2(-h.x, h.y)) + At(g_inputTexture0, uv + vec2(h.x, h.y)));
#else
    vec4 v = At(g_inputTexture0, uv);
#if INPUTS > 1
    v += At(g_inputTexture1, uv);
#endif
#if INPUTS > 2
    v += At(g_inputTexture2, uv);
#endif
#if INPUTS > 3
    v += At(g_inputTexture3, uv);
#endif
#if INPUTS > 4
    v += At(g_inputTexture4, uv);
#endif
#endif
    imageStore(g_outputTexture, p, v);
}
