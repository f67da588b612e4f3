// The tone map's constant block, shared by its three shaders (160 bytes, std140 offsets as the
// node writes them).
layout(set = 0, binding = 0) uniform ConstantBuffer
{
    float g_shoulderStrength;          // 0   A
    float g_linearStrength;            // 4   B
    float g_linearAngle;               // 8   C
    float g_toeStrength;               // 12  D
    float g_toeNumerator;              // 16  E
    float g_toeDenominator;            // 20  F
    float g_linearWhite;               // 24  W
    float g_tonemappedWhite;           // 28  curve(W)
    float g_vignetteAlpha;             // 32
    float g_vignette;                  // 36  0.5 x strength
    vec2 g_colourAdjustPivotInvGamma;  // 40
    vec4 g_brightnessContrastSatGamma; // 48
    vec2 g_screenTexelSize;            // 64
    float g_postProcessLuminanceFactor;// 72
    uint g_lightCount;                 // 76
    vec3 g_luminanceWeights;           // 80
    float g_lightSampleHeight;         // 92
    float g_lumKey;                    // 96
    float g_lumMin;                    // 100
    float g_lumMax;                    // 104
    float g_padding0;                  // 108
    vec2 g_logTargetSizeRcp;           // 112
    vec2 g_padding1;                   // 120
    vec3 g_distortion_k;               // 128
    float g_distortion_kcube;          // 140
    float g_distortion_aspect;         // 144
    float g_distortion_scale;          // 148
};
