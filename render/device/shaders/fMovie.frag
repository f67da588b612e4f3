#version 450
// YV12 planes to RGBA: BT.601 video range, each plane through its own point sampler (slots 0-2).
layout(location = 0) noperspective in vec2 uv;
layout(set = 1, binding = 0) uniform texture2D t_Y;
layout(set = 1, binding = 1) uniform texture2D t_U;
layout(set = 1, binding = 2) uniform texture2D t_V;
layout(set = 2, binding = 0) uniform sampler s_Y;
layout(set = 2, binding = 1) uniform sampler s_U;
layout(set = 2, binding = 2) uniform sampler s_V;
layout(location = 0) out vec4 colour;

void main()
{
    float y = 1.164 * (texture(sampler2D(t_Y, s_Y), uv).r * 255.0 - 16.0);
    float cb = texture(sampler2D(t_U, s_U), uv).r * 255.0 - 128.0;
    float cr = texture(sampler2D(t_V, s_V), uv).r * 255.0 - 128.0;
    vec3 rgb = vec3(y + 1.596 * cr, y - 0.813 * cr - 0.391 * cb, y + 2.018 * cb) / 255.0;
    colour = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
