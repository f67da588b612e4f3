#version 450
// The water surface's pixel stage: the surface's colour.
layout(location = 0) in vec4 vColour;
layout(location = 0) out vec4 colour;

void main()
{
    colour = vColour;
}
