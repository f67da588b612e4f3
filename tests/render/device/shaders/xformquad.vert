#version 450
// A quad placed by its object-to-clip matrix (slot 0: set 0, binding 0), a row vector times the
// matrix as the renderer writes it.
layout(location = 0) in vec3 POSITION0;
layout(set = 0, binding = 0) uniform Transform
{
    mat4 objectToClip;
} xform;

void main()
{
    gl_Position = vec4(POSITION0, 1.0) * xform.objectToClip;
}
