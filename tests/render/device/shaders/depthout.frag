#version 450
// Writes the fragment's depth as the rasteriser stores it.
layout(location = 0) out vec4 target;

void main()
{
    target = vec4(gl_FragCoord.z);
}
