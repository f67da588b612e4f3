#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The light propagation volumes' cell passes, one program per KERNEL: 0 clears the cells' list
// heads; 1 lists a shadow cascade's surfels in the cells they fall in; 2 and 3 inject a cell's
// surfels (2 resolved over the injection volume's last value, 3 added to a further light's);
// 4 copies a single-cascade volume into its slice of the injection volume; 5 and 6 blend the
// injection volume over the persistent one (5 reprojecting it); 7 to 9 smooth a cascade with its
// finer and coarser neighbours (both, finer only, coarser only); 10 propagates one cell to its six
// neighbours. Every volume pass runs one thread per cell of one cascade, z the dispatch's z.
#if KERNEL == 0
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;
#else
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
#endif

#include "LightPropagationConstants.glsl"

layout(set = 0, binding = 1) uniform LpvVolumeCascade
{
    vec4 g_toPreviousVolumeScale;
    vec4 g_toPreviousVolumeOffset;
    vec4 g_previousVolumeMin;
    vec4 g_previousVolumeMax;
    vec4 g_toPrevCascadeScale;
    vec4 g_toPrevCascadeOffset;
    vec4 g_prevCascadeMin;
    vec4 g_prevCascadeMax;
    vec4 g_toNextCascadeScale;
    vec4 g_toNextCascadeOffset;
    vec4 g_nextCascadeMin;
    vec4 g_nextCascadeMax;
    uvec4 g_volumeCascadeOffset;
    vec4 g_cameraPositionInCascade;
    float g_cascadePrevSmoothingDistanceScale;
    float g_cascadePrevSmoothingDistanceOffset;
    float g_cascadeNextSmoothingDistanceScale;
    float g_cascadeNextSmoothingDistanceOffset;
};

layout(set = 0, binding = 2) uniform LpvLight
{
    uvec4 g_rsmCascadeOffsets[4];
    vec4 g_lightIrradiance;
    vec4 g_lightDirection;
    uint g_cascadeToListLinkV;
    uint g_lightIndex;
};

layout(set = 0, binding = 3) uniform LpvLightToVolume
{
    vec4 g_cascadeToVolumeMatrices[16];  // four row-vector matrices, row by row
    vec4 g_cascadeSurfelAreas[4];
    uint g_startCascadeIndex;
};

const uint kLpvEnd = 0xFFFFFFFFu;

// A trilinear read of the stacked volume from eight texel loads, clamped at its edges: the
// software driver keeps memory for every sampled read of a dispatch.
#if KERNEL == 2 || KERNEL == 3 || KERNEL == 5 || (KERNEL >= 7 && KERNEL <= 9)
LpvCell LpvSample(texture3D colour, texture3D negative, texture3D positive, vec3 uvw)
{
    ivec3 size = textureSize(colour, 0);
    vec3 t = uvw * vec3(size) - 0.5;
    ivec3 i = ivec3(floor(t));
    vec3 f = t - vec3(i);
    vec4 c = vec4(0.0), n = vec4(0.0), p = vec4(0.0);
    for (int k = 0; k < 8; ++k)
    {
        ivec3 o = ivec3(k & 1, (k >> 1) & 1, k >> 2);
        vec3 w = mix(1.0 - f, f, vec3(o));
        float weight = w.x * w.y * w.z;
        ivec3 at = clamp(i + o, ivec3(0), size - 1);
        c += weight * texelFetch(colour, at, 0);
        n += weight * texelFetch(negative, at, 0);
        p += weight * texelFetch(positive, at, 0);
    }
    return LpvDecode(c, n, p);
}
#endif

#if KERNEL == 0
layout(set = 3, binding = 0, std430) writeonly buffer ListHeads { uint g_listHeads[]; };
void main() { g_listHeads[gl_GlobalInvocationID.x] = kLpvEnd; }

#elif KERNEL == 1
layout(set = 1, binding = 0) uniform texture2D g_rsmDepth;
layout(set = 1, binding = 1) uniform texture2D g_rsmNormal;
layout(set = 3, binding = 0, std430) buffer ListHeads { uint g_listHeads[]; };
layout(set = 3, binding = 1, std430) writeonly buffer Links { uint g_links[]; };

