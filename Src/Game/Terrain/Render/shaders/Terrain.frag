#version 450
// The terrain's and skirt's main-pass pixel stage: the material's surface texture ("t_image"),
// lit by the scene's sun (SceneLighting.glsl); the alpha is 1.
#define PASS_WRITE_SCENE_LIGHTING
#include "PassWrite.glsl"

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec2 vTexcoord;
layout(location = 0) out vec4 target;

layout(set = 1, binding = 0) uniform texture2D t_image;
layout(set = 2, binding = 0) uniform sampler t_imageSampler;

void main()
{
    const vec3 n = normalize(vNormal);
    const vec3 surface = texture(sampler2D(t_image, t_imageSampler), vTexcoord).rgb;
    target = vec4(SceneSunLight(surface, n), 1.0);
}
