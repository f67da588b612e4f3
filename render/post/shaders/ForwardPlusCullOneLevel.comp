#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Forward-plus light culling in one level, the peer the two-level culling is measured against:
// one 16 x 16 group per 16 x 16 pixel tile, its invocations testing every light against the
// tile's four side planes and depth range and listing those that pass in group-shared memory. A
// view too small for the Hi-Z mip tests only d + R > 0: reading the missing mip would give a zero
// depth range and drop every light. Its shared list is this form's best on the software driver:
// a tile walking all the lights in one invocation costs twice as long.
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
layout(set = 3, binding = 0, std430) writeonly buffer TileData { uint g_tiles[]; };  // (first, count) pairs
layout(set = 3, binding = 1, std430) writeonly buffer IndexData { uint g_indices[]; };
layout(set = 3, binding = 2, std430) buffer Counter { uint g_counter; };

#define TILE_PIXELS 16u
#define LIST_LENGTH 256u
#define HIZ_MIP 3
shared uint s_list[256];
shared uint s_length;
shared uint s_offset;
shared vec2 s_depthRange;

vec3 CornerRay(float u, float v) { return (g_UVToLightingTransform * vec4(u, v, 0.0, 1.0)).xyz; }

void main()
{
    const uint t = gl_LocalInvocationIndex;
    const uvec2 group = gl_WorkGroupID.xy;
    const bool depthTest = (g_flags & 4u) != 0u;
    if (t == 0u)
    {
        s_length = 0u;
        // Tiles past the mip's edge (a view size that is no multiple of the tile) take its last
        // texel, as the pyramid's own reduction repeats an odd edge.
        const ivec2 last = textureSize(g_hizLinearDepth, HIZ_MIP) - 1;
        s_depthRange = depthTest ? texelFetch(g_hizLinearDepth, min(ivec2(group), last), HIZ_MIP).xy : vec2(0.0);
    }
    s_list[t] = 0u;
    barrier();

    const vec2 p0 = vec2(group * TILE_PIXELS), p1 = p0 + vec2(TILE_PIXELS);
    const float uMin = clamp(p0.x * g_pixelDimensionsRcp.x, 0.0, 1.0), uMax = clamp(p1.x * g_pixelDimensionsRcp.x, 0.0, 1.0);
    const float vMin = clamp(p0.y * g_pixelDimensionsRcp.y, 0.0, 1.0), vMax = clamp(p1.y * g_pixelDimensionsRcp.y, 0.0, 1.0);
    const vec3 A = CornerRay(uMin, vMin), B = CornerRay(uMax, vMin), C = CornerRay(uMax, vMax), D = CornerRay(uMin, vMax);
    const vec3 n0 = normalize(cross(A, B)), n1 = normalize(cross(B, C)), n2 = normalize(cross(C, D)), n3 = normalize(cross(D, A));
    const vec2 range = s_depthRange;

    for (uint i = t; i < g_numLights; i += 256u)
    {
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
            s_list[k] = i;
    }
    barrier();

    if (t == 0u)
    {
        const uint count = min(s_length, LIST_LENGTH);
        const uint words = count;
        const uint tile = group.y * g_narrowPhaseTileDimensions.x + group.x;
        s_offset = words != 0u ? atomicAdd(g_counter, words) : 0u;
        g_tiles[2u * tile] = s_offset;
        g_tiles[2u * tile + 1u] = count;
        s_length = words;
    }
    barrier();
    for (uint w = t; w < s_length; w += 256u)
        g_indices[s_offset + w] = s_list[w];
}
