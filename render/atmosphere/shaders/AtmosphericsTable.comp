#version 450
// The transmittance table of one light: per texel (u the light's angle, v the altitude) the light
// that survives from that point along that direction to the top of the atmosphere, integrated in
// g_lut.w steps with the scale heights of the light's own set; alpha is 1 - its luminance.
layout(local_size_x = 16, local_size_y = 4) in;
#include "AtmosphericsConstants.glsl"
layout(set = 3, binding = 0) writeonly uniform image2D g_tableTexture;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(g_tableTexture);
    if (any(greaterThanEqual(p, size)))
        return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    float theta = 1.5707963 * (1.1 + 0.5 / float(size.x) - pow(1.0 - uv.x, 1.5));
    vec2 dir = vec2(sin(theta), cos(theta));
    float r = g_radii.x + uv.y * g_radii.w;
    float rc = r * dir.y;
    // The absolute value lets rays below the horizon still reach the top of the atmosphere.
    float t = -rc + sqrt(abs(rc * rc - (r * r - g_radii.z)));
    int steps = int(g_lut.w);
    float ds = t / float(steps);
    int light = int(g_lut.z);
    float invHr = light == 0 ? g_hrHm.x : g_hrHm.y;
    float invHm = light == 0 ? g_hrHm.z : g_hrHm.w;
    vec2 point = vec2(0.0, r);
    float dR = 0.0, dM = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        point += ds * dir;
        float h = length(point) - g_radii.x;
        dR += exp(-h * invHr) * ds;
        dM += exp(-h * invHm) * ds;
    }
    vec3 T = exp(-(g_betaRayleigh.xyz * dR + g_camera.w * dM));
    imageStore(g_tableTexture, p, vec4(T, 1.0 - min(1.0, dot(T, kLuminance))));
}
