#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Selection highlight over the dispatch region: per channel (mask component) a Sobel edge of the
// mask's coverage, halved next to hidden parts (mask 0.5), and the fill; the channel colours add
// and blend over the image by their saturated alpha. The group's 20 x 20 mask neighbourhood is
// read once into shared memory; texels outside the mask read as zero.
layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform ConstantBuffer
{
    vec2 g_sourceSize;
    vec2 g_sourceSizeRcp;
    vec2 g_maskSize;
    vec2 g_maskSizeRcp;
    uvec2 g_pixelStart;
    uint g_useDoubleEdge;
    uint g_borderSize;
    uvec4 g_behaviour;
    vec4 g_edgeColour[4];
    vec4 g_fillColour[4];
};
layout(set = 1, binding = 0) uniform texture2D g_inputTexture;
layout(set = 1, binding = 1) uniform texture2D g_maskTexture;
layout(set = 3, binding = 0) writeonly uniform image2D g_outputTexture;

shared vec4 s_mask[400];
shared ivec2 s_origin;

// Every lane reads (clamped) and keeps the texel only inside: texture reads under divergent
// branches cost the software driver memory on every dispatch.
vec4 Mask(ivec2 q)
{
    ivec2 size = textureSize(g_maskTexture, 0);
    float inside = all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size)) ? 1.0 : 0.0;
    return inside * texelFetch(g_maskTexture, clamp(q, ivec2(0), size - 1), 0);
}

void main()
{
    uint i = gl_LocalInvocationIndex;
    if (i == 0u)
        s_origin = ivec2(gl_WorkGroupID.xy * 16u + g_pixelStart) - 2;
    barrier();
    s_mask[i] = Mask(s_origin + ivec2(int(i % 20u), int(i / 20u)));
    if (i < 144u)
        s_mask[i + 256u] = Mask(s_origin + ivec2(int((i + 256u) % 20u), int((i + 256u) / 20u)));
    barrier();

    ivec2 p = ivec2(gl_GlobalInvocationID.xy + g_pixelStart);
    vec4 S = vec4(0.0);
    if (!(float(p.x) > g_sourceSize.x - float(g_borderSize) || float(p.y) > g_sourceSize.y - float(g_borderSize)))
    {
        ivec2 t = p - s_origin;
        for (int c = 0; c < 4; ++c)
        {
            float n[9];
            for (int k = 0; k < 9; ++k)
                n[k] = s_mask[(t.y + k / 3 - 1) * 20 + t.x + k % 3 - 1][c];
            float m = n[4];
            float b[9];
            float k2 = 1.0;
            for (int k = 0; k < 9; ++k)
            {
                b[k] = n[k] >= 0.01 ? 1.0 : 0.0;
                if (k != 4 && abs(n[k] - 0.5) < 0.01)
                    k2 = 0.5;
            }
            // b index = (dy + 1) * 3 + (dx + 1).
            float gx = (b[2] + 2.0 * b[5] + b[8]) - (b[0] + 2.0 * b[3] + b[6]);
            float gy = (b[6] + 2.0 * b[7] + b[8]) - (b[0] + 2.0 * b[1] + b[2]);
            float g = min(sqrt(gx * gx + gy * gy), 1.0);
            float edge, fill;
            if (g_behaviour[c] == 1u)
            {
                edge = 1.0 - abs(2.0 * (g * k2) - 1.0);
                fill = max(0.0, 1.0 - abs(2.0 * m - 1.0));
            }
            else
            {
                edge = g * k2;
                fill = m;
            }
            S += edge > 0.01 ? edge * g_edgeColour[c] : fill * g_fillColour[c];
        }
    }
    vec4 src = texelFetch(g_inputTexture, min(p, textureSize(g_inputTexture, 0) - 1), 0);
    float a = clamp(S.a, 0.0, 1.0);
    ivec2 size = imageSize(g_outputTexture);
    if (all(lessThan(p, size)))
        imageStore(g_outputTexture, p, vec4(src.rgb + a * (S.rgb - src.rgb), 1.0));
}
