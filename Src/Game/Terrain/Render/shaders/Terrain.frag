#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The terrain's main-pass pixel stage: its layers (the texture array of its materials, slot 1)
// blended by the vertex's material weights and broken up by the coarse noise volume (slot 2), or the
// material's own texture ("t_image", slot 0) for a terrain of one material; lit by the scene's sun
// and the local lights near it and seen through the view's air (SceneLighting.glsl); the alpha is 1.
#extension GL_GOOGLE_include_directive : require
#define PASS_WRITE_SCENE_LIGHTING
#ifndef SCENE_REFLECTIVE_WRITE
#define SCENE_LIGHTING_SHADOWS
#define SCENE_LIGHTING_TILES
#define SCENE_AERIAL_PERSPECTIVE
#endif
#include "PassWrite.glsl"
#include "TerrainLayers.glsl"

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec3 vPosition;
layout(location = 2) in vec4 vWeights;
layout(location = 3) in vec3 vLighting;
layout(location = 0) out vec4 target;

layout(set = 1, binding = 0) uniform texture2D t_image;
layout(set = 1, binding = 1) uniform texture2DArray pDiffuseArrayTexture;
layout(set = 1, binding = 2) uniform texture3D pCoarseNoiseTexture;
layout(set = 2, binding = 0) uniform sampler t_imageSampler;
layout(set = 2, binding = 1) uniform sampler pDiffuseArraySampler;
layout(set = 2, binding = 2) uniform sampler pCoarseNoiseSampler;

void main()
{
#ifdef SCENE_REFLECTIVE_WRITE
    target = SceneReflectiveWrite(
        TerrainReflectiveSurface(pDiffuseArrayTexture, pDiffuseArraySampler, t_image, t_imageSampler, vWeights, vPosition), vNormal);
#else
    const vec4 noise = TerrainNoise(pCoarseNoiseTexture, pCoarseNoiseSampler, vPosition);
    const vec3 surface = TerrainSurface(pDiffuseArrayTexture, pDiffuseArraySampler, t_image, t_imageSampler, vWeights,
                                        vPosition, noise);
    target = vec4(SceneAerial(SceneLight(surface, normalize(vNormal), vLighting), vLighting), 1.0);
#endif
}