void main()
{
    uint j = g_startCascadeIndex + gl_GlobalInvocationID.z;
    uvec2 a = gl_GlobalInvocationID.xy + g_rsmCascadeOffsets[j].xy;
    uint index = a.y * g_cascadeToListLinkV + a.x;
    float d = texelFetch(g_rsmDepth, ivec2(a), 0).r;
    uint link = kLpvEnd;
    if (d != 0.0)
    {
        vec2 xy = vec2(gl_GlobalInvocationID.xy);
        vec4 p = xy.x * g_cascadeToVolumeMatrices[4u * j] + xy.y * g_cascadeToVolumeMatrices[4u * j + 1u] +
                 d * g_cascadeToVolumeMatrices[4u * j + 2u] + g_cascadeToVolumeMatrices[4u * j + 3u];
        vec3 n = texelFetch(g_rsmNormal, ivec2(a), 0).xyz;
        vec3 cell = floor(p.xyz / p.w + n * g_surfelNormalOffset);
        float r = float(g_volumeCascadeResolution);
        if (all(greaterThanEqual(cell, vec3(0.0))) && all(lessThan(cell, vec3(r))))
        {
            uvec3 c = uvec3(cell);
            link = atomicExchange(g_listHeads[c.x + c.y * g_volumeToListHeadY + c.z * g_volumeToListHeadZ], (j << 24) | index);
        }
    }
    g_links[index] = link;
}

#elif KERNEL == 2 || KERNEL == 3
layout(set = 1, binding = 0) uniform texture3D g_injectionColour;
layout(set = 1, binding = 1) uniform texture3D g_injectionNegative;
layout(set = 1, binding = 2) uniform texture3D g_injectionPositive;
layout(set = 1, binding = 3, std430) readonly buffer Links { uint g_links[]; };
layout(set = 1, binding = 4) uniform texture2D g_rsmNormal;
layout(set = 1, binding = 5) uniform texture2D g_rsmAlbedo;
layout(set = 1, binding = 6) uniform texture2D g_atmosphericsTable;
#if KERNEL == 2
layout(set = 3, binding = 0, rgba8) writeonly uniform image3D g_outColour;
layout(set = 3, binding = 1, rgba8) writeonly uniform image3D g_outNegative;
layout(set = 3, binding = 2, rgba8) writeonly uniform image3D g_outPositive;
#else
layout(set = 3, binding = 0, r32ui) uniform uimage3D g_outColour;
layout(set = 3, binding = 1, r32ui) uniform uimage3D g_outNegative;
layout(set = 3, binding = 2, r32ui) uniform uimage3D g_outPositive;
#endif
layout(set = 3, binding = 3, std430) buffer ListHeads { uint g_listHeads[]; };

vec3 TableAt(float u)
{
    ivec2 size = textureSize(g_atmosphericsTable, 0);
    float t = u * float(size.x) - 0.5;
    int i = int(floor(t));
    float f = t - float(i);
    vec3 a = texelFetch(g_atmosphericsTable, ivec2(clamp(i, 0, size.x - 1), 0), 0).rgb;
    vec3 b = texelFetch(g_atmosphericsTable, ivec2(clamp(i + 1, 0, size.x - 1), 0), 0).rgb;
    return mix(a, b, f);
}

