#version 450
// Technique "Atmospherics_Background": the sky along the pixel's view direction. Single
// scattering of one or two lights integrated in three segments (8 steps to the cloud base, 32
// through the cloud layer, 8 beyond), the light at each sample one read of its transmittance
// table layer; with clouds the layer's density joins the Mie density in the second segment.
// Ground rays keep alpha 0; with the planet mirror they are integrated as their mirror image.
// Alpha is the view transmittance's luminance for sky rays. Compiled twice: with the cloud layer
// (the technique's variant 1) and without it (ATMOSPHERICS_NO_CLOUDS, variant 0), chosen by
// "c_renderClouds".
#include "AtmosphericsEffect.glsl"
layout(set = 1, binding = 0) uniform texture2DArray c_atmosphericLutTexture;
layout(set = 2, binding = 0) uniform sampler c_atmosphericLutTextureSampler;
layout(set = 1, binding = 1) uniform texture2D c_cloud_noiseTexture;
layout(set = 2, binding = 1) uniform sampler c_cloud_noiseTextureSampler;
layout(set = 1, binding = 2) uniform texture3D c_cloud_worleyNoiseTexture;
layout(set = 2, binding = 2) uniform sampler c_cloud_worleyNoiseTextureSampler;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec3 direction;
layout(location = 0) out vec4 colour;

const vec3 kLuminance = vec3(0.2125, 0.7154, 0.0721);

float Sat(float x) { return clamp(x, 0.0, 1.0); }
float Smooth(float t) { return t * t * (3.0 - 2.0 * t); }

vec4 Table(float u, float v, float layer)
{
    return textureLod(sampler2DArray(c_atmosphericLutTexture, c_atmosphericLutTextureSampler), vec3(u, v, layer), 0.0);
}

// Value noise of a 3D point from the tiling 2D noise, whose first channel at (x, y) is its second
// at (x + 37, y + 17): the two channels are neighbouring z slices.
float Noise(vec3 x)
{
    vec3 i = floor(x), f = x - i;
    vec2 at = (vec2(i.x + 37.0 * i.z, i.y + 17.0 * i.z) + f.xy + 0.5) * c_cloud_noiseRcpSize;
    vec2 rg = textureLod(sampler2D(c_cloud_noiseTexture, c_cloud_noiseTextureSampler), at, 0.0).rg;
    return mix(rg.y, rg.x, f.z);
}

float Fractal(vec3 x) { return 0.55 * Noise(x) + 0.225 * Noise(2.0 * x + c_time) + 0.125 * Noise(3.99 * x); }

// The cloud shape at q within the pixel's coverage window (lo, hi).
float Shape(vec3 q, vec2 window) { return Smooth(Sat((Fractal(q) - window.x) / (window.y - window.x))); }

struct Sums
{
    float dR, dM;
    vec3 t, sR, sM, sR1, sM1, A;
};

// A cloud sample's extra Mie density and its lighting factors (directional for lights 0 and 1,
// ambient).
struct Cloud
{
    float density, kd, kd1, ka;
};

Cloud CloudAt(vec3 p, float h, vec3 d, vec3 L0, vec3 L1, vec2 window, float fade)
{
    Cloud c = Cloud(0.0, 1.0, 1.0, 1.0);
    if (!(h > c_cloud_alt && h < c_cloud_altMax))
        return c;
    vec3 q = p * c_cloud_scale + c_cloud_position;
    vec2 w = textureLod(sampler3D(c_cloud_worleyNoiseTexture, c_cloud_worleyNoiseTextureSampler), q, 0.0).rg;
    float b1 = 0.8 * w.x * w.x - 0.6, b2 = 20.0 * w.y * w.y - 5.0;
    float o = c_cloud_gradientOffset;
    vec3 grad;
    for (int axis = 0; axis < 3; ++axis)
    {
        vec3 e = vec3(axis == 0 ? o : 0.0, axis == 1 ? o : 0.0, axis == 2 ? o : 0.0);
        float a = Shape(q - e, window), b = Shape(q + e, window);
        grad[axis] = a * a - b * b;
    }
    vec3 nc = grad / max(length(grad), 1e-20);
    vec3 n = nc - 2.0 * dot(nc, d) * d;
    c.kd = pow(Sat((dot(-L0, n) + c_cloud_wrap.x) * c_cloud_wrap.y), 2.0) - 0.0025;
    c.kd1 = pow(Sat((dot(-L1, n) + c_cloud_wrap.x) * c_cloud_wrap.y), 2.0) - 0.05;
    c.ka = Sat((n.y + c_cloud_wrap.z) * c_cloud_wrap.w);
    float sigma = Shape(q, window);
    float dA = max(0.0, sigma * sigma + sigma * sigma * (1.0 - sigma) * (b1 + b2));
    float dB = max(0.0, sigma + 0.25 * b2 * sigma * (1.0 - sigma));
    float mixW = Sat(0.5 * n.y + 0.66);
    c.density = (mixW * dA + (1.0 - mixW) * dB) * sin((h - c_cloud_alt) * c_cloud_depth) * fade * c_cloud_density;
    return c;
}

