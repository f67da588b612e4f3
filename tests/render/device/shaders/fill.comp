#version 450
// Writes 2i + 1 into element i of the buffer bound to unordered-access slot 0 (set 3, binding 0).
layout(local_size_x = 64) in;
layout(set = 3, binding = 0) buffer Output
{
    uint values[];
};

void main()
{
    uint i = gl_GlobalInvocationID.x;
    values[i] = i * 2u + 1u;
}