void main()
{
    uvec3 cell = gl_GlobalInvocationID;
    uint headIndex = cell.x + cell.y * g_volumeToListHeadY + cell.z * g_volumeToListHeadZ;
    uint v = g_listHeads[headIndex];
    g_listHeads[headIndex] = kLpvEnd;
    vec3 N = vec3(0.0), Al = vec3(0.0);
    float W = 0.0;
    uint atlasWidth = max(g_cascadeToListLinkV, 1u);
    for (uint n = 0u; n < 256u && v != kLpvEnd; ++n)
    {
        uint j = v >> 24, index = v & 0xFFFFFFu;
        ivec2 texel = ivec2(index % atlasWidth, index / atlasWidth);
        float area = g_cascadeSurfelAreas[j].x;
        N += texelFetch(g_rsmNormal, texel, 0).xyz * area;
        Al += texelFetch(g_rsmAlbedo, texel, 0).rgb * area;
        W += area;
        v = g_links[index];
    }
    vec3 L = g_lightDirection.xyz;
    vec3 T = TableAt(1.0 - clamp(0.2 - L.y, 0.0, 1.0));
    vec3 colour = T * g_lightIrradiance.rgb * Al / max(W, 1.0);
    float c = length(N);
    vec3 nh = N / max(c, 1e-7);
    float coherence = min(c / max(W, 1e-7), 1.0);
    float NdotL = clamp(dot(nh, -L), 0.0, 1.0);
    const float k = 0.0530516468;
    float m = max(max(colour.r, colour.g), colour.b);
    LpvCell fresh;
    vec3 lo = min(nh, 0.0), hi = max(nh, 0.0);
    fresh.negative = mix(vec3(k), lo * lo * NdotL, coherence) * m;
    fresh.positive = mix(vec3(k), hi * hi * NdotL, coherence) * m;
    vec3 sum = fresh.negative + fresh.positive;
    fresh.energy = colour / max(m, 1e-7) * (sum.x + sum.y + sum.z);
    fresh.coverage = clamp(W, 0.0, 1.0);
    ivec3 at = ivec3(cell);
#if KERNEL == 2
    vec3 uvw = clamp(vec3(cell) * g_toPreviousVolumeScale.xyz + g_toPreviousVolumeOffset.xyz, g_previousVolumeMin.xyz,
                     g_previousVolumeMax.xyz);
    LpvCell previous = LpvSample(g_injectionColour, g_injectionNegative, g_injectionPositive, uvw);
    LpvCell result = LpvAdd(LpvScale(fresh, g_resolveNewAmount), LpvScale(previous, g_resolveOldAmount));
    vec4 outColour, outNegative, outPositive;
    LpvEncode(result, outColour, outNegative, outPositive);
    imageStore(g_outColour, at, outColour);
    imageStore(g_outNegative, at, outNegative);
    imageStore(g_outPositive, at, outPositive);
#else
    LpvCell current = LpvDecode(LpvUnpack(imageLoad(g_outColour, at).r), LpvUnpack(imageLoad(g_outNegative, at).r),
                                LpvUnpack(imageLoad(g_outPositive, at).r));
    float coverage = clamp(current.coverage + fresh.coverage * g_resolveNewAmount, 0.0, 1.0);
    LpvCell result = LpvAdd(current, LpvScale(fresh, g_resolveNewAmount));
    result.coverage = coverage;
    vec4 outColour, outNegative, outPositive;
    LpvEncode(result, outColour, outNegative, outPositive);
    imageStore(g_outColour, at, uvec4(LpvPack(outColour)));
    imageStore(g_outNegative, at, uvec4(LpvPack(outNegative)));
    imageStore(g_outPositive, at, uvec4(LpvPack(outPositive)));
#endif
}

#elif KERNEL == 4
layout(set = 1, binding = 0) uniform texture3D g_colour;
layout(set = 1, binding = 1) uniform texture3D g_negative;
layout(set = 1, binding = 2) uniform texture3D g_positive;
layout(set = 3, binding = 0, rgba8) writeonly uniform image3D g_outColour;
layout(set = 3, binding = 1, rgba8) writeonly uniform image3D g_outNegative;
layout(set = 3, binding = 2, rgba8) writeonly uniform image3D g_outPositive;

void main()
{
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    ivec3 to = cell + ivec3(g_volumeCascadeOffset.xyz);
    imageStore(g_outColour, to, texelFetch(g_colour, cell, 0));
    imageStore(g_outNegative, to, texelFetch(g_negative, cell, 0));
    imageStore(g_outPositive, to, texelFetch(g_positive, cell, 0));
}

#elif KERNEL == 5 || KERNEL == 6
layout(set = 1, binding = 0) uniform texture3D g_persistentColour;
layout(set = 1, binding = 1) uniform texture3D g_persistentNegative;
layout(set = 1, binding = 2) uniform texture3D g_persistentPositive;
layout(set = 1, binding = 3) uniform texture3D g_injectionColour;
layout(set = 1, binding = 4) uniform texture3D g_injectionNegative;
layout(set = 1, binding = 5) uniform texture3D g_injectionPositive;
layout(set = 3, binding = 0, rgba8) writeonly uniform image3D g_outColour;
layout(set = 3, binding = 1, rgba8) writeonly uniform image3D g_outNegative;
layout(set = 3, binding = 2, rgba8) writeonly uniform image3D g_outPositive;

