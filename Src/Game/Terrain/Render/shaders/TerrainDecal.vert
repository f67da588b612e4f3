#version 450
// The terrain decals' main-pass vertex stage: the decal vertex (position, packed normal, klm: 24
// bytes) over the pass-write programs' constant block. A decal lies on the terrain's surface, so
// its depth is drawn a little nearer (the scene's depth is reversed: nearer is larger) to win over
// the ground beneath it.
#include "PassWrite.glsl"

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 NORMAL0;

layout(location = 0) out vec3 vNormal;

void main()
{
    gl_Position = vec4(POSITION0, 1.0) * gObjectToClipMatrix;
    gl_Position.z += 0.0005 * gl_Position.w;
    vNormal = (vec4(NORMAL0.xyz * 2.0 - 1.0, 0.0) * gObjectToLightingMatrix).xyz;
}
