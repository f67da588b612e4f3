#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The sky-occlusion map's two passes. FILTER 0 scatters the frame's tiles (group z is the tile,
// each texel two halves: mean height, mean square) into the intermediate map at their origins.
// FILTER 1 re-filters each dirty tile (group x) from the 10 x 10 texels of the intermediate map
// starting at its origin (0 outside the map): the centre weighs 0.3, the four diagonal
// neighbours 0.175 each.
layout(local_size_x = 8, local_size_y = 8) in;

#if FILTER == 0
layout(set = 1, binding = 0, std430) readonly buffer SectionData { uint g_sectionData[]; };
layout(set = 1, binding = 1, std430) readonly buffer SectionOffsets { ivec2 g_sectionDataOffset[]; };
layout(set = 3, binding = 0, rg16f) writeonly uniform image2D g_skyOcclusionMap;

void main()
{
    uint z = gl_WorkGroupID.z;
    uvec2 t = gl_LocalInvocationID.xy;
    vec2 value = unpackHalf2x16(g_sectionData[z * 64u + t.y * 8u + t.x]);
    imageStore(g_skyOcclusionMap, g_sectionDataOffset[z] + ivec2(t), vec4(value, 0.0, 0.0));
}
#else
layout(set = 1, binding = 0) uniform texture2D g_sectionDataMap;
layout(set = 1, binding = 1, std430) readonly buffer SectionOffsets { ivec2 g_sectionDataOffset[]; };
layout(set = 3, binding = 0, rg16f) writeonly uniform image2D g_sectionDataOutput;

shared vec2 s_region[100];

vec2 Load(ivec2 origin, uint k)
{
    ivec2 p = origin + ivec2(int(k % 10u), int(k / 10u));
    ivec2 size = textureSize(g_sectionDataMap, 0);
    // Every lane reads (clamped) and keeps the texel only inside the map: reads under divergent
    // branches cost the software driver memory at every dispatch.
    vec2 v = texelFetch(g_sectionDataMap, clamp(p, ivec2(0), size - 1), 0).rg;
    return all(greaterThanEqual(p, ivec2(0))) && all(lessThan(p, size)) ? v : vec2(0.0);
}

vec2 S(uint x, uint y) { return s_region[y * 10u + x]; }

void main()
{
    ivec2 origin = g_sectionDataOffset[gl_WorkGroupID.x];
    uint i = gl_LocalInvocationIndex;
    s_region[i] = Load(origin, i);
    if (i < 36u)
        s_region[64u + i] = Load(origin, 64u + i);
    barrier();
    uvec2 t = gl_LocalInvocationID.xy;
    vec2 value = 0.3 * S(t.x + 1u, t.y + 1u) + 0.175 * (S(t.x, t.y) + S(t.x + 2u, t.y) + S(t.x, t.y + 2u) + S(t.x + 2u, t.y + 2u));
    imageStore(g_sectionDataOutput, origin + ivec2(t), vec4(value, 0.0, 0.0));
}
#endif
