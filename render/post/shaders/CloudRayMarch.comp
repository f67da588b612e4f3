#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The clouds' ray march: 8 x 8 small pixels a group, 8 threads along each pixel's ray. The first
// four threads of a pixel reproject its four full-size pixels and read their validation values;
// the first picks the one to render this frame (the longest lost, else the oldest, else the
// scheduled sub-pixel). The ray through it is clipped to the cloud box and cut into 32 slices,
// four per thread, each with the air's densities and the cloud's density towards both lights.
// A ray that misses the box writes empty slices. FULL_SIZE 1 marches every full-size pixel through
// its own centre (the reference the temporal reconstruction is measured against).
layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "CloudConstants.glsl"

#ifndef FULL_SIZE
#define FULL_SIZE 0
#endif

layout(set = 1, binding = 0) uniform utexture3D g_cloudDataTexture;
layout(set = 1, binding = 1) uniform utexture3D g_cloudPreviousDataTexture;
layout(set = 1, binding = 3, std430) readonly buffer TemporalOffsets { vec2 g_temporalOffsetBuffer[4]; };
layout(set = 1, binding = 5, std430) readonly buffer Validation { int g_temporalValidationBuffer[]; };
layout(set = 3, binding = 0, rgba32ui) writeonly uniform uimage3D g_densityInfo;
layout(set = 3, binding = 1, std430) writeonly buffer ValidationOffsets { vec2 g_temporalValidationOffsetBuffer[]; };

shared int s_candidates[64][4];
shared uint s_hit[64];
shared vec3 s_entry[64];
shared vec3 s_direction[64];
shared float s_sliceLength[64];

float CloudBit(utexture3D states, ivec3 c)
{
    if (any(lessThan(c, ivec3(0))) || any(greaterThanEqual(c, ivec3(g_cloudDataSize))))
        return 0.0;
    return float((CloudUnpack(texelFetch(states, ivec3(c.x >> 1, c.y, c.z), 0).x, uint(c.x)) & kCloudBit) != 0u ? 1 : 0);
}

float CloudHeightScale(float gy) { return g_lowerDensity + gy * (g_upperDensity - g_lowerDensity); }

// The blended cloud value of the cell holding grid point g, without filtering (the light marches).
float CloudNearest(vec3 g)
{
    ivec3 c = ivec3(floor(g * vec3(g_cloudDataSize)));
    return (1.0 - g_blendWeight) * CloudBit(g_cloudDataTexture, c) + g_blendWeight * CloudBit(g_cloudPreviousDataTexture, c);
}

// Trilinear over the eight cells about grid point g, per state, then blended.
float CloudFiltered(vec3 g)
{
    vec3 t = g * vec3(g_cloudDataSize);
    ivec3 i = ivec3(floor(t));
    vec3 f = t - vec3(i);
    float a = 0.0, b = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        ivec3 o = ivec3(k & 1, (k >> 1) & 1, k >> 2);
        vec3 w = mix(1.0 - f, f, vec3(o));
        float weight = w.x * w.y * w.z;
        a += weight * CloudBit(g_cloudDataTexture, i + o);
        b += weight * CloudBit(g_cloudPreviousDataTexture, i + o);
    }
    return (1.0 - g_blendWeight) * a + g_blendWeight * b;
}

float CloudDensity(float v, float gy) { return (v - g_minDensityScale) * g_densityScaleRcp * CloudHeightScale(gy); }

float LightMarch(vec3 q, vec3 towardsLight)
{
    vec3 l = normalize(towardsLight) * 5000.0;
    vec2 t = CloudSlab(q, l);
    if (!(t.y >= t.x && t.x <= 1.0))
        return 0.0;
    vec3 entry = q + t.x * l, exit = q + t.y * l;
    float length = distance(exit, entry);
    vec3 n = normalize(l);
    uint m = g_lightSampleCount;
    float sum = 0.0;
    for (uint j = 0u; j < m; ++j)
    {
        vec3 g = (entry + (float(j) + 0.5) * (length / float(m)) * n - CloudBoxMin()) / g_cloudSize;
        sum += CloudDensity(CloudNearest(g), g.y);
    }
    return sum;
}

