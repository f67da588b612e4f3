// The lens flare's constant block (64 bytes; the dirt pass reads the first 48 and the sizes).
layout(set = 0, binding = 0) uniform ConstantBuffer
{
    uint g_ghostCount;
    float g_ghostDispersal;
    float g_ghostWeightPower;
    float g_ghostDistortion;
    float g_ghostStrength;
    float g_haloWidth;
    float g_haloPower;
    float g_haloStrength;
    float g_dirtDistanceFactor;
    float g_dirtPower;
    float g_dirtStrength;
    float g_invAspectRatio;
    vec2 g_sourceSizeRcp;
    vec2 g_outputSizeRcp;
};
layout(set = 1, binding = 0) uniform texture2D g_inputTexture;
layout(set = 1, binding = 1) uniform texture2D g_dirtTexture;
layout(set = 2, binding = 0) uniform sampler g_linearWrapSampler;
layout(set = 2, binding = 1) uniform sampler g_linearClampSampler;
layout(set = 3, binding = 0) writeonly uniform image2D g_targetTexture;
