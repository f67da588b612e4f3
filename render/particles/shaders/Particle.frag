#version 450
// The particle program's pixel stage: the sprite sheet ("pDiffuse_AlphaTexture") at the current
// and next frames blended by the particle's texture blend, times the particle's colour; texels
// whose alpha falls below the particle's alpha reference are dropped. The result is blended over
// the scene by its alpha.
#include "ParticleConstants.glsl"
#include "PassWrite.glsl"

layout(location = 0) in vec4 vColour;
layout(location = 1) in vec4 vUvs;
layout(location = 2) in vec2 vBlendAlphaRef;
layout(location = 0) out vec4 target;

layout(set = 1, binding = 0) uniform texture2D pDiffuse_AlphaTexture;
layout(set = 2, binding = 0) uniform sampler pDiffuse_AlphaTextureSampler;

void main()
{
    const vec4 a = texture(sampler2D(pDiffuse_AlphaTexture, pDiffuse_AlphaTextureSampler), vUvs.xy);
    const vec4 b = texture(sampler2D(pDiffuse_AlphaTexture, pDiffuse_AlphaTextureSampler), vUvs.zw);
    const vec4 c = vColour * mix(a, b, clamp(vBlendAlphaRef.x, 0.0, 1.0));
    if (c.a < vBlendAlphaRef.y)
        discard;
    target = c;
}
