#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The skirt's main-pass pixel stage: the terrain's layers (slot 1) blended by the skirt's material
// mask (slot 3: R grass, G steep rock, B pond shore, the weights of layers 0, 1 and 2) and shaded with
// the skirt's normals (slot 4, object space, x y z from 0..1), both over the skirt's extent through
// pSkirtMaskScaleOffset (texture coordinate = position x z * scale + offset); the coarse noise (slot 2)
// breaks the layers' repeats as on the terrain. Without a mask or normals texture (they read zero)
// the skirt is the first layer with the mesh's normal. The view's air lies over it as over the terrain.
#extension GL_GOOGLE_include_directive : require
#define PASS_WRITE_SCENE_LIGHTING
#ifndef SCENE_REFLECTIVE_WRITE
#define SCENE_LIGHTING_SHADOWS
#define SCENE_LIGHTING_TILES
#define SCENE_AERIAL_PERSPECTIVE
#endif
#define PASS_WRITE_PROGRAM_CONSTANTS vec2 pSkirtMaskScaleOffset;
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
layout(set = 1, binding = 3) uniform texture2D pSkirtMaterialMaskTexture;
layout(set = 1, binding = 4) uniform texture2D pSkirtNormalsTexture;
layout(set = 2, binding = 0) uniform sampler t_imageSampler;
layout(set = 2, binding = 1) uniform sampler pDiffuseArraySampler;
layout(set = 2, binding = 2) uniform sampler pCoarseNoiseSampler;
layout(set = 2, binding = 3) uniform sampler pSkirtMaskSampler;
layout(set = 2, binding = 4) uniform sampler pSkirtNormalsSampler;

void main()
{
    const vec2 maskCoordinate = vPosition.xz * pSkirtMaskScaleOffset.x + pSkirtMaskScaleOffset.y;
    const vec3 mask = texture(sampler2D(pSkirtMaterialMaskTexture, pSkirtMaskSampler), maskCoordinate).rgb;
    const vec3 stored = texture(sampler2D(pSkirtNormalsTexture, pSkirtNormalsSampler), maskCoordinate).xyz;
    vec3 normal = normalize(vNormal);
    if (dot(stored, stored) > 0.0)
        normal = normalize((vec4(stored * 2.0 - 1.0, 0.0) * gObjectToLightingMatrix).xyz);
#ifdef SCENE_REFLECTIVE_WRITE
    target = SceneReflectiveWrite(
        TerrainReflectiveSurface(pDiffuseArrayTexture, pDiffuseArraySampler, t_image, t_imageSampler, vec4(mask, 0.0), vPosition),
        normal);
#else
    const vec4 noise = TerrainNoise(pCoarseNoiseTexture, pCoarseNoiseSampler, vPosition);
    const vec3 surface = TerrainSurface(pDiffuseArrayTexture, pDiffuseArraySampler, t_image, t_imageSampler,
                                        vec4(mask, 0.0), vPosition, noise);
    target = vec4(SceneAerial(SceneLight(surface, normal, vLighting), vLighting), 1.0);
#endif
}
