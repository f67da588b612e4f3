#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The sun flare's two passes over their screen rectangles. COVERAGE 1 counts, over the sun quad,
// every pixel (counter 1) and those of bright open sky (counter 0; the node clears both before the
// dispatch). COVERAGE 0 adds the flare and blob images over the flare quad, faded towards its
// rim, tinted by the sun's colour and its transmittance, scaled by the coverage: B = A + flare.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform ConstantBuffer
{
    vec2 g_quadTexMin;
    vec2 g_quadTexelSize;
    uvec2 g_screenMin;
    uvec2 g_screenMax;
    vec2 g_screenSizeRcp;
    float g_flareBaseStrength;
    float g_flareStrength;
    vec4 g_lightColour;
    vec3 g_lightDir;
    float g_coveragePower;
    vec3 g_atmosphericLutTexCoord;
};

#if COVERAGE
layout(set = 1, binding = 0) uniform texture2D g_colourTexture;
layout(set = 1, binding = 1) uniform texture2D g_depthTexture;
layout(set = 3, binding = 0, std430) buffer Coverage { uint g_outputBuffer[2]; };

shared uint s_counts[2];

void main()
{
    if (gl_LocalInvocationIndex == 0u)
    {
        s_counts[0] = 0u;
        s_counts[1] = 0u;
    }
    barrier();
    ivec2 size = textureSize(g_colourTexture, 0);
    uvec2 p = gl_GlobalInvocationID.xy + g_screenMin;
    // The rectangle's maximum is inclusive; pixels past the image's edge have no depth to read.
    if (all(lessThanEqual(p, g_screenMax)) && all(lessThan(p, uvec2(size))))
    {
        atomicAdd(s_counts[1], 1u);
        // At a pixel centre the linear sampler returns the texel itself.
        vec3 colour = texelFetch(g_colourTexture, ivec2(p), 0).rgb;
        float depth = texelFetch(g_depthTexture, ivec2(p), 0).r;
        if (depth <= 1e-9 && dot(colour, vec3(0.33)) >= 25.0)
            atomicAdd(s_counts[0], 1u);
    }
    barrier();
    if (gl_LocalInvocationIndex == 0u)
    {
        atomicAdd(g_outputBuffer[0], s_counts[0]);
        atomicAdd(g_outputBuffer[1], s_counts[1]);
    }
}
#else
layout(set = 1, binding = 0) uniform texture2D g_inputTexture;
layout(set = 1, binding = 1) uniform texture2D g_sunFlareTexture;
layout(set = 1, binding = 2) uniform texture2D g_sunBlobTexture;
layout(set = 1, binding = 3) uniform texture2D g_atmosphericLUTTexture;
layout(set = 1, binding = 4, std430) readonly buffer DepthStep { uint g_depthStepBuffer[2]; };
layout(set = 3, binding = 0) writeonly uniform image2D g_targetTexture;

// A linear, edge-clamped read from four texel loads: the software driver keeps memory for every
// sampled read of a dispatch and never gives it back.
#define BILINEAR(tex, uv)                                                                          \
    ivec2 size_ = textureSize(tex, 0);                                                             \
    vec2 t_ = clamp(uv, 0.0, 1.0) * vec2(size_) - 0.5;                                             \
    vec2 i_ = floor(t_), f_ = t_ - i_;                                                             \
    ivec2 a_ = clamp(ivec2(i_), ivec2(0), size_ - 1), b_ = clamp(ivec2(i_) + 1, ivec2(0), size_ - 1); \
    vec4 r0_ = mix(texelFetch(tex, a_, 0), texelFetch(tex, ivec2(b_.x, a_.y), 0), f_.x);          \
    vec4 r1_ = mix(texelFetch(tex, ivec2(a_.x, b_.y), 0), texelFetch(tex, b_, 0), f_.x);          \
    return mix(r0_, r1_, f_.y)

vec4 Flare(vec2 uv) { BILINEAR(g_sunFlareTexture, uv); }
vec4 Blob(vec2 uv) { BILINEAR(g_sunBlobTexture, uv); }
vec4 Transmittance(vec2 uv) { BILINEAR(g_atmosphericLUTTexture, uv); }

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy + g_screenMin);
    if (any(greaterThanEqual(p, imageSize(g_targetTexture))))
        return;
    float coverage = float(g_depthStepBuffer[0]) / max(float(g_depthStepBuffer[1]), 1.0);
    float strength = pow(coverage, g_coveragePower) * g_flareBaseStrength * g_flareStrength;
    vec2 q = (vec2(gl_GlobalInvocationID.xy) + 0.5) * g_quadTexelSize + g_quadTexMin;
    float fade = max(1.0 - 1.41421354 * length(q - vec2(0.5)), 0.0);
    fade *= fade;
    vec3 blob = Blob(q).rgb;
    vec3 colour = (Flare(q).rgb + blob * blob) * Transmittance(g_atmosphericLutTexCoord.xy).rgb * g_lightColour.rgb;
    vec4 a = texelFetch(g_inputTexture, p, 0);
    imageStore(g_targetTexture, p, vec4(a.rgb + strength * fade * colour, a.a));
}
#endif
