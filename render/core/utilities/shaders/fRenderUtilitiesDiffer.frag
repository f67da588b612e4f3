#version 450
// The scaled absolute difference of two textures (point samplers 0 and 1) through the channel mix.
layout(location = 0) in vec2 uv;
layout(set = 0, binding = 0) uniform DifferConstants
{
    vec4 c_dotR;
    vec4 c_dotG;
    vec4 c_dotB;
    vec4 c_dotA;
    vec2 c_diffScale;  // scale, offset
};
layout(set = 1, binding = 0) uniform texture2D c_srcTexture;
layout(set = 1, binding = 1) uniform texture2D c_srcTexture2;
layout(set = 2, binding = 0) uniform sampler c_srcSampler0;
layout(set = 2, binding = 1) uniform sampler c_srcSampler1;
layout(location = 0) out vec4 colour;

void main()
{
    vec4 a = texture(sampler2D(c_srcTexture, c_srcSampler0), uv);
    vec4 b = texture(sampler2D(c_srcTexture2, c_srcSampler1), uv);
    vec4 d = abs(a - b) * c_diffScale.x + c_diffScale.y;
    colour = vec4(dot(d, c_dotR), dot(d, c_dotG), dot(d, c_dotB), dot(d, c_dotA));
}
