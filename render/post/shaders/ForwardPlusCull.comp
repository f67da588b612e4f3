#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Forward-plus light culling, one invocation per tile, a group per 4 x 4 tiles. The broad phase
// (NARROW 0) lists, for a 64 x 64 pixel tile, every light whose sphere meets the tile's four side
// planes and its depth range; the narrow phase (NARROW 1) refines its parent broad tile's list for
// a 16 x 16 tile, a group's 16 tiles sharing one parent (ForwardPlusCullOneLevel.comp holds the
// one-level peer the two-level culling is measured against). A phase whose Hi-Z mip is missing
// (a view too small for it) tests only d + R > 0: reading the missing mip would give a zero depth
// range and drop every light.
// An invocation walks its candidates twice, counting and then writing the passing ones in the
// candidates' order after taking its span of the index buffer: no shared list or barrier, as the
// software driver runs a barrier's suspended invocations far slower than straight code.
layout(local_size_x = 4, local_size_y = 4) in;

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
#else
#define TILE_PIXELS 64u
#define LIST_LENGTH 1024u
#define HIZ_MIP 5
#endif

vec3 CornerRay(float u, float v) { return (g_UVToLightingTransform * vec4(u, v, 0.0, 1.0)).xyz; }

// The tile's side planes and depth range.
vec3 n0, n1, n2, n3;
vec2 range;
bool depthTest;

bool Passes(uint i)
{
    const ForwardPlusLightCullData light = g_lights[i];
    if ((light.m_type & 128u) != 0u)
        return false;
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
    const bool inside = dot(n0, p) < R && dot(n1, p) < R && dot(n2, p) < R && dot(n3, p) < R;
    return inside && (depthTest ? (range.x < d + R && d - R < range.y) : d + R > 0.0);
}

void main()
{
    const uvec2 group = gl_GlobalInvocationID.xy;
#if NARROW
    const uvec2 tiles = g_narrowPhaseTileDimensions;
    depthTest = (g_flags & 4u) != 0u;
#else
    const uvec2 tiles = g_broadPhaseTileDimensions;
    depthTest = (g_flags & 2u) != 0u;
#endif
    if (any(greaterThanEqual(group, tiles)))
        return;
    // Tiles past the mip's edge (a view size that is no multiple of the tile) take its last
    // texel, as the pyramid's own reduction repeats an odd edge.
    const ivec2 last = textureSize(g_hizLinearDepth, HIZ_MIP) - 1;
    range = depthTest ? texelFetch(g_hizLinearDepth, min(ivec2(group), last), HIZ_MIP).xy : vec2(0.0);

    const vec2 p0 = vec2(group * TILE_PIXELS), p1 = p0 + vec2(TILE_PIXELS);
    const float uMin = clamp(p0.x * g_pixelDimensionsRcp.x, 0.0, 1.0), uMax = clamp(p1.x * g_pixelDimensionsRcp.x, 0.0, 1.0);
    const float vMin = clamp(p0.y * g_pixelDimensionsRcp.y, 0.0, 1.0), vMax = clamp(p1.y * g_pixelDimensionsRcp.y, 0.0, 1.0);
    const vec3 A = CornerRay(uMin, vMin), B = CornerRay(uMax, vMin), C = CornerRay(uMax, vMax), D = CornerRay(uMin, vMax);
    n0 = normalize(cross(A, B)), n1 = normalize(cross(B, C)), n2 = normalize(cross(C, D)), n3 = normalize(cross(D, A));

#if NARROW == 1
    const uvec2 parent = group / 4u;
    const uint parentIndex = parent.y * g_broadPhaseTileDimensions.x + parent.x;
    const uint first = g_broadTiles[2u * parentIndex], candidates = g_broadTiles[2u * parentIndex + 1u];
#define CANDIDATE(e) ((e & 1u) != 0u ? g_broadIndices[first + e / 2u] >> 16 : g_broadIndices[first + e / 2u] & 0xFFFFu)
#else
    const uint candidates = g_numLights;
#define CANDIDATE(e) (e)
#endif
    uint count = 0u;
    for (uint e = 0u; e < candidates && count < LIST_LENGTH; ++e)
        if (Passes(CANDIDATE(e)))
            ++count;
#if NARROW
    const uint words = count;
    const uint tile = group.y * g_narrowPhaseTileDimensions.x + group.x;
#else
    const uint words = (count + 1u) / 2u;
    const uint tile = group.y * g_broadPhaseTileDimensions.x + group.x;
#endif
    const uint offset = words != 0u ? atomicAdd(g_counter, words) : 0u;
    g_tiles[2u * tile] = offset;
    g_tiles[2u * tile + 1u] = count;
    uint written = 0u;
#if NARROW == 0
    uint pair = 0u;
#endif
    for (uint e = 0u; e < candidates && written < count; ++e)
    {
        const uint i = CANDIDATE(e);
        if (!Passes(i))
            continue;
#if NARROW
        g_indices[offset + written] = i;
#else
        // Two 16-bit indices a word, the even one low.
        if ((written & 1u) == 0u)
            pair = i;
        else
            g_indices[offset + written / 2u] = pair | (i << 16);
#endif
        ++written;
    }
#if NARROW == 0
    if ((written & 1u) != 0u)
        g_indices[offset + written / 2u] = pair;
#endif
}
