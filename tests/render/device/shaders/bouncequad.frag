#version 450
#extension GL_GOOGLE_include_directive : require
// lampquad.frag's face with the light propagation volume's bounce light (SceneLighting.glsl's
// reading variant): a tilted normal, the quad along x at camera-relative (8 u, 0.3, -0.7), so one
// row of an eight-texel target crosses the first cascade, its fade into the second, the second's
// fade to nothing and the distances past the last cascade.
#define SCENE_LIGHT_PROPAGATION
#include "SceneLighting.glsl"
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(set = 0, binding = 0) uniform BounceQuad
{
    vec4 quadTint;
    vec4 quadOffset;
    SCENE_LIGHTING_CONSTANTS
    SCENE_LIGHT_PROPAGATION_CONSTANTS
};
layout(location = 0) out vec4 colour;

void main()
{
    colour = vec4(SceneLight(vec3(0.5, 0.4, 0.3), vec3(0.48, 0.8, -0.36), vec3(8.0 * uv.x, 0.3, -0.7)), 1.0);
}
