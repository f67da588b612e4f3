#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Depth pyramid reduction: a texel of the next mip is (minimum of x, maximum of y) over the 2 x 2
// texels it covers; reads past an odd edge repeat the last texel, which leaves minima and maxima
// unchanged. MIPS 2 lets each thread reduce a 2 x 2 block of the first mip once more into one
// texel of the second; the dispatch covers the last mip written.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 1, binding = 0) uniform texture2D g_sourceTexture;
layout(set = 3, binding = 0) writeonly uniform image2D g_targetTexture0;
#if MIPS > 1
layout(set = 3, binding = 1) writeonly uniform image2D g_targetTexture1;
#endif

vec2 Reduce(ivec2 q)
{
    ivec2 last = textureSize(g_sourceTexture, 0) - 1;
    vec2 a = texelFetch(g_sourceTexture, min(q, last), 0).xy;
    vec2 b = texelFetch(g_sourceTexture, min(q + ivec2(1, 0), last), 0).xy;
    vec2 c = texelFetch(g_sourceTexture, min(q + ivec2(0, 1), last), 0).xy;
    vec2 d = texelFetch(g_sourceTexture, min(q + ivec2(1, 1), last), 0).xy;
    return vec2(min(min(a.x, b.x), min(c.x, d.x)), max(max(a.y, b.y), max(c.y, d.y)));
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
#if MIPS > 1
    // An odd first mip's last row and column belong to no texel of the second: the threads past
    // the second's edge (the dispatch's groups reach them) still write them.
    ivec2 first = imageSize(g_targetTexture0);
    if (any(greaterThanEqual(2 * p, first)))
        return;
    vec2 r = vec2(3.402823e38, -3.402823e38);
    for (int i = 0; i < 4; ++i)
    {
        // Blocks past an odd edge of the first mip repeat its last texel.
        ivec2 t = min(2 * p + ivec2(i & 1, i >> 1), first - 1);
        vec2 v = Reduce(2 * t);
        imageStore(g_targetTexture0, t, vec4(v, v.x, v.x));
        r = vec2(min(r.x, v.x), max(r.y, v.y));
    }
    if (all(lessThan(p, imageSize(g_targetTexture1))))
        imageStore(g_targetTexture1, p, vec4(r, r.x, r.x));
#else
    if (any(greaterThanEqual(p, imageSize(g_targetTexture0))))
        return;
    vec2 v = Reduce(2 * p);
    imageStore(g_targetTexture0, p, vec4(v, v.x, v.x));
#endif
}
