#version 450
// Extrusion draws on the atlas model renderer: the mesh's vertices on stream 0 and the instance's
// global index on stream 3 ("POSITION7"). Each instance is one 48-byte record of the extrusion
// stream (12 floats: the first and last transform index as bits, their V, then ParamA and ParamB
// of both ends and four ones); the transforms are 3x4 row-major matrices in the manager's
// transform buffer. The mesh's local z runs from 0 at the first transform to 1 at the last: its
// cross-section (x, y) is placed by both transforms and blended along z, so a mesh stretches
// between the two frames of a segment and stands at its one frame for a point record. The
// global transform (rows R, U, F, P as the manager writes them) places the manager's space in the
// world; the result's x and y are written as clip coordinates.
layout(location = 0) in vec3 POSITION0;
layout(location = 1) in int POSITION7;

layout(set = 0, binding = 0) uniform ExtrusionConstants
{
    mat4 gExtrusionInstanceGlobalTransform;
    int gExtrusionInstance3dStreamIndirectAtlasDataEnable;
};
layout(set = 1, binding = 0) readonly buffer ExtrusionRecords
{
    float gExtrusionInstance3dStreamIndirectAtlasData[];
};
layout(set = 1, binding = 1) readonly buffer ExtrusionTransforms
{
    float gExtrusionIndirectionTransformBuffer[];
};

layout(location = 0) out float vV;
layout(location = 1) out vec2 vParams;

vec3 ExtrusionPlace(uint transform, vec3 local)
{
    const int at = int(transform) * 12;
    vec3 world;
    for (int row = 0; row < 3; ++row)
        world[row] = gExtrusionIndirectionTransformBuffer[at + row * 4] * local.x +
                     gExtrusionIndirectionTransformBuffer[at + row * 4 + 1] * local.y +
                     gExtrusionIndirectionTransformBuffer[at + row * 4 + 2] * local.z +
                     gExtrusionIndirectionTransformBuffer[at + row * 4 + 3];
    return world;
}

void main()
{
    vec3 world = POSITION0;
    vV = 0.0;
    vParams = vec2(0.0);
    if (gExtrusionInstance3dStreamIndirectAtlasDataEnable != 0)
    {
        const int at = POSITION7 * 12;
        const uint first = floatBitsToUint(gExtrusionInstance3dStreamIndirectAtlasData[at]);
        const uint last = floatBitsToUint(gExtrusionInstance3dStreamIndirectAtlasData[at + 1]);
        const float t = clamp(POSITION0.z, 0.0, 1.0);
        const vec3 section = vec3(POSITION0.xy, first == last ? POSITION0.z : 0.0);
        world = mix(ExtrusionPlace(first, section), ExtrusionPlace(last, section), t);
        world = (vec4(world, 1.0) * gExtrusionInstanceGlobalTransform).xyz;
        vV = mix(gExtrusionInstance3dStreamIndirectAtlasData[at + 2], gExtrusionInstance3dStreamIndirectAtlasData[at + 3], t);
        vParams = mix(vec2(gExtrusionInstance3dStreamIndirectAtlasData[at + 4], gExtrusionInstance3dStreamIndirectAtlasData[at + 5]),
                      vec2(gExtrusionInstance3dStreamIndirectAtlasData[at + 6], gExtrusionInstance3dStreamIndirectAtlasData[at + 7]), t);
    }
    gl_Position = vec4(world.xy, 0.5, 1.0);
}
