#version 450
#extension GL_GOOGLE_include_directive : require
// One albedo on an upward face lit by the scene's sun and its local lights through the shared
// lighting function, reading the view's forward-plus tile lists: the face lies in the camera-relative
// x-z plane, one metre a pixel (the pixel's centre at (x, 0, y)). The constants are the textured
// quad's block with the lights' behind them.
#define SCENE_LIGHTING_TILES
#include "SceneLighting.glsl"
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(set = 0, binding = 0) uniform TileQuad
{
    vec4 quadTint;
    vec4 quadOffset;
    SCENE_LIGHTING_CONSTANTS
};
layout(location = 0) out vec4 colour;

void main()
{
    colour = vec4(SceneLight(vec3(0.5, 0.4, 0.3), vec3(0.0, 1.0, 0.0), vec3(gl_FragCoord.x, 0.0, gl_FragCoord.y)), 1.0);
}
