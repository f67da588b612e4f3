#version 450
// The interface's primitives: positions where the HAL's meshes place them, mapped to clip space by
// the per-primitive rows of the constant block (slot 1: colour, extra and scale rows, a row not
// written, then the rows from row 4: the transform's x, y, z and w rows, the colour transform's
// multiply and add rows), with a texture coordinate and a straight-alpha colour per vertex.
layout(location = 0) in vec2 POSITION0;
layout(location = 1) in vec2 TEXCOORD0;
layout(location = 2) in vec4 COLOR0;
layout(set = 0, binding = 1) uniform InterfaceBlock
{
    vec4 rows[256];
} block;
layout(location = 0) noperspective out vec2 uv;
layout(location = 1) noperspective out vec4 colour;

void main()
{
    const vec4 p = vec4(POSITION0, 0.0, 1.0);
    uv = TEXCOORD0;
    colour = COLOR0 * block.rows[8] + block.rows[9];
    gl_Position = vec4(dot(block.rows[4], p), dot(block.rows[5], p), dot(block.rows[6], p), dot(block.rows[7], p));
}
