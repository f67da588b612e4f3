#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The automaton's two passes over one half of the grid along z (g_cellOffset). A thread holds the
// four cells (2x + i, 2z + j, y) + g_cellOffset of its invocation (x, y, z): two texels, each two
// cells along x. PHASE 0, supply: the group lists the ellipsoids that reach its box; the nearest
// one whose radius covers the thread's block centre sets humidity and activation where the random
// volume lies below its fall-off; without one the cells become empty (2048). PHASE 1: activation
// turns into cloud and humidity without activation into humidity and activation. PHASE 2: the
// random volume sampled at the centres of every cell of the grid, once after it is filled (the
// volume and the cells' centres never change between fills): a texel holds the second and third
// components for its two cells, as 32-bit floats, which the supply pass compares.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 4) in;

#include "CloudConstants.glsl"

layout(set = 0, binding = 4) uniform OffsetData { uvec3 g_cellOffset; };

#if PHASE == 2
layout(set = 1, binding = 1) uniform texture3D g_randomData;  // sampled linearly with wrap (below)
layout(set = 3, binding = 0, rgba32ui) writeonly uniform uimage3D g_outputData;
#else
layout(set = 1, binding = 0) uniform utexture3D g_inputData;
layout(set = 3, binding = 0, r32ui) writeonly uniform uimage3D g_outputData;
#endif

#if PHASE == 0
// The random volume's samples at the cells' centres (PHASE 2's output).
layout(set = 1, binding = 3) uniform utexture3D g_cellRandom;
// Six floats per ellipsoid: centre, radius, 1 / radius, strength.
layout(set = 1, binding = 2, std430) readonly buffer Ellipsoids { float g_ellipsoids[]; };

shared uint s_count;
shared uint s_list[256];
// The listed ellipsoids' centres and radii, beside their indices: the search over the list reads
// them from group-shared memory rather than the ellipsoid buffer.
shared vec4 s_sphere[256];
#endif

#if PHASE == 2

// A trilinear wrapped read from eight texel loads: the software driver keeps memory for every
// sampled read of a dispatch. Cell centres lie inside the unit cube, so a corner is at most one
// texel beyond either face and wraps by one addition or subtraction (an integer division would
// run lane by lane on the software driver).
ivec3 RandomWrap(ivec3 c, ivec3 size)
{
    c += ivec3(lessThan(c, ivec3(0))) * size;
    return c - ivec3(greaterThanEqual(c, size)) * size;
}

vec4 RandomAt(vec3 uvw)
{
    ivec3 size = textureSize(g_randomData, 0);
    vec3 t = uvw * vec3(size) - 0.5;
    ivec3 i = ivec3(floor(t));
    vec3 f = t - vec3(i);
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 8; ++k)
    {
        ivec3 o = ivec3(k & 1, (k >> 1) & 1, k >> 2);
        vec3 w = mix(1.0 - f, f, vec3(o));
        sum += w.x * w.y * w.z * texelFetch(g_randomData, RandomWrap(i + o, size), 0);
    }
    return sum;
}
#endif

#if PHASE == 0
vec3 Centre(uint e) { return vec3(g_ellipsoids[6u * e], g_ellipsoids[6u * e + 1u], g_ellipsoids[6u * e + 2u]); }

bool Reaches(vec3 p, float r, vec3 lo, vec3 hi)
{
    for (int a = 0; a < 3; ++a)
    {
        if (!(abs(p[a] - lo[a]) < r || abs(p[a] - hi[a]) < r))
            continue;
        int b = (a + 1) % 3, c = (a + 2) % 3;
        if (lo[b] - r <= p[b] && p[b] <= hi[b] + r && lo[c] - r <= p[c] && p[c] <= hi[c] + r)
            return true;
    }
    return false;
}
#endif

uvec3 Cell(uvec3 t, uint i, uint j) { return uvec3(2u * t.x + i, 2u * t.z + j, t.y) + g_cellOffset; }

