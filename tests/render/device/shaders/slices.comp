#version 450
// Stores (slice / 4, 0.5, 1, 1) into every texel of each slice of the 4x4 array view at
// unordered-access slot 0 (set 3, binding 0); one work group per slice.
layout(local_size_x = 4, local_size_y = 4) in;
layout(set = 3, binding = 0, rgba8) uniform writeonly image2DArray target;

void main()
{
    ivec3 p = ivec3(gl_GlobalInvocationID.xyz);
    imageStore(target, p, vec4(float(p.z) * 0.25, 0.5, 1.0, 1.0));
}
