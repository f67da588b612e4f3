// The composite's constants, written in the order its table lists them.
#include "render/atmosphere/fRenderAtmosphericsCompositeConstants.h"

#include "render/atmosphere/AtmosphericsEffectWrites.h"
#include "render/atmosphere/fRenderAtmosphericsLightList.h"
#include "render/atmosphere/fRenderAtmosphericsParameters.h"
#include "render/device/f3dxEffect.h"
#include "render/views/frCamera.h"

#include <algorithm>
#include <cmath>

using P = fRenderAtmosphericsParameters;

// The position in this list is the Constant value: the constructor looks up name c into handle c,
// and Write addresses the handles by enumerator. Names and enumerators must therefore be reordered
// together.
const char* const fRenderAtmosphericsCompositeConstants::kConstantNames[kConstantCount] = {
    "c_screenUVWithZToLightingMatrix", "c_depthVector", "c_grainTexture", "c_grainData", "c_renderIBL",
    "c_atmosphericIBLTexture", "c_numLights", "c_hasLights", "c_lightDir0", "c_lightDir1", "c_lightColour0",
    "c_lightColour1", "c_lightRadius0", "c_lightRadius1", "c_useSharpen", "c_sharpenData", "c_atmosphericLutTexture",
    "c_atmosphericLutTexCoord0", "c_atmosphericLutTexCoord1", "c_atmosphericTexture", "c_atmosphereTextureSize",
    "c_invAtmosphereTextureSize", "c_atmosphereData", "c_sunBrightness", "c_moonBrightness",
};

// Handles are looked up once and reused by each Write, and the added reference keeps the effect
// alive for them until the destructor. With a null effect no lookup happens and Write returns at
// once.
fRenderAtmosphericsCompositeConstants::fRenderAtmosphericsCompositeConstants(f3dxEffect* effect) : m_effect(effect)
{
    if (!m_effect)
        return;
    m_effect->AddRef();
    for (uint32_t c = 0; c < kConstantCount; ++c)
        m_handles[c] = m_effect->FindParameter(kConstantNames[c], false);
}

fRenderAtmosphericsCompositeConstants::~fRenderAtmosphericsCompositeConstants()
{
    if (m_effect)
        m_effect->Release();
}

void fRenderAtmosphericsCompositeConstants::Set(Constant c, const void* value, uint32_t bytes)
{
    AtmosphericsWrite(m_effect, m_handles[c], value, bytes);
}

