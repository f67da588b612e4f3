// The clouds' shared constant blocks (fRenderCloudsNode's SharedCloudData and CommonCloudData,
// CloudConstants.h holds their CPU layout) and the automaton's cell bits.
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

layout(set = 0, binding = 1) uniform CommonCloudData
{
    vec2 g_viewDataSize;
    vec2 g_viewDataSizeRcp;
    vec2 g_temporalViewDataSize;
    vec2 g_temporalViewDataSizeRcp;
    float g_minAmbientScale;
    float g_maxAmbientScale;
    float g_minDensityScale;
    float g_densityScaleRcp;
    float g_temporalBlendFactor;
    uint g_ellipsoidCount;
    float g_noiseTiling;
    float g_noiseStrength;
};

const uint kCloudHumidity = 1u;
const uint kCloudActivation = 2u;
const uint kCloudBit = 4u;
const uint kCloudEmpty = 2048u;

// Texel i of a row holds cell 2i in its high half and cell 2i + 1 in its low half.
uint CloudUnpack(uint texel, uint x) { return (x & 1u) != 0u ? (texel & 0xFFFFu) : (texel >> 16); }
