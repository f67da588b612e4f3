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

// The forest's frame block (register 2, 792 bytes), rows as the renderer writes them: the kit
// view's composite matrix without the camera's translation (world positions are taken relative to
// the camera), the camera, viewport, wind time, the lighting colours and the light direction.
layout(set = 0, binding = 2, row_major) uniform TreeFrame
{
    vec4 gFrameHead;
    mat4 gCompositeNoTranslation;
    mat4 gCompositeInverseT;
    mat4 gScreen;
    mat4 gCameraFacing;
    vec4 gCameraPosition;
    vec4 gCameraDirection;
    vec4 gLodReference;
    vec4 gViewport;          // w, h, 1 / w, 1 / h
    vec4 gWindTimeFarClip;
    vec4 gAmbientLight;
    vec4 gDiffuseLight;
    vec4 gSpecularLight;
    vec4 gTransmissionLight;
    vec4 gLightDirection;    // towards the light
    vec4 gShadowSplits;
    vec4 gShadowTexels[3];
    mat4 gShadowMatrices[4];
    vec4 gShadowTail;
    float gShadowFadeInverse;
} frame;
