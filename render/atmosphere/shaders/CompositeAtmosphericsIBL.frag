#version 450
// Technique "CompositeAtmospherics" with c_renderIBL 1: the view's image-based-lighting cube
// texture along the view direction, where the view's environment node offers no sky image, over
// the open sky (the scene's cleared colour) only.
#include "CompositeAtmospherics.glsl"
layout(set = 1, binding = 3) uniform textureCube c_atmosphericIBLTexture;
layout(set = 2, binding = 3) uniform sampler c_atmosphericIBLTextureSampler;
layout(set = 1, binding = 4) uniform texture2D c_sceneTexture;
layout(set = 2, binding = 4) uniform sampler c_sceneTextureSampler;
layout(location = 1) in vec3 direction;
layout(location = 0) out vec4 colour;

void main()
{
    vec3 dir = normalize(direction);
    vec4 scene = texelFetch(sampler2D(c_sceneTexture, c_sceneTextureSampler), ivec2(gl_FragCoord.xy), 0);
    vec4 cube = vec4(textureLod(samplerCube(c_atmosphericIBLTexture, c_atmosphericIBLTextureSampler), dir, 0.0).rgb, 1.0);
    colour = all(equal(scene.rgb, vec3(0.0))) ? cube : scene;
}
