#version 450
// Writes the mesh's local depth coordinate as its value (one channel): the models' meshes carry
// what they are in it.
layout(location = 0) in vec3 vLocal;
layout(location = 0) out vec4 colour;

void main()
{
    colour = vec4(vLocal.z, 0.0, 0.0, 1.0);
}
