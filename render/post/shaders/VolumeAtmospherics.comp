#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The froxel volume of aerial perspective: a group holds 4 x 4 screen tiles, one invocation a
// tile's column of SLICES slices. The invocation walks its slices front to back keeping the
// running sums of the air along the view ray (the densities, the single scattering of both lights
// towards the camera) and stores each slice's colour and transmittance as it passes it: slice k
// holds the sums over slices 0 to k, added in that order. No shared memory or barrier: the
// software driver runs a barrier's suspended invocations far slower than straight code.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 1) in;

#include "BilinearFetch.glsl"
#include "CloudSharedData.glsl"

layout(set = 0, binding = 1) uniform VolumeAtmosphericsData
{
    vec2 g_screenSize;
    vec2 g_padding1;
    vec3 g_dataSizeRcp;
    float g_maxDistance;
    mat4 g_viewProjRows;  // row by row: read transposed, unused
    mat4 g_viewProjInv;   // each row holds a column: the engine's matrix as a column-major mat4
};

layout(set = 1, binding = 0) uniform texture2D g_atmosphericLUTTexture0;
layout(set = 1, binding = 1) uniform texture2D g_atmosphericLUTTexture1;
layout(set = 3, binding = 0) writeonly uniform image3D g_output;

float Luminance(vec3 c) { return dot(vec3(0.2125, 0.7154, 0.0721), c); }

void main()
{
    uvec2 tile = gl_GlobalInvocationID.xy;
    const float N = float(SLICES);
    vec2 p = (vec2(tile) + 0.5) / 16.0;
    vec2 ndc = vec2(2.0 * p.x - 1.0, 2.0 * (1.0 - p.y) - 1.0);
    vec4 A = vec4(ndc, 1.0, 1.0) * g_viewProjInv, B = vec4(ndc, 0.0, 1.0) * g_viewProjInv;
    vec4 start = vec4(A.xyz / A.w, A.w);
    vec4 d = normalize(vec4(B.xyz / B.w, B.w) - start);
    // An infinite far plane puts the far point at infinity: its direction alone remains.
    if (any(isnan(d)) || any(isinf(d)))
        d = vec4(normalize(B.xyz * sign(A.w) - start.xyz * B.w), 0.0);

    // The phase functions and the moon's share of the sun's table depend on the ray alone.
    vec3 direction = normalize(d.xyz);
    float pR[2], pM[2];
    for (int i = 0; i < 2; ++i)
    {
        float mu = dot(direction, -(i == 0 ? g_lightDirection0 : g_lightDirection1));
        pR[i] = 0.0596830 * (1.0 + mu * mu);
        float q = 1.0 - g_phaseSchlick_k1[i] * mu;
        pM[i] = g_phaseSchlick_k2[i] / (q * q);
    }
    float a1 = g_lightCount > 1u
                   ? BilinearFetch(g_atmosphericLUTTexture0, vec2(g_atmosphericLUTData.x, g_atmosphericLUTData.z * g_atmosphericLUTData.w)).a
                   : 0.0;

    float L = g_maxDistance;
    float DR = 0.0, DM = 0.0;
    vec3 SR0 = vec3(0.0), SM0 = vec3(0.0), SR1 = vec3(0.0), SM1 = vec3(0.0);
    for (uint k = 0u; k < uint(SLICES); ++k)
    {
        float s0 = L * pow(float(k) / N, 3.0), s1 = L * pow(float(k + 1u) / N, 3.0), ds = s1 - s0;
        float y = start.y + d.y * (s0 + 0.5 * ds);
        float h = max(max(y + g_cameraOffset, 0.0) - g_planetRadius, 0.0);
        float rR = exp(-h * g_heightScaleRayleighRcp.x), rM = exp(-h * g_heightScaleMieRcp.x);
        // The slice's densities at half precision, as the volume has always summed them.
        vec2 rm = unpackHalf2x16(packHalf2x16(vec2(ds * rR, ds * rM)));
        float v = (y + g_atmosphericLUTData.z) * g_atmosphericLUTData.w;
        vec3 light0 = g_lightCount > 0u ? BilinearFetch(g_atmosphericLUTTexture0, vec2(g_atmosphericLUTData.x, v)).rgb : vec3(0.0);
        vec3 light1 = g_lightCount > 1u ? BilinearFetch(g_atmosphericLUTTexture1, vec2(g_atmosphericLUTData.y, v)).rgb : vec3(0.0);
        DR += rm.x;
        DM += rm.y;
        vec3 Tv = exp(-(max(g_betaRayleigh * DR, vec3(0.0)) + g_betaMieExt * DM));
        SR0 += Tv * light0 * rm.x;
        SM0 += Tv * light0 * rm.y;
        SR1 += Tv * light1 * rm.x;
        SM1 += Tv * light1 * rm.y;
        vec3 colour = vec3(0.0);
        if (g_lightCount > 0u)
            colour += (SR0 * pR[0] * g_betaRayleigh + SM0 * pM[0] * g_betaMie) * g_lightColour0.rgb;
        if (g_lightCount > 1u)
            colour += (SR1 * pR[1] * g_betaRayleigh + SM1 * pM[1] * g_betaMie) * g_lightColour1.rgb * a1;
        imageStore(g_output, ivec3(tile, k), vec4(colour, Luminance(Tv)));
    }
}
