#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The sky image softened: a 3 x 3 binomial (1 2 1 by 1 2 1) / 16 with the edge texels repeated.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 1, binding = 0) uniform texture2D g_skyTexture;
layout(set = 3, binding = 0) writeonly uniform image2D g_blurredTexture;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = textureSize(g_skyTexture, 0);
    if (any(greaterThanEqual(p, size)))
        return;
    vec4 sum = vec4(0.0);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            float w = (dx == 0 ? 2.0 : 1.0) * (dy == 0 ? 2.0 : 1.0);
            sum += w * texelFetch(g_skyTexture, clamp(p + ivec2(dx, dy), ivec2(0), size - 1), 0);
        }
    imageStore(g_blurredTexture, p, sum / 16.0);
}
