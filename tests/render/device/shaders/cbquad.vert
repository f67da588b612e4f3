#version 450
// A quad placed and coloured by its 4 KB constant buffer (slot 0: set 0, binding 0).
layout(location = 0) in vec2 POSITION0;
layout(set = 0, binding = 0) uniform Quad
{
    vec4 rect;  // x, y, width, height in clip space
    vec4 colour;
    vec4 unused[254];
} quad;
layout(location = 0) out vec4 colour;

void main()
{
    colour = quad.colour;
    gl_Position = vec4(quad.rect.xy + POSITION0 * quad.rect.zw, 0.0, 1.0);
}
