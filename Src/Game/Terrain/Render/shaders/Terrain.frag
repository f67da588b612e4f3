#version 450
// The terrain's and skirt's main-pass pixel stage: the material's surface texture ("t_image"),
// lit by a fixed sky light from above and the side so that slopes read; the alpha is 1.
#include "PassWrite.glsl"

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec2 vTexcoord;
layout(location = 0) out vec4 target;

layout(set = 1, binding = 0) uniform texture2D t_image;
layout(set = 2, binding = 0) uniform sampler t_imageSampler;

void main()
{
    const vec3 n = normalize(vNormal);
    const float light = 0.45 + 0.55 * max(dot(n, normalize(vec3(0.3, 1.0, 0.2))), 0.0);
    const vec3 surface = texture(sampler2D(t_image, t_imageSampler), vTexcoord).rgb;
    target = vec4(surface * light, 1.0);
}
