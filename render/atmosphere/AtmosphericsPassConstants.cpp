// The atmosphere passes' constant block.
#include "render/atmosphere/AtmosphericsPassConstants.h"

#include "render/atmosphere/fRenderAtmosphericsLightList.h"
#include "render/atmosphere/fRenderAtmosphericsParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using P = fRenderAtmosphericsParameters;

namespace
{
void AtmosphericsRow(float out[4], float x, float y, float z, float w)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// A zero input comes back as zero, so a scale height or an atmosphere thickness of 0 puts a 0 in
// the block and not an infinity. Only exact zero is caught; a negative value keeps its sign.
float AtmosphericsInverse(float v) { return v != 0.0f ? 1.0f / v : 0.0f; }
}  // namespace

// Following the view wins only with clouds on and a nonzero divisor: a reference width of 1920
// over a divisor of 4 gives 480. With a divisor of 0 the cloud-enabled size times the quality
// applies instead. A cloud quality of 0 counts as clouds off, whatever the parameter says. Each
// path returns at least 1, so the result can size a texture and be divided by.
uint32_t AtmosphericsSkySide(const P& parameters, uint32_t cloudQuality, bool followView, uint32_t divisor,
                             uint32_t referenceWidth)
{
    const bool clouds = parameters.Bool(P::kCloudsEnabled) && cloudQuality > 0;
    if (followView && clouds && divisor)
        return std::max(referenceWidth / divisor, 1u);
    if (clouds)
        return std::max(parameters.UInt(P::kCloudEnabledTextureSize) * cloudQuality, 1u);
    return std::max(parameters.UInt(P::kCloudDisabledTextureSize), 1u);
}

// The pair turns a world height y into a fraction of the atmosphere's thickness as (y + out[0]) *
// out[1]. When both radii are equal the scale is 0, and every height then lands on 0.
void AtmosphericsTableData(const P& parameters, float out[2])
{
    out[0] = parameters.Float(P::kAltitudeOffset) + 0.5f;
    out[1] = AtmosphericsInverse(parameters.Float(P::kRadiusAtmosphere) - parameters.Float(P::kRadiusPlanet));
}

