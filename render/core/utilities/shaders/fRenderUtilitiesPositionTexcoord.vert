#version 450
// Pass-through of the pass vertex's position and texture coordinate.
layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec2 TEXCOORD0;
layout(location = 0) out vec2 uv;

void main()
{
    uv = TEXCOORD0;
    gl_Position = vec4(POSITION0, 1.0);
}
