#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The clouds' colourise pass, one thread per small pixel: single scattering of the sun and the
// moon through the air before the box and the 32 slices of the ray march, with the lights'
// transmittance tables, shadowed by the cloud towards each light and lit by the ambient colours;
// alpha is the ray's luminance-weighted transmittance. Empty slices (a ray that missed the box)
// give colour 0 and transmittance 1. FULL_SIZE 1 colours every full-size pixel from the slices of
// its own centre (the reference the temporal reconstruction is measured against).
layout(local_size_x = 16, local_size_y = 16) in;

#include "BilinearFetch.glsl"
#include "CloudConstants.glsl"

#ifndef FULL_SIZE
#define FULL_SIZE 0
#endif

layout(set = 1, binding = 0) uniform utexture3D g_densityInfo;
layout(set = 1, binding = 1) uniform texture2D g_atmosphericLUTTexture0;
layout(set = 1, binding = 2, std430) readonly buffer ValidationOffsets { vec2 g_temporalValidationOffsetBuffer[]; };
layout(set = 1, binding = 3) uniform texture2D g_atmosphericLUTTexture1;
layout(set = 3, binding = 0) writeonly uniform image2D g_temporalCloudInfo;

vec3 T(int light, float altitude)
{
    vec2 uv = vec2(light == 0 ? g_atmosphericLUTData.x : g_atmosphericLUTData.y,
                   (altitude + g_atmosphericLUTData.z) * g_atmosphericLUTData.w);
    return light == 0 ? BilinearFetch(g_atmosphericLUTTexture0, uv).rgb : BilinearFetch(g_atmosphericLUTTexture1, uv).rgb;
}

vec3 Tau(vec3 r, vec3 m) { return exp(-(max(vec3(0.0), g_betaRayleigh * r) + g_betaMieExt * m)); }

vec2 Halves(uint word) { vec2 v = unpackHalf2x16(word); return vec2(v.y, v.x); }  // (high, low)

void main()
{
#if FULL_SIZE
    uvec2 size = uvec2(g_viewDataSize);
#else
    uvec2 size = uvec2(g_temporalViewDataSize);
#endif
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, size)))
        return;
    if (Halves(texelFetch(g_densityInfo, ivec3(xy, 0), 0).w).x <= 0.0)
    {
        imageStore(g_temporalCloudInfo, ivec2(xy), vec4(0.0, 0.0, 0.0, 1.0));
        return;
    }
#if FULL_SIZE
    vec2 uv = (vec2(xy) + 0.5) * g_viewDataSizeRcp;
#else
    vec2 uv = (vec2(xy) + 0.5) * g_temporalViewDataSizeRcp + g_temporalValidationOffsetBuffer[xy.y * size.x + xy.x];
#endif
    vec4 camera = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 1.0, 1.0) * g_viewProjInv;
    float yc = camera.y / camera.w;
    vec3 o, d;
    CloudViewRay(uv, o, d);
    vec2 t = CloudSlab(o, d);
    vec3 e = o + t.x * d, exit = o + t.y * d;
    float R = g_planetRadius;
    vec3 lift = vec3(0.0, R + g_altitudeOffset, 0.0);
    vec3 E = e + lift, X = exit + lift;
    float s = distance(X, E) / float(g_sampleCount);
    vec3 n = normalize(X - E);

    // The air before the box, at two heights between the camera and the box's entry.
    float h1 = yc + 0.330000013 * (e.y - yc), h2 = yc + 0.660000026 * (e.y - yc);
    float a1 = max(0.0, max(0.0, h1 + g_altitudeOffset) - R), a2 = max(0.0, max(0.0, h2 + g_altitudeOffset) - R);
    float rR1 = exp(-a1 * g_heightScaleRayleighRcp.x), rM1 = exp(-a1 * g_heightScaleMieRcp.x);
    float rR2 = exp(-a2 * g_heightScaleRayleighRcp.x), rM2 = exp(-a2 * g_heightScaleMieRcp.x);
    vec3 e1 = Tau(vec3(rR1), vec3(rM1)), e2 = Tau(vec3(rR1 + rR2), vec3(rM1 + rM2));
    vec3 SR[2], SM[2], AR[2], AM[2], OR[2], OM[2];
    for (int i = 0; i < 2; ++i)
    {
        SR[i] = rR1 * e1 * T(i, h1) + rR2 * e2 * T(i, h2);
        SM[i] = rM1 * e1 * T(i, h1) + rM2 * e2 * T(i, h2);
        AR[i] = AM[i] = vec3(0.0);
        OR[i] = vec3(rR1 + rR2);
        OM[i] = vec3(rM1 + rM2);
    }
    for (uint k = 0u; k < g_sampleCount; ++k)
    {
        uvec4 texel = texelFetch(g_densityInfo, ivec3(xy, k), 0);
        float a = (E + n * (float(k) + 0.5) * s).y - R;
        float m = g_minAmbientScale + clamp((a - g_altitudeOffset - g_altitude) / g_cloudSize.y, 0.0, 1.0) *
                                          (g_maxAmbientScale - g_minAmbientScale);
        vec2 xR = Halves(texel.x), xM = Halves(texel.y), L = Halves(texel.z);
        for (int i = 0; i < 2; ++i)
        {
            OR[i] += xR[i];
            OM[i] += xM[i];
            vec3 V = Tau(OR[i], OM[i]);
            float shadow = exp(-max(0.0, L[i] * g_betaMieExt));
            vec3 Ta = T(i, a);
            SR[i] += xR[i] * V * Ta * shadow;
            SM[i] += xM[i] * V * Ta * shadow;
            AR[i] += xR[i] * V * m;
            AM[i] += xM[i] * V * m;
        }
    }
    float F = 1.0 - BilinearFetch(g_atmosphericLUTTexture0, vec2(g_atmosphericLUTData.x, (E.y - R + g_atmosphericLUTData.z) * g_atmosphericLUTData.w)).a;
    vec3 C[2];
    float lambda[2];
    for (int i = 0; i < 2; ++i)
    {
        vec3 towards = -(i == 0 ? g_lightDirection0 : g_lightDirection1);
        float mu = dot(n, towards);
        float phaseR = 0.0596829988 * (1.0 + mu * mu);
        float k = 1.0 - g_phaseSchlick_k1[i] * mu;
        float phaseM = g_phaseSchlick_k2[i] / (k * k);
        vec3 light = (i == 0 ? g_lightColour0 : g_lightColour1).rgb, ambient = i == 0 ? g_ambientColour0 : g_ambientColour1;
        C[i] = (g_betaRayleigh * phaseR * SR[i] + g_betaMie * phaseM * SM[i]) * light + (g_betaRayleigh * AR[i] + g_betaMie * AM[i]) * ambient;
        lambda[i] = dot(vec3(0.2125, 0.7154, 0.0721), Tau(OR[i], OM[i]));
    }
    imageStore(g_temporalCloudInfo, ivec2(xy), vec4(F * C[0] + (1.0 - F) * C[1], F * lambda[0] + (1.0 - F) * lambda[1]));
}
