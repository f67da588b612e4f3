#version 450
// Element i of the output (unordered-access slot 0) = the red byte of texel (i % 4, i / 4) of the
// texture of shader-resource slot 0 read through sampler slot 0, plus constant buffer 0's first
// word, plus element i of the buffer of shader-resource slot 1.
layout(local_size_x = 16) in;
layout(set = 0, binding = 0) uniform Constants
{
    uint add;
};
layout(set = 1, binding = 0) uniform texture2D image;
layout(set = 1, binding = 1) readonly buffer Input
{
    uint inputs[];
};
layout(set = 2, binding = 0) uniform sampler imageSampler;
layout(set = 3, binding = 0) buffer Output
{
    uint values[];
};

void main()
{
    uint i = gl_GlobalInvocationID.x;
    vec4 texel = texelFetch(sampler2D(image, imageSampler), ivec2(i % 4u, i / 4u), 0);
    values[i] = uint(texel.r * 255.0 + 0.5) + add + inputs[i];
}
