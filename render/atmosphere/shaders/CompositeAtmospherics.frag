#version 450
// Technique "CompositeAtmospherics" with c_renderIBL 0: the sky image upsampled at the pixel with a
// Catmull-Rom filter of four bilinear taps, sharpened (c_useSharpen), put through the atmosphere's
// brightness curve, given the sun's and the moon's discs coloured by the transmittance table
// (c_hasLights) and film grain (the grain texture's and a per-pixel hash's), over the whole view
// before the scene's passes draw: what they leave uncovered is the open sky.
#include "CompositeAtmospherics.glsl"
layout(set = 1, binding = 0) uniform texture2D c_atmosphericTexture;
layout(set = 2, binding = 0) uniform sampler c_atmosphericTextureSampler;
layout(set = 1, binding = 1) uniform texture2DArray c_atmosphericLutTexture;
layout(set = 2, binding = 1) uniform sampler c_atmosphericLutTextureSampler;
layout(set = 1, binding = 2) uniform texture2D c_grainTexture;
layout(set = 2, binding = 2) uniform sampler c_grainTextureSampler;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec3 direction;
layout(location = 0) out vec4 colour;

float Sat(float x) { return clamp(x, 0.0, 1.0); }
float Smooth(float t) { return t * t * (3.0 - 2.0 * t); }

vec4 Sky(vec2 at) { return textureLod(sampler2D(c_atmosphericTexture, c_atmosphericTextureSampler), at, 0.0); }

vec4 CatmullRom(vec2 at)
{
    vec2 t = at * c_atmosphereTextureSize - 0.5;
    vec2 i = floor(t), f = t - i;
    vec2 f2 = f * f, f3 = f2 * f;
    vec2 w0 = -0.5 * f3 + f2 - 0.5 * f;
    vec2 w1 = 1.5 * f3 - 2.5 * f2 + 1.0;
    vec2 w3 = 0.5 * f3 - 0.5 * f2;
    vec2 w2 = 1.0 - w0 - w1 - w3;
    vec2 a = w0 + w1, b = w2 + w3;
    vec2 p0 = (i - 0.5 + w1 / max(a, vec2(1e-6))) * c_invAtmosphereTextureSize;
    vec2 p1 = (i + 1.5 + w3 / max(b, vec2(1e-6))) * c_invAtmosphereTextureSize;
    return a.x * a.y * Sky(p0) + b.x * a.y * Sky(vec2(p1.x, p0.y)) + a.x * b.y * Sky(vec2(p0.x, p1.y)) + b.x * b.y * Sky(p1);
}

vec3 Hue(vec4 T) { return max(T.rgb, vec3(0.001)) / max(max(T.r, max(T.g, T.b)), 0.0001); }

uint Hash(uint x)
{
    x = (x ^ 61u) ^ (x >> 16);
    x *= 9u;
    x ^= x >> 4;
    x *= 0x27d4eb2du;
    x ^= x >> 15;
    return x;
}

// A pixel's index hashed and mapped to -1..1: cheap, uniform, and the same for a pixel in every
// frame and on every driver (a hash of the coordinate's float bits changes whole with one rounding
// step of the interpolated coordinate).
float GrainNoise(uint x)
{
    return float(Hash(x) & 0xFFFFFFu) * (2.0 / 16777215.0) - 1.0;
}

void main()
{
    vec3 dir = normalize(direction);
    vec4 sky = CatmullRom(uv);
    if (c_useSharpen != 0)
    {
        vec2 o = c_sharpenData.y / vec2(textureSize(sampler2D(c_atmosphericTexture, c_atmosphericTextureSampler), 0));
        vec4 mean = 0.25 * (CatmullRom(uv - o) + CatmullRom(uv + vec2(o.x, -o.y)) + CatmullRom(uv + vec2(-o.x, o.y)) +
                            CatmullRom(uv + o));
        vec4 d = sky - mean;
        sky = vec4(clamp(sky.rgb + c_sharpenData.x * dot(d.rgb, vec3(0.3086, 0.6094, 0.0820)), 0.0, 1.0),
                   Sat(sky.a + c_sharpenData.x * d.a));
    }
    vec3 result = c_atmosphereData.x * sky.rgb + c_atmosphereData.z * pow(max(sky.rgb, vec3(0.0)), vec3(c_atmosphereData.y));
    if (c_hasLights != 0)
    {
        float u = 1.0 - Sat(dir.y + 0.2);
        vec4 T0 = textureLod(sampler2DArray(c_atmosphericLutTexture, c_atmosphericLutTextureSampler),
                             vec3(u, c_atmosphericLutTexCoord0.y, 0.0), 0.0);
        float t = Sat((dot(dir, -c_lightDir0) - (c_lightRadius0 - 0.0001)) / 0.0001);
        result += Hue(T0) * c_lightColour0.rgb * (sky.a * c_sunBrightness) * Smooth(t);
        // The moon shows once the sun is below the horizon; with one light its constants are black.
        if (c_numLights > 1)
        {
            float m = 1.0 - Smooth(Sat(0.049 - 20.4081631 * c_lightDir0.y));
            vec4 T1 = textureLod(sampler2DArray(c_atmosphericLutTexture, c_atmosphericLutTextureSampler),
                                 vec3(u, c_atmosphericLutTexCoord1.y, 1.0), 0.0);
            float c = dot(dir, -c_lightDir1);
            float s1 = Smooth(Sat((c - (c_lightRadius1 - 0.00025)) / 0.00025));
            float s2 = Smooth(Sat((c - (c_lightRadius1 - 0.0025)) / 0.0025));
            float glow = max(s1, 0.4 * pow(s2, 15.0));
            result += m * glow * Hue(T1) * c_lightColour1.rgb * (sky.a * c_moonBrightness);
        }
    }
    vec2 size = c_atmosphereTextureSize;
    vec3 g = textureLod(sampler2D(c_grainTexture, c_grainTextureSampler), uv * vec2(c_grainData.x, c_grainData.x / (size.x / size.y)), 0.0).rgb * 2.0 - 1.0;
    result += result * g * c_grainData.y;
    uint n = uint(size.x) * uint(size.y), i = uint(gl_FragCoord.y) * uint(size.x) + uint(gl_FragCoord.x);
    result += vec3(GrainNoise(i), GrainNoise(i + n), GrainNoise(i + 2u * n)) * c_grainData.z;
    colour = vec4(result, 1.0);
}
