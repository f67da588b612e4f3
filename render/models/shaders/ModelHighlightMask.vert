#version 450
// The placed models' highlight mask-write vertex stage: the mesh placed and projected as the main
// pass places it, and the instance's highlight channels (bits 10 to 13 of its flag element, channel
// c at bit 10 + c) handed to the pixel stage; an instance without the highlighted flag (0x40) or
// without a flag stream has none.
#include "InstancedConstants.glsl"
#define PASS_WRITE_INSTANCED_CONSTANTS MODEL_HIGHLIGHT_CONSTANTS
#include "PassWrite.glsl"
#include "ModelPlacement.glsl"

layout(location = 0) in vec3 POSITION0;
layout(location = 1) in int POSITION7;

layout(set = 1, binding = 1) readonly buffer ModelFlags
{
    uint gfrAtlasModelFlagInstanceData[];
};

layout(location = 0) flat out uint vChannels;

void main()
{
    const uint flags = gfrAtlasModelFlagInstanceDataEnable != 0 ? gfrAtlasModelFlagInstanceData[POSITION7] : 0u;
    vChannels = (flags & 0x40u) != 0u ? (flags >> 10) & 0xFu : 0u;
    gl_Position = vec4(ModelPlacedPosition(POSITION0, POSITION7), 1.0) * gInstancedWorldToClip;
}
