#version 450
// Writes 1 + the strip's texture coordinate V (one channel): a point record's V is 0, so pieces
// read 1 and stretched meshes read 1 and more along their strip.
layout(location = 0) in float vV;
layout(location = 1) in vec2 vParams;
layout(location = 0) out vec4 colour;

void main()
{
    colour = vec4(1.0 + vV, vParams.y, 0.0, 1.0);
}
