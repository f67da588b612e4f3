#version 450
// Writes the surface's height (one channel): a raised surface reads its height.
layout(location = 0) in float vHeight;
layout(location = 1) in vec2 vTexcoord;
layout(location = 2) in vec3 vNormal;
layout(location = 0) out vec4 colour;

void main()
{
    colour = vec4(vHeight, vTexcoord.x, vNormal.y, 1.0);
}
