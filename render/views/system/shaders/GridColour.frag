#version 450
// The overlay's plane and line pixel stage. OCCLUDED: the hidden part, tinted by how far it lies
// behind the view's linear depth.
#include "fRenderGrid.glsl"
#if OCCLUDED
layout(set = 1, binding = 0) uniform texture2D g_normalizedDepthTexture;
layout(set = 2, binding = 0) uniform sampler g_normalizedDepthTextureSampler;
#endif
layout(location = 0) in vec4 vColour;
layout(location = 1) in float vDepth;
layout(location = 0) out vec4 colour;

void main()
{
#if OCCLUDED
    const float s = texture(sampler2D(g_normalizedDepthTexture, g_normalizedDepthTextureSampler),
                            gl_FragCoord.xy * g_screenTexelSize).x;
    const float o = clamp((vDepth - s) * g_occlusionFalloff, 0.0, 1.0);
    colour = vColour * (vec4(1.0) + o * (g_occlusionTint - vec4(1.0)));
#else
    colour = vColour;
#endif
}
