#version 450
// The atlas model renderer's main-pass pixel stage: the model's surface colour lit by the scene's
// sun (SceneLighting.glsl) on the face's own normal; the alpha is 1.
#include "InstancedConstants.glsl"
#define PASS_WRITE_INSTANCED_CONSTANTS MODEL_INSTANCED_CONSTANTS
#define PASS_WRITE_SCENE_LIGHTING
#include "PassWrite.glsl"

layout(location = 0) in vec3 vWorld;
layout(location = 0) out vec4 target;

// Placed pieces' stone until their materials carry colours of their own.
const vec3 kModelSurface = vec3(0.72, 0.68, 0.6);

void main()
{
    target = vec4(SceneSunLight(kModelSurface, InstancedFaceNormal(vWorld)), 1.0);
}
