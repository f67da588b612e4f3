#version 450
#extension GL_GOOGLE_include_directive : require
// One colour seen through the view's froxel volume (SceneLighting.glsl's SceneAerial): the left
// half of the quad (texture coordinate u below one half) at half the end of slice 0, where the air
// is half thinned, the right half at the end of slice 10 of 16 with the default MaxDistance.
#define SCENE_AERIAL_PERSPECTIVE
#include "SceneLighting.glsl"
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(set = 0, binding = 0) uniform AerialQuad
{
    vec4 quadTint;
    vec4 quadOffset;
    SCENE_LIGHTING_CONSTANTS
};
layout(location = 0) out vec4 colour;

void main()
{
    const float distance = uv.x < 0.5 ? 15000.0 / 4096.0 * 0.125 : 15000.0 * 1331.0 / 4096.0;
    colour = vec4(SceneAerial(vec3(0.8, 0.6, 0.4), vec3(0.0, 0.0, distance)), 1.0);
}
