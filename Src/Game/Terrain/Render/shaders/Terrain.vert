#version 450
// The terrain's and skirt's main-pass vertex stage: the terrain vertex (position, packed normal,
// packed material weights: 20 bytes) with the pass-write programs' constant block, so the draw
// constants fill it as they fill theirs. The packed normal holds z, y, x from its low byte up
// (B8G8R8A8); the weights read as a, r, g, b are the weights of materials 0 to 3, so a terrain's
// default material (attribute 0xFF000000, all weight on the fourth channel) is its first material.
#extension GL_GOOGLE_include_directive : require
#define PASS_WRITE_SCENE_LIGHTING
#include "PassWrite.glsl"

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 NORMAL0;
layout(location = 2) in vec4 COLOR0;

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec3 vPosition;
layout(location = 2) out vec4 vWeights;
layout(location = 3) out vec3 vLighting;

void main()
{
    gl_Position = vec4(POSITION0, 1.0) * gObjectToClipMatrix;
    const vec3 normal = NORMAL0.xyz * 2.0 - 1.0;
    vNormal = (vec4(normal, 0.0) * gObjectToLightingMatrix).xyz;
    vPosition = POSITION0;
    vWeights = COLOR0.wxyz;
    vLighting = (vec4(POSITION0, 1.0) * gObjectToLightingMatrix).xyz;
}
