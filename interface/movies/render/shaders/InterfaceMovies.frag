#version 450
// The interface's fills, one variant per PROGRAM (the techniques' pixel programs, in the effect
// writer's order) and MULTIPLY (the "c_multiply" switch: the result's colour premultiplied by its
// alpha). Textures at slots 0 to 3: a planar texture's planes in order (Y, U, V, A), two textures'
// first at 0 and second at 1. Straight alpha in, the colour transform (multiply, add) applied last.
//  0 none (transparent)            1 mask (white)                 2 the colour (solid or per vertex)
//  3 the colour, edge factor       4 YUV planes                   5 YUVA planes
//  6 RGBA texture                  7 RGBA texture, edge factor    8 RGBA texture times the colour
//  9 the same, edge factor        10 two textures by the weight  11 the same, edge factor
// 12 the colour carried by an alpha texture's coverage (red)
// 13 the same through a distance field (red)                    14 a distance field in the alpha
// The factors: the edge factor in red multiplies the alpha; the second texture's weight in blue.
#ifndef MULTIPLY
#define MULTIPLY 0
#endif
layout(location = 0) noperspective in vec4 uv;
layout(location = 1) noperspective in vec4 colour;
layout(location = 2) noperspective in vec4 factors;
layout(location = 3) flat in vec4 multiply;
layout(location = 4) flat in vec4 add;
#if PROGRAM >= 4
layout(set = 1, binding = 0) uniform texture2D t_0;
layout(set = 2, binding = 0) uniform sampler s_0;
#define T0(c) texture(sampler2D(t_0, s_0), c)
#endif
#if PROGRAM == 4 || PROGRAM == 5 || PROGRAM == 10 || PROGRAM == 11
layout(set = 1, binding = 1) uniform texture2D t_1;
layout(set = 2, binding = 1) uniform sampler s_1;
#define T1(c) texture(sampler2D(t_1, s_1), c)
#endif
#if PROGRAM == 4 || PROGRAM == 5
layout(set = 1, binding = 2) uniform texture2D t_2;
layout(set = 2, binding = 2) uniform sampler s_2;
#endif
#if PROGRAM == 5
layout(set = 1, binding = 3) uniform texture2D t_3;
layout(set = 2, binding = 3) uniform sampler s_3;
#endif
layout(location = 0) out vec4 result;

// Video-range BT.601 planes to RGB.
vec3 FromYUV(float y, float u, float v)
{
    const float c = 1.164 * (y - 16.0 / 255.0), d = u - 0.5, e = v - 0.5;
    return clamp(vec3(c + 1.596 * e, c - 0.391 * d - 0.813 * e, c + 2.018 * d), 0.0, 1.0);
}

float DistanceField(float d)
{
    return smoothstep(0.45, 0.55, d);
}

void main()
{
    vec4 c;
#if PROGRAM == 0
    c = vec4(0.0);
#elif PROGRAM == 1
    c = vec4(1.0);
#elif PROGRAM == 2
    c = colour;
#elif PROGRAM == 3
    c = vec4(colour.rgb, colour.a * factors.r);
#elif PROGRAM == 4 || PROGRAM == 5
    c = vec4(FromYUV(T0(uv.xy).r, T1(uv.xy).r, texture(sampler2D(t_2, s_2), uv.xy).r), 1.0);
#if PROGRAM == 5
    c.a = texture(sampler2D(t_3, s_3), uv.xy).r;
#endif
#elif PROGRAM == 6
    c = T0(uv.xy);
#elif PROGRAM == 7
    c = T0(uv.xy);
    c.a *= factors.r;
#elif PROGRAM == 8
    c = T0(uv.xy) * colour;
#elif PROGRAM == 9
    c = T0(uv.xy) * colour;
    c.a *= factors.r;
#elif PROGRAM == 10
    c = mix(T0(uv.xy), T1(uv.zw), factors.b);
#elif PROGRAM == 11
    c = mix(T0(uv.xy), T1(uv.zw), factors.b);
    c.a *= factors.r;
#elif PROGRAM == 12
    c = vec4(colour.rgb, colour.a * T0(uv.xy).r);
#elif PROGRAM == 13
    c = vec4(colour.rgb, colour.a * DistanceField(T0(uv.xy).r));
#else
    c = vec4(colour.rgb, colour.a * DistanceField(T0(uv.xy).a));
#endif
    c = clamp(c * multiply + add, 0.0, 1.0);
#if MULTIPLY
    c.rgb *= c.a;
#endif
    result = c;
}
