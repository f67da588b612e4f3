// Bilinear reads with clamped edges from four texel loads: the software driver keeps memory for
// every sampled read of a dispatch and never gives it back.
vec4 BilinearFetch(texture2D image, vec2 uv)
{
    ivec2 size = textureSize(image, 0);
    vec2 t = uv * vec2(size) - 0.5;
    ivec2 i = ivec2(floor(t));
    vec2 f = t - vec2(i);
    ivec2 hi = size - 1;
    vec4 a = texelFetch(image, clamp(i, ivec2(0), hi), 0), b = texelFetch(image, clamp(i + ivec2(1, 0), ivec2(0), hi), 0);
    vec4 c = texelFetch(image, clamp(i + ivec2(0, 1), ivec2(0), hi), 0), d = texelFetch(image, clamp(i + ivec2(1, 1), ivec2(0), hi), 0);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
