// The constants of the effect "atmospherics", in the layout its pixel stages read (std140): the
// effect writer lays the effect's parameters out from these declarations, one "type name;" per
// line, so the atmospherics effect pass's writes land where the shaders read them. Both stages
// read the block the pixel stage fills.
layout(set = 0, binding = 0) uniform AtmosphericsConstants
{
    mat4 c_screenUVWithZToLightingMatrix;
    vec3 c_depthVector;
    float c_time;
    vec3 c_mirrorCoeff;
    float c_mirrorScale;
    vec3 c_cameraForward;
    int c_mirrorMode;
    vec3 c_cameraUp;
    int c_mirrorUseCoeff;
    vec3 c_cameraRight;
    int c_lightSampleCount;
    uvec3 c_sampleCounts_Horizon;
    float c_cameraAltitude;
    uvec3 c_sampleCounts_Zenith;
    float c_cameraHeight;
    vec3 c_cloud_position;
    float c_diffRadiusSqrd;
    vec3 c_ambientScatterColour0;
    int c_renderClouds;
    vec3 c_ambientScatterColour1;
    float c_cloud_density;
    vec3 c_beta_Rayleigh;
    float c_cloud_alt;
    vec4 c_quantiseSize;
    vec4 c_cloud_wrap;
    vec4 c_rtLutDimensions;
    vec4 c_lightDir[2];
    vec4 c_inScatterColour[2];
    vec2 c_atmosphericLutScaleBias;
    vec2 c_unpackZ;
    vec2 c_cloud_coverageData;
    vec2 c_cloud_MinMaxDistance;
    vec2 c_rayCloudI_c;
    vec2 c_preCloudOpticalScale;
    vec2 c_atmosphereAltitude;
    vec2 c_Hr;
    vec2 c_Hm;
    vec2 c_Hrm0;
    vec2 c_Hrm1;
    vec2 c_k;
    vec2 c_k2;
    vec2 c_g;
    vec2 c_phaseMd;
    float c_cloud_depth;
    float c_cloud_depthMax;
    float c_cloud_scale;
    float c_cloud_gradientOffset;
    float c_cloud_altMax;
    float c_cloud_noiseRcpSize;
    float c_renderViewDirAngle;
    int c_rtLutLightIndex;
    int c_hasLights;
    int c_numLights;
    float c_planetRadius;
    float c_atmosphereRadius;
    float c_atmosphereRadiusSqrd;
    float c_beta_Mie;
    float c_beta_MieExt;
    float c_threshold_MieExt;
};
