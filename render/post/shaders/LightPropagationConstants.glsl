// The light propagation volumes' constant blocks as the node writes them (LightPropagationConstants.h
// holds the same layouts) and the cell encoding every volume pass shares: a cell is three RGBA8
// texels, (chromaticity, coverage), the -x -y -z faces and the +x +y +z faces, each faces texel
// (intensity / s, s) with s the largest face rounded up to a 255th so small light keeps its bits.

layout(set = 0, binding = 0) uniform LpvGlobals
{
    uint g_volumeCascadeResolution;
    uint g_volumeToListHeadY;
    uint g_volumeToListHeadZ;
    float g_surfelNormalOffset;
    float g_resolveOldAmount;
    float g_resolveNewAmount;
    float g_injectionOldAmount;
    float g_injectionNewAmount;
    float g_minPrevSpatialSmoothing;
    float g_maxPrevSpatialSmoothing;
    float g_minNextSpatialSmoothing;
    float g_maxNextSpatialSmoothing;
    float g_propagationPrevAmount;
    float g_propagationNextAmount;
    float g_propagationNextCoverageAmount;
    float g_globalsPadding;
};

// A decoded cell: energy (chromaticity times the sum of the faces), coverage and the six faces.
struct LpvCell
{
    vec3 energy;
    float coverage;
    vec3 negative;
    vec3 positive;
};

LpvCell LpvDecode(vec4 colour, vec4 negative, vec4 positive)
{
    LpvCell c;
    c.negative = negative.rgb * negative.a;
    c.positive = positive.rgb * positive.a;
    vec3 sum = c.negative + c.positive;
    c.energy = colour.rgb * (sum.x + sum.y + sum.z);
    c.coverage = colour.a;
    return c;
}

vec4 LpvFaceTexel(vec3 faces)
{
    float s = min(1.0, ceil(255.0 * max(max(max(faces.x, faces.y), faces.z), 1e-7)) / 255.0);
    return vec4(faces / s, s);
}

void LpvEncode(LpvCell c, out vec4 colour, out vec4 negative, out vec4 positive)
{
    float m = max(max(max(c.energy.x, c.energy.y), c.energy.z), 1e-7);
    colour = vec4(c.energy / m, c.coverage);
    negative = LpvFaceTexel(c.negative);
    positive = LpvFaceTexel(c.positive);
}

LpvCell LpvScale(LpvCell c, float w)
{
    c.energy *= w;
    c.coverage *= w;
    c.negative *= w;
    c.positive *= w;
    return c;
}

LpvCell LpvAdd(LpvCell a, LpvCell b)
{
    a.energy += b.energy;
    a.coverage += b.coverage;
    a.negative += b.negative;
    a.positive += b.positive;
    return a;
}

// The four bytes of a texel read and written in place through a 32-bit view: written values are
// truncated, not rounded, so a cell that is read and written again only ever loses a fraction.
vec4 LpvUnpack(uint v) { return vec4(uvec4(v, v >> 8, v >> 16, v >> 24) & 255u) / 255.0; }
uint LpvPack(vec4 v)
{
    uvec4 b = uvec4(clamp(v, 0.0, 1.0) * 255.0);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}
