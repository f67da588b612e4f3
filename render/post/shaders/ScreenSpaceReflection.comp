#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Screen-space reflections. PASS 0 marches each glossy pixel's reflected ray through the view's
// linear depth at half resolution, stepping over the Hi-Z pyramid's coarser mips after misses,
// and writes the colour where it hits (faded towards the screen border and where the ray meets
// the back of the surface) with its weight; PASS 1 resolves that at full size and fills the rest
// from the environment cube, weighted by gloss. Matrices are stored row by row as the products
// read them: output component i is the dot product of stored row i with the input (v * M).
layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform GeneralBuffer
{
    vec2 g_viewSize;
    vec2 g_viewSizeRcp;
    vec2 g_ssrSize;
    vec2 g_ssrSizeRcp;
    vec4 g_zinfo;  // 1/n - 1/f, 1/f, n, 1/(f - n)
    mat4 g_view;
    mat4 g_viewToLighting;
    mat4 g_viewToTexture;
    mat4 g_screenUVToView;
};

vec4 Apply(mat4 m, vec4 v) { return v * m; }

// The view-space position of a pixel at screen uv and linear depth d (its z is d).
vec3 ViewPosition(vec2 uv, float d)
{
    vec4 c = Apply(g_screenUVToView, vec4(uv, 1.0, 1.0));
    vec3 p = c.xyz / max(c.w, 1e-9);
    return d * (p / p.z);
}

vec3 Normal(vec4 packedNormal) { return normalize(2.0 * packedNormal.rgb - 1.0); }

#if PASS == 0
layout(set = 0, binding = 1) uniform ConstantBuffer
{
    float g_maxDistance;
    uint g_maxPixels;
    vec2 g_depthTextureSizeRcp;
    float g_zthickness;
    float g_stride;
    float g_strideZCutoffRcp;
    float g_padding0;
    float g_screenFade;
    uint g_startMip;
    uint g_maxMips;
    float g_jitterScale;
};
layout(set = 1, binding = 0) uniform texture2D g_viewColour;
layout(set = 1, binding = 1) uniform texture2D g_viewDepth;
layout(set = 1, binding = 2) uniform texture2D g_viewHizDepth;
layout(set = 1, binding = 3) uniform texture2D g_viewNormalsRoughness;
layout(set = 1, binding = 4) uniform texture2D g_jitterNoise;
layout(set = 2, binding = 1) uniform sampler g_linearClampSampler;
layout(set = 2, binding = 2) uniform sampler g_linearWrapSampler;
layout(set = 3, binding = 0) writeonly uniform image2D g_output;

// The scene's depth range under a pixel at a traversal level: the linear depth at level 0, the
// pyramid's (minimum, maximum) at mip level - 1 above it (whose texel covers 2^level pixels a
// side). A read outside the target or mip is 0, which aborts the level.
vec2 SceneRange(ivec2 pixel, int level)
{
    if (level == 0)
    {
        bool inside = all(greaterThanEqual(pixel, ivec2(0))) && all(lessThan(pixel, textureSize(g_viewDepth, 0)));
        float d = inside ? texelFetch(g_viewDepth, pixel, 0).x : 0.0;
        float zmin = max(d, 0.0);
        return vec2(zmin, zmin + g_zthickness);
    }
    int mip = min(level - 1, textureQueryLevels(g_viewHizDepth) - 1);
    ivec2 texel = pixel >> level;
    bool inside = mip == level - 1 && all(greaterThanEqual(pixel, ivec2(0))) &&
                  all(lessThan(texel, textureSize(g_viewHizDepth, mip)));
    vec2 range = inside ? texelFetch(g_viewHizDepth, texel, mip).xy : vec2(0.0);
    return vec2(max(range.x, 0.0), max(range.y, 0.0) + g_zthickness);
}

// Steps until a coordinate moving by `step` from `at` reaches `edge`; a negative count (the edge
// lies behind) or no movement gives the iteration bound.
float StepsTo(float at, float step, float edge)
{
    float s = step != 0.0 ? (edge - at) / step : -1.0;
    return s < 0.0 ? float(g_maxPixels) : s;
}

