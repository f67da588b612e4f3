#version 450
// The overlay's point pixel stage: a disc with a sphere's depth, compared with the view's linear
// depth itself. Plain: only where the sphere is in front of the scene; OCCLUDED: only where it is
// behind, tinted by how far.
#include "fRenderGrid.glsl"
layout(set = 1, binding = 0) uniform texture2D g_normalizedDepthTexture;
layout(set = 2, binding = 0) uniform sampler g_normalizedDepthTextureSampler;
layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vCorner;
layout(location = 2) in vec2 vDepth;
layout(location = 3) in float vSize;
layout(location = 0) out vec4 colour;

void main()
{
    const float r2 = dot(vCorner, vCorner);
    if (sqrt(r2) > 0.5)
        discard;
    const float d = vDepth.x + vDepth.y * sqrt(max(1.0 - 4.0 * r2, 0.0)) * vSize;
    const float s = texture(sampler2D(g_normalizedDepthTexture, g_normalizedDepthTextureSampler),
                            gl_FragCoord.xy * g_screenTexelSize).x;
#if OCCLUDED
    if (d - s < 0.0)
        discard;
    const float o = clamp((d - s) * g_occlusionFalloff, 0.0, 1.0);
    colour = vColour * (vec4(1.0) + o * (g_occlusionTint - vec4(1.0)));
#else
    if (s - d < 0.0)
        discard;
    colour = vColour;
#endif
}
