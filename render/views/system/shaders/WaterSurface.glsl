// The constants of the water material "WaterSimulationMaterial" (std140), which the effect's
// parameters are laid out from; both stages read the one block. Matrices come as row vectors from
// the CPU side: the block's columns are the matrix's rows. The g* members are the surface's
// global values of the same names.
layout(set = 0, binding = 0) uniform WaterSurfaceConstants
{
    mat4 g_viewProjTransform;
    // The deep water's colour and the sky's that the surface reflects (linear).
    vec4 g_waterColour;
    vec4 g_skyColour;
    // x: the surface's height.
    vec4 g_waterLevel;
    vec4 g_cameraPosition;
    vec4 gSeaUVScaleOffsets[2];
    vec4 gSeaTilingRate;
    vec4 gNormalMapScale;
    // The noise's four octaves: uv scales, slope scales, the distances they fade in from (over
    // their blend widths) and out towards, and their movements (octaves 0 and 1 in the first
    // vector's xy and zw, 2 and 3 in the second's).
    vec4 gPerlinOctaves;
    vec4 gPerlinGradientScales;
    vec4 gPerlinStartDist;
    vec4 gPerlinEndDist;
    vec4 gPerlinBlendWidth;
    vec4 g_perlinMovement[2];
    float gSimEndDist;
    float gSimBlendWidth;
    float gEnableSeaFoam;
    float gSeaFoamOpacityScale;
    // Selects the variant: 1 samples the simulator's maps, 0 shades the flat sea.
    int g_drawsMaps;
};

// Schlick's reflectance of water (0.02 head-on) for the cosine between the normal and the eye.
float WaterFresnel(float cosine)
{
    const float c = 1.0 - clamp(cosine, 0.0, 1.0);
    return 0.02 + 0.98 * c * c * c * c * c;
}

// The weight of the simulated sea at a distance from the camera: 1 up to gSimEndDist, fading to 0
// over gSimBlendWidth past it.
float WaterSimulatedWeight(float distance)
{
    return 1.0 - clamp((distance - gSimEndDist) / max(gSimBlendWidth, 1e-6), 0.0, 1.0);
}

// Where the ocean's maps are read for a point of the flat sea (world x and z): they tile the sea at
// gSeaTilingRate.x per metre through the first scroll layer.
vec2 WaterMapUV(vec2 sea)
{
    return sea * gSeaTilingRate.x * gSeaUVScaleOffsets[0].xy + gSeaUVScaleOffsets[0].zw;
}
