#version 450
// The interface's primitives: positions in target pixels, mapped to clip space by the HAL's
// orthographic transform (g_transform: x scale, y scale, x offset, y offset; vertex constants,
// slot 0), with a texture coordinate and a straight-alpha colour per vertex.
layout(location = 0) in vec2 POSITION0;
layout(location = 1) in vec2 TEXCOORD0;
layout(location = 2) in vec4 COLOR0;
layout(set = 0, binding = 0) uniform InterfaceParams
{
    vec4 g_transform;
} params;
layout(location = 0) noperspective out vec2 uv;
layout(location = 1) noperspective out vec4 colour;

void main()
{
    uv = TEXCOORD0;
    colour = COLOR0;
    gl_Position = vec4(POSITION0 * params.g_transform.xy + params.g_transform.zw, 0.0, 1.0);
}
