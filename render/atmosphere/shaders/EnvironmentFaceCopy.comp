#version 450
#extension GL_EXT_samplerless_texture_functions : require
// One mip of a rendered face copied into a capture cube: each texel of mip m is the average of
// the 2^m x 2^m source texels it covers (mip 0 the texel itself), the box-filtered chain the
// prefilter samples.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform CopyConstants
{
    uint g_sliceIndex;
    uint g_mipLevel;
    uint g_mipSize;
};
layout(set = 1, binding = 0) uniform texture2D g_sourceSurface;
layout(set = 3, binding = 0) writeonly uniform image2DArray g_destCubeTexture;

void main()
{
    uvec2 p = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(p, uvec2(g_mipSize))))
        return;
    int span = 1 << g_mipLevel;
    ivec2 size = textureSize(g_sourceSurface, 0);
    vec4 sum = vec4(0.0);
    for (int y = 0; y < span; ++y)
        for (int x = 0; x < span; ++x)
            sum += texelFetch(g_sourceSurface, min(ivec2(p) * span + ivec2(x, y), size - 1), 0);
    imageStore(g_destCubeTexture, ivec3(p, int(g_sliceIndex)), sum / float(span * span));
}
