#version 450
// Writes the constant clear colour.
layout(set = 0, binding = 0) uniform ClearConstants
{
    vec4 c_clearColour;
};
layout(location = 0) out vec4 colour;

void main()
{
    colour = c_clearColour;
}
