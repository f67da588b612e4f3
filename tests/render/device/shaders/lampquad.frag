#version 450
#extension GL_GOOGLE_include_directive : require
// One albedo on an upward face lit by the scene's sun and local lights through the shared lighting
// function: the quad lies along x at camera-relative positions (8 u, 0, 0), one metre a texel of
// an eight-texel target. The constants are the textured quad's block with the lights' behind them.
#include "SceneLighting.glsl"
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(set = 0, binding = 0) uniform LampQuad
{
    vec4 quadTint;
    vec4 quadOffset;
    SCENE_LIGHTING_CONSTANTS
};
layout(location = 0) out vec4 colour;

void main()
{
    colour = vec4(SceneLight(vec3(0.5, 0.4, 0.3), vec3(0.0, 1.0, 0.0), vec3(8.0 * uv.x, 0.0, 0.0)), 1.0);
}
