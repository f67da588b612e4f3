#version 450
// The tree kit's vertex stage: the mesh on stream 0 (3D trees: position, normal, texture
// coordinates, wind weight, texture index; billboards: position with w, texture coordinates) and
// the 52-byte instance record on stream 1 (position and scale, up and a fade word, right and a
// level blend word, a tag), swayed by the wind rows. Billboards turn to face the camera about the
// up axis. Positions go to clip space relative to the camera through the frame block.
#include "TreeBlocks.glsl"

#ifdef BILLBOARD
layout(location = 0) in vec4 POSITION0;
layout(location = 1) in vec2 TEXCOORD0;
layout(location = 2) in vec4 TEXCOORD1;
layout(location = 3) in vec4 TEXCOORD2;
layout(location = 4) in vec4 TEXCOORD3;
layout(location = 5) in uint TEXCOORD4;
#else
layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec3 TEXCOORD0;
layout(location = 2) in vec2 TEXCOORD1;
layout(location = 3) in float TEXCOORD2;
layout(location = 4) in uint TEXCOORD3;
layout(location = 5) in vec4 TEXCOORD4;
layout(location = 6) in vec4 TEXCOORD5;
layout(location = 7) in vec4 TEXCOORD6;
layout(location = 8) in uint TEXCOORD7;
#endif

layout(location = 0) out vec2 vTexCoord;
layout(location = 1) out float vShade;
layout(location = 2) flat out uint vLayer;

void main()
{
#ifdef BILLBOARD
    const vec4 placement = TEXCOORD1;
    const vec3 up = vec3(0.0, 1.0, 0.0);
    const vec3 toward = normalize(vec3(frame.gCameraDirection.x, 0.0, frame.gCameraDirection.z) + vec3(0.0, 0.0, 1e-5));
    const vec3 right = normalize(cross(up, toward));
    // The shape's x runs across, its z up the tree; the image's row 0 is its top.
    const vec3 world = placement.xyz + placement.w * (POSITION0.x * right + POSITION0.z * up);
    vTexCoord = vec2(TEXCOORD0.x, 1.0 - TEXCOORD0.y);
    vShade = 1.0;
    vLayer = 0u;
#else
    const vec4 placement = TEXCOORD4;
    const vec3 up = TEXCOORD5.xyz;
    const vec3 right = TEXCOORD6.xyz;
    const vec3 forward = cross(right, up);
    const vec3 local = POSITION0;
    vec3 world = placement.xyz + placement.w * (local.x * right + local.y * up + local.z * forward);
    world.xz += TEXCOORD2 * wind.gWindRows[0].xy;
    const vec3 n = normalize(TEXCOORD0.x * right + TEXCOORD0.y * up + TEXCOORD0.z * forward);
    // Leaf cards are lit from both sides; bark from its outer side.
    const float facing = dot(n, normalize(frame.gLightDirection.xyz));
    vShade = TEXCOORD3 == 0u ? clamp(0.55 + 0.45 * facing, 0.0, 1.0) : clamp(0.7 + 0.3 * abs(facing), 0.0, 1.0);
    vTexCoord = TEXCOORD1;
    vLayer = TEXCOORD3;
#endif
    gl_Position = vec4(world - frame.gCameraPosition.xyz, 1.0) * frame.gCompositeNoTranslation;
}
