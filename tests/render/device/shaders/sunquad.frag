#version 450
#extension GL_GOOGLE_include_directive : require
// One albedo shaded by the scene's sun through the shared lighting function: the left half of the
// quad (texture coordinate u below one half) faces up, the right half down. The constants are the
// textured quad's block (slot 0, which both stages read) with the sun's behind them.
#include "SceneLighting.glsl"
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(set = 0, binding = 0) uniform SunQuad
{
    vec4 quadTint;
    vec4 quadOffset;
    SCENE_LIGHTING_CONSTANTS
};
layout(location = 0) out vec4 colour;

void main()
{
    const vec3 normal = uv.x < 0.5 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, -1.0, 0.0);
    colour = vec4(SceneSunLight(vec3(0.8, 0.6, 0.4), normal), 1.0);
}
