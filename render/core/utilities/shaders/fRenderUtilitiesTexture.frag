#version 450
// One 2D texture at an explicit mip level; output channel i is the sample's dot product with row i.
layout(location = 0) in vec2 uv;
layout(set = 0, binding = 0) uniform MixConstants
{
    vec4 c_dotR;
    vec4 c_dotG;
    vec4 c_dotB;
    vec4 c_dotA;
    int c_srcMipLevel;
};
layout(set = 1, binding = 0) uniform texture2D c_srcTexture;
layout(set = 2, binding = 0) uniform sampler c_srcTextureSampler;
layout(location = 0) out vec4 colour;

void main()
{
    vec4 s = textureLod(sampler2D(c_srcTexture, c_srcTextureSampler), uv, float(c_srcMipLevel));
    colour = vec4(dot(s, c_dotR), dot(s, c_dotG), dot(s, c_dotB), dot(s, c_dotA));
}
