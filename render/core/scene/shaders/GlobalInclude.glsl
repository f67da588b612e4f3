// The global constants every scene shader includes, in the order the renderer looks them up.
// The build writes the global effect file's "GlobalInclude" effect from these declarations;
// effects of other parts of the renderer add theirs below.
#ifndef KESTRO_GLOBAL_INCLUDE
#define KESTRO_GLOBAL_INCLUDE

layout(set = 0, binding = 0) uniform GlobalInclude
{
    int gEffectQualityLevel;
    vec3 gCameraPos;
    vec3 gCameraDistance;
    vec3 gCameraRight;
    vec3 gCameraUp;
    vec3 gCameraForward;
    float gCameraFov;
    vec4 gCameraClipData;      // 1/(far-near), near, (near-far)/(far*near), 1/near
    vec2 gCameraUnpackZData;   // 1/near - 1/far, 1/far
    mat4 gLightingToClipMatrixT;
    mat4 gInvLightingToClipMatrixT;
    mat4 gViewMotionCorrectionLS;
    vec4 gScreenSize;          // width, height, 1/width, 1/height
    vec4 gNoiseSize;
};
layout(set = 0, binding = 1) uniform texture2D gNoiseTexture;
layout(set = 0, binding = 2) uniform texture2D gDeferredShadowAndSSAOTexture;
layout(set = 0, binding = 3) uniform GlobalShadowAndDraw
{
    vec4 gDeferredShadowTextureInv;
    vec4 gGeometryShadowNormal;
    vec4 gShadowBiasParams;
    vec4 gShadowTintMul;
    vec4 gShadowTintAdd;
    float gLODLevel;
    bool gLODFadeEnabled;
    float gLODFade;
    vec2 gPixelScale;          // x, 1/x
    vec4 gFurShellData;
    vec4 gPosNormalScale;
    vec4 gPosNormalOffset;
    vec4 gUV0ScaleOffset;
    vec4 gUV1ScaleOffset;
    mat4 gObjectToClipMatrix;
    mat4 gObjectToLightingMatrix;
    vec4 gHDRParams;
    bool gUseHardwareGammaWrites;
};

// The atlas model renderer: one structured buffer of per-instance elements per stream-data type
// (read through the instance index of vertex stream 3) and its switch, the extra blocks of the
// animation and material types, and the camera position instances are placed from and the view's
// world-to-clip matrix (a row vector times it). These and the extrusion draws' buffers are pool
// parameters of the global effect: the renderer writes them, its programs read them.
layout(set = 0, binding = 4) uniform AtlasModelStreams
{
    int gfrAtlasModelTransformStreamDataEnable;
    int gfrAnimationInstanceDataEnable;
    int gfrAtlasModelMaterialInstanceDataEnable;
    int gfrAtlasModelFlagInstanceDataEnable;
    vec3 gInstancedCameraPosition;
    mat4 gInstancedWorldToClip;
};
layout(set = 1, binding = 8) readonly buffer AtlasModelTransforms { float gfrAtlasModelTransformStreamData[]; };
layout(set = 1, binding = 9) readonly buffer AtlasAnimationInstances { uint gfrAnimationInstanceData[]; };
layout(set = 1, binding = 10) readonly buffer AtlasAnimationData { vec4 gfrAnimationData[]; };
layout(set = 1, binding = 11) readonly buffer AtlasMaterialInstances { vec4 gfrAtlasModelMaterialInstanceData[]; };
layout(set = 1, binding = 12) readonly buffer AtlasMaterialParameters { vec4 gfrAtlasModelMaterialParameterData[]; };
layout(set = 1, binding = 13) readonly buffer AtlasFlagInstances { uint gfrAtlasModelFlagInstanceData[]; };

// The extrusion managers' draws on the atlas renderer: the 48-byte instance records and their
// switch, the manager's transform buffer (3x4 row-major matrices) and its global transform.
layout(set = 0, binding = 5) uniform ExtrusionStreams
{
    mat4 gExtrusionInstanceGlobalTransform;
    int gExtrusionInstance3dStreamIndirectAtlasDataEnable;
};
layout(set = 1, binding = 14) readonly buffer ExtrusionRecords { float gExtrusionInstance3dStreamIndirectAtlasData[]; };
layout(set = 1, binding = 15) readonly buffer ExtrusionTransforms { float gExtrusionIndirectionTransformBuffer[]; };

#endif
