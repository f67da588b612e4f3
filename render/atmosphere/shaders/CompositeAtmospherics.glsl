// The constants of the effect "compositeAtmospherics", in the layout its pixel stage reads
// (std140): the effect writer lays the effect's parameters out from these declarations, one
// "type name;" per line. Both stages read the block the pixel stage fills.
layout(set = 0, binding = 0) uniform CompositeAtmosphericsConstants
{
    mat4 c_screenUVWithZToLightingMatrix;
    vec3 c_depthVector;
    int c_renderIBL;
    vec3 c_grainData;
    int c_numLights;
    vec3 c_lightDir0;
    int c_hasLights;
    vec3 c_lightDir1;
    int c_useSharpen;
    vec3 c_atmosphericLutTexCoord0;
    float c_lightRadius0;
    vec3 c_atmosphericLutTexCoord1;
    float c_lightRadius1;
    vec3 c_atmosphereData;
    float c_sunBrightness;
    vec4 c_lightColour0;
    vec4 c_lightColour1;
    vec2 c_sharpenData;
    vec2 c_atmosphereTextureSize;
    vec2 c_invAtmosphereTextureSize;
    float c_moonBrightness;
};
