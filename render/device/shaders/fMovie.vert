#version 450
// The movie quad: positions in clip space as the movie player placed them, the depth from
// g_params.z (vertex constants, slot 0). It lies flat in the screen (w = 1), so its texture
// coordinates are interpolated without the per-pixel perspective division.
layout(location = 0) in vec2 POSITION0;
layout(location = 1) in vec2 TEXCOORD0;
layout(set = 0, binding = 0) uniform MovieParams
{
    vec4 g_params;  // scale, offset, depth, unused
} params;
layout(location = 0) noperspective out vec2 uv;

void main()
{
    uv = TEXCOORD0;
    gl_Position = vec4(POSITION0, clamp(params.g_params.z, 0.0, 1.0), 1.0);
}
