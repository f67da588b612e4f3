#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The sky drawn into the view where the scene left the main view's cleared colour (opaque black,
// which no lit surface shows): the open sky. The sky image is upsampled with a Catmull-Rom filter
// of four bilinear taps, sharpened, put through the atmosphere's brightness curve, with the sun's
// and the moon's discs coloured by the tables, and given film grain: the grain texture's (tiled
// over the view, centred on mid grey) and a per-pixel hash's. Other pixels keep the scene's colour.
layout(local_size_x = 8, local_size_y = 8) in;
#include "AtmosphericsConstants.glsl"
layout(set = 1, binding = 0) uniform texture2D g_inputTexture;
layout(set = 1, binding = 1) uniform texture2D g_skyTexture;
layout(set = 1, binding = 2) uniform texture2D g_table0;
layout(set = 1, binding = 3) uniform texture2D g_table1;
layout(set = 1, binding = 4) uniform texture2D g_grainTexture;  // the sky image when the view gave none
layout(set = 3, binding = 0) writeonly uniform image2D g_outputTexture;

// Bilinear reads from four texel loads: the software driver keeps memory for every sampled read of
// a dispatch and never gives it back.
vec4 Bilinear(vec2 uv)
{
    BILINEAR(g_skyTexture, uv);
}
vec4 Table0(vec2 uv)
{
    BILINEAR(g_table0, uv);
}
vec4 Table1(vec2 uv)
{
    BILINEAR(g_table1, uv);
}

vec4 CatmullRom(vec2 uv)
{
    vec2 t = uv * g_skySize.xy - 0.5;
    vec2 i = floor(t), f = t - i;
    vec2 f2 = f * f, f3 = f2 * f;
    vec2 w0 = -0.5 * f3 + f2 - 0.5 * f;
    vec2 w1 = 1.5 * f3 - 2.5 * f2 + 1.0;
    vec2 w3 = 0.5 * f3 - 0.5 * f2;
    vec2 w2 = 1.0 - w0 - w1 - w3;
    vec2 a = w0 + w1, b = w2 + w3;
    // A weight pair of 0 (a pixel on a texel's centre) places its tap anywhere.
    vec2 p0 = (i - 0.5 + w1 / max(a, vec2(1e-6))) * g_skySize.zw;
    vec2 p1 = (i + 1.5 + w3 / max(b, vec2(1e-6))) * g_skySize.zw;
    return a.x * a.y * Bilinear(vec2(p0.x, p0.y)) + b.x * a.y * Bilinear(vec2(p1.x, p0.y)) +
           a.x * b.y * Bilinear(vec2(p0.x, p1.y)) + b.x * b.y * Bilinear(vec2(p1.x, p1.y));
}

float Smooth(float t) { return t * t * (3.0 - 2.0 * t); }

// The grain texture tiled (wrapped) at uv, bilinear from four texel loads.
vec4 Grain(vec2 uv)
{
    ivec2 size = textureSize(g_grainTexture, 0);
    vec2 t = uv * vec2(size) - 0.5;
    vec2 i = floor(t), f = t - i;
    ivec2 a = ivec2(mod(i, vec2(size))), b = ivec2(mod(i + 1.0, vec2(size)));
    vec4 r0 = mix(texelFetch(g_grainTexture, a, 0), texelFetch(g_grainTexture, ivec2(b.x, a.y), 0), f.x);
    vec4 r1 = mix(texelFetch(g_grainTexture, ivec2(a.x, b.y), 0), texelFetch(g_grainTexture, b, 0), f.x);
    return mix(r0, r1, f.y);
}

// An integer hash of a pixel's index mapped to -1..1.
float GrainHash(uint x)
{
    x = (x ^ 61u) ^ (x >> 16);
    x *= 9u;
    x ^= x >> 4;
    x *= 0x27d4eb2du;
    x ^= x >> 15;
    return float(x & 0xFFFFFFu) * (2.0 / 16777215.0) - 1.0;
}

vec3 Hue(vec4 T)
{
    vec3 c = max(T.rgb, vec3(0.001));
    return c / max(max(T.r, max(T.g, T.b)), 0.0001);
}

void main()
{
    ivec2 size = imageSize(g_outputTexture);
    ivec2 p = min(ivec2(gl_GlobalInvocationID.xy), size - 1);
    vec4 scene = texelFetch(g_inputTexture, p, 0);
    vec2 uv = (vec2(p) + 0.5) * g_viewSize.zw;
    vec3 dir = normalize(ViewDirection(uv));
    // Every pixel shades the sky (reads under divergent branches cost the software driver); only
    // open sky keeps it.
    vec4 sky = CatmullRom(uv);
    // The sharpening's taps are read whether it is on or not, and kept only when it is.
    vec2 o = g_sharpen.y * g_skySize.zw;
    vec4 mean = 0.25 * (CatmullRom(uv + vec2(-o.x, -o.y)) + CatmullRom(uv + vec2(o.x, -o.y)) +
                        CatmullRom(uv + vec2(-o.x, o.y)) + CatmullRom(uv + o));
    vec4 d = sky - mean;
    vec4 sharpened = vec4(clamp(sky.rgb + g_composite.w * dot(d.rgb, vec3(0.3086, 0.6094, 0.0820)), 0.0, 1.0),
                          Sat(sky.a + g_composite.w * d.a));
    sky = g_sharpen.x != 0.0 ? sharpened : sky;
    vec3 colour = g_atmosphereData.x * sky.rgb + g_atmosphereData.z * pow(max(sky.rgb, vec3(0.0)), vec3(g_atmosphereData.y));
    float u = 1.0 - Sat(dir.y + 0.2);
    vec4 T0 = Table0(vec2(u, g_composite.y));
    vec4 T1 = Table1(vec2(u, g_composite.y));
    // The discs' terms are worked out for every pixel and weighed by their switches: branches cost
    // the software driver memory at every dispatch, which it never gives back.
    vec3 L0 = g_lightDir[0].xyz, L1 = g_lightDir[1].xyz;
    float r0 = g_lightColour0.w;
    float t = Sat((dot(dir, -L0) - (r0 - 0.0001)) / 0.0001);
    vec3 sun = Hue(T0) * g_lightColour0.rgb * (sky.a * g_atmosphereData.w) * Smooth(t);
    float fade = 1.0 - Smooth(Sat(0.049 - 20.4081631 * L0.y));
    float r1 = g_lightColour1.w, c = dot(dir, -L1);
    float s1 = Smooth(Sat((c - (r1 - 0.00025)) / 0.00025));
    float s2 = Smooth(Sat((c - (r1 - 0.0025)) / 0.0025));
    float glow = max(s1, 0.4 * pow(s2, 15.0));
    vec3 moon = fade * glow * Hue(T1) * g_lightColour1.rgb * (sky.a * g_composite.x);
    float discs = g_composite.z != 0.0 ? 1.0 : 0.0, second = g_switches.y > 1 ? 1.0 : 0.0;
    colour += discs * (sun + second * moon);
    vec3 g = Grain(uv * vec2(g_grain.x, g_grain.x * g_viewSize.y * g_viewSize.z)).rgb * 2.0 - 1.0;
    colour += colour * g * g_grain.y;
    uint n = uint(size.x * size.y), i = uint(p.y * size.x + p.x);
    colour += vec3(GrainHash(i), GrainHash(i + n), GrainHash(i + 2u * n)) * g_grain.z;
    if (all(lessThan(ivec2(gl_GlobalInvocationID.xy), size)))
        imageStore(g_outputTexture, p, all(equal(scene.rgb, vec3(0.0))) ? vec4(colour, 1.0) : scene);
}
