// The atmosphere's parameter table and its readers.
#include "render/atmosphere/fRenderAtmosphericsParameters.h"

namespace
{
// Chooses the parameter class that MakeAtmosphericsParameter creates for a row. The readers below
// cast to that same class, so after a row's kind changes, a reader for the old kind returns zero
// instead of converting the value.
enum class AtmosphericsKind : uint8_t
{
    kInt, kUInt, kUInt3, kFloat, kVector2, kVector3, kBool
};

// Numbers of every kind are kept as floats and converted when the parameter is made; the whole
// numbers in the table are small enough to be exact. Scalar kinds use element 0 only, and elements
// left out of a row's braces are zero.
struct AtmosphericsParameterRow
{
    const char* name;
    AtmosphericsKind kind;
    float value[3];
    float minimum[3];
    float maximum[3];
};

using K = AtmosphericsKind;

// In index order. The default wind direction lies outside its range: ranges bound only what is
// set later.
const AtmosphericsParameterRow kAtmosphericsParameterRows[fRenderAtmosphericsParameters::kCount] = {
    {"Atmospherics.Samples.Light", K::kInt, {5}, {0}, {64}},
    {"Atmospherics.Samples.Horizon", K::kUInt3, {16, 64, 2}, {1}, {512}},
    {"Atmospherics.Samples.Zenith", K::kUInt3, {8, 32, 4}, {1}, {512}},
    {"Atmospherics.Samples.RTLutHeight", K::kUInt, {8}, {0}, {64}},
    {"Atmospherics.Samples.RTLutAngle", K::kUInt, {64}, {0}, {64}},
    {"Atmospherics.CloudEnabledTextureSize", K::kUInt, {256}, {0}, {1280}},
    {"Atmospherics.CloudDisabledTextureSize", K::kUInt, {64}, {0}, {1280}},
    {"Atmospherics.WindDirection", K::kVector3, {0.585f, -0.267336f, 0.765692f}, {0, 0, 0}, {1, 1, 1}},
    {"Atmospherics.PlanetReflection.Enabled", K::kBool, {1}, {0}, {1}},
    {"Atmospherics.PlanetReflection.Scale", K::kFloat, {0.5f}, {0}, {1}},
    {"Atmospherics.PlanetReflection.UseCoeff", K::kBool, {0}, {0}, {1}},
    {"Atmospherics.PlanetReflection.Coeff", K::kVector3, {0.3f, 0.3f, 0.39f}, {0, 0, 0}, {1, 1, 1}},
    {"Atmospherics.DirectScatterColour0", K::kVector3, {0.025f, 0.05f, 0.075f}, {0, 0, 0}, {1, 1, 1}},
    {"Atmospherics.DirectScatterColour1", K::kVector3, {0.025f, 0.05f, 0.075f}, {0, 0, 0}, {1, 1, 1}},
    {"Atmospherics.AmbientScatterColour0", K::kVector3, {0.025f, 0.05f, 0.075f}, {0, 0, 0}, {100, 100, 100}},
    {"Atmospherics.AmbientScatterColour1", K::kVector3, {0.025f, 0.05f, 0.075f}, {0, 0, 0}, {100, 100, 100}},
    {"Atmospherics.AltitudeOffset", K::kFloat, {750}, {-19000}, {19000}},
    {"Atmospherics.LightScatterDirectivity0", K::kFloat, {0.67f}, {-0.85f}, {0.85f}},
    {"Atmospherics.LightScatterDirectivity1", K::kFloat, {0.67f}, {-0.85f}, {0.85f}},
    {"Atmospherics.Radius.Atmosphere", K::kFloat, {6380000}, {0}, {1e10f}},
    {"Atmospherics.Radius.Planet", K::kFloat, {6360000}, {0}, {1e10f}},
    {"Atmospherics.Rayleigh.ScaleHeight0", K::kFloat, {6000}, {0}, {10000}},
    {"Atmospherics.Rayleigh.ScaleHeight1", K::kFloat, {6000}, {0}, {10000}},
    {"Atmospherics.Rayleigh.Beta", K::kVector3, {1.0e-6f, 1.1e-5f, 3.5e-5f}, {0, 0, 0}, {1, 1, 1}},
    {"Atmospherics.Mie.ScaleHeight0", K::kFloat, {1200}, {0}, {10000}},
    {"Atmospherics.Mie.ScaleHeight1", K::kFloat, {1200}, {0}, {10000}},
    {"Atmospherics.Mie.Beta", K::kFloat, {2.1e-6f}, {0}, {0.1f}},
    {"Atmospherics.Mie.Extinction.Threshold", K::kFloat, {4}, {1}, {10}},
    {"Atmospherics.Mie.Extinction.Scale", K::kFloat, {1.1f}, {1}, {10}},
    {"Atmospherics.Composite.BrightnessAtmosphere", K::kFloat, {5}, {0}, {100}},
    {"Atmospherics.Composite.IndirectBrightnessAtmosphere", K::kFloat, {1}, {0}, {100}},
    {"Atmospherics.Composite.IndirectPowerAtmosphere", K::kFloat, {1}, {0}, {100}},
    {"Atmospherics.Composite.BrightnessSun", K::kFloat, {25}, {0}, {100}},
    {"Atmospherics.Composite.BrightnessMoon", K::kFloat, {10}, {0}, {100}},
    {"Atmospherics.Composite.SizeSun", K::kFloat, {1.069f}, {0}, {10}},
    {"Atmospherics.Composite.SizeMoon", K::kFloat, {3}, {0}, {10}},
    {"Atmospherics.Clouds.Enabled", K::kBool, {1}, {0}, {1}},
    {"Atmospherics.Clouds.Density", K::kFloat, {3000}, {0}, {10000}},
    {"Atmospherics.Clouds.Altitude", K::kFloat, {5500}, {0}, {10000}},
    {"Atmospherics.Clouds.Depth", K::kFloat, {4000}, {0}, {10000}},
    {"Atmospherics.Clouds.Speed", K::kFloat, {100}, {0}, {10000}},
    {"Atmospherics.Clouds.Scale", K::kFloat, {2}, {0}, {5}},
    {"Atmospherics.Clouds.GradientOffset", K::kFloat, {650}, {1}, {5000}},
    {"Atmospherics.Clouds.Coverage", K::kVector2, {0.625f, 0.9f}, {0, 0}, {1, 1}},
    {"Atmospherics.Clouds.MaxDistance", K::kFloat, {1}, {0}, {1}},
    {"Atmospherics.Clouds.DirectionalWrap", K::kFloat, {0}, {0}, {1}},
    {"Atmospherics.Clouds.AmbientWrap", K::kFloat, {0}, {0}, {1}},
    {"Atmospherics.Composite.GrainTextureUVScale", K::kFloat, {200}, {0}, {500}},
    {"Atmospherics.Composite.GrainTextureAmount", K::kFloat, {0.02f}, {0}, {1}},
    {"Atmospherics.Composite.GrainproceduralAmount", K::kFloat, {0.00075f}, {0}, {1}},
    {"Atmospherics.Composite.SharpenAmount", K::kFloat, {0.3f}, {0}, {1}},
    {"Atmospherics.Composite.SharpenOffset", K::kFloat, {1.5f}, {1}, {10}},
    {"Atmospherics.Clouds.PreCloudOpticalScale", K::kFloat, {1}, {0}, {1}},
};

// The fourth component is padding. For a kVector2 row the third is zero too, because the row
// leaves it out.
fRenderParameterVec4 AtmosphericsVector(const float v[3]) { return {v[0], v[1], v[2], 0.0f}; }

// Floats and vectors blend between parameter groups; counts and switches keep their value.
fRenderParameter* MakeAtmosphericsParameter(const AtmosphericsParameterRow& s)
{
    switch (s.kind)
    {
    case K::kInt:
        return new fRenderParameterInt(s.name, int32_t(s.value[0]), int32_t(s.minimum[0]), int32_t(s.maximum[0]), false);
    case K::kUInt:
        return new fRenderParameterUInt(s.name, uint32_t(s.value[0]), uint32_t(s.minimum[0]), uint32_t(s.maximum[0]), false);
    case K::kUInt3:
    {
        // The three counts share one range, taken from element 0 of the minimum and maximum. The
        // row {16, 64, 2} with {1} and {512} therefore bounds them all by 1 and 512, and the zeros
        // in the other range elements are not used.
        const uint32_t elements[3] = {uint32_t(s.value[0]), uint32_t(s.value[1]), uint32_t(s.value[2])};
        return new fRenderParameterUIntArray(s.name, elements, 3, uint32_t(s.minimum[0]), uint32_t(s.maximum[0]), false);
    }
    case K::kFloat:
        return new fRenderParameterFloat(s.name, s.value[0], s.minimum[0], s.maximum[0], true);
    case K::kVector2:
        return new fRenderParameterVector2(s.name, AtmosphericsVector(s.value), AtmosphericsVector(s.minimum),
                                           AtmosphericsVector(s.maximum), true);
    case K::kVector3:
        return new fRenderParameterVector3(s.name, AtmosphericsVector(s.value), AtmosphericsVector(s.minimum),
                                           AtmosphericsVector(s.maximum), true);
    case K::kBool:
        // Any non-zero default becomes 1. The range is fixed here, so the row's minimum and
        // maximum are not read for a switch.
        return new fRenderParameterBool(s.name, uint8_t(s.value[0] != 0.0f), 0, 1, false);
    }
    // Reached only by a kind outside the enumeration; RegisterParameters skips the null.
    return nullptr;
}
} // namespace

