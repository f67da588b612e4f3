#version 450
// The tree kit's vertex stage: the mesh on stream 0 (3D trees: position, normal, texture
// coordinates, wind weight, texture index; billboards: position with w, texture coordinates) and
// the 52-byte instance record on stream 1 (position and scale, up and a fade word, right and a
// level blend word, a tag), swayed by the wind rows.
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
layout(location = 1) out float vFade;

void main()
{
#ifdef BILLBOARD
    const vec4 placement = TEXCOORD1;
    const vec3 up = TEXCOORD2.xyz;
    const vec3 right = TEXCOORD3.xyz;
    const vec3 local = POSITION0.xyz;
    vTexCoord = TEXCOORD0;
    const float sway = 0.0;
#else
    const vec4 placement = TEXCOORD4;
    const vec3 up = TEXCOORD5.xyz;
    const vec3 right = TEXCOORD6.xyz;
    const vec3 local = POSITION0;
    vTexCoord = TEXCOORD1;
    const float sway = TEXCOORD2;
#endif
    const vec3 forward = cross(right, up);
    vec3 world = placement.xyz + placement.w * (local.x * right + local.y * up + local.z * forward);
    world.xz += sway * wind.gWindRows[0].xy;
    const float distance = length(world);
    vFade = clamp((distance - tree.gLod.x) / max(tree.gLod.y, 1e-3), 0.0, 1.0);
    gl_Position = vec4(world * 0.001, 1.0);
}