// One sample at p with step ds; `ambient` is the segment's ambient light, `cloud` what the cloud
// layer adds there.
void Sample(inout Sums s, vec3 p, float ds, vec3 ambient, vec3 L0, vec3 L1, Cloud cloud)
{
    float rho = length(p);
    float h = rho - c_planetRadius;
    vec3 n = p / rho;
    float v = (h + c_atmosphericLutScaleBias.x) * c_atmosphericLutScaleBias.y;
    vec4 T = Table(1.0 - Sat(dot(n, -L0) + 0.2), v, 0.0);
    vec4 T1 = Table(1.0 - Sat(dot(n, -L1) + 0.2), v, 1.0);
    vec2 inv = mix(c_Hrm0, c_Hrm1, T.a);
    float densityR = exp(-h * inv.x), densityM = exp(-h * inv.y) + cloud.density;
    s.dR += densityR * ds;
    s.dM += densityM * ds;
    s.t = exp(-(c_beta_Rayleigh * s.dR + c_beta_MieExt * s.dM));
    s.sR += cloud.kd * T.rgb * s.t * densityR * ds;
    s.sM += cloud.kd * T.rgb * s.t * densityM * ds;
    s.sR1 += cloud.kd1 * T1.rgb * s.t * densityR * ds;
    s.sM1 += cloud.kd1 * T1.rgb * s.t * densityM * ds;
    s.A += cloud.ka * ambient * densityM * ds * s.t;
}

