#version 450
// The raised path surfaces' main-pass vertex stage: the path surface vertex (position, packed
// normal, texture coordinates, packed tangent: 28 bytes; the tangent is not read) over the
// pass-write programs' constant block. The packed normal holds z, y, x from its low byte up.
#include "PassWrite.glsl"

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 NORMAL0;
layout(location = 2) in vec2 TEXCOORD0;

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec2 vTexcoord;
layout(location = 2) out vec3 vLighting;

void main()
{
    gl_Position = vec4(POSITION0, 1.0) * gObjectToClipMatrix;
    vNormal = (vec4(NORMAL0.zyx * 2.0 - 1.0, 0.0) * gObjectToLightingMatrix).xyz;
    vTexcoord = TEXCOORD0;
    vLighting = (vec4(POSITION0, 1.0) * gObjectToLightingMatrix).xyz;
}
