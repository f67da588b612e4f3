#version 450
// The extrusion managers' main-pass pixel stage: the kerbs', railings' and posts' colour lit by
// the scene's sun (SceneLighting.glsl) on the face's own normal; the alpha is 1.
#include "InstancedConstants.glsl"
#define PASS_WRITE_INSTANCED_CONSTANTS EXTRUSION_INSTANCED_CONSTANTS
#define PASS_WRITE_SCENE_LIGHTING
#include "PassWrite.glsl"

layout(location = 0) in vec3 vWorld;
layout(location = 0) out vec4 target;

// Painted metal and kerb stone until their materials carry colours of their own.
const vec3 kExtrusionSurface = vec3(0.6, 0.6, 0.62);

void main()
{
    target = vec4(SceneSunLight(kExtrusionSurface, InstancedFaceNormal(vWorld)), 1.0);
}
