#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Tone map, last pass: exposure from the global and a Catmull-Rom local average of the log
// luminance, Hable's filmic curve normalised at the white point, vignette, gamma, contrast,
// saturation and brightness. DISTORTION reads the colour through a per-channel radial lens model
// with a circular edge fade and writes alpha 1; otherwise the source alpha is kept.
layout(local_size_x = 8, local_size_y = 8) in;
#include "ToneMapConstants.glsl"
layout(set = 1, binding = 0) uniform texture2D g_screenTexture;
layout(set = 1, binding = 1) uniform texture2D g_logLuminanceMap;
layout(set = 2, binding = 1) uniform sampler g_linearClampSampler;
layout(set = 3, binding = 0) writeonly uniform image2D g_outputTexture;

float LogLum(vec2 uv) { return textureLod(sampler2D(g_logLuminanceMap, g_linearClampSampler), uv, 0.0).x; }

vec3 Curve(vec3 x)
{
    float A = g_shoulderStrength, B = g_linearStrength, C = g_linearAngle, D = g_toeStrength, E = g_toeNumerator,
          F = g_toeDenominator;
    return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

// The four-tap bilinear form of the Catmull-Rom cubic on one axis: (a, t0) and (b, t1).
void Axis(float p, float s, out float a, out float b, out float t0, out float t1)
{
    float n = s - 1.0;
    float u = (p + 1.0) / n;
    float i = floor(u * n - 0.5);
    float f = u * n - (i + 0.5);
    float w0 = f * f - 0.5 * (f * f * f + f);
    float w1 = 1.5 * f * f * f - 2.5 * f * f + 1.0;
    float w3 = 0.5 * (f * f * f - f * f);
    a = w0 + w1;
    b = 1.0 - w0 - w1;
    t0 = (i - 0.5 + w1 / a) / n;
    t1 = (i + 1.5 + w3 / b) / n;
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 S = imageSize(g_outputTexture);
    if (any(greaterThanEqual(p, S)))
        return;
    float ax, bx, tx0, tx1, ay, by, ty0, ty1;
    Axis(float(p.x), float(S.x), ax, bx, tx0, tx1);
    Axis(float(p.y), float(S.y), ay, by, ty0, ty1);
    float local = ay * (ax * LogLum(vec2(tx0, ty0)) + bx * LogLum(vec2(tx1, ty0))) +
                  by * (ax * LogLum(vec2(tx0, ty1)) + bx * LogLum(vec2(tx1, ty1)));
    float global = LogLum(vec2(0.5));
    float lavg = max(exp2(1.66096401 * (global + local)), 0.000001);
    float exposure = max(g_lumKey / lavg, 0.0001);

    vec2 uv = (vec2(p) + 0.5) * g_screenTexelSize;
#if DISTORTION
    vec2 q = uv - 0.5;
    float r2 = q.x * q.x * g_distortion_aspect * g_distortion_aspect + q.y * q.y;
    float r = sqrt(r2);
    vec4 c = vec4(0.0, 0.0, 0.0, 1.0);
    for (int j = 0; j < 3; ++j)
    {
        float k = g_distortion_k[j];
        float f = g_distortion_kcube != 0.0 ? 1.0 + r2 * (k + g_distortion_kcube * r) : 1.0 + r2 * k;
        f *= g_distortion_scale;
        vec2 uvj = f * q + 0.5;
        vec2 e = abs(2.0 * uvj - 1.0);
        float fade = 1.0 - dot(e, e);
        float v = textureLod(sampler2D(g_screenTexture, g_linearClampSampler), uvj, 0.0)[j];
        c[j] = fade >= 0.0 ? v * sqrt(fade) : 0.0;
    }
    c = max(c, vec4(0.0));
#else
    vec4 c = max(texelFetch(g_screenTexture, p, 0), vec4(0.0));
#endif
    vec3 m = Curve(exposure * c.rgb) / g_tonemappedWhite;

    vec2 v = ((uv * 0.5) - 0.25) * g_vignette;
    float d = min(dot(v, v), 1.0);
    float s = d * d * (3.0 - 2.0 * d);
    float k = s - (1.0 - g_vignetteAlpha);
    m = m * (1.0 - (1.0 - m * m) * k);

    vec3 g = pow(abs(m), vec3(g_colourAdjustPivotInvGamma.y));
    g = clamp(g * g_brightnessContrastSatGamma.y + g_colourAdjustPivotInvGamma.x, 0.0, 1.0);
    float grey = dot(g, vec3(0.3086, 0.6094, 0.082));
    g = grey + g_brightnessContrastSatGamma.z * (g - grey);
    imageStore(g_outputTexture, p, vec4(g * g_brightnessContrastSatGamma.x, c.a));
}
