#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The froxel volume of aerial perspective: a group holds 4 x 4 screen tiles and all SLICES slices
// of each. Each thread computes its slice's air densities and the lights' transmittance at its
// middle (shared through group memory); then the thread of slice k integrates slices 0 to k: the
// single scattering of both lights towards the camera and the view ray's transmittance.
layout(local_size_x = 4, local_size_y = 4, local_size_z = SLICES) in;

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

shared vec4 s_start[16];
shared vec4 s_direction[16];
shared uint s_densities[16][SLICES];
shared vec3 s_light0[16][SLICES];
shared vec3 s_light1[16][SLICES];

float Luminance(vec3 c) { return dot(vec3(0.2125, 0.7154, 0.0721), c); }

void main()
{
    uvec3 l = gl_LocalInvocationID;
    uint column = l.y * 4u + l.x;
    uvec2 tile = gl_WorkGroupID.xy * 4u + l.xy;
    uint k = l.z;
    const float N = float(SLICES);
    if (k == 0u)
    {
        vec2 p = (vec2(tile) + 0.5) / 16.0;
        vec2 ndc = vec2(2.0 * p.x - 1.0, 2.0 * (1.0 - p.y) - 1.0);
        vec4 A = vec4(ndc, 1.0, 1.0) * g_viewProjInv, B = vec4(ndc, 0.0, 1.0) * g_viewProjInv;
        vec4 start = vec4(A.xyz / A.w, A.w);
        vec4 d = normalize(vec4(B.xyz / B.w, B.w) - start);
        // An infinite far plane puts the far point at infinity: its direction alone remains.
        if (any(isnan(d)) || any(isinf(d)))
            d = vec4(normalize(B.xyz * sign(A.w) - start.xyz * B.w), 0.0);
        s_start[column] = start;
        s_direction[column] = d;
    }
    barrier();
    vec4 start = s_start[column], d = s_direction[column];
    float L = g_maxDistance;
    float s0 = L * pow(float(k) / N, 3.0), s1 = L * pow(float(k + 1u) / N, 3.0), ds = s1 - s0;
    float y = start.y + d.y * (s0 + 0.5 * ds);
    float h = max(max(y + g_cameraOffset, 0.0) - g_planetRadius, 0.0);
    float rR = exp(-h * g_heightScaleRayleighRcp.x), rM = exp(-h * g_heightScaleMieRcp.x);
    s_densities[column][k] = packHalf2x16(vec2(ds * rR, ds * rM));
    float v = (y + g_atmosphericLUTData.z) * g_atmosphericLUTData.w;
    s_light0[column][k] = g_lightCount > 0u ? BilinearFetch(g_atmosphericLUTTexture0, vec2(g_atmosphericLUTData.x, v)).rgb : vec3(0.0);
    s_light1[column][k] = g_lightCount > 1u ? BilinearFetch(g_atmosphericLUTTexture1, vec2(g_atmosphericLUTData.y, v)).rgb : vec3(0.0);
    barrier();

    float DR = 0.0, DM = 0.0;
    vec3 SR0 = vec3(0.0), SM0 = vec3(0.0), SR1 = vec3(0.0), SM1 = vec3(0.0), Tv = vec3(1.0);
    for (uint j = 0u; j <= k; ++j)
    {
        vec2 rm = unpackHalf2x16(s_densities[column][j]);
        DR += rm.x;
        DM += rm.y;
        Tv = exp(-(max(g_betaRayleigh * DR, vec3(0.0)) + g_betaMieExt * DM));
        SR0 += Tv * s_light0[column][j] * rm.x;
        SM0 += Tv * s_light0[column][j] * rm.y;
        SR1 += Tv * s_light1[column][j] * rm.x;
        SM1 += Tv * s_light1[column][j] * rm.y;
    }
    vec3 direction = normalize(d.xyz);
    vec3 colour = vec3(0.0);
    for (int i = 0; i < 2; ++i)
    {
        float mu = dot(direction, -(i == 0 ? g_lightDirection0 : g_lightDirection1));
        float pR = 0.0596830 * (1.0 + mu * mu);
        float q = 1.0 - g_phaseSchlick_k1[i] * mu;
        float pM = g_phaseSchlick_k2[i] / (q * q);
        if (i == 0 && g_lightCount > 0u)
            colour += (SR0 * pR * g_betaRayleigh + SM0 * pM * g_betaMie) * g_lightColour0.rgb;
        if (i == 1 && g_lightCount > 1u)
        {
            float a = BilinearFetch(g_atmosphericLUTTexture0, vec2(g_atmosphericLUTData.x, g_atmosphericLUTData.z * g_atmosphericLUTData.w)).a;
            colour += (SR1 * pR * g_betaRayleigh + SM1 * pM * g_betaMie) * g_lightColour1.rgb * a;
        }
    }
    imageStore(g_output, ivec3(tile, k), vec4(colour, Luminance(Tv)));
}
