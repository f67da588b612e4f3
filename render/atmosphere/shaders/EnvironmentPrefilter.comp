#version 450
// One face of one mip of a prefiltered environment cube. Mip 0 is the source's own face; mip m
// filters the source with the GGX distribution of roughness m / 7 (view and reflection taken as
// the normal): 16 importance samples, each reading the box-filtered source at the mip whose texel
// covers the sample's solid angle, weighted by N.L. The face's right, up and forward directions
// (scaled alike) turn texel coordinates into directions.
// Mip 0 is its own shader (MIP0_COPY=1) rather than a branch on g_mipLevel: a condition that reads
// nothing but constant-buffer values is one the software driver inlines, compiling the shader
// again at every dispatch and keeping each copy for as long as the pipeline lives.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform FaceConstants
{
    vec4 g_viewTransformRow0;
    vec4 g_viewTransformRow1;
    vec4 g_viewTransformRow2;
    uint g_sliceIndex;
    uint g_mipLevel;
    uint g_mipSize;
};
layout(set = 1, binding = 0) uniform textureCube g_envMapTexturePass1;
layout(set = 2, binding = 0) uniform sampler g_envMapSampler;
layout(set = 3, binding = 0) writeonly uniform image2DArray g_destCubeTexture;

void main()
{
    uvec2 p = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(p, uvec2(g_mipSize))))
        return;
    float s = float(g_mipSize);
    float a = 2.0 * (float(p.x) + 0.5) / s - 1.0;
    float b = 1.0 - 2.0 * (float(p.y) + 0.5) / s;
    vec3 N = normalize(a * g_viewTransformRow0.xyz + b * g_viewTransformRow1.xyz + g_viewTransformRow2.xyz);
#if MIP0_COPY
    vec4 result = textureLod(samplerCube(g_envMapTexturePass1, g_envMapSampler), N, 0.0);
#else
    vec3 U = abs(N.y) < 0.9999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 T = normalize(cross(U, N));
    vec3 B = cross(N, T);
    float r = float(g_mipLevel) / 7.0;
    float alpha = r * r;
    float a2 = alpha * alpha;
    vec3 colour = vec3(1e-9);
    float weight = 1e-9;
    for (uint i = 1u; i <= 16u; ++i)
    {
        float xi1 = float(i) / 16.0;
        float xi2 = float(bitfieldReverse(i)) * 2.3283064365386963e-10;
        float phi = 6.28318530718 * xi1;
        float cosTheta = sqrt((1.0 - xi2) / (1.0 + (a2 - 1.0) * xi2));
        float sinTheta = sqrt(1.0 - cosTheta * cosTheta);
        vec3 H = T * sinTheta * cos(phi) + B * sinTheta * sin(phi) + N * cosTheta;
        vec3 L = 2.0 * dot(N, H) * H - N;
        float NdotL = clamp(dot(N, L), 0.0, 1.0);
        if (NdotL > 0.0)
        {
            float NdotH = clamp(dot(N, H), 0.0, 1.0);
            float q = NdotH * NdotH * (a2 - 1.0) + 1.0;
            float D = a2 / (3.14159265359 * q * q);
            float level = 0.5 * log2(31291.1348 / (16.0 * D / 4.0));
            colour += textureLod(samplerCube(g_envMapTexturePass1, g_envMapSampler), L, level).rgb * NdotL;
            weight += NdotL;
        }
    }
    vec4 result = vec4(colour / weight, 1.0);
#endif
    imageStore(g_destCubeTexture, ivec3(p, int(g_sliceIndex)), result);
}
