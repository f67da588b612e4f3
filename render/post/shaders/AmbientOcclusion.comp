#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Horizon-based ambient occlusion over deinterleaved depth, one pass per PASS value:
//   0 normals at the occlusion's size and the depth split into 16 quarter-size layers (one per
//     place of a 4 x 4 pixel pattern); 5 the same reading the depth pyramid's mean instead of the
//     view's own depth (quality levels 1 and 2);
//   1 occlusion per layer texel: 8 directions of 4 steps each within the layer;
//   2 the layers put back together at full size as (occlusion, depth);
//   3 and 4 the depth-aware 7-tap blur along x, then along y with the final curve.
// Every texel of the layered depth is written, also past an edge the 4 x 4 pattern does not fill
// (from the nearest pixel), so the occlusion pass never samples a texel nobody wrote.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) uniform AmbientOcclusionConstants
{
    ivec2 c_fullResClamped;
    vec2 c_invFullResolution;
    ivec2 c_quarterResClamped;
    vec2 c_invQuarterResolution;
    vec2 c_UVToViewA;
    vec2 c_UVToViewB;
    float c_radiusToScreen;
    float c_negInvR2;
    float c_nDotVBias;
    float c_AOMultiplier;
    float c_powExponent;
    float c_blurSharpness;
    float c_radiusPixelScaler;
    float c_strength;
    uint c_qualityLevel;
    float c_padding0;
    float c_padding1;
    float c_padding2;
};

vec3 ViewPosition(vec2 uv, float z) { return vec3((uv * c_UVToViewA + c_UVToViewB) * z, z); }

#if PASS == 0 || PASS == 5
layout(set = 1, binding = 0) uniform texture2D g_constructNormalAndDepthArraySourceLinearDepthTexture;
layout(set = 1, binding = 1) uniform texture2D g_constructNormalAndDepthArraySourceHizLinearDepthTexture;
layout(set = 3, binding = 0) writeonly uniform image2D g_constructNormalAndDepthArrayOutputNormalTexture;
layout(set = 3, binding = 1) writeonly uniform image2DArray g_constructNormalAndDepthArrayOutputDepthTexture;

float DepthAt(ivec2 t)
{
#if PASS == 5
    // The view binds the pyramid's level that lines up with the occlusion's size (mip 2 - level).
    const vec2 range = texelFetch(g_constructNormalAndDepthArraySourceHizLinearDepthTexture, t, 0).xy;
    return range.x + 0.5 * (range.y - range.x);
#else
    return texelFetch(g_constructNormalAndDepthArraySourceLinearDepthTexture, t, 0).x;
#endif
}

void main()
{
    const ivec2 q = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThan(q >> 2, c_quarterResClamped)))
        return;
    const ivec2 p = min(q, c_fullResClamped);
    const float d = DepthAt(p);
    if (all(equal(q, p)))
    {
        const vec2 uv = vec2(p) * c_invFullResolution;
        const vec3 P = ViewPosition(uv, d);
        const ivec2 lt = ivec2(max(p.x - 1, 0), p.y), rt = ivec2(min(p.x + 1, c_fullResClamped.x), p.y);
        const ivec2 dn = ivec2(p.x, min(p.y + 1, c_fullResClamped.y)), up = ivec2(p.x, max(p.y - 1, 0));
        const vec3 L = ViewPosition(uv - vec2(c_invFullResolution.x, 0.0), DepthAt(lt));
        const vec3 R = ViewPosition(uv + vec2(c_invFullResolution.x, 0.0), DepthAt(rt));
        const vec3 D = ViewPosition(uv + vec2(0.0, c_invFullResolution.y), DepthAt(dn));
        const vec3 U = ViewPosition(uv - vec2(0.0, c_invFullResolution.y), DepthAt(up));
        const vec3 toR = R - P, fromL = P - L, toD = D - P, fromU = P - U;
        const vec3 dX = dot(toR, toR) < dot(fromL, fromL) ? toR : fromL;
        const vec3 dY = dot(toD, toD) < dot(fromU, fromU) ? toD : fromU;
        const vec3 N = normalize(cross(dX, dY));
        imageStore(g_constructNormalAndDepthArrayOutputNormalTexture, p, vec4(N * 0.5 + 0.5, 0.0));
    }
    imageStore(g_constructNormalAndDepthArrayOutputDepthTexture, ivec3(q >> 2, (q.y & 3) * 4 + (q.x & 3)), vec4(d));
}

#elif PASS == 1
layout(set = 1, binding = 0) uniform texture2D g_performAONormalSourceTexture;
layout(set = 1, binding = 1) uniform texture2DArray g_performAOSourceDepthTextureArray;
layout(set = 1, binding = 2) uniform texture2D g_performAOJitterTexture;
layout(set = 3, binding = 0) writeonly uniform image2DArray g_performAOOutputTexture;

