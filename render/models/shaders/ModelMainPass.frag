#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The atlas model renderer's main-pass pixel stage: the material's texture ("t_image") at the
// world-projected texture coordinates, lit by the scene's sun and local lights (SceneLighting.glsl) on
// the face's own normal and seen through the view's air; the alpha is 1.
#include "InstancedConstants.glsl"
#define PASS_WRITE_INSTANCED_CONSTANTS MODEL_INSTANCED_CONSTANTS
#define PASS_WRITE_SCENE_LIGHTING
#ifndef SCENE_REFLECTIVE_WRITE
#define SCENE_LIGHTING_SHADOWS
#define SCENE_LIGHTING_TILES
#define SCENE_AERIAL_PERSPECTIVE
#endif
#include "PassWrite.glsl"

layout(location = 0) in vec3 vWorld;
layout(location = 0) out vec4 target;

INSTANCED_MATERIAL_IMAGE

void main()
{
    const vec3 n = InstancedFaceNormal(vWorld);
    const vec3 surface = texture(sampler2D(t_image, t_imageSampler), InstancedWorldTexcoord(vWorld, n)).rgb;
    #ifdef SCENE_REFLECTIVE_WRITE
    target = SceneReflectiveWrite(surface, n);
#else
    target = vec4(SceneAerial(SceneLight(surface, n, vWorld - gInstancedCameraPosition), vWorld - gInstancedCameraPosition), 1.0);
#endif
}
