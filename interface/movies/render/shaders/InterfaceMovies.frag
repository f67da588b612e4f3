#version 450
// The interface's fills, one variant per FILL: 0 the vertex colour alone, 1 an RGBA texture
// tinted by it, 2 an alpha texture (glyph coverage in red) carrying the colour, 3 an RGBA
// texture alone (the vertex colour is not read). Straight alpha:
// the blend state multiplies by the source alpha.
layout(location = 0) noperspective in vec2 uv;
layout(location = 1) noperspective in vec4 colour;
#if FILL != 0
layout(set = 1, binding = 0) uniform texture2D t_image;
layout(set = 2, binding = 0) uniform sampler s_image;
#endif
layout(location = 0) out vec4 result;

void main()
{
#if FILL == 0
    result = colour;
#elif FILL == 1
    result = texture(sampler2D(t_image, s_image), uv) * colour;
#elif FILL == 2
    result = vec4(colour.rgb, colour.a * texture(sampler2D(t_image, s_image), uv).r);
#else
    result = texture(sampler2D(t_image, s_image), uv);
#endif
}
