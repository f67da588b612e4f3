#version 450
// The overlay's plane stage: the object-space corner placed by its object's transform, pulled
// towards the camera and projected; OCCLUDED also hands the view depth to the occlusion tint.
#include "fRenderGrid.glsl"
layout(location = 0) in vec4 POSITION0;
layout(location = 1) in vec4 COLOR0;
layout(location = 2) in uint TRANSFORMID0;
layout(location = 0) out vec4 vColour;
layout(location = 1) out float vDepth;

void main()
{
    vec3 world = GridPull(GridWorld(TRANSFORMID0, vec4(POSITION0.xyz, 1.0)));
    vColour = COLOR0;
    vDepth = OCCLUDED != 0 ? GridViewDepth(world) : 0.0;
    gl_Position = g_viewProjTransform * vec4(world, 1.0);
}