void main()
{
    ivec2 t = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(t, imageSize(g_output))))
        return;
    vec2 uv = (vec2(t) + 0.5) * g_ssrSizeRcp;
    ivec2 p = ivec2(floor(uv * g_viewSize));
    vec4 nr = texelFetch(g_viewNormalsRoughness, p, 0);
    float gloss = 1.0 - nr.a;
    if (gloss <= 0.0)
    {
        imageStore(g_output, t, vec4(0.0));
        return;
    }
    float d = texelFetch(g_viewDepth, p, 0).x;
    vec4 Nv = Apply(g_view, vec4(Normal(nr), 0.0));
    vec3 P = ViewPosition(uv, d);
    vec4 V = vec4(normalize(P), 0.0);
    vec4 R = normalize(V - 2.0 * dot(V, Nv) * Nv);

    // Towards the camera the ray ends at the near plane.
    float len = (g_zinfo.z - P.z) / R.z;
    len = len < 0.0 ? g_maxDistance : min(len, g_maxDistance);
    vec3 E = P + len * R.xyz;

    vec4 h0 = Apply(g_viewToTexture, vec4(P, 1.0));
    vec4 h1 = Apply(g_viewToTexture, vec4(E, 1.0));
    float k0 = 1.0 / h0.w, k1 = 1.0 / h1.w;
    vec2 P0 = floor(h0.xy * k0), P1 = floor(h1.xy * k1);
    vec2 span = P1 - P0;
    if (dot(span, span) < 1e-9)
        P1 += vec2(0.1);
    // The march state: pixel, z / w and 1 / w, linear in screen space.
    vec4 start = vec4(P0, P.z * k0, k0);
    vec4 delta = vec4(P1, E.z * k1, k1) - start;
    float n = max(abs(delta.x), abs(delta.y)) / g_stride;
    vec4 increment = delta / n;

    float j = textureLod(sampler2D(g_jitterNoise, g_linearWrapSampler), (P0 + 0.5) * g_depthTextureSizeRcp * 212.17, 0.0).x;
    vec4 state = start + increment * (j * g_jitterScale);
    n -= j * g_jitterScale;

    float clipSteps = min(min(StepsTo(state.x, increment.x, 0.0), StepsTo(state.x, increment.x, g_viewSize.x)),
                          min(StepsTo(state.y, increment.y, 0.0), StepsTo(state.y, increment.y, g_viewSize.y)));
    n = max(0.0, min(n, clipSteps));

    // Each miss moves on and doubles the step, reading a coarser mip; a hit or an abort stays and
    // refines. The ray hit when a level-0 hit leaves the loop below level 0.
    int level = 0;
    int maxLevel = int(g_maxMips) - 1;
    float progress = 0.0, scale = 1.0;
    bool lastHit = false;
    ivec2 pixel = ivec2(floor(state.xy));
    for (uint i = 0u; level >= 0 && (level > 0 || progress < n) && i < g_maxPixels; ++i)
    {
        vec4 next = state + increment * scale;
        float zA = state.z / state.w, zB = next.z / next.w;
        float rayMin = min(zA, zB), rayMax = max(zA, zB);
        pixel = ivec2(floor(next.xy));
        vec2 scene = SceneRange(pixel, level);
        // A step past the ray's end at infinity (1 / w at or below 0) has no depth to compare:
        // it refines as a read outside the pyramid does, rather than hitting by rounding.
        bool abortLevel = scene.x == 0.0 || next.w <= 0.0;
        bool hit = !abortLevel && rayMax >= scene.x && scene.y >= rayMin;
        float levelScale = exp2(float(level));
        if (hit || abortLevel)
            level -= 1;
        else
        {
            state = next;
            progress += levelScale;
            level = min(level + 1, maxLevel);
        }
        scale = levelScale;
        lastHit = hit;
    }
    if (!(lastHit && level < 0))
    {
        imageStore(g_output, t, vec4(0.0));
        return;
    }
    vec4 Nh = Apply(g_view, vec4(Normal(texelFetch(g_viewNormalsRoughness, pixel, 0)), 0.0));
    float facing = clamp(dot(R, Nh) + 1.0, 0.0, 1.0);
    vec2 e = vec2(float(pixel.x) / g_viewSize.x * 2.0 - 1.0, (1.0 - float(pixel.y) / g_viewSize.y) * 2.0 - 1.0);
    // ScreenFade may be 1 (no border fade band): the band never divides by zero.
    float fade = clamp((length(e) - g_screenFade) / max(1.0 - g_screenFade, 1e-6), 0.0, 1.0);
    float w = (1.0 - facing) * (1.0 - fade);
    vec3 colour = textureLod(sampler2D(g_viewColour, g_linearClampSampler), vec2(pixel) * g_viewSizeRcp, 0.0).rgb;
    imageStore(g_output, t, vec4(colour * w * gloss, w));
}
#else
layout(set = 1, binding = 0) uniform texture2D g_viewDepth;
layout(set = 1, binding = 1) uniform texture2D g_viewNormalsRoughness;
layout(set = 1, binding = 2) uniform texture2D g_ssrOutput;
layout(set = 1, binding = 3) uniform textureCube g_environmentMap;
layout(set = 2, binding = 1) uniform sampler g_linearClampSampler;
layout(set = 2, binding = 2) uniform sampler g_trilinearClampSampler;
layout(set = 3, binding = 0) writeonly uniform image2D g_output;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(g_output))))
        return;
    vec4 nr = texelFetch(g_viewNormalsRoughness, p, 0);
    float roughness = nr.a, gloss = 1.0 - roughness;
    vec2 uv = (vec2(p) + 0.5) * g_viewSizeRcp;
    vec4 s = textureLod(sampler2D(g_ssrOutput, g_linearClampSampler), uv, 0.0);
    float m = 1.0 - s.w;
    // The reflection and environment reads are taken for every pixel (the driver runs both sides
    // of a branch for a whole block) and kept by the pixel's case.
    vec3 P = ViewPosition(uv, texelFetch(g_viewDepth, p, 0).x);
    vec4 I = normalize(Apply(g_viewToLighting, vec4(P, P.z)));
    vec4 N = vec4(Normal(nr), 0.0);
    vec4 R = I - 2.0 * dot(I, N) * N;
    vec3 env = textureLod(samplerCube(g_environmentMap, g_trilinearClampSampler), R.xyz, 5.0 + 1.15 * log2(roughness)).rgb;
    vec4 result = m <= 0.0 ? vec4(s.rgb, 0.0) : vec4(s.rgb * (1.0 - m) + env * m * m * gloss, 0.0);
    imageStore(g_output, p, gloss <= 0.0 ? vec4(0.0) : result);
}
#endif
