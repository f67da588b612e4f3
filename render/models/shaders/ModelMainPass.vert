#version 450
// The atlas model renderer's main-pass vertex stage: the mesh's positions on stream 0 and the
// instance's global index on stream 3 ("POSITION7"). The instance's transform element (seven
// floats: position, then the orientation quaternion x, y, z, w) places the mesh in the world while
// the transform stream is on; the view's world-to-clip matrix places it in the view.
#include "InstancedConstants.glsl"
#define PASS_WRITE_INSTANCED_CONSTANTS MODEL_INSTANCED_CONSTANTS
#include "PassWrite.glsl"
#include "ModelPlacement.glsl"

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in int POSITION7;

layout(location = 0) out vec3 vWorld;

void main()
{
    const vec3 world = ModelPlacedPosition(POSITION0, POSITION7);
    vWorld = world;
    gl_Position = vec4(world, 1.0) * gInstancedWorldToClip;
}
