#version 450
// The terrain's and skirt's main-pass vertex stage: the terrain vertex (position, packed normal,
// packed colour: 20 bytes; the colour is read and not used yet) with the pass-write programs' constant block, so the draw constants fill
// it as they fill theirs. The packed normal holds z, y, x from its low byte up (B8G8R8A8).
#include "PassWrite.glsl"

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 NORMAL0;
layout(location = 2) in vec4 COLOR0;

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec2 vTexcoord;

void main()
{
    gl_Position = vec4(POSITION0, 1.0) * gObjectToClipMatrix;
    const vec3 normal = NORMAL0.xyz * 2.0 - 1.0;
    vNormal = (vec4(normal, 0.0) * gObjectToLightingMatrix).xyz;
    // Two texture repeats every 8 m over the ground's plane.
    vTexcoord = POSITION0.xz * 0.25 + COLOR0.xy * 0.0;
}