// The base must have its kCount slots before registration fills them, which the initialiser list
// guarantees. The virtual call made here runs this class's own RegisterParameters.
fRenderAtmosphericsParameters::fRenderAtmosphericsParameters() : fRenderParameterObject(kCount)
{
    SetName("Atmospherics");
    RegisterParameters();
}

// Slot i receives the name of row i, so the table and the Index enumeration must keep the same
// order: row 16 is AltitudeOffset, and kAltitudeOffset is 16. A row inserted in only one of them
// would make later indices read the wrong parameter. A repeated call leaves the registered
// parameters as they are, since their names are already taken.
void fRenderAtmosphericsParameters::RegisterParameters()
{
    for (uint32_t i = 0; i < kCount; ++i)
    {
        fRenderParameter* p = MakeAtmosphericsParameter(kAtmosphericsParameterRows[i]);
        if (!p)
            continue;
        // The name is copied before AddParameter, which deletes the parameter when its name is
        // already present; reading it from p afterwards could touch freed memory.
        const SymbolHandle name = p->GetName();
        if (AddParameter(p))
            SetSlot(i, name);
    }
}

// The index leads to a slot's name, the name to the map entry, and the cast checks the class. A
// null from the lookup stays null through the cast, so an index out of range and a parameter of
// another kind both end in the fallback. Each read repeats the lookup, so a value used in a loop
// is better read once before it.
float fRenderAtmosphericsParameters::Float(uint32_t index) const
{
    const auto* p = dynamic_cast<const fRenderParameterFloat*>(FindParameter(index));
    return p ? p->GetValue() : 0.0f;
}

