// The constants of the editor overlay's effect "fRenderGrid" (std140), shared by all its stages,
// and the objects' placements: one 64-byte element per object, the transposed transform (rows R,
// U, F and P as columns), so world = (dot(row0, p), dot(row1, p), dot(row2, p), dot(row3, p)).
// Matrices come as row vectors from the CPU side: the block's columns are the matrix's rows.
// OCCLUDED (0 unless defined) picks a pass's occluded variant.
#ifndef OCCLUDED
#define OCCLUDED 0
#endif
layout(set = 0, binding = 0) uniform fRenderGridConstants
{
    mat4 g_viewProjTransform;
    mat4 g_viewTransform;
    vec4 g_occlusionTint;
    vec3 g_cameraPosition;
    float g_occlusionFalloff;
    vec3 g_cameraForward;
    float g_pad0;
    vec2 g_screenTexelSize;
};
layout(set = 1, binding = 1) readonly buffer fRenderGridTransforms
{
    vec4 g_transforms[];
};

vec3 GridWorld(uint transformId, vec4 p)
{
    const uint b = transformId * 4u;
    return vec3(dot(g_transforms[b + 0u], p), dot(g_transforms[b + 1u], p), dot(g_transforms[b + 2u], p));
}
// The upper 3x3 of the transform applied to a direction.
vec3 GridRotate(uint transformId, vec3 d)
{
    return GridWorld(transformId, vec4(d, 0.0));
}
// Pulled a thousandth of the way towards the camera, so guides on a surface win its depth.
vec3 GridPull(vec3 world)
{
    return world + 0.001 * (g_cameraPosition - world);
}
float GridViewDepth(vec3 world)
{
    return (g_viewTransform * vec4(world, 1.0)).z;
}
