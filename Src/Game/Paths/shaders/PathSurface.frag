#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The raised path surfaces' main-pass pixel stage: the path material's surface texture
// ("t_image") at the surface's texture coordinates, lit by the scene's sun and local lights and seen
// through the air as the terrain is (SceneLighting.glsl); the alpha is 1.
#define PASS_WRITE_SCENE_LIGHTING
#ifndef SCENE_REFLECTIVE_WRITE
#define SCENE_LIGHTING_SHADOWS
#define SCENE_LIGHTING_TILES
#define SCENE_AERIAL_PERSPECTIVE
#endif
#include "PassWrite.glsl"

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec2 vTexcoord;
layout(location = 2) in vec3 vLighting;
layout(location = 0) out vec4 target;

layout(set = 1, binding = 0) uniform texture2D t_image;
layout(set = 2, binding = 0) uniform sampler t_imageSampler;

void main()
{
    const vec3 surface = texture(sampler2D(t_image, t_imageSampler), vTexcoord).rgb;
    #ifdef SCENE_REFLECTIVE_WRITE
    target = SceneReflectiveWrite(surface, vNormal);
#else
    target = vec4(SceneAerial(SceneLight(surface, normalize(vNormal), vLighting), vLighting), 1.0);
#endif
}
