#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The sky image: per texel the view direction through its screen position, and single
// scattering of one or two lights integrated along it in three segments (8 steps to the cloud
// base, 32 through the cloud layer, 8 beyond), the light at each sample read from the
// transmittance tables. Rays below the horizon are ground rays: with the planet mirror they are
// integrated as their mirror image. Alpha is the view transmittance's luminance for sky rays, 0
// for ground rays. The cloud layer itself is not drawn.
layout(local_size_x = 8, local_size_y = 8) in;
#include "AtmosphericsConstants.glsl"
layout(set = 1, binding = 0) uniform texture2D g_table0;
layout(set = 1, binding = 1) uniform texture2D g_table1;
layout(set = 3, binding = 0) writeonly uniform image2D g_skyTexture;

// The tables read bilinearly with clamped edges, from four texel loads: the software driver keeps
// memory for every sampled read of a dispatch and never gives it back.
vec4 Table0(float u, float v)
{
    BILINEAR(g_table0, vec2(u, v));
}
vec4 Table1(float u, float v)
{
    BILINEAR(g_table1, vec2(u, v));
}

struct Sums
{
    float dR, dM;
    vec3 t, sR, sM, sR1, sM1, A;
};

// One sample at p with step ds; `ambient` is the ambient light weight of the segment.
void Sample(inout Sums s, vec3 p, float ds, vec3 ambient, vec3 L0, vec3 L1, bool two)
{
    float rho = length(p);
    float h = rho - g_radii.x;
    vec3 n = p / rho;
    float v = (h + g_lut.x) * g_lut.y;
    vec4 T = Table0(1.0 - Sat(dot(n, -L0) + 0.2), v);
    // Every lane reads the second table: reads under divergent branches cost the software driver.
    vec4 T1 = Table1(1.0 - Sat(dot(n, -L1) + 0.2), v);
    vec2 inv = mix(g_hrm.xy, g_hrm.zw, T.a);
    float densityR = exp(-h * inv.x), densityM = exp(-h * inv.y);
    s.dR += densityR * ds;
    s.dM += densityM * ds;
    s.t = exp(-(g_betaRayleigh.xyz * s.dR + g_camera.w * s.dM));
    s.sR += T.rgb * s.t * densityR * ds;
    s.sM += T.rgb * s.t * densityM * ds;
    // Summed for one light too (and not used): branches cost the software driver memory at every
    // dispatch, which it never gives back.
    s.sR1 += T1.rgb * s.t * densityR * ds;
    s.sM1 += T1.rgb * s.t * densityM * ds;
    s.A += ambient * densityM * ds * s.t;
}

