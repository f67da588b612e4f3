#version 450
// The atlas model renderer's main-pass vertex stage: the mesh's positions on stream 0 and the
// instance's global index on stream 3 ("POSITION7"). The instance's transform element (seven
// floats: position, then the orientation quaternion x, y, z, w) places the mesh in the world while
// the transform stream is on; the view's world-to-clip matrix places it in the view.
#include "InstancedConstants.glsl"
#define PASS_WRITE_INSTANCED_CONSTANTS MODEL_INSTANCED_CONSTANTS
#include "PassWrite.glsl"

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in int POSITION7;

layout(set = 1, binding = 0) readonly buffer ModelTransforms
{
    float gfrAtlasModelTransformStreamData[];
};

layout(location = 0) out vec3 vWorld;

vec3 ModelRotate(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

void main()
{
    vec3 world = POSITION0;
    if (gfrAtlasModelTransformStreamDataEnable != 0)
    {
        const int at = POSITION7 * 7;
        const vec3 position = vec3(gfrAtlasModelTransformStreamData[at], gfrAtlasModelTransformStreamData[at + 1],
                                   gfrAtlasModelTransformStreamData[at + 2]);
        const vec4 orientation = vec4(gfrAtlasModelTransformStreamData[at + 3], gfrAtlasModelTransformStreamData[at + 4],
                                      gfrAtlasModelTransformStreamData[at + 5], gfrAtlasModelTransformStreamData[at + 6]);
        world = ModelRotate(orientation, POSITION0) + position;
    }
    vWorld = world;
    gl_Position = vec4(world, 1.0) * gInstancedWorldToClip;
}
