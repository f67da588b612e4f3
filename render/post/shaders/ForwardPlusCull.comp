#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Forward-plus light culling, one 16 x 16 group per tile. The broad phase (NARROW 0) lists, for a
// 64 x 64 pixel tile, every light whose sphere meets the tile's four side planes and its depth
// range; the narrow phase (NARROW 1) refines its parent broad tile's list for a 16 x 16 tile
// (NARROW 2: the one-level form, every light against every 16 x 16 tile, the peer the two-level
// culling is measured against). A
// phase whose Hi-Z mip is missing (a view too small for it) tests only d + R > 0: reading the
// missing mip would give a zero depth range and drop every light.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) uniform ForwardPlusConstants
{
    vec2 g_pixelDimensions;
    vec2 g_pixelDimensionsRcp;
    mat4 g_UVToLightingTransform;  // a row vector times the matrix
    vec3 g_cameraPositionWS;
    uint g_numLights;
    vec3 g_cameraForwardWS;
    uint g_flags;  // 1 cone-fitted spot spheres, 2 broad depth range, 4 narrow depth range
    uvec2 g_broadPhaseTileDimensions;
    uvec2 g_narrowPhaseTileDimensions;
    vec2 g_unpackZ;
};

struct ForwardPlusLightCullData
{
    vec3 m_position0WS;
    uint m_type;
    vec3 m_position1WSDirectionLS;
    float m_radius;
};

layout(set = 1, binding = 0) uniform texture2D g_hizLinearDepth;
layout(set = 1, binding = 1, std430) readonly buffer CullData { ForwardPlusLightCullData g_lights[]; };
layout(set = 1, binding = 2, std430) readonly buffer ExtraData { float g_extra[]; };  // 6 words a light
#if NARROW == 1
layout(set = 1, binding = 3, std430) readonly buffer BroadTiles { uint g_broadTiles[]; };
layout(set = 1, binding = 4, std430) readonly buffer BroadIndices { uint g_broadIndices[]; };
#endif
layout(set = 3, binding = 0, std430) writeonly buffer TileData { uint g_tiles[]; };  // (first, count) pairs
layout(set = 3, binding = 1, std430) writeonly buffer IndexData { uint g_indices[]; };
layout(set = 3, binding = 2, std430) buffer Counter { uint g_counter; };

#if NARROW
#define TILE_PIXELS 16u
#define LIST_LENGTH 256u
#define HIZ_MIP 3
shared uint s_list[256];
#else
#define TILE_PIXELS 64u
#define LIST_LENGTH 1024u
#define HIZ_MIP 5
shared uint s_list[512];
#endif
shared uint s_length;
shared uint s_offset;
shared vec2 s_depthRange;

vec3 CornerRay(float u, float v) { return (g_UVToLightingTransform * vec4(u, v, 0.0, 1.0)).xyz; }

void main()
{
    const uint t = gl_LocalInvocationIndex;
    const uvec2 group = gl_WorkGroupID.xy;
#if NARROW
    const bool depthTest = (g_flags & 4u) != 0u;
#else
    const bool depthTest = (g_flags & 2u) != 0u;
#endif
    if (t == 0u)
    {
        s_length = 0u;
        // Tiles past the mip's edge (a view size that is no multiple of the tile) take its last
        // texel, as the pyramid's own reduction repeats an odd edge.
        const ivec2 last = textureSize(g_hizLinearDepth, HIZ_MIP) - 1;
        s_depthRange = depthTest ? texelFetch(g_hizLinearDepth, min(ivec2(group), last), HIZ_MIP).xy : vec2(0.0);
    }
#if NARROW
    s_list[t] = 0u;
#else
    s_list[t] = 0u;
    s_list[t + 256u] = 0u;
#endif
    barrier();

    const vec2 p0 = vec2(group * TILE_PIXELS), p1 = p0 + vec2(TILE_PIXELS);
    const float uMin = clamp(p0.x * g_pixelDimensionsRcp.x, 0.0, 1.0), uMax = clamp(p1.x * g_pixelDimensionsRcp.x, 0.0, 1.0);
    const float vMin = clamp(p0.y * g_pixelDimensionsRcp.y, 0.0, 1.0), vMax = clamp(p1.y * g_pixelDimensionsRcp.y, 0.0, 1.0);
    const vec3 A = CornerRay(uMin, vMin), B = CornerRay(uMax, vMin), C = CornerRay(uMax, vMax), D = CornerRay(uMin, vMax);
    const vec3 n0 = normalize(cross(A, B)), n1 = normalize(cross(B, C)), n2 = normalize(cross(C, D)), n3 = normalize(cross(D, A));
    const vec2 range = s_depthRange;

#if NARROW == 1
    const uvec2 parent = group / 4u;
    const uint parentIndex = parent.y * g_broadPhaseTileDimensions.x + parent.x;
    const uint first = g_broadTiles[2u * parentIndex], candidates = g_broadTiles[2u * parentIndex + 1u];
    for (uint e = t; e < candidates; e += 256u)
    {
        const uint word = g_broadIndices[first + e / 2u];
        const uint i = (e & 1u) != 0u ? word >> 16 : word & 0xFFFFu;
#else
    for (uint i = t; i < g_numLights; i += 256u)
    {
#endif
        const ForwardPlusLightCullData light = g_lights[i];
        if ((light.m_type & 128u) != 0u)
            continue;
        vec3 centre = light.m_position0WS;
        float R = light.m_radius;
        if ((g_flags & 1u) != 0u && (light.m_type & 127u) == 2u)
        {
            // The sphere through the cone's apex and the rim of its cap.
            const float c = -g_extra[6u * i + 5u] / g_extra[6u * i + 4u];
            R = light.m_radius / (2.0 * c);
            centre = light.m_position0WS + light.m_position1WSDirectionLS * R;
        }
        const vec3 p = centre - g_cameraPositionWS;
        const float d = dot(p, g_cameraForwardWS);
        bool inside = dot(n0, p) < R && dot(n1, p) < R && dot(n2, p) < R && dot(n3, p) < R;
        inside = inside && (depthTest ? (range.x < d + R && d - R < range.y) : d + R > 0.0);
        if (!inside)
            continue;
        const uint k = atomicAdd(s_length, 1u);
        if (k < LIST_LENGTH)
        {
#if NARROW
            s_list[k] = i;
#else
            atomicOr(s_list[k / 2u], (k & 1u) != 0u ? i << 16 : i);
#endif
        }
    }
    barrier();

    if (t == 0u)
    {
        const uint count = min(s_length, LIST_LENGTH);
#if NARROW
        const uint words = count;
        const uint tile = group.y * g_narrowPhaseTileDimensions.x + group.x;
#else
        const uint words = (count + 1u) / 2u;
        const uint tile = group.y * g_broadPhaseTileDimensions.x + group.x;
#endif
        s_offset = words != 0u ? atomicAdd(g_counter, words) : 0u;
        g_tiles[2u * tile] = s_offset;
        g_tiles[2u * tile + 1u] = count;
        s_length = words;
    }
    barrier();
    for (uint w = t; w < s_length; w += 256u)
        g_indices[s_offset + w] = s_list[w];
}
