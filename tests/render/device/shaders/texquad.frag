#version 450
// The texture of shader-resource slot 0 (set 1) through the sampler of slot 0 (set 2), tinted.
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(set = 1, binding = 0) uniform texture2D image;
layout(set = 2, binding = 0) uniform sampler imageSampler;
layout(location = 0) out vec4 colour;

void main()
{
    colour = texture(sampler2D(image, imageSampler), uv) * tint;
}
