#version 450
// The interface's primitives, one variant per vertex format and row index (definitions):
// HAS_COLOR (a vertex colour), HAS_FACTORS (the factors: edge factor in red, the second texture's
// weight in blue, the primitive's index in a batch in alpha), HAS_TEXCOORD (explicit texture
// coordinates), TEXTURES (the fill's textures, 0 to 2), INDEX (0 a single primitive, 1 a batch's
// primitive by the factors' alpha byte, 2 an instance by its index, 3 an instance by the
// instance-index stream's byte, "COLOR2" of stream 1). Inputs feed locations in that order. The constant block (slot 1): row 0 the solid colour, row 1 extra, row 2 the scale,
// row 3 unused, then each primitive's rows from row 4: the transform's x, y, z and w rows, the
// colour transform's multiply and add rows, and two rows of each texture's matrix.
#ifndef HAS_COLOR
#define HAS_COLOR 0
#endif
#ifndef HAS_FACTORS
#define HAS_FACTORS 0
#endif
#ifndef HAS_TEXCOORD
#define HAS_TEXCOORD 0
#endif
#ifndef TEXTURES
#define TEXTURES 0
#endif
#ifndef INDEX
#define INDEX 0
#endif
#define COLOR_AT 1
#define FACTORS_AT (COLOR_AT + HAS_COLOR)
#define TEXCOORD_AT (FACTORS_AT + HAS_FACTORS)
#define INSTANCE_AT (TEXCOORD_AT + HAS_TEXCOORD)

layout(location = 0) in vec2 POSITION0;
#if HAS_COLOR
layout(location = COLOR_AT) in vec4 COLOR0;
#endif
#if HAS_FACTORS
layout(location = FACTORS_AT) in vec4 COLOR1;
#endif
#if HAS_TEXCOORD
layout(location = TEXCOORD_AT) in vec2 TEXCOORD0;
#endif
#if INDEX == 3
layout(location = INSTANCE_AT) in vec4 COLOR2;
#endif
layout(set = 0, binding = 1) uniform InterfaceBlock
{
    vec4 rows[256];
} block;
layout(location = 0) noperspective out vec4 uv;  // the first texture's, then the second's
layout(location = 1) noperspective out vec4 colour;
layout(location = 2) noperspective out vec4 factors;
layout(location = 3) flat out vec4 multiply;
layout(location = 4) flat out vec4 add;

void main()
{
    const int rowsPer = 6 + 2 * TEXTURES;
#if INDEX == 1 && HAS_FACTORS
    const int first = 4 + rowsPer * int(COLOR1.a * 255.0 + 0.5);
#elif INDEX == 2
    const int first = 4 + rowsPer * gl_InstanceIndex;
#elif INDEX == 3
    const int first = 4 + rowsPer * int(COLOR2.a * 255.0 + 0.5);
#else
    const int first = 4;
#endif
    const vec4 p = vec4(POSITION0, 0.0, 1.0);
    gl_Position = vec4(dot(block.rows[first], p), dot(block.rows[first + 1], p), dot(block.rows[first + 2], p),
                       dot(block.rows[first + 3], p));
    multiply = block.rows[first + 4];
    add = block.rows[first + 5];
#if HAS_COLOR
    colour = COLOR0;
#else
    colour = block.rows[0];
#endif
#if HAS_FACTORS
    factors = COLOR1;
#else
    factors = vec4(1.0, 0.0, 0.0, 0.0);
#endif
    // Texture coordinates: the explicit ones, else the position through each texture's matrix.
    uv = vec4(0.0);
#if HAS_TEXCOORD
    uv.xy = TEXCOORD0;
#else
#if TEXTURES >= 1
    uv.xy = vec2(dot(block.rows[first + 6], p), dot(block.rows[first + 7], p));
#endif
#if TEXTURES >= 2
    uv.zw = vec2(dot(block.rows[first + 8], p), dot(block.rows[first + 9], p));
#endif
#endif
}