void main()
{
    uvec3 t = gl_GlobalInvocationID;
    ivec3 size = imageSize(g_outputData);
#if PHASE == 2
    // The whole grid in one pass: no cell offset.
    for (uint j = 0u; j < 2u; ++j)
    {
        uvec3 c0 = uvec3(2u * t.x, 2u * t.z + j, t.y);
        ivec3 texel = ivec3(c0.x >> 1, c0.y, c0.z);
        if (any(greaterThanEqual(texel, size)))
            continue;
        vec2 even = RandomAt((vec3(c0) + 0.5) * g_cellSize).yz;
        vec2 odd = RandomAt((vec3(c0 + uvec3(1u, 0u, 0u)) + 0.5) * g_cellSize).yz;
        imageStore(g_outputData, texel, uvec4(floatBitsToUint(even), floatBitsToUint(odd)));
    }
    return;
#else
#if PHASE == 0
    if (gl_LocalInvocationIndex == 0u)
        s_count = 0u;
    barrier();
    uvec3 l = gl_LocalInvocationID;
    uint e = l.z * 256u + l.y * 16u + l.x;
    uvec3 s = uvec3(32u * gl_WorkGroupID.x, 8u * gl_WorkGroupID.z, 16u * gl_WorkGroupID.y) + g_cellOffset;
    vec3 lo = vec3(s) * g_cellSize, hi = vec3(s + uvec3(32u, 8u, 16u)) * g_cellSize;
    // The driver evaluates both sides of && in every lane: the test reads an ellipsoid inside the
    // buffer (256 entries) even in the lanes past the count.
    uint tested = min(e, 255u);
    if (e < g_ellipsoidCount && Reaches(Centre(tested), g_ellipsoids[6u * tested + 3u], lo, hi))
    {
        uint k = atomicAdd(s_count, 1u);
        if (k < 256u)
        {
            s_list[k] = e;
            s_sphere[k] = vec4(Centre(e), g_ellipsoids[6u * e + 3u]);
        }
    }
    barrier();
    vec3 block = 0.5 * ((vec3(Cell(t, 0u, 0u)) + 0.5) + (vec3(Cell(t, 1u, 1u)) + 0.5)) * g_cellSize;
    float best = 10000000.0;
    int chosenSlot = -1;
    uint listed = min(s_count, 256u);
    for (uint k = 0u; k < listed; ++k)
    {
        vec4 sphere = s_sphere[k];
        float d = distance(block, sphere.xyz);
        if (d < sphere.w && d < best)
        {
            best = d;
            chosenSlot = int(k);
        }
    }
    // The driver runs both sides of the tests below in every lane: the chosen ellipsoid is read
    // once, at an index inside the list and the buffer even where there is none.
    int chosen = chosenSlot >= 0 ? int(s_list[max(chosenSlot, 0)]) : -1;
    uint safe = uint(max(chosen, 0));
    vec3 chosenCentre = Centre(safe);
    float chosenRadiusRcp = g_ellipsoids[6u * safe + 4u];
#endif
    for (uint j = 0u; j < 2u; ++j)
    {
        uvec3 c0 = Cell(t, 0u, j);
        ivec3 texel = ivec3(c0.x >> 1, c0.y, c0.z);
        if (any(greaterThanEqual(texel, size)))
            continue;
        uint old = texelFetch(g_inputData, texel, 0).x;
#if PHASE == 0
        uvec4 cellRandom = texelFetch(g_cellRandom, texel, 0);
#endif
        uint halves[2];
        for (uint i = 0u; i < 2u; ++i)
        {
            uvec3 c = c0 + uvec3(i, 0u, 0u);
            uint v = CloudUnpack(old, c.x);
#if PHASE == 0
            if (chosen < 0)
                v = kCloudEmpty;
            else
            {
                vec3 centre = (vec3(c) + 0.5) * g_cellSize;
                float f = max(0.0, 1.0 - distance(centre, chosenCentre) * chosenRadiusRcp);
                vec2 q = uintBitsToFloat(i == 0u ? cellRandom.xy : cellRandom.zw);
                v = (v & (kCloudBit | kCloudHumidity | kCloudActivation)) | (q.x < f ? kCloudHumidity : 0u) |
                    (q.y < f ? kCloudActivation : 0u);
            }
#else
            if (all(lessThan(c, g_cloudDataSize)))
            {
                bool h = (v & kCloudHumidity) != 0u, a = (v & kCloudActivation) != 0u;
                v = ((v & kCloudBit) != 0u || a ? kCloudBit : 0u) | (h && !a ? (kCloudHumidity | kCloudActivation) : 0u) |
                    (v & kCloudEmpty);
            }
#endif
            halves[i] = v;
        }
        imageStore(g_outputData, texel, uvec4((halves[0] << 16) | (halves[1] & 0xFFFFu), 0u, 0u, 0u));
    }
#endif
}
