#version 450
// A textured quad moved and tinted by its constant buffer (slot 0: set 0, binding 0).
layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec2 TEXCOORD0;
layout(set = 0, binding = 0) uniform Quad
{
    vec4 tint;
    vec4 offset;
} quad;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 tint;

void main()
{
    uv = TEXCOORD0;
    tint = quad.tint;
    gl_Position = vec4(POSITION0.xy + quad.offset.xy, 0.0, 1.0);
}