// Serves signed parameters only; in the table that is kSamplesLight alone. The other counts need
// UInt or UInts.
int32_t fRenderAtmosphericsParameters::Int(uint32_t index) const
{
    const auto* p = dynamic_cast<const fRenderParameterInt*>(FindParameter(index));
    return p ? p->GetValue() : 0;
}

// For single counts such as kSamplesRTLutAngle. The three-element rows, kSamplesHorizon and
// kSamplesZenith, read as 0 here and need UInts.
uint32_t fRenderAtmosphericsParameters::UInt(uint32_t index) const
{
    const auto* p = dynamic_cast<const fRenderParameterUInt*>(FindParameter(index));
    return p ? p->GetValue() : 0u;
}

// A switch that cannot be found reads as off, whatever default its row gives.
bool fRenderAtmosphericsParameters::Bool(uint32_t index) const
{
    const auto* p = dynamic_cast<const fRenderParameterBool*>(FindParameter(index));
    return p && p->GetValue() != 0;
}

// Both vector sizes are accepted, so kCloudsCoverage and kWindDirection are read through the same
// call. A scalar parameter is not widened: it gives the zero vector.
fRenderParameterVec4 fRenderAtmosphericsParameters::Vector(uint32_t index) const
{
    const fRenderParameter* p = FindParameter(index);
    if (const auto* v3 = dynamic_cast<const fRenderParameterVector3*>(p))
        return v3->GetValue();
    if (const auto* v2 = dynamic_cast<const fRenderParameterVector2*>(p))
        return v2->GetValue();
    return {};
}

// All three outputs are written in every case, so the caller need not clear them. Elements past
// the array's own count become zero.
void fRenderAtmosphericsParameters::UInts(uint32_t index, uint32_t out[3]) const
{
    const auto* p = dynamic_cast<const fRenderParameterUIntArray*>(FindParameter(index));
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = p && i < p->GetCount() ? p->Get(i) : 0u;
}

// The default g = 0.67 gives 1.0385 - 0.1654 = 0.8731. At the range's ends, g = 0.85 and -0.85, k
// is about 0.98 and -0.98. It thus stays strictly between -1 and 1, which keeps 1 - k * k positive
// in GetPhaseK2; widening the directivity range needs a fresh check of this.
float fRenderAtmosphericsParameters::GetPhaseK(uint32_t light) const
{
    const float g = Float(light == 0 ? kLightScatterDirectivity0 : kLightScatterDirectivity1);
    return 1.55f * g - 0.55f * g * g * g;
}

// The factor of Schlick's phase function that does not depend on the viewing angle. With the
// default directivity, k = 0.8731 gives 0.2377 * 0.079577, about 0.0189; with g = 0 the result is
// 0.079577, equal scattering in all directions.
float fRenderAtmosphericsParameters::GetPhaseK2(uint32_t light) const
{
    const float k = GetPhaseK(light);
    return (1.0f - k * k) * 0.079577f;
}