void main()
{
    uvec2 xy = gl_GlobalInvocationID.xy;
    uint tz = gl_LocalInvocationID.z;
    uint pixel = gl_LocalInvocationID.y * 8u + gl_LocalInvocationID.x;
#if FULL_SIZE
    uvec2 size = uvec2(g_viewDataSize);
    bool inside = all(lessThan(xy, size));
    vec2 uv = (vec2(xy) + 0.5) * g_viewDataSizeRcp;
    if (tz == 0u)
    {
        vec2 offset = vec2(0.0);
#else
    uvec2 size = uvec2(g_temporalViewDataSize);
    bool inside = all(lessThan(xy, size));
    vec2 uv = (vec2(xy) + 0.5) * g_temporalViewDataSizeRcp;

    if (tz < 4u)
    {
        vec2 k = vec2(float(tz & 1u), float(tz >> 1)) - 0.5;
        vec2 p = CloudReproject(uv + k * g_viewDataSizeRcp, 0.0);
        s_candidates[pixel][tz] = CloudInside(p) ? g_temporalValidationBuffer[CloudPixelIndex(p)] : 0;
    }
    barrier();

    if (tz == 0u)
    {
        // The driver may evaluate both sides of ||: the running extremes are kept in values, never
        // read through an index that may still be -1.
        int lost = -1, oldest = -1, lowest = 0, highest = 0;
        for (int k = 0; k < 4; ++k)
        {
            int v = s_candidates[pixel][k];
            if (v < lowest)
            {
                lowest = v;
                lost = k;
            }
            if (v > highest)
            {
                highest = v;
                oldest = k;
            }
        }
        int chosen = lost >= 0 ? lost : oldest;
        vec2 offset = chosen >= 0 ? (vec2(float(chosen & 1), float(chosen >> 1)) - 0.5) * g_viewDataSizeRcp
                                  : g_temporalOffsetBuffer[g_temporalStep.y * 2u + g_temporalStep.x];
        if (inside)
            g_temporalValidationOffsetBuffer[xy.y * size.x + xy.x] = offset;
#endif
        vec3 o, d;
        CloudViewRay(uv + offset, o, d);
        vec2 t = CloudSlab(o, d);
        bool hit = t.y >= t.x && t.x <= 1.0;
        vec3 e = o + t.x * d, exit = o + t.y * d;
        float length = distance(exit, e);
        s_hit[pixel] = hit && length > 0.0 ? 1u : 0u;
        s_entry[pixel] = e;
        s_direction[pixel] = length > 0.0 ? (exit - e) / length : vec3(0.0);
        s_sliceLength[pixel] = length / float(g_sampleCount);
    }
    barrier();
    if (!inside)
        return;

    if (s_hit[pixel] == 0u)
    {
        for (uint k = 4u * tz; k < 4u * tz + 4u; ++k)
            imageStore(g_densityInfo, ivec3(xy, k), uvec4(0u));
        return;
    }
    vec3 e = s_entry[pixel], n = s_direction[pixel];
    float s = s_sliceLength[pixel];
    vec3 q = e + n * (4.0 * float(tz) + 2.0) * s;
    float L0 = LightMarch(q, -g_lightDirection0), L1 = LightMarch(q, -g_lightDirection1);
    for (uint k = 4u * tz; k < 4u * tz + 4u; ++k)
    {
        vec3 P = e + n * (float(k) + 0.5) * s;
        vec3 g = (P - CloudBoxMin()) / g_cloudSize;
        float c = CloudDensity(CloudFiltered(g), g.y);
        float h = max(0.0, P.y + g_altitudeOffset);
        vec2 rayleigh = exp(-h * g_heightScaleRayleighRcp), mie = exp(-h * g_heightScaleMieRcp);
        uvec4 texel = uvec4(packHalf2x16(vec2(s * rayleigh.y, s * rayleigh.x)), packHalf2x16(vec2(s * (c + mie.y), s * (c + mie.x))),
                            packHalf2x16(vec2(L1, L0)), packHalf2x16(vec2(c, s)));
        imageStore(g_densityInfo, ivec3(xy, k), texel);
    }
}
