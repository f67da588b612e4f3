#version 450
// The water surface's patch stage: a flat mesh vertex (POSITION0, relative to its tile) placed at
// its tile's origin (POSITION2, one per instance) at the surface's height.
#include "WaterSurface.glsl"
layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 POSITION2;
layout(location = 0) out vec3 vWorld;

void main()
{
    const vec3 world = vec3(POSITION2.x + POSITION0.x, g_waterLevel.x + POSITION0.y, POSITION2.z + POSITION0.z);
    vWorld = world;
    gl_Position = g_viewProjTransform * vec4(world, 1.0);
}
