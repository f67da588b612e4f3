// The constant block every atmospherics pass reads (AtmosphericsPassConstants in C++ writes it
// in this layout): camera frame, lights, scattering model, table addressing, switches and sizes.
layout(set = 0, binding = 0) uniform ConstantBuffer
{
    vec4 g_cameraForward;        // xyz: forward axis
    vec4 g_cameraRight;          // xyz: right axis x tan(fov / 2) x aspect
    vec4 g_cameraUp;             // xyz: up axis x tan(fov / 2)
    vec4 g_lightDir[2];          // xyz: direction the light travels
    vec4 g_inScatterColour[2];   // xyz: direct scatter colour x light colour
    vec4 g_ambientScatterColour0;
    vec4 g_ambientScatterColour1;
    vec4 g_betaRayleigh;         // xyz: Rayleigh coefficients, w: Mie coefficient
    vec4 g_radii;                // x: planet, y: atmosphere, z: atmosphere squared, w: thickness
    vec4 g_camera;               // x: camera height H, y: camera altitude, z: H^2 - R_a^2, w: Mie extinction
    vec4 g_hrm;                  // xy: (1 / H_R, 1 / H_M) of set 0, zw: of set 1
    vec4 g_hrHm;                 // xy: 1 / H_R of sets 0 and 1, zw: 1 / H_M of sets 0 and 1
    vec4 g_phase;                // xy: Schlick k of lights 0 and 1, zw: (1 - k^2) / (4 pi)
    vec4 g_rayCloud;             // xy: cloud base and top sphere terms, z: sin(-15 degrees), w: mirror scale
    vec4 g_mirrorCoeff;          // xyz: grey weights of the mirrored ground
    vec4 g_lut;                  // xy: table addressing (altitude offset + 0.5, 1 / thickness), z: light index, w: sample count
    ivec4 g_switches;            // x: has lights, y: lights used (0..2), z: mirror mode, w: mirror uses the weights
    vec4 g_skySize;              // xy: sky texture size, zw: its reciprocal
    vec4 g_viewSize;             // xy: view size, zw: its reciprocal
    vec4 g_atmosphereData;       // x: brightness, y: indirect power, z: indirect brightness, w: sun brightness
    vec4 g_lightColour0;         // xyz: light 0's colour, w: cos of the sun's radius
    vec4 g_lightColour1;         // xyz: light 1's colour, w: cos of the moon's radius
    vec4 g_composite;            // x: moon brightness, y: the camera's table altitude, z: discs shown, w: sharpen amount
    vec4 g_sharpen;              // x: sharpening on, y: sharpen offset in texels
    vec4 g_grain;                // x: grain texture UV scale, y: its amount (0 without one), z: procedural amount
};

const vec3 kLuminance = vec3(0.2125, 0.7154, 0.0721);

float Sat(float x) { return clamp(x, 0.0, 1.0); }

// The view direction through the screen position uv (0..1, v down), forward component 1.
vec3 ViewDirection(vec2 uv)
{
    return g_cameraForward.xyz + (2.0 * uv.x - 1.0) * g_cameraRight.xyz + (1.0 - 2.0 * uv.y) * g_cameraUp.xyz;
}

// The body of a bilinear read of `tex` at uv (edges clamped) from four texel loads.
#define BILINEAR(tex, uv)                                                                          \
    ivec2 size_ = textureSize(tex, 0);                                                             \
    vec2 t_ = (uv) * vec2(size_) - 0.5;                                                            \
    vec2 i_ = floor(t_), f_ = t_ - i_;                                                             \
    ivec2 a_ = clamp(ivec2(i_), ivec2(0), size_ - 1), b_ = clamp(ivec2(i_) + 1, ivec2(0), size_ - 1); \
    vec4 r0_ = mix(texelFetch(tex, a_, 0), texelFetch(tex, ivec2(b_.x, a_.y), 0), f_.x);          \
    vec4 r1_ = mix(texelFetch(tex, ivec2(a_.x, b_.y), 0), texelFetch(tex, b_, 0), f_.x);          \
    return mix(r0_, r1_, f_.y)
