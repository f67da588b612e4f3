#version 450
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_EXT_control_flow_attributes : require
// Separable 9-tap binomial blur (1 8 28 56 70 56 28 8 1) / 256 over texels of the same size as
// the output. Taps outside the source do not count: each direction divides by the weight of the
// taps that do, and a pixel left with less than 0.0001 of a direction's weight gets 0. The result
// is clamped at 0; ADD then adds the second source sampled bilinearly at the pixel centre.
// A group covers 8 x 8 pixels as before, one invocation a column of eight: it blurs the sixteen
// rows they read once, in registers, with no shared tile and no barrier (the software driver runs
// a barrier's suspended invocations far slower than the taps).
layout(local_size_x = 8, local_size_y = 1) in;
layout(set = 1, binding = 0) uniform texture2D g_sourceTexture0;
#if ADD
layout(set = 1, binding = 1) uniform texture2D g_sourceTexture1;
layout(set = 2, binding = 0) uniform sampler g_linearClampSampler;
#endif
layout(set = 3, binding = 0) writeonly uniform image2D g_targetTexture;

const float kWeights[9] = float[9](1.0, 8.0, 28.0, 56.0, 70.0, 56.0, 28.0, 8.0, 1.0);

void main()
{
    int x = int(gl_GlobalInvocationID.x);
    int y0 = int(gl_WorkGroupID.y) * 8;
    ivec2 outSize = imageSize(g_targetTexture);
    if (x >= outSize.x)
        return;
    ivec2 size = textureSize(g_sourceTexture0, 0);
    float wx = 0.0;
    [[unroll]] for (int i = 0; i < 9; ++i)
        if (x + i - 4 >= 0 && x + i - 4 < size.x)
            wx += kWeights[i];
    // Rows y0 - 4 to y0 + 11 blurred horizontally; rows outside the source are never read.
    vec4 rows[16];
    [[unroll]] for (int r = 0; r < 16; ++r)
    {
        int y = y0 + r - 4;
        vec4 s = vec4(0.0);
        if (y >= 0 && y < size.y)
        {
            [[unroll]] for (int i = 0; i < 9; ++i)
                if (x + i - 4 >= 0 && x + i - 4 < size.x)
                    s += kWeights[i] * texelFetch(g_sourceTexture0, ivec2(x + i - 4, y), 0);
        }
        rows[r] = wx >= 0.0001 * 256.0 ? s / wx : vec4(0.0);
    }
    [[unroll]] for (int k = 0; k < 8; ++k)
    {
        ivec2 p = ivec2(x, y0 + k);
        if (p.y >= outSize.y)
            break;
        float wy = 0.0;
        vec4 v = vec4(0.0);
        [[unroll]] for (int i = 0; i < 9; ++i)
            if (p.y + i - 4 >= 0 && p.y + i - 4 < size.y)
            {
                wy += kWeights[i];
                v += kWeights[i] * rows[k + i];
            }
        v = wy >= 0.0001 * 256.0 ? max(v / wy, vec4(0.0)) : vec4(0.0);
#if ADD
        v += textureLod(sampler2D(g_sourceTexture1, g_linearClampSampler), (vec2(p) + 0.5) / vec2(outSize), 0.0);
#endif
        imageStore(g_targetTexture, p, v);
    }
}
