#version 450
// Technique "Atmospherics_RTLUT": one texel of light c_rtLutLightIndex's transmittance table (u the
// light's angle, v the altitude): the light that survives from that point along that direction to
// the top of the atmosphere, in c_lightSampleCount steps with the scale heights of the light's own
// set, each sample at the end of its step; alpha is 1 - its luminance.
#include "AtmosphericsEffect.glsl"
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main()
{
    float theta = 1.5707963 * (1.1 + 0.5 * c_rtLutDimensions.z - pow(1.0 - uv.x, 1.5));
    vec2 dir = vec2(sin(theta), cos(theta));
    float r = c_planetRadius + uv.y * c_atmosphereAltitude.x;
    float rc = r * dir.y;
    // The absolute value lets rays below the horizon still reach the top of the atmosphere.
    float t = -rc + sqrt(abs(rc * rc - (r * r - c_atmosphereRadiusSqrd)));
    int steps = max(c_lightSampleCount, 1);
    float ds = t / float(steps);
    float invHr = c_rtLutLightIndex == 0 ? c_Hr.x : c_Hr.y;
    float invHm = c_rtLutLightIndex == 0 ? c_Hm.x : c_Hm.y;
    vec2 point = vec2(0.0, r);
    float dR = 0.0, dM = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        point += ds * dir;
        float h = length(point) - c_planetRadius;
        dR += exp(-h * invHr) * ds;
        dM += exp(-h * invHm) * ds;
    }
    vec3 T = exp(-(c_beta_Rayleigh * dR + c_beta_MieExt * dM));
    colour = vec4(T, 1.0 - min(1.0, dot(T, vec3(0.2125, 0.7154, 0.0721))));
}
