#version 450
// The tree kit's pixel stage: the vertex's texture layer (3D trees: 0 bark, 1 leaves; billboards
// their one image) through sampler 0, cut out at the material's alpha cut-off, times the
// material's diffuse colour and the vertex's shade.
#include "TreeBlocks.glsl"

layout(set = 1, binding = 0) uniform texture2D tLayer0;
#ifndef BILLBOARD
layout(set = 1, binding = 1) uniform texture2D tLayer1;
#endif
layout(set = 2, binding = 0) uniform sampler sLayers;

layout(location = 0) in vec2 vTexCoord;
layout(location = 1) in float vShade;
layout(location = 2) flat in uint vLayer;
layout(location = 0) out vec4 outColour;

void main()
{
#ifdef BILLBOARD
    const vec4 texel = texture(sampler2D(tLayer0, sLayers), vTexCoord);
#else
    const vec4 texel = vLayer == 0u ? texture(sampler2D(tLayer0, sLayers), vTexCoord)
                                    : texture(sampler2D(tLayer1, sLayers), vTexCoord);
#endif
    if (texel.a < material.gMaterialCutoff.y)
        discard;
    outColour = vec4(texel.rgb * material.gDiffuse.rgb * vShade, 1.0);
}