void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    const int s = int(gl_GlobalInvocationID.z);
    if (any(greaterThan(p, c_quarterResClamped)))
        return;
    const float zc = texelFetch(g_performAOSourceDepthTextureArray, ivec3(p, s), 0).x;
    const vec3 P = ViewPosition(vec2(p) * c_invQuarterResolution, zc);
    const ivec2 full = min(4 * p + ivec2(s & 3, s >> 2), c_fullResClamped);
    const vec3 N = 2.0 * texelFetch(g_performAONormalSourceTexture, full, 0).xyz - 1.0;
    const float step = 0.2 * (c_radiusToScreen / zc * c_radiusPixelScaler);
    const vec4 jitter = texelFetch(g_performAOJitterTexture, ivec2(s & 3, s >> 2), 0);
    const float t0 = 1.0 + jitter.z * step;
    float sum = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        // The jitter's direction turned by k eighths of a turn.
        const float c = cos(0.78539816 * float(k)), n = sin(0.78539816 * float(k));
        const vec2 dir = vec2(jitter.x * c - jitter.y * n, jitter.x * n + jitter.y * c);
        for (int i = 0; i < 4; ++i)
        {
            const ivec2 t = clamp(p + ivec2(roundEven(dir * (t0 + float(i) * step))), ivec2(0), c_quarterResClamped);
            const float z = texelFetch(g_performAOSourceDepthTextureArray, ivec3(t, s), 0).x;
            const vec3 V = ViewPosition(vec2(t) * c_invQuarterResolution, z) - P;
            const float v2 = dot(V, V);
            // A sample clamped onto the centre adds nothing.
            const float cosine = dot(N, V) * inversesqrt(max(v2, 1e-20));
            sum += clamp(cosine - c_nDotVBias, 0.0, 1.0) * clamp(v2 * c_negInvR2 + 1.0, 0.0, 1.0);
        }
    }
    imageStore(g_performAOOutputTexture, ivec3(p, s), vec4(clamp(1.0 - sum * c_AOMultiplier * 0.0625, 0.0, 1.0)));
}

#elif PASS == 2
layout(set = 1, binding = 0) uniform texture2DArray g_reintegrateAOSourceDepthTexture;
layout(set = 1, binding = 1) uniform texture2DArray g_reintegrateAOSourceAOTextureArray;
layout(set = 3, binding = 0) writeonly uniform image2D g_reintegrateAOOutputTexture;

void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThan(p, c_fullResClamped)))
        return;
    const ivec3 t = ivec3(p >> 2, (p.y & 3) * 4 + (p.x & 3));
    const float ao = texelFetch(g_reintegrateAOSourceAOTextureArray, t, 0).x;
    const float z = texelFetch(g_reintegrateAOSourceDepthTexture, t, 0).x;
    imageStore(g_reintegrateAOOutputTexture, p, vec4(abs(ao), z, 0.0, 0.0));
}

#else
#if PASS == 3
layout(set = 1, binding = 0) uniform texture2D g_blurXInputTexture;
layout(set = 3, binding = 0) writeonly uniform image2D g_blurYOutputTexture;
#define BLUR_INPUT g_blurXInputTexture
#define BLUR_OUTPUT g_blurYOutputTexture
const ivec2 kBlurAxis = ivec2(1, 0);
#else
layout(set = 1, binding = 0) uniform texture2D g_blurYInputTexture;
layout(set = 3, binding = 0) writeonly uniform image2D g_finalOutputTexture;
#define BLUR_INPUT g_blurYInputTexture
#define BLUR_OUTPUT g_finalOutputTexture
const ivec2 kBlurAxis = ivec2(0, 1);
#endif

void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThan(p, c_fullResClamped)))
        return;
    const float z0 = texelFetch(BLUR_INPUT, p, 0).y;
    float sum = 0.0, weights = 0.0;
    for (int r = -3; r <= 3; ++r)
    {
        const ivec2 t = p + r * kBlurAxis;
        // Taps outside the target read (0, 0).
        const bool inside = all(greaterThanEqual(t, ivec2(0))) && all(lessThanEqual(t, c_fullResClamped));
        const vec2 az = inside ? texelFetch(BLUR_INPUT, clamp(t, ivec2(0), c_fullResClamped), 0).xy : vec2(0.0);
        const float dz = c_blurSharpness * (az.y - z0);
        const float w = r == 0 ? 1.0 : exp2(-float(r * r) * (2.0 / 9.0) - dz * dz);
        sum += w * az.x;
        weights += w;
    }
    const float result = sum / weights;
#if PASS == 3
    imageStore(BLUR_OUTPUT, p, vec4(result, z0, 0.0, 0.0));
#else
    float c = clamp(result, 0.0, 1.0);
    c = c * c * (3.0 - 2.0 * c);
    // 0 to the power 0 is 1 (log2 of 0 times 0 is not a number).
    c = c > 0.0 ? exp2(log2(c) * c_powExponent) : float(c_powExponent <= 0.0);
    imageStore(BLUR_OUTPUT, p, vec4(1.0 - (1.0 - c) * c_strength));
#endif
}
#endif