void main()
{
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    ivec3 at = cell + ivec3(g_volumeCascadeOffset.xyz);
    LpvCell fresh = LpvDecode(texelFetch(g_injectionColour, at, 0), texelFetch(g_injectionNegative, at, 0),
                              texelFetch(g_injectionPositive, at, 0));
#if KERNEL == 5
    vec3 uvw = clamp(vec3(cell) * g_toPreviousVolumeScale.xyz + g_toPreviousVolumeOffset.xyz, g_previousVolumeMin.xyz,
                     g_previousVolumeMax.xyz);
    LpvCell previous = LpvSample(g_persistentColour, g_persistentNegative, g_persistentPositive, uvw);
#else
    LpvCell previous = LpvDecode(texelFetch(g_persistentColour, at, 0), texelFetch(g_persistentNegative, at, 0),
                                 texelFetch(g_persistentPositive, at, 0));
#endif
    LpvCell result = LpvAdd(LpvScale(previous, g_injectionOldAmount), LpvScale(fresh, g_injectionNewAmount));
    vec4 outColour, outNegative, outPositive;
    LpvEncode(result, outColour, outNegative, outPositive);
    imageStore(g_outColour, cell, outColour);
    imageStore(g_outNegative, cell, outNegative);
    imageStore(g_outPositive, cell, outPositive);
}

#elif KERNEL >= 7 && KERNEL <= 9
layout(set = 1, binding = 0) uniform texture3D g_persistentColour;
layout(set = 1, binding = 1) uniform texture3D g_persistentNegative;
layout(set = 1, binding = 2) uniform texture3D g_persistentPositive;
layout(set = 3, binding = 0, r32ui) uniform uimage3D g_cellColour;
layout(set = 3, binding = 1, r32ui) uniform uimage3D g_cellNegative;
layout(set = 3, binding = 2, r32ui) uniform uimage3D g_cellPositive;

bool Within(vec3 uvw, vec4 lo, vec4 hi) { return all(greaterThanEqual(uvw, lo.xyz)) && all(lessThanEqual(uvw, hi.xyz)); }

void main()
{
    ivec3 at = ivec3(gl_GlobalInvocationID);
    vec3 cell = vec3(at);
    vec3 finerAt = cell * g_toPrevCascadeScale.xyz + g_toPrevCascadeOffset.xyz;
    vec3 coarserAt = cell * g_toNextCascadeScale.xyz + g_toNextCascadeOffset.xyz;
    bool finer = KERNEL != 9 && Within(finerAt, g_prevCascadeMin, g_prevCascadeMax);
    bool coarser = KERNEL != 8 && Within(coarserAt, g_nextCascadeMin, g_nextCascadeMax);
    if (!finer && !coarser)
        return;
    float d = length(g_cameraPositionInCascade.xyz - cell);
    float wp = finer ? clamp(d * g_cascadePrevSmoothingDistanceScale + g_cascadePrevSmoothingDistanceOffset,
                             g_minPrevSpatialSmoothing, g_maxPrevSpatialSmoothing)
                     : 0.0;
    float wn = coarser ? clamp(d * g_cascadeNextSmoothingDistanceScale + g_cascadeNextSmoothingDistanceOffset,
                               g_minNextSpatialSmoothing, g_maxNextSpatialSmoothing)
                       : 0.0;
    LpvCell own = LpvDecode(LpvUnpack(imageLoad(g_cellColour, at).r), LpvUnpack(imageLoad(g_cellNegative, at).r),
                            LpvUnpack(imageLoad(g_cellPositive, at).r));
    LpvCell result = LpvScale(own, (1.0 - wp) * (1.0 - wn));
    if (finer)
        result = LpvAdd(result, LpvScale(LpvSample(g_persistentColour, g_persistentNegative, g_persistentPositive, finerAt), wp));
    if (coarser)
        result = LpvAdd(result, LpvScale(LpvSample(g_persistentColour, g_persistentNegative, g_persistentPositive, coarserAt),
                                         (1.0 - wp) * wn));
    result.coverage = clamp(result.coverage, 0.0, 1.0);
    vec4 outColour, outNegative, outPositive;
    LpvEncode(result, outColour, outNegative, outPositive);
    imageStore(g_cellColour, at, uvec4(LpvPack(outColour)));
    imageStore(g_cellNegative, at, uvec4(LpvPack(outNegative)));
    imageStore(g_cellPositive, at, uvec4(LpvPack(outPositive)));
}

