// The clouds node's SharedCloudData at constant buffer 0 (CloudConstants.h holds its CPU layout):
// the cloud box and grid, the two lights and the atmosphere's scattering constants, which the
// volume atmospherics read too.
layout(set = 0, binding = 0) uniform SharedCloudData
{
    vec3 g_cloudSize;
    float g_altitudeOffset;
    uvec3 g_cloudDataSize;
    float g_altitude;
    vec3 g_lightDirection0;
    uint g_lightSampleCount;
    vec3 g_lightDirection1;
    uint g_lightCount;
    vec4 g_lightColour0;
    vec3 g_ambientColour0;
    float g_padding0;
    vec4 g_lightColour1;
    vec3 g_ambientColour1;
    uint g_sampleCount;
    vec3 g_cellSize;
    float g_cameraOffset;
    vec2 g_heightScaleRayleighRcp;
    vec2 g_heightScaleMieRcp;
    vec3 g_betaMie;
    float g_betaMieExt;
    vec3 g_betaRayleigh;
    float g_planetRadius;
    vec2 g_phaseSchlick_k1;
    vec2 g_phaseSchlick_k2;
    vec4 g_atmosphericLUTData;
    vec4 g_worldCoordLeftBottom;
    vec4 g_worldCoordLeftTop;
    vec4 g_worldCoordRightBottom;
    vec4 g_worldCoordRightTop;
    vec3 g_worldRayLeftBottom;
    float g_lowerDensity;
    vec3 g_worldRayLeftTop;
    float g_upperDensity;
    vec3 g_worldRayRightBottom;
    float g_blendWeight;
    vec3 g_worldRayRightTop;
    float g_rayLength;
};
