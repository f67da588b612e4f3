#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Separable 9-tap binomial blur (1 8 28 56 70 56 28 8 1) / 256 over texels of the same size as
// the output. Taps outside the source do not count: each direction divides by the weight of the
// taps that do, and a pixel left with less than 0.0001 of a direction's weight gets 0. The result
// is clamped at 0; ADD then adds the second source sampled bilinearly at the pixel centre.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 1, binding = 0) uniform texture2D g_sourceTexture0;
#if ADD
layout(set = 1, binding = 1) uniform texture2D g_sourceTexture1;
layout(set = 2, binding = 0) uniform sampler g_linearClampSampler;
#endif
layout(set = 3, binding = 0) writeonly uniform image2D g_targetTexture;

const float kWeights[9] = float[9](1.0, 8.0, 28.0, 56.0, 70.0, 56.0, 28.0, 8.0, 1.0);
// The group's 16 x 16 source texels and their rows blurred horizontally.
shared vec4 s_tile[16][16];
shared vec4 s_rows[16][8];

void main()
{
    ivec2 size = textureSize(g_sourceTexture0, 0);
    ivec2 origin = ivec2(gl_WorkGroupID.xy) * 8 - 4;
    ivec2 l = ivec2(gl_LocalInvocationID.xy);
    for (int k = 0; k < 4; ++k)
    {
        ivec2 t = l * 2 + ivec2(k & 1, k >> 1);
        ivec2 q = origin + t;
        bool inside = all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size));
        s_tile[t.y][t.x] = inside ? texelFetch(g_sourceTexture0, q, 0) : vec4(0.0);
    }
    barrier();
    // Each thread blurs two rows of its column horizontally.
    int gx = int(gl_WorkGroupID.x) * 8 + l.x;
    float wx = 0.0;
    for (int i = 0; i < 9; ++i)
        if (gx + i - 4 >= 0 && gx + i - 4 < size.x)
            wx += kWeights[i];
    for (int r = 0; r < 2; ++r)
    {
        int row = l.y * 2 + r;
        vec4 s = vec4(0.0);
        for (int i = 0; i < 9; ++i)
            s += kWeights[i] * s_tile[row][l.x + i];
        s_rows[row][l.x] = wx >= 0.0001 * 256.0 ? s / wx : vec4(0.0);
    }
    barrier();
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 outSize = imageSize(g_targetTexture);
    if (any(greaterThanEqual(p, outSize)))
        return;
    float wy = 0.0;
    vec4 v = vec4(0.0);
    for (int i = 0; i < 9; ++i)
        if (p.y + i - 4 >= 0 && p.y + i - 4 < size.y)
        {
            wy += kWeights[i];
            v += kWeights[i] * s_rows[l.y + i][l.x];
        }
    v = wy >= 0.0001 * 256.0 ? max(v / wy, vec4(0.0)) : vec4(0.0);
#if ADD
    v += textureLod(sampler2D(g_sourceTexture1, g_linearClampSampler), (vec2(p) + 0.5) / vec2(outSize), 0.0);
#endif
    imageStore(g_targetTexture, p, v);
}
