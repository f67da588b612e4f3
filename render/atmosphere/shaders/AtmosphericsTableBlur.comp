#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The table's blur along the angle: seven taps x - 1 .. x + 5 of the row (clamped to the row),
// weighted 1 - |dx| / 6, then the colour's saturation raised by 1.25 about its grey.
layout(local_size_x = 16, local_size_y = 4) in;
layout(set = 1, binding = 0) uniform texture2D g_stagingTexture;
layout(set = 3, binding = 0) writeonly uniform image2D g_tableTexture;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = textureSize(g_stagingTexture, 0);
    if (any(greaterThanEqual(p, size)))
        return;
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int dx = -1; dx <= 5; ++dx)
    {
        float w = 1.0 - abs(float(dx)) / 6.0;
        sum += w * texelFetch(g_stagingTexture, ivec2(clamp(p.x + dx, 0, size.x - 1), p.y), 0);
        weights += w;
    }
    vec4 average = sum / weights;
    float grey = 0.333 * (average.r + average.g + average.b);
    imageStore(g_tableTexture, p, vec4(grey + 1.25 * (average.rgb - grey), average.a));
}
