// The atmosphere's 53 tunable "Atmospherics." parameters in their fixed index order (readers
// address them by index), and the Schlick phase constants derived from the lights' directivity.
// Render thread only, as every parameter object.
#pragma once

#include "render/core/fRenderParameterObject.h"
#include "render/core/fRenderParameterValues.h"

#include <cstdint>

class fRenderAtmosphericsParameters final : public fRenderParameterObject
{
public:
    enum Index : uint32_t
    {
        kSamplesLight, kSamplesHorizon, kSamplesZenith, kSamplesRTLutHeight, kSamplesRTLutAngle,
        kCloudEnabledTextureSize, kCloudDisabledTextureSize, kWindDirection,
        kPlanetReflectionEnabled, kPlanetReflectionScale, kPlanetReflectionUseCoeff, kPlanetReflectionCoeff,
        kDirectScatterColour0, kDirectScatterColour1, kAmbientScatterColour0, kAmbientScatterColour1,
        kAltitudeOffset, kLightScatterDirectivity0, kLightScatterDirectivity1, kRadiusAtmosphere, kRadiusPlanet,
        kRayleighScaleHeight0, kRayleighScaleHeight1, kRayleighBeta, kMieScaleHeight0, kMieScaleHeight1, kMieBeta,
        kMieExtinctionThreshold, kMieExtinctionScale,
        kCompositeBrightnessAtmosphere, kCompositeIndirectBrightnessAtmosphere, kCompositeIndirectPowerAtmosphere,
        kCompositeBrightnessSun, kCompositeBrightnessMoon, kCompositeSizeSun, kCompositeSizeMoon,
        kCloudsEnabled, kCloudsDensity, kCloudsAltitude, kCloudsDepth, kCloudsSpeed, kCloudsScale, kCloudsGradientOffset,
        kCloudsCoverage, kCloudsMaxDistance, kCloudsDirectionalWrap, kCloudsAmbientWrap,
        kCompositeGrainTextureUVScale, kCompositeGrainTextureAmount, kCompositeGrainProceduralAmount,
        kCompositeSharpenAmount, kCompositeSharpenOffset, kCloudsPreCloudOpticalScale,
        kCount
    };
    static_assert(kCount == 53, "the atmosphere's parameters are 53");

    fRenderAtmosphericsParameters();

    void RegisterParameters() override;

    // Values by index; a parameter of another kind (or none) reads as zero.
    float Float(uint32_t index) const;
    int32_t Int(uint32_t index) const;
    uint32_t UInt(uint32_t index) const;
    bool Bool(uint32_t index) const;
    fRenderParameterVec4 Vector(uint32_t index) const;
    // The three elements of an unsigned array parameter (zeros for another kind).
    void UInts(uint32_t index, uint32_t out[3]) const;

    // Schlick's k = 1.55 g - 0.55 g^3 of light i's directivity g (light 0's parameter for i = 0,
    // light 1's for any other), and (1 - k^2) / (4 pi) with 1 / (4 pi) as 0.079577.
    float GetPhaseK(uint32_t light) const;
    float GetPhaseK2(uint32_t light) const;
};