void fRenderAtmosphericsCompositeConstants::Write(const P& p, const fRenderAtmosphericsLightList* lights, const Frame& frame)
{
    if (!m_effect)
        return;
    // Stays 0 without a camera, in which case the matrix and depth vector are not written and the
    // table altitude comes from the offset alone.
    float cameraY = 0.0f;
    if (frame.camera)
    {
        float rows[16], forward[3];
        AtmosphericsScreenToLighting(*frame.camera, rows);
        Set(kScreenToLighting, rows, 64);
        AtmosphericsAxis(*frame.camera, 2, forward);
        Set(kDepthVector, forward, 12);
        // Row 3 of the transform holds the translation, so this is the camera's world height.
        cameraY = frame.camera->Transform.row[3].f[1];
    }
    // The effect draws only with every texture bound: without a grain texture a blank fills its
    // slot and its amount is 0.
    AtmosphericsWriteTexture(m_effect, m_handles[kGrainTexture], frame.grain ? frame.grain : frame.blank);
    const float grain[3] = {p.Float(P::kCompositeGrainTextureUVScale),
                            frame.grain ? p.Float(P::kCompositeGrainTextureAmount) : 0.0f,
                            p.Float(P::kCompositeGrainProceduralAmount)};
    Set(kGrainData, grain, 12);
    // Without a sky image the view's cube stands in, and nothing else is read.
    const int32_t ibl = frame.atmospheric ? 0 : 1;
    // Written ahead of the branch, because the effect needs the flag in both cases.
    Set(kRenderIBL, &ibl, 4);
    if (ibl)
    {
        AtmosphericsWriteTexture(m_effect, m_handles[kIBLTexture], frame.cube);
        return;
    }

    const uint32_t count = lights ? lights->GetLightCount() : 0;
    // The light count is passed on unclamped, although at most two lights are written below. The
    // second flag needs both a light and the frame's discs, so hiding the discs clears it while
    // the count stays.
    const int32_t numLights = int32_t(count), hasLights = count && frame.discs ? 1 : 0;
    Set(kNumLights, &numLights, 4);
    Set(kHasLights, &hasLights, 4);
    // The camera's altitude as a fraction of the atmosphere's thickness, shared by both lights: a
    // height of 3 with table data of 2.5 and 0.1 gives 0.55.
    const float v = (cameraY + frame.tableData[0]) * frame.tableData[1];
    // The sizes are angles in degrees, sent as cosines: 60 degrees becomes 0.5, and a larger disc
    // gives a smaller value.
    const float radius[2] = {std::cos(p.Float(P::kCompositeSizeSun) * float(M_PI) / 180.0f),
                             std::cos(p.Float(P::kCompositeSizeMoon) * float(M_PI) / 180.0f)};
    float oneMinusH[2] = {0.0f, 0.0f};
    for (uint32_t i = 0; i < std::min(count, 2u); ++i)
    {
        const fRenderAtmosphericsLight* light = lights->GetLight(i);
        if (!light)
            continue;
        float direction[4] = {}, colour[4] = {};
        light->GetDirection(direction);
        // A direction y of -0.3 gives h = 0.5 and a table coordinate of 0.5, while 0.2 or more
        // gives h = 0 and a coordinate of 1. The colour lookup takes h itself and the table takes
        // 1 - h.
        const float h = std::clamp(0.2f - direction[1], 0.0f, 1.0f);
        light->GetColour(h, colour);
        oneMinusH[i] = 1.0f - h;
        // Three of the direction's four floats are sent, but all four of the colour's.
        Set(i == 0 ? kLightDir0 : kLightDir1, direction, 12);
        Set(i == 0 ? kLightColour0 : kLightColour1, colour, 16);
        Set(i == 0 ? kLightRadius0 : kLightRadius1, &radius[i], 4);
    }
    // The table coordinates go with the lights; 1 - h of an absent second light is 0.
    if (count)
    {
        // The third component selects the table, of which there is one per light: 0 for the first
        // and 1 for the second.
        const float coord0[3] = {oneMinusH[0], v, 0.0f}, coord1[3] = {oneMinusH[1], v, 1.0f};
        Set(kLutTexCoord0, coord0, 12);
        Set(kLutTexCoord1, coord1, 12);
    }
    const int32_t sharpen = frame.cloudQuality == 1 ? 1 : 0;
    Set(kUseSharpen, &sharpen, 4);
    // The amount and offset are written only while sharpening is on; the flag above is written in
    // both cases, so it always reflects this frame.
    if (sharpen)
    {
        const float data[2] = {p.Float(P::kCompositeSharpenAmount), p.Float(P::kCompositeSharpenOffset)};
        Set(kSharpenData, data, 8);
    }
    AtmosphericsWriteTexture(m_effect, m_handles[kLutTexture], frame.table);
    AtmosphericsWriteTexture(m_effect, m_handles[kAtmosphericTexture], frame.atmospheric);
    const float size[2] = {float(frame.width), float(frame.height)};
    // A zero dimension gives an inverse of 0 and not a division by zero; a width of 512 gives
    // 0.001953125.
    const float inverse[2] = {size[0] > 0.0f ? 1.0f / size[0] : 0.0f, size[1] > 0.0f ? 1.0f / size[1] : 0.0f};
    Set(kTextureSize, size, 8);
    Set(kInvTextureSize, inverse, 8);
    const float data[3] = {p.Float(P::kCompositeBrightnessAtmosphere), p.Float(P::kCompositeIndirectPowerAtmosphere),
                           p.Float(P::kCompositeIndirectBrightnessAtmosphere)};
    Set(kAtmosphereData, data, 12);
    const float sun = p.Float(P::kCompositeBrightnessSun), moon = p.Float(P::kCompositeBrightnessMoon);
    Set(kSunBrightness, &sun, 4);
    Set(kMoonBrightness, &moon, 4);
}
