// The clouds' constant blocks (fRenderCloudsNode's SharedCloudData, CommonCloudData, MatrixBuffer
// and TemporalState; CloudConstants.h holds their CPU layout), the automaton's cell bits and the
// geometry the rendering passes share.
#include "CloudSharedData.glsl"

layout(set = 0, binding = 1) uniform CommonCloudData
{
    vec2 g_viewDataSize;
    vec2 g_viewDataSizeRcp;
    vec2 g_temporalViewDataSize;
    vec2 g_temporalViewDataSizeRcp;
    float g_minAmbientScale;
    float g_maxAmbientScale;
    float g_minDensityScale;
    float g_densityScaleRcp;
    float g_temporalBlendFactor;
    uint g_ellipsoidCount;
    float g_noiseTiling;
    float g_noiseStrength;
};

const uint kCloudHumidity = 1u;
const uint kCloudActivation = 2u;
const uint kCloudBit = 4u;
const uint kCloudEmpty = 2048u;

// Texel i of a row holds cell 2i in its high half and cell 2i + 1 in its low half.
uint CloudUnpack(uint texel, uint x) { return (x & 1u) != 0u ? (texel & 0xFFFFu) : (texel >> 16); }

layout(set = 0, binding = 2) uniform MatrixBuffer
{
    mat4 g_viewProj;
    mat4 g_viewProjInv;
    mat4 g_prevViewProj;
    mat4 g_prevViewProjInv;
};

layout(set = 0, binding = 3) uniform TemporalState
{
    uvec2 g_temporalStep;
    uvec2 g_temporalStepCount;
};

// The cloud box in world space.
vec3 CloudBoxMin() { return vec3(-0.5 * g_cloudSize.x, g_altitude, -0.5 * g_cloudSize.z); }
vec3 CloudBoxMax() { return vec3(0.5 * g_cloudSize.x, g_altitude + g_cloudSize.y, 0.5 * g_cloudSize.z); }

// The slab test of o + t d against the box: (t near, t far).
vec2 CloudSlab(vec3 o, vec3 d)
{
    vec3 ta = (CloudBoxMin() - o) / d, tb = (CloudBoxMax() - o) / d;
    vec3 lo = max(vec3(0.0), min(ta, tb)), hi = max(ta, tb);
    return vec2(max(lo.x, max(lo.y, lo.z)), min(hi.x, min(hi.y, hi.z)));
}

// The view ray through the normalised image point u: the corners' near points and rays mixed.
void CloudViewRay(vec2 u, out vec3 o, out vec3 d)
{
    vec3 top = mix(g_worldCoordLeftTop.xyz, g_worldCoordRightTop.xyz, u.x);
    vec3 bottom = mix(g_worldCoordLeftBottom.xyz, g_worldCoordRightBottom.xyz, u.x);
    o = mix(top, bottom, u.y);
    vec3 rt = mix(g_worldRayLeftTop, g_worldRayRightTop, u.x), rb = mix(g_worldRayLeftBottom, g_worldRayRightBottom, u.x);
    d = normalize(mix(rt, rb, u.y)) * g_rayLength;
}

// The point of image uv at depth z one frame ago, in normalised image coordinates (y down). The
// world point stays homogeneous: at the far plane of an infinite projection its w is 0.
vec2 CloudReproject(vec2 uv, float z)
{
    vec4 world = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, z, 1.0) * g_viewProjInv;
    vec4 clip = world * g_prevViewProj;
    vec2 p = vec2(clip.x / clip.w * 0.5 + 0.5, 1.0 - (clip.y / clip.w * 0.5 + 0.5));
    // No previous position (behind the camera, or none at all) is off the image.
    bool lost = !(clip.w > 0.0) || any(isnan(p)) || any(isinf(p));
    return lost ? vec2(-1.0) : p;
}

bool CloudInside(vec2 p) { return all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, vec2(1.0))); }

// The full-size pixel holding p; the address stays inside the image whatever p holds (the driver
// may compute a load's address in lanes whose test failed, and a NaN converts to any integer).
uint CloudPixelIndex(vec2 p)
{
    vec2 c = clamp(p, vec2(0.0), vec2(1.0));
    c = vec2(isnan(c.x) ? 0.0 : c.x, isnan(c.y) ? 0.0 : c.y);
    uvec2 q = uvec2(min(floor(c * g_viewDataSize), g_viewDataSize - 1.0));
    return q.y * uint(g_viewDataSize.x) + q.x;
}
