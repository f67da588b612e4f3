#version 450
// The overlay's thick-line stage: each corner is pushed sideways, across both the line and the
// eye direction, by its thickness and side (DIRECTION is -1 or 1), so the quad faces the camera.
#include "fRenderGrid.glsl"
layout(location = 0) in vec4 POSITION0;
layout(location = 1) in vec3 NORMAL0;
layout(location = 2) in float DIRECTION0;
layout(location = 3) in float THICKNESS0;
layout(location = 4) in vec4 COLOR0;
layout(location = 5) in uint TRANSFORMID0;
layout(location = 0) out vec4 vColour;
layout(location = 1) out float vDepth;

void main()
{
    vec3 world = GridWorld(TRANSFORMID0, vec4(POSITION0.xyz, 1.0));
    vec3 e = normalize(g_cameraPosition - world);
    vec3 along = GridRotate(TRANSFORMID0, NORMAL0);
    world += normalize(cross(along, e)) * THICKNESS0 * DIRECTION0;
    world = GridPull(world);
    vColour = COLOR0;
    vDepth = OCCLUDED != 0 ? GridViewDepth(world) : 0.0;
    gl_Position = g_viewProjTransform * vec4(world, 1.0);
}
