#version 450
// The vertex stage of the pass-write programs: position, normal and texture coordinate; with
// VERTEX_ONLY the position alone. Meshes without normals or coordinates read zeros for them.
#include "PassWrite.glsl"

layout(location = 0) in vec3 POSITION0;
#ifndef VERTEX_ONLY
layout(location = 1) in vec3 NORMAL0;
layout(location = 2) in vec2 TEXCOORD0;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec3 normal;
#endif

void main()
{
    gl_Position = vec4(POSITION0, 1.0) * gObjectToClipMatrix;
#ifndef VERTEX_ONLY
    uv = TEXCOORD0;
    normal = (vec4(NORMAL0, 0.0) * gObjectToLightingMatrix).xyz;
#endif
}
