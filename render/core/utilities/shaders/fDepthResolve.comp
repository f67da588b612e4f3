#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Depth resolve: SAMPLES 1 copies a single-sampled depth, else the minimum of the samples. With
// HIZ each thread takes a 2 x 2 source block and also writes each resolved depth's view distance
// 1 / (z x g_unpackZCoeff.x + g_unpackZCoeff.y) and the minimum and maximum of the block's view
// distances (half size): the pyramid holds linear depth, as its readers (light culling, occlusion,
// reflections, shadow collection) take it, not the stored depth (reversed and not linear).
layout(local_size_x = 16, local_size_y = 16) in;
#if HIZ
layout(set = 0, binding = 0) uniform ConstantBuffer
{
    vec2 g_unpackZCoeff;
    ivec2 g_sourceSize;
};
#endif
#if SAMPLES > 1
layout(set = 1, binding = 0) uniform texture2DMS g_inputTexture;
#else
layout(set = 1, binding = 0) uniform texture2D g_inputTexture;
#endif
layout(set = 3, binding = 0) writeonly uniform image2D g_nativeOutputTexture;
#if HIZ
layout(set = 3, binding = 1) writeonly uniform image2D g_linearDepthOutputTexture;
layout(set = 3, binding = 2) writeonly uniform image2D g_hiZOutputTexture;
#endif

float Resolved(ivec2 p)
{
#if SAMPLES > 1
    float z = texelFetch(g_inputTexture, p, 0).x;
    for (int s = 1; s < SAMPLES; ++s)
        z = min(z, texelFetch(g_inputTexture, p, s).x);
    return z;
#else
    return texelFetch(g_inputTexture, p, 0).x;
#endif
}

void main()
{
#if HIZ
    ivec2 block = ivec2(gl_GlobalInvocationID.xy);
    float lo = 3.402823e38, hi = 0.0;
    bool wrote = false;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            ivec2 p = block * 2 + ivec2(x, y);
            if (p.x >= g_sourceSize.x || p.y >= g_sourceSize.y)
                continue;
            float z = Resolved(p);
            imageStore(g_nativeOutputTexture, p, vec4(z));
            float linear = 1.0 / (z * g_unpackZCoeff.x + g_unpackZCoeff.y);
            imageStore(g_linearDepthOutputTexture, p, vec4(linear));
            lo = min(lo, linear);
            hi = max(hi, linear);
            wrote = true;
        }
    if (wrote)
        imageStore(g_hiZOutputTexture, block, vec4(lo, hi, 0.0, 0.0));
#else
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
#if SAMPLES > 1
    ivec2 size = textureSize(g_inputTexture);
#else
    ivec2 size = textureSize(g_inputTexture, 0);
#endif
    if (p.x >= size.x || p.y >= size.y)
        return;
    imageStore(g_nativeOutputTexture, p, vec4(Resolved(p)));
#endif
}
