// The constants every pass-write program reads, in one block that the vertex and pixel stages
// share (the effects give both stages the same bytes). The names are the global constants'; the
// draw's constants are pool parameters, so the render context's writes through the global effect
// are what every pass effect reads.
#ifndef KESTRO_PASS_WRITE
#define KESTRO_PASS_WRITE
// A program that shades with the sun defines PASS_WRITE_SCENE_LIGHTING first: the block then ends
// with the sun's constants (the effect's AddSceneLighting fills them on both stages). An instanced
// program defines PASS_WRITE_INSTANCED_CONSTANTS as its own members, which come before the sun's.
#ifdef PASS_WRITE_SCENE_LIGHTING
#include "SceneLighting.glsl"
#endif

layout(set = 0, binding = 0) uniform PassConstants
{
    mat4 gObjectToClipMatrix;      // a row vector times the matrix
    mat4 gObjectToLightingMatrix;  // object to camera-relative world
    vec4 gCameraClipData;
    vec2 gCameraUnpackZData;       // view distance = 1 / (z * x + y)
    float gLODFade;                // the share of pixels a fading object still covers
    bool gLODFadeEnabled;
    vec4 c_highlightColour;
    float c_alphaReference;        // masked programs drop texels whose alpha is below it
#ifdef PASS_WRITE_INSTANCED_CONSTANTS
    PASS_WRITE_INSTANCED_CONSTANTS
#endif
#ifdef PASS_WRITE_SCENE_LIGHTING
    SCENE_LIGHTING_CONSTANTS
#endif
    // A program's own constants, which its effect adds after the sun's (AddStageVector).
#ifdef PASS_WRITE_PROGRAM_CONSTANTS
    PASS_WRITE_PROGRAM_CONSTANTS
#endif
    // The light propagation volume's, in a program's reading form only (AddSceneLightPropagation).
#ifdef PASS_WRITE_SCENE_LIGHTING
    SCENE_LIGHT_PROPAGATION_CONSTANTS
#endif
};

// A scene program's pixel stage compiled with SCENE_REFLECTIVE_WRITE draws a sun cascade's
// reflective maps in place of its lit colour: the stored depth in its own target 0 (zero is the
// maps' "no surfel"), the world normal unpacked in target 1 (a signed format), the unlit surface
// colour in target 2; the light propagation volume's injection reads the three. Such a stage
// reads neither the shadows, the tile lists nor the air: the cascade being drawn is one of the
// shadow atlas's tiles.
#ifdef SCENE_REFLECTIVE_WRITE
layout(location = 1) out vec4 reflectiveNormal;
layout(location = 2) out vec4 reflectiveAlbedo;

vec4 SceneReflectiveWrite(vec3 albedo, vec3 normal)
{
    reflectiveNormal = vec4(normalize(normal), 0.0);
    reflectiveAlbedo = vec4(albedo, 1.0);
    return vec4(gl_FragCoord.z);
}
#endif

#endif
