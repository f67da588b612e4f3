#version 450
// A tone curve on one 2D texture: x^(1/2.2) per colour channel through logarithm and exponent.
layout(location = 0) in vec2 uv;
layout(set = 1, binding = 0) uniform texture2D c_srcTexture;
layout(set = 2, binding = 0) uniform sampler c_srcTextureSampler;
layout(location = 0) out vec4 colour;

void main()
{
    vec4 s = texture(sampler2D(c_srcTexture, c_srcTextureSampler), uv);
    colour = vec4(exp2(log2(max(s.rgb, vec3(1e-6))) * (1.0 / 2.2)), s.a);
}
