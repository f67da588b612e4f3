#version 450
// Technique "CompositeAtmospherics" with c_renderIBL 1: the view's image-based-lighting cube
// texture along the view direction, where the view's environment node offers no sky image, over
// the whole view before the scene's passes draw.
#include "CompositeAtmospherics.glsl"
layout(set = 1, binding = 3) uniform textureCube c_atmosphericIBLTexture;
layout(set = 2, binding = 3) uniform sampler c_atmosphericIBLTextureSampler;
layout(location = 1) in vec3 direction;
layout(location = 0) out vec4 colour;

void main()
{
    vec3 dir = normalize(direction);
    colour = vec4(textureLod(samplerCube(c_atmosphericIBLTexture, c_atmosphericIBLTextureSampler), dir, 0.0).rgb, 1.0);
}
