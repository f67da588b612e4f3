// The constants of the water material "WaterSimulationMaterial" (std140), which the effect's
// parameters are laid out from. Matrices come as row vectors from the CPU side: the block's
// columns are the matrix's rows.
layout(set = 0, binding = 0) uniform WaterSurfaceConstants
{
    mat4 g_viewProjTransform;
    vec4 g_waterColour;
    // x: the surface's height.
    vec4 g_waterLevel;
};
