#version 450
// The pixel stage of the pass-write programs. One output kind:
//   OUT_NATIVE     the depth as the depth target stores it (shadow and native depth passes)
//   OUT_LINEAR     the view distance
//   OUT_NORMAL     the world normal packed to 0..1, the stored depth in w (depth-normal pass)
//   OUT_REFLECTIVE the stored depth, the world normal (signed, as the reflective maps' normal
//                  format stores it) in target 1 and white in target 2: a program of no
//                  surface of its own reflects the light as it comes (reflective shadows)
//   OUT_HIGHLIGHT  the highlight colour (highlight mask)
//   OUT_NONE       nothing: the depth target alone is written
// MASK drops texels of the mask texture whose alpha is below the reference; DITHER drops a
// fading object's pixels in a 4 x 4 ordered pattern, keeping the share gLODFade.
#include "PassWrite.glsl"

#ifndef OUT_NONE
layout(location = 0) in vec2 uv;
layout(location = 1) in vec3 normal;
layout(location = 0) out vec4 target;
#endif
#ifdef OUT_REFLECTIVE
layout(location = 1) out vec4 normalTarget;
layout(location = 2) out vec4 albedoTarget;
#endif
#ifdef MASK
layout(set = 1, binding = 0) uniform texture2D c_maskTexture;
layout(set = 2, binding = 0) uniform sampler c_maskSampler;
#endif

#ifdef DITHER
float DitherThreshold(vec2 pixel)
{
    const float kBayer[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0,
                                       3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
    const ivec2 p = ivec2(pixel) & 3;
    return (kBayer[p.y * 4 + p.x] + 0.5) / 16.0;
}
#endif

void main()
{
#ifdef MASK
    if (texture(sampler2D(c_maskTexture, c_maskSampler), uv).a < c_alphaReference)
        discard;
#endif
#ifdef DITHER
    if (gLODFadeEnabled && DitherThreshold(gl_FragCoord.xy) >= gLODFade)
        discard;
#endif
    const float z = gl_FragCoord.z;
#if defined(OUT_NATIVE)
    target = vec4(z);
#elif defined(OUT_LINEAR)
    target = vec4(1.0 / (z * gCameraUnpackZData.x + gCameraUnpackZData.y));
#elif defined(OUT_NORMAL)
    target = vec4(normalize(normal) * 0.5 + 0.5, z);
#elif defined(OUT_REFLECTIVE)
    target = vec4(z);
    normalTarget = vec4(normalize(normal), 0.0);
    albedoTarget = vec4(1.0);
#elif defined(OUT_HIGHLIGHT)
    target = c_highlightColour;
#endif
}
