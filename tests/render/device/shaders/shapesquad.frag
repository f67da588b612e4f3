#version 450
// Texels of a texture array (slot 0) and a volume (slot 1), fetched where the constants say: the
// left half of the quad shows layer tint.x's texel (0, 0), the right half the volume's texel at
// (tint.y, tint.z, tint.w).
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(set = 1, binding = 0) uniform texture2DArray layers;
layout(set = 1, binding = 1) uniform texture3D volume;
layout(set = 2, binding = 0) uniform sampler layerSampler;
layout(set = 2, binding = 1) uniform sampler volumeSampler;
layout(location = 0) out vec4 colour;

void main()
{
    if (uv.x < 0.5)
        colour = texelFetch(sampler2DArray(layers, layerSampler), ivec3(0, 0, int(tint.x)), 0);
    else
        colour = texelFetch(sampler3D(volume, volumeSampler), ivec3(tint.yzw), 0);
}
