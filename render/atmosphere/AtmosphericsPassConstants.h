// The atmosphere's terms for one view's frame in one block (the table's, the sky's and the
// composite's, as the tests' CPU models read them; the sun flare and the clouds take the table's
// addressing from it), and what it is built from: the parameters, the first two lights and the
// view's camera frame.
#pragma once

#include <cstdint>

class fRenderAtmosphericsLightList;
class fRenderAtmosphericsParameters;

struct AtmosphericsPassConstants
{
    float cameraForward[4];
    float cameraRight[4];  // right axis x tan(fov / 2) x aspect
    float cameraUp[4];     // up axis x tan(fov / 2)
    float lightDir[2][4];
    float inScatterColour[2][4];
    float ambientScatterColour0[4];
    float ambientScatterColour1[4];
    float betaRayleigh[4];  // w: Mie
    float radii[4];         // planet, atmosphere, atmosphere squared, thickness
    float camera[4];        // height, altitude, height^2 - atmosphere^2, Mie extinction
    float hrm[4];           // (1 / H_R, 1 / H_M) of set 0, of set 1
    float hrHm[4];          // 1 / H_R of sets 0 and 1, 1 / H_M of sets 0 and 1
    float phase[4];         // k of lights 0 and 1, (1 - k^2) / (4 pi) of lights 0 and 1
    float rayCloud[4];      // cloud base and top sphere terms, sin(-15 degrees), mirror scale
    float mirrorCoeff[4];
    float lut[4];           // altitude offset + 0.5, 1 / thickness, table light index, table sample count
    int32_t switches[4];    // has lights, lights used, mirror mode, mirror uses the weights
    float skySize[4];
    float viewSize[4];
    float atmosphereData[4];  // brightness, indirect power, indirect brightness, sun brightness
    float lightColour0[4];    // w: cos of the sun's radius
    float lightColour1[4];    // w: cos of the moon's radius
    float composite[4];       // moon brightness, the camera's table altitude, discs shown, sharpen amount
    float sharpen[4];         // sharpening on, sharpen offset
    float grain[4];           // grain texture UV scale, its amount (0 without one), procedural amount
};
static_assert(sizeof(AtmosphericsPassConstants) == 432, "27 rows of four");

// A view's camera as the passes see it (world axes and position, vertical field of view in
// radians) and the per-view choices.
struct AtmosphericsFrame
{
    float right[3] = {1, 0, 0};
    float up[3] = {0, 1, 0};
    float forward[3] = {0, 0, 1};
    float position[3] = {0, 0, 0};
    float fovY = 1.5707964f;
    float aspect = 1.0f;
    uint32_t skySide = 1;
    uint32_t viewWidth = 1, viewHeight = 1;
    uint32_t cloudQuality = 0;
    uint32_t tableLight = 0;
    bool mirrorAllowed = true;
    bool environmentMissing = false;
    bool discs = true;
    bool grainTexture = false;  // the view gave the composite a grain texture
};

// The table is 128 texels of light angle by 4 of altitude, one per light; every texel integrates
// in 5 steps.
constexpr uint32_t kAtmosphericsTableWidth = 128, kAtmosphericsTableHeight = 4, kAtmosphericsTableSamples = 5;

// The side of the square sky image: the cloud-enabled size times the cloud quality while clouds
// are on (the view's width over `divisor` when it follows the view), else the cloud-disabled size.
uint32_t AtmosphericsSkySide(const fRenderAtmosphericsParameters& parameters, uint32_t cloudQuality, bool followView,
                             uint32_t divisor, uint32_t referenceWidth);
// The table's addressing pair (altitude offset + 0.5, 1 / (R_a - R_p)).
void AtmosphericsTableData(const fRenderAtmosphericsParameters& parameters, float out[2]);
// Every row of the block; with one light the second light's rows are black and with none both
// are zero.
void BuildAtmosphericsConstants(const fRenderAtmosphericsParameters& parameters, const fRenderAtmosphericsLightList* lights,
                                const AtmosphericsFrame& frame, AtmosphericsPassConstants* out);
