#version 450
// The extrusion managers' main-pass vertex stage on the atlas model renderer: the mesh's
// positions on stream 0 and the instance's global index on stream 3 ("POSITION7"). Each instance
// is one 48-byte record (the first and last transform index as bits, their V, the ends' ParamA
// and ParamB, four ones); the transforms are 3x4 row-major matrices in the manager's transform
// buffer. The mesh's local z runs from 0 at the first transform to 1 at the last: its
// cross-section (x, y) is placed by both and blended along z, so a mesh stretches over a segment
// and stands at its one frame for a point record. The global transform places the manager's space
// in the world, the view's world-to-clip matrix the world in the view.
#include "InstancedConstants.glsl"
#define PASS_WRITE_INSTANCED_CONSTANTS EXTRUSION_INSTANCED_CONSTANTS
#include "PassWrite.glsl"

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in int POSITION7;

layout(set = 1, binding = 0) readonly buffer ExtrusionRecords
{
    float gExtrusionInstance3dStreamIndirectAtlasData[];
};
layout(set = 1, binding = 1) readonly buffer ExtrusionTransforms
{
    float gExtrusionIndirectionTransformBuffer[];
};

layout(location = 0) out vec3 vWorld;

vec3 ExtrusionPlaceAt(uint transform, vec3 local)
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
    if (gExtrusionInstance3dStreamIndirectAtlasDataEnable != 0)
    {
        const int at = POSITION7 * 12;
        const uint first = floatBitsToUint(gExtrusionInstance3dStreamIndirectAtlasData[at]);
        const uint last = floatBitsToUint(gExtrusionInstance3dStreamIndirectAtlasData[at + 1]);
        const float t = clamp(POSITION0.z, 0.0, 1.0);
        const vec3 section = vec3(POSITION0.xy, first == last ? POSITION0.z : 0.0);
        world = mix(ExtrusionPlaceAt(first, section), ExtrusionPlaceAt(last, section), t);
        world = (vec4(world, 1.0) * gExtrusionInstanceGlobalTransform).xyz;
    }
    vWorld = world;
    gl_Position = vec4(world, 1.0) * gInstancedWorldToClip;
}