// Single scattering along d from the camera over a ray of length l; alpha the final view
// transmittance's luminance.
vec4 Integrate(vec3 d, float l)
{
    bool two = g_switches.y > 1;
    vec3 L0 = g_lightDir[0].xyz, L1 = g_lightDir[1].xyz;
    float H = g_camera.x, Rp = g_radii.x;
    float c1 = min(-Rp * d.y + sqrt(d.y * Rp * d.y * Rp - g_rayCloud.x), 50000.0);
    float c2 = min(-Rp * d.y + sqrt(d.y * Rp * d.y * Rp - g_rayCloud.y), 60000.0);
    vec4 G0 = Table0(1.0 - Sat(0.2 - L0.y), 0.0);
    vec4 G1 = Table1(1.0 - Sat(0.2 - L1.y), 0.0);
    vec3 E = two ? max(G0.rgb, G1.rgb * pow(G0.a, 20.0)) : G0.rgb;
    Sums s;
    s.dR = 0.0;
    s.dM = 0.0;
    s.t = vec3(1.0);
    s.sR = s.sM = s.sR1 = s.sM1 = s.A = vec3(0.0);
    vec3 camera = vec3(0.0, H, 0.0), ground = vec3(0.0, Rp, 0.0);
    float d1 = min(l, c1) / 8.0;
    for (int i = 1; i <= 8; ++i)
        Sample(s, camera + (d1 * float(i)) * d, d1, vec3(0.4), L0, L1, two);
    float d2 = (c2 - c1) / 32.0;
    for (int i = 1; i <= 32; ++i)
        Sample(s, ground + (c1 + d2 * float(i)) * d, d2, E, L0, L1, two);
    // A ray that ends before the cloud base has no third segment: its steps weigh nothing. (Every
    // lane takes the samples: texture reads under divergent branches cost the software driver
    // memory at every dispatch.)
    float d3 = max(l - c1, 0.0) / 8.0;
    for (int i = 1; i <= 8; ++i)
        Sample(s, camera + (c1 + d3 * float(i)) * d, d3, vec3(0.4), L0, L1, two);
    float mu = dot(d, -L0);
    float pR = 0.059683 * (1.0 + mu * mu);
    float pM = g_phase.z / ((1.0 - g_phase.x * mu) * (1.0 - g_phase.x * mu));
    vec3 colour = (s.sR * pR * g_betaRayleigh.xyz + s.sM * pM * g_betaRayleigh.w) * g_inScatterColour[0].rgb +
                  2.5 * s.A * g_betaRayleigh.w * mix(g_ambientScatterColour0.rgb, g_ambientScatterColour1.rgb, G0.a);
    float mu1 = dot(d, -L1);
    float pR1 = 0.059683 * (1.0 + mu1 * mu1);
    float pM1 = g_phase.w / ((1.0 - g_phase.y * mu1) * (1.0 - g_phase.y * mu1));
    colour += (two ? G0.a : 0.0) * (s.sR1 * pR1 * g_betaRayleigh.xyz + s.sM1 * pM1 * g_betaRayleigh.w) * g_inScatterColour[1].rgb;
    return vec4(colour, dot(s.t, kLuminance));
}

// The distance to the top of the atmosphere along d from the camera.
float SkyLength(vec3 d)
{
    float H = g_camera.x;
    return -H * d.y + sqrt(d.y * H * d.y * H - g_camera.z);
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(g_skyTexture);
    vec3 d = normalize(ViewDirection((vec2(p) + 0.5) / vec2(size)));
    float angle = g_rayCloud.z;
    bool mirror = g_switches.z != 0, useCoeff = g_switches.w != 0;
    float H = g_camera.x, Rp = g_radii.x;
    float g = min(max(H - Rp + 10000.0, 0.000001) / (-d.y), 10000.0);
    bool groundRay = g >= 0.0;
    // The ray integrated: a ground ray as itself without the mirror (its length capped), as its
    // mirror image with it. Every lane integrates, and the forms are chosen by selects: branches
    // cost the software driver memory at every dispatch, which it never gives back.
    vec3 ray = mirror && groundRay ? vec3(d.x, -d.y, d.z) : d;
    vec4 sky = Integrate(ray, !mirror && groundRay ? g : SkyLength(ray));
    sky.a = groundRay ? 0.0 : sky.a;
    float fade = pow(1.0 - Sat(d.y / angle), 2.0);
    // Without lights: black, alpha 1; with the fading mirror the alpha fades and the deep ground
    // rays are empty.
    vec4 dark = mirror && !useCoeff ? (d.y > angle ? vec4(0.0, 0.0, 0.0, fade) : vec4(0.0)) : vec4(0.0, 0.0, 0.0, 1.0);
    // The mirror: ground rays scaled by their distance to the ground, in grey through the weights
    // or fading out towards 15 degrees down.
    float m = groundRay ? g_rayCloud.w + (1.0 - g_rayCloud.w) * min((H - Rp) / (-d.y), 35000.0) / 35000.0 : 1.0;
    vec4 mirrored = vec4(sky.rgb * m, sky.a);
    vec4 grey = vec4(g > 0.00001 ? vec3(dot(mirrored.rgb, g_mirrorCoeff.xyz)) : mirrored.rgb, mirrored.a);
    vec4 faded = d.y <= angle ? vec4(0.0) : mirrored * fade;
    vec4 lit = !mirror ? sky : (useCoeff ? grey : faded);
    vec4 result = g_switches.x == 0 ? dark : lit;
    if (all(lessThan(p, size)))
        imageStore(g_skyTexture, p, result);
}
