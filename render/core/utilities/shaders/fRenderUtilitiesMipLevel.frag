#version 450
// One mip level of a texture, read at the explicit level c_srcMipLevel: drawn into the next level
// down, the linear sampler at each texel's centre averages the 2 x 2 texels it covers.
layout(location = 0) in vec2 uv;
layout(set = 0, binding = 0) uniform MipConstants
{
    int c_srcMipLevel;
};
layout(set = 1, binding = 0) uniform texture2D c_srcBlendTexture;
layout(set = 2, binding = 0) uniform sampler c_srcBlendSampler;
layout(location = 0) out vec4 colour;

void main()
{
    colour = textureLod(sampler2D(c_srcBlendTexture, c_srcBlendSampler), uv, float(c_srcMipLevel));
}
