// The tree renderer's constant blocks at their registers: the tree's (3), the material's (5) and
// the wind's (6). Layouts follow the blocks the renderer writes, 16 bytes a row.
layout(set = 0, binding = 3) uniform TreeConstants
{
    vec4 gLod;              // 3D start, 3D range, 0.15, 0.85
    vec4 gBillboardFade;    // fade start, fade range, two wind values
    vec4 gBillboardInfo;    // wind value, image count, 2 pi / count
    vec4 gBillboardImages[24];
    vec4 gTreeWind;         // three wind values
} tree;

layout(set = 0, binding = 5) uniform MaterialConstants
{
    vec4 gMaterial;         // ambient contrast, alpha test scalar, 1 - alpha scalar, shininess
    vec4 gMaterialCutoff;   // transmission shadow, alpha cut-off
    vec4 gDiffuse;
    vec4 gSpecular;
    vec4 gAmbient;
    vec4 gTransmission;
    vec4 gLighting;         // per-vertex, per-pixel, both, two-sided
    vec4 gMaterialFlags[14];  // to 0x150: the block is 344 bytes
} material;

layout(set = 0, binding = 6) uniform WindConstants
{
    vec4 gWindRows[19];     // sway, parameters, direction and strength, ...
} wind;
