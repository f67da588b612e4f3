#version 450
// Pass-through of the pass vertex's position.
layout(location = 0) in vec3 POSITION0;

void main()
{
    gl_Position = vec4(POSITION0, 1.0);
}
