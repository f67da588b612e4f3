#version 450
// The environment BRDF table: per texel (NdotV along x, roughness along y, both at texel centres)
// the GGX-importance-sampled split-sum terms A (scale) and B (bias) of Fresnel-Schlick over 1024
// samples, H from the radical inverse and an even turn. No geometry or visibility factor.
layout(local_size_x = 32, local_size_y = 32) in;
layout(set = 0, binding = 0) uniform ConstantBuffer
{
    uvec2 g_srcSize;
    uvec2 g_groupDimensions;
};
layout(set = 3, binding = 0) writeonly uniform image2D g_RWOutColor;

void main()
{
    uvec2 p = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(p, g_srcSize)))
        return;
    float NdotV = (float(p.x) + 0.5) / float(g_srcSize.x);
    float r = (float(p.y) + 0.5) / float(g_srcSize.y);
    float a = r * r;
    float a2 = a * a;
    vec3 V = vec3(sqrt(1.0 - NdotV * NdotV), 0.0, NdotV);
    float A = 0.0, B = 0.0;
    for (uint i = 0u; i < 1024u; ++i)
    {
        float xi2 = float(bitfieldReverse(i)) * 2.3283064365386963e-10;
        float phi = float(i) * (6.28318530718 / 1024.0);
        float cosTheta = sqrt((1.0 - xi2) / (1.0 + (a2 - 1.0) * xi2));
        float sinTheta = sqrt(1.0 - cosTheta * cosTheta);
        vec3 H = vec3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta);
        float VdotH = dot(V, H);
        float NdotL = clamp(2.0 * VdotH * H.z - NdotV, 0.0, 1.0);
        if (NdotL > 0.0)
        {
            float Fc = pow(1.0 - clamp(VdotH, 0.0, 1.0), 5.0);
            A += 1.0 - Fc;
            B += Fc;
        }
    }
    imageStore(g_RWOutColor, ivec2(p), vec4(A / 1024.0, B / 1024.0, 0.0, 0.0));
}