void BuildAtmosphericsConstants(const P& p, const fRenderAtmosphericsLightList* lights, const AtmosphericsFrame& frame,
                                AtmosphericsPassConstants* out)
{
    // The light loop below skips absent lights and writes nothing for them, so their rows are
    // black or zero only because of this clear.
    std::memset(out, 0, sizeof *out);
    // Tangents of the half angles, which scale the axes so that forward plus right and up, each
    // weighted from -1 to 1, spans the view. A fovY of pi / 2 gives ty = 1 and tx = aspect.
    const float ty = std::tan(frame.fovY * 0.5f), tx = ty * frame.aspect;
    AtmosphericsRow(out->cameraForward, frame.forward[0], frame.forward[1], frame.forward[2], 0.0f);
    AtmosphericsRow(out->cameraRight, frame.right[0] * tx, frame.right[1] * tx, frame.right[2] * tx, 0.0f);
    AtmosphericsRow(out->cameraUp, frame.up[0] * ty, frame.up[1] * ty, frame.up[2] * ty, 0.0f);

    const uint32_t count = lights ? lights->GetLightCount() : 0;
    // The block has rows for two lights, so the index must stay below 2. The unclamped count is
    // kept for the tests on whether there is a light at all.
    const uint32_t used = std::min(count, 2u);
    for (uint32_t i = 0; i < used; ++i)
    {
        const fRenderAtmosphericsLight* light = lights->GetLight(i);
        if (!light)
            continue;
        float direction[4] = {}, colour[4] = {};
        // The direction has to be fetched first, because its y picks the colour: a y of 0.2 or
        // more asks for 0, a y of 0 for 0.2, and a y of -0.8 or less for 1.
        light->GetDirection(direction);
        // The colour the light has for its height over the horizon, as the composite asks for it.
        light->GetColour(std::clamp(0.2f - direction[1], 0.0f, 1.0f), colour);
        AtmosphericsRow(out->lightDir[i], direction[0], direction[1], direction[2], 0.0f);
        const fRenderParameterVec4 scatter = p.Vector(i == 0 ? P::kDirectScatterColour0 : P::kDirectScatterColour1);
        AtmosphericsRow(out->inScatterColour[i], scatter.x * colour[0], scatter.y * colour[1], scatter.z * colour[2], 0.0f);
        // The size is an angle in degrees and is stored as its cosine, so a larger disc has a
        // smaller w: 0 degrees gives 1 and 60 degrees gives 0.5.
        const float size = p.Float(i == 0 ? P::kCompositeSizeSun : P::kCompositeSizeMoon);
        AtmosphericsRow(i == 0 ? out->lightColour0 : out->lightColour1, colour[0], colour[1], colour[2],
                        std::cos(size * 3.14159265f / 180.0f));
    }
    const fRenderParameterVec4 a0 = p.Vector(P::kAmbientScatterColour0), a1 = p.Vector(P::kAmbientScatterColour1);
    AtmosphericsRow(out->ambientScatterColour0, a0.x, a0.y, a0.z, 0.0f);
    AtmosphericsRow(out->ambientScatterColour1, a1.x, a1.y, a1.z, 0.0f);

    const fRenderParameterVec4 rayleigh = p.Vector(P::kRayleighBeta);
    // Extinction is the scattering coefficient times a scale, so changing the Mie beta moves both.
    // Scattering goes into betaRayleigh.w and extinction into camera.w.
    const float mie = p.Float(P::kMieBeta), mieExt = p.Float(P::kMieExtinctionScale) * mie;
    AtmosphericsRow(out->betaRayleigh, rayleigh.x, rayleigh.y, rayleigh.z, mie);
    const float planet = p.Float(P::kRadiusPlanet), atmosphere = p.Float(P::kRadiusAtmosphere);
    AtmosphericsRow(out->radii, planet, atmosphere, atmosphere * atmosphere, atmosphere - planet);
    // Altitude is measured from the planet's surface and height from its centre. With planet 100,
    // atmosphere 110, position y 3 and offset 2, altitude is 5, height is 105 and the third term
    // is 11025 - 12100 = -1075; it is negative while the camera is inside the atmosphere.
    const float altitude = frame.position[1] + p.Float(P::kAltitudeOffset), height = altitude + planet;
    AtmosphericsRow(out->camera, height, altitude, height * height - atmosphere * atmosphere, mieExt);
    const float r0 = AtmosphericsInverse(p.Float(P::kRayleighScaleHeight0)), r1 = AtmosphericsInverse(p.Float(P::kRayleighScaleHeight1));
    const float m0 = AtmosphericsInverse(p.Float(P::kMieScaleHeight0)), m1 = AtmosphericsInverse(p.Float(P::kMieScaleHeight1));
    // The same four reciprocals are stored in two layouts, hrm grouped by set and hrHm grouped by
    // kind, so both rows have to change together.
    AtmosphericsRow(out->hrm, r0, m0, r1, m1);
    AtmosphericsRow(out->hrHm, r0, r1, m0, m1);
    AtmosphericsRow(out->phase, p.GetPhaseK(0), p.GetPhaseK(1), p.GetPhaseK2(0), p.GetPhaseK2(1));
    // The cloud top is stacked on the base, not on the planet. With planet 100, altitude 2 and
    // depth 1 the radii are 102 and 103, and the terms are 10000 - 10404 = -404 and 10000 - 10609
    // = -609.
    const float base = planet + p.Float(P::kCloudsAltitude), top = base + p.Float(P::kCloudsDepth);
    AtmosphericsRow(out->rayCloud, planet * planet - base * base, planet * planet - top * top, -0.258819f,
                    p.Float(P::kPlanetReflectionScale));
    const fRenderParameterVec4 coeff = p.Vector(P::kPlanetReflectionCoeff);
    AtmosphericsRow(out->mirrorCoeff, coeff.x, coeff.y, coeff.z, 0.0f);
    float table[2];
    AtmosphericsTableData(p, table);
    AtmosphericsRow(out->lut, table[0], table[1], float(frame.tableLight), float(kAtmosphericsTableSamples));
    // The first switch tests the full count and the second holds the clamped one: three lights
    // give 1 and 2.
    out->switches[0] = count ? 1 : 0;
    out->switches[1] = int32_t(used);
    out->switches[2] = frame.mirrorAllowed && p.Bool(P::kPlanetReflectionEnabled) ? 1 : 0;
    // A missing environment turns the weights on even when the parameter leaves them off.
    out->switches[3] = p.Bool(P::kPlanetReflectionUseCoeff) || frame.environmentMissing ? 1 : 0;
    // The lower bound of 1 keeps the reciprocals in the row finite for a side of 0; the view size
    // below is treated the same way.
    const float side = float(std::max(frame.skySide, 1u));
    AtmosphericsRow(out->skySize, side, side, 1.0f / side, 1.0f / side);
    const float w = float(std::max(frame.viewWidth, 1u)), h = float(std::max(frame.viewHeight, 1u));
    AtmosphericsRow(out->viewSize, w, h, 1.0f / w, 1.0f / h);
    AtmosphericsRow(out->atmosphereData, p.Float(P::kCompositeBrightnessAtmosphere), p.Float(P::kCompositeIndirectPowerAtmosphere),
                    p.Float(P::kCompositeIndirectBrightnessAtmosphere), p.Float(P::kCompositeBrightnessSun));
    // Sharpening belongs to cloud quality 1 alone; 0 and 2 or more switch it off and zero its
    // amount, while the offset is written regardless.
    const bool sharpen = frame.cloudQuality == 1;
    // The second term is the camera's height as a table coordinate: with an offset of 2, a
    // thickness of 10 and a position y of 3 it is (3 + 2.5) * 0.1 = 0.55.
    AtmosphericsRow(out->composite, p.Float(P::kCompositeBrightnessMoon), (frame.position[1] + table[0]) * table[1],
                    frame.discs && count ? 1.0f : 0.0f, sharpen ? p.Float(P::kCompositeSharpenAmount) : 0.0f);
    AtmosphericsRow(out->sharpen, sharpen ? 1.0f : 0.0f, p.Float(P::kCompositeSharpenOffset), 0.0f, 0.0f);
    AtmosphericsRow(out->grain, p.Float(P::kCompositeGrainTextureUVScale),
                    frame.grainTexture ? p.Float(P::kCompositeGrainTextureAmount) : 0.0f,
                    p.Float(P::kCompositeGrainProceduralAmount), 0.0f);
}
