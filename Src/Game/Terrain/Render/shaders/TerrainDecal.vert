#version 450
// The terrain decals' main-pass vertex stage: the decal vertex (position, packed normal, klm: 24
// bytes) over the pass-write programs' constant block. A decal lies on the terrain's surface, so
// it is drawn a thousandth of its distance nearer to win over the ground beneath it: clip depth
// runs from 0 at the near plane, where a shift of the near distance times that share moves a point
// at any distance by that share of it (a shift in depth over w would grow with its square).
#include "PassWrite.glsl"

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 NORMAL0;

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec3 vLighting;

void main()
{
    gl_Position = vec4(POSITION0, 1.0) * gObjectToClipMatrix;
    gl_Position.z -= 0.001 * gCameraClipData.y;
    vNormal = (vec4(NORMAL0.xyz * 2.0 - 1.0, 0.0) * gObjectToLightingMatrix).xyz;
    vLighting = (vec4(POSITION0, 1.0) * gObjectToLightingMatrix).xyz;
}