// Single scattering along d from the camera over a ray of length l.
vec4 Integrate(vec3 d, float l)
{
    bool two = c_numLights > 1;
    vec3 L0 = c_lightDir[0].xyz, L1 = c_lightDir[1].xyz;
    float H = c_cameraHeight, Rp = c_planetRadius;
    float c1 = min(-Rp * d.y + sqrt(d.y * Rp * d.y * Rp - c_rayCloudI_c.x), 50000.0);
    float c2 = min(-Rp * d.y + sqrt(d.y * Rp * d.y * Rp - c_rayCloudI_c.y), 60000.0);
    vec4 G0 = Table(1.0 - Sat(0.2 - L0.y), 0.0, 0.0);
    vec4 G1 = Table(1.0 - Sat(0.2 - L1.y), 0.0, 1.0);
    // The light that reaches the ground; light 1 counts only where light 0 is dark.
    vec3 E = two ? max(G0.rgb, G1.rgb * pow(G0.a, 20.0)) : G0.rgb;
#ifdef ATMOSPHERICS_NO_CLOUDS
    // The variant without the cloud layer: the software rasteriser runs both sides of a branch on a
    // uniform, so a sky without clouds must not carry their reads at all.
    const bool clouds = false;
#else
    bool clouds = c_renderClouds != 0;
#endif
    float f = max(c1 - 25000.0, 0.0) / 25000.0;
    vec2 window = vec2(c_cloud_coverageData.x + f * (0.33 * c_cloud_coverageData.x - c_cloud_coverageData.x),
                       c_cloud_coverageData.y + f * (1.0 - c_cloud_coverageData.y));
    float fade = (1.0 - f) * (1.0 - f) * (1.0 - f);
    Sums s;
    s.dR = 0.0;
    s.dM = 0.0;
    s.t = vec3(1.0);
    s.sR = s.sM = s.sR1 = s.sM1 = s.A = vec3(0.0);
    const Cloud clear = Cloud(0.0, 1.0, 1.0, 1.0);
    vec3 camera = vec3(0.0, H, 0.0), ground = vec3(0.0, Rp, 0.0);
    float d1 = min(l, c1) * (clouds ? c_preCloudOpticalScale.x : 1.0) / 8.0;
    for (int i = 1; i <= 8; ++i)
        Sample(s, camera + (d1 * float(i)) * d, d1, vec3(0.4), L0, L1, clear);
    float d2 = (c2 - c1) / 32.0;
    for (int i = 1; i <= 32; ++i)
    {
        vec3 p = ground + (c1 + d2 * float(i)) * d;
        Cloud cloud = clouds ? CloudAt(p, length(p) - Rp, d, L0, L1, window, fade) : clear;
        Sample(s, p, d2, E, L0, L1, cloud);
    }
    // A ray that ends before the cloud base takes no third segment: its steps weigh nothing.
    float d3 = max(l - c1, 0.0) / 8.0;
    for (int i = 1; i <= 8; ++i)
        Sample(s, camera + (c1 + d3 * float(i)) * d, d3, vec3(0.4), L0, L1, clear);
    float mu = dot(d, -L0);
    float pR = 0.059683 * (1.0 + mu * mu);
    float pM = c_k2.x / ((1.0 - c_k.x * mu) * (1.0 - c_k.x * mu));
    vec3 result = (s.sR * pR * c_beta_Rayleigh + s.sM * pM * c_beta_Mie) * c_inScatterColour[0].rgb +
                  2.5 * s.A * c_beta_Mie * mix(c_ambientScatterColour0, c_ambientScatterColour1, G0.a);
    float mu1 = dot(d, -L1);
    float pR1 = 0.059683 * (1.0 + mu1 * mu1);
    float pM1 = c_k2.y / ((1.0 - c_k.y * mu1) * (1.0 - c_k.y * mu1));
    if (two)
        result += G0.a * (s.sR1 * pR1 * c_beta_Rayleigh + s.sM1 * pM1 * c_beta_Mie) * c_inScatterColour[1].rgb;
    return vec4(result, dot(s.t, kLuminance));
}

void main()
{
    vec3 d = normalize(direction);
    float angle = c_renderViewDirAngle;
    bool mirror = c_mirrorMode != 0, useCoeff = c_mirrorUseCoeff != 0;
    float fade = pow(1.0 - Sat(d.y / angle), 2.0);
    if (c_hasLights == 0)
    {
        colour = mirror && !useCoeff ? (d.y > angle ? vec4(0.0, 0.0, 0.0, fade) : vec4(0.0)) : vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    if (mirror && !useCoeff && d.y <= angle)
    {
        colour = vec4(0.0);
        return;
    }
    float H = c_cameraHeight, Rp = c_planetRadius;
    float g = min(max(H - Rp + 10000.0, 0.000001) / (-d.y), 10000.0);
    bool groundRay = g >= 0.0;
    vec3 ray = mirror && groundRay ? vec3(d.x, -d.y, d.z) : d;
    float skyLength = -H * ray.y + sqrt(ray.y * H * ray.y * H - c_diffRadiusSqrd);
    vec4 sky = Integrate(ray, !mirror && groundRay ? g : skyLength);
    sky.a = groundRay ? 0.0 : sky.a;
    if (!mirror)
    {
        colour = sky;
        return;
    }
    // Ground rays are scaled by their distance to the ground, then given in grey through the
    // weights or faded out towards 15 degrees down.
    float m = groundRay ? c_mirrorScale + (1.0 - c_mirrorScale) * min((H - Rp) / (-d.y), 35000.0) / 35000.0 : 1.0;
    vec4 mirrored = vec4(sky.rgb * m, sky.a);
    if (useCoeff)
        colour = vec4(g > 0.00001 ? vec3(dot(mirrored.rgb, c_mirrorCoeff)) : mirrored.rgb, mirrored.a);
    else
        colour = mirrored * fade;
}
