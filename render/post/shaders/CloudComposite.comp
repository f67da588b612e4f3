#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The clouds laid over the sky: B = A x cloud transmittance + cloud colour where the depth is open
// sky (at most 1e-9, the far plane being 0), B = A elsewhere. The cloud image is read bilinearly
// at the pixel's centre.
layout(local_size_x = 16, local_size_y = 16) in;

#include "BilinearFetch.glsl"

layout(set = 0, binding = 0) uniform ConstantBuffer
{
    vec2 g_outputTextureSize;
    vec2 g_outputTexelSize;
};

layout(set = 1, binding = 0) uniform texture2D g_cloudInfo;
layout(set = 1, binding = 1) uniform texture2D g_screenTexture;
layout(set = 1, binding = 2) uniform texture2D g_depthTexture;
layout(set = 3, binding = 0) writeonly uniform image2D g_outputTexture;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(vec2(p), g_outputTextureSize)))
        return;
    vec4 screen = texelFetch(g_screenTexture, p, 0);
    bool sky = texelFetch(g_depthTexture, p, 0).r <= 1.0e-9;
    vec4 cloud = BilinearFetch(g_cloudInfo, (vec2(p) + 0.5) * g_outputTexelSize);
    imageStore(g_outputTexture, p, vec4(sky ? screen.rgb * cloud.a + cloud.rgb : screen.rgb, 1.0));
}
