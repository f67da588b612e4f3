#version 450
// The terrain decals' main-pass pixel stage: the decal material's colour ("t_image", a solid
// colour), lit as the terrain is.
#include "PassWrite.glsl"
#include "TerrainLighting.glsl"

layout(location = 0) in vec3 vNormal;
layout(location = 0) out vec4 target;

layout(set = 1, binding = 0) uniform texture2D t_image;
layout(set = 2, binding = 0) uniform sampler t_imageSampler;

void main()
{
    const vec3 surface = texture(sampler2D(t_image, t_imageSampler), vec2(0.5)).rgb;
    target = vec4(surface * TerrainSkyLight(normalize(vNormal)), 1.0);
}
