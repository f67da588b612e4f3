#version 450
#extension GL_EXT_samplerless_texture_functions : require
// One mip of an ocean map from the mip above it: each texel the average of the 2 x 2 texels it
// covers (the box-filtered chain the surfaces' material reads at a distance). The source is a
// view of that one mip.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform MipConstants
{
    uint g_OutWidth;
    uint g_OutHeight;
};
layout(set = 1, binding = 0) uniform texture2D g_sourceMip;
layout(set = 3, binding = 0) writeonly uniform image2D g_output;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(g_OutWidth) || p.y >= int(g_OutHeight))
        return;
    ivec2 s = 2 * p;
    vec4 sum = texelFetch(g_sourceMip, s, 0) + texelFetch(g_sourceMip, s + ivec2(1, 0), 0) +
               texelFetch(g_sourceMip, s + ivec2(0, 1), 0) + texelFetch(g_sourceMip, s + ivec2(1, 1), 0);
    imageStore(g_output, p, 0.25 * sum);
}
