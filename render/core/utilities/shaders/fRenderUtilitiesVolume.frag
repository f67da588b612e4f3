#version 450
// One slice of a volume texture through the channel mix: z = dot((u, v, 1), c_dotVolumeZ); with
// c_rgbm above 0 the sample is decoded from RGBM (rgb x a x c_rgbm) first.
layout(location = 0) in vec2 uv;
layout(set = 0, binding = 0) uniform VolumeConstants
{
    vec4 c_dotR;
    vec4 c_dotG;
    vec4 c_dotB;
    vec4 c_dotA;
    vec3 c_dotVolumeZ;
    float c_rgbm;
};
layout(set = 1, binding = 0) uniform texture3D c_srcTexture3D;
layout(set = 2, binding = 0) uniform sampler c_srcVolumeSampler;
layout(location = 0) out vec4 colour;

void main()
{
    vec4 s = texture(sampler3D(c_srcTexture3D, c_srcVolumeSampler), vec3(uv, dot(vec3(uv, 1.0), c_dotVolumeZ)));
    if (c_rgbm > 0.0)
        s = vec4(s.rgb * s.a * c_rgbm, 1.0);
    colour = vec4(dot(s, c_dotR), dot(s, c_dotG), dot(s, c_dotB), dot(s, c_dotA));
}
