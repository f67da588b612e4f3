#version 450
// The overlay's point stage: a camera-facing square of SIZE around the point, placed SIZE in front
// of it; the pixel stage cuts the disc and gives it a sphere's depth from d0 and its change along e.
#include "fRenderGrid.glsl"
layout(location = 0) in vec4 POSITION0;
layout(location = 1) in vec2 TEXCOORD0;
layout(location = 2) in float SIZE0;
layout(location = 3) in vec4 COLOR0;
layout(location = 4) in uint TRANSFORMID0;
layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vCorner;
layout(location = 2) out vec2 vDepth;  // d0, the view-depth change along e
layout(location = 3) out float vSize;

void main()
{
    vec3 world = GridWorld(TRANSFORMID0, vec4(POSITION0.xyz, 1.0));
    vec3 e = normalize(g_cameraPosition - world);
    vec3 right = normalize(vec3(-e.z, 0.0, e.x));
    vec3 up = normalize(cross(e, right));
    world += normalize(right * TEXCOORD0.x + up * TEXCOORD0.y) * SIZE0;
    world = GridPull(world);
    const float d0 = GridViewDepth(world);
    vDepth = vec2(d0, GridViewDepth(world + e) - d0);
    vCorner = TEXCOORD0;
    vSize = SIZE0;
    vColour = COLOR0;
    world += e * SIZE0;
    gl_Position = g_viewProjTransform * vec4(world, 1.0);
}
