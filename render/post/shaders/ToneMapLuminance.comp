#version 450
// Tone map, first pass: level 0 of the log-luminance chain, log10(1 + L) of the clamped
// luminance of the image sampled bilinearly at the texel's place.
layout(local_size_x = 8, local_size_y = 8) in;
#include "ToneMapConstants.glsl"
layout(set = 1, binding = 0) uniform texture2D g_screenTexture;
layout(set = 2, binding = 1) uniform sampler g_linearClampSampler;
layout(set = 3, binding = 0) writeonly uniform image2D g_targetTexture;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(g_targetTexture))))
        return;
    vec2 uv = (vec2(p) + 0.5) * g_logTargetSizeRcp;
    vec4 c = max(textureLod(sampler2D(g_screenTexture, g_linearClampSampler), uv, 0.0), vec4(0.0));
    float l = clamp(max(dot(c.rgb, g_luminanceWeights), 0.0), g_lumMin, g_lumMax);
    imageStore(g_targetTexture, p, vec4(log2(1.0 + l) * 0.30103001));
}