#elif KERNEL == 10
layout(set = 1, binding = 0) uniform texture3D g_colour;
layout(set = 1, binding = 1) uniform texture3D g_negative;
layout(set = 1, binding = 2) uniform texture3D g_positive;
layout(set = 3, binding = 0, rgba8) writeonly uniform image3D g_outColour;
layout(set = 3, binding = 1, rgba8) writeonly uniform image3D g_outNegative;
layout(set = 3, binding = 2, rgba8) writeonly uniform image3D g_outPositive;

LpvCell At(ivec3 p) { return LpvDecode(texelFetch(g_colour, p, 0), texelFetch(g_negative, p, 0), texelFetch(g_positive, p, 0)); }

void main()
{
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    int r = int(g_volumeCascadeResolution);
    LpvCell own = At(cell);
    vec3 receivedEnergy = vec3(0.0), receivedNegative = vec3(0.0), receivedPositive = vec3(0.0);
    // Six neighbours: along axis a, the one at -a sends its +a light and the one at +a its -a light.
    for (int n = 0; n < 6; ++n)
    {
        int a = n >> 1;
        bool forward = (n & 1) == 0;  // the neighbour's light travels along +a
        ivec3 p = cell;
        p[a] += forward ? -1 : 1;
        if (any(lessThan(p, ivec3(0))) || any(greaterThanEqual(p, ivec3(r))))
            continue;
        LpvCell c = At(p);
        vec3 chroma = texelFetch(g_colour, p, 0).rgb;
        int b = (a + 1) % 3, e = (a + 2) % 3;
        float F = forward ? c.positive[a] : c.negative[a];
        float S = c.negative[b] + c.positive[b] + c.negative[e] + c.positive[e];
        if (forward)
            receivedPositive[a] += 0.178612 * F + 0.003095 * S;
        else
            receivedNegative[a] += 0.178612 * F + 0.003095 * S;
        receivedNegative[b] += 0.130531 * F + 0.056387 * c.negative[b] + 0.007667 * (c.negative[e] + c.positive[e]);
        receivedPositive[b] += 0.130531 * F + 0.056387 * c.positive[b] + 0.007667 * (c.negative[e] + c.positive[e]);
        receivedNegative[e] += 0.130531 * F + 0.056387 * c.negative[e] + 0.007667 * (c.negative[b] + c.positive[b]);
        receivedPositive[e] += 0.130531 * F + 0.056387 * c.positive[e] + 0.007667 * (c.negative[b] + c.positive[b]);
        receivedEnergy += chroma * (0.700737 * F + 0.074816 * S);
    }
    float t = (1.0 - own.coverage) * g_propagationNextCoverageAmount + g_propagationNextAmount;
    LpvCell result;
    result.energy = own.energy * g_propagationPrevAmount + t * receivedEnergy;
    result.negative = max(own.negative * g_propagationPrevAmount + t * receivedNegative - 2.30680507e-05, 0.0);
    result.positive = max(own.positive * g_propagationPrevAmount + t * receivedPositive - 2.30680507e-05, 0.0);
    result.coverage = max(own.coverage - 0.00588235306, 0.0);
    vec4 outColour, outNegative, outPositive;
    LpvEncode(result, outColour, outNegative, outPositive);
    ivec3 to = cell + ivec3(g_volumeCascadeOffset.xyz);
    imageStore(g_outColour, to, outColour);
    imageStore(g_outNegative, to, outNegative);
    imageStore(g_outPositive, to, outPositive);
}
#endif
