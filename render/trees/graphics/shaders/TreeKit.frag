#version 450
// The tree kit's pixel stage: the layer-0 texture through sampler 0, cut out at the material's
// alpha cut-off and lit by its diffuse colour.
#include "TreeBlocks.glsl"

layout(set = 1, binding = 0) uniform texture2D tDiffuse;
layout(set = 2, binding = 0) uniform sampler sDiffuse;

layout(location = 0) in vec2 vTexCoord;
layout(location = 1) in float vFade;
layout(location = 0) out vec4 outColour;

void main()
{
    const vec4 texel = texture(sampler2D(tDiffuse, sDiffuse), vTexCoord);
    if (texel.a < material.gMaterialCutoff.y)
        discard;
#ifdef BILLBOARD
    outColour = vec4(texel.rgb * material.gDiffuse.rgb, texel.a);
#else
    outColour = vec4(texel.rgb * material.gDiffuse.rgb, texel.a * (1.0 - vFade * material.gMaterial.z));
#endif
}
