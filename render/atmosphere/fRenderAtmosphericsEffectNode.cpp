// The atmospherics effect pass: its constants, clock and full-screen draw.
#include "render/atmosphere/fRenderAtmosphericsEffectNode.h"

#include "render/atmosphere/AtmosphericsEffectWrites.h"
#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/fRenderAtmosphericsLightList.h"
#include "render/atmosphere/fRenderAtmosphericsParameters.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/frCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using P = fRenderAtmosphericsParameters;

// The list is indexed by the Constant enum: the constructor looks up entry c and stores the result
// as handle c. Both must keep the same order, because a name inserted in only one of them sends
// every later value to its neighbour's constant. A name too few still compiles and leaves a null
// entry at the end.
const char* const fRenderAtmosphericsEffectNode::kConstantNames[kConstantCount] = {
    "c_time",
    "c_mirrorMode", "c_mirrorScale", "c_mirrorCoeff", "c_mirrorUseCoeff", "c_atmosphericLutScaleBias",
    "c_atmosphericLutTexture",
    "c_lightSampleCount", "c_sampleCounts_Horizon", "c_sampleCounts_Zenith",
    "c_screenUVWithZToLightingMatrix", "c_depthVector", "c_cameraAltitude", "c_cameraHeight", "c_diffRadiusSqrd",
    "c_unpackZ",
    "c_renderClouds", "c_cloud_density", "c_cloud_alt", "c_cloud_depth", "c_cloud_depthMax", "c_cloud_scale",
    "c_cloud_position", "c_cloud_gradientOffset", "c_cloud_altMax", "c_cloud_coverageData", "c_cloud_noiseTexture",
    "c_cloud_noiseRcpSize", "c_cloud_worleyNoiseTexture", "c_cloud_MinMaxDistance", "c_cloud_wrap", "c_rayCloudI_c",
    "c_renderViewDirAngle", "c_quantiseSize",
    "c_cameraForward", "c_cameraUp", "c_cameraRight", "c_preCloudOpticalScale",
    "c_rtLutLightIndex", "c_rtLutDimensions",
    "c_ambientScatterColour0", "c_ambientScatterColour1", "c_hasLights", "c_numLights", "c_lightDir",
    "c_inScatterColour",
    "c_planetRadius", "c_atmosphereRadius", "c_atmosphereRadiusSqrd", "c_atmosphereAltitude",
    "c_Hr", "c_Hm", "c_Hrm0", "c_Hrm1", "c_beta_Rayleigh", "c_beta_Mie", "c_beta_MieExt", "c_threshold_MieExt",
    "c_k", "c_k2", "c_g", "c_phaseMd",
};

namespace
{
// Sky directions are drawn down to 15 degrees below the horizon: sin(-15 degrees).
constexpr float kAtmosphericsViewDirAngle = -0.258819f;
} // namespace

// The sources, lights and camera are kept as plain pointers and must outlive the node. The sources
// are read again at each write, so their owner may change the fields between frames. Only the
// effect is held by a reference.
fRenderAtmosphericsEffectNode::fRenderAtmosphericsEffectNode(const fRenderAtmosphericsSources* sources,
                                                             const fRenderAtmosphericsLightList* lights, frCamera* camera,
                                                             f3dxEffect* effect, Mode mode, bool mirrorAllowed)
    : m_sources(sources), m_lights(lights), m_camera(camera), m_effect(effect), m_mode(mode), m_mirrorAllowed(mirrorAllowed)
{
    if (!m_effect)
        return;
    m_effect->AddRef();
    for (uint32_t c = 0; c < kConstantCount; ++c)
        m_handles[c] = m_effect->FindParameter(kConstantNames[c], false);
}

fRenderAtmosphericsEffectNode::~fRenderAtmosphericsEffectNode()
{
    if (m_effect)
        m_effect->Release();
}

// The wind offset is summed step by step, so a new speed or direction bends the path from here on
// and does not move the clouds already drifted. With dt 0.5, speed 4 and wind.x 3 the step is 2
// and the offset grows by 6. m_time stays in plain seconds; WriteConstants scales it.
void fRenderAtmosphericsEffectNode::Advance(float dt)
{
    m_time += dt;
    if (!m_sources || !m_sources->parameters)
        return;
    const P& p = *m_sources->parameters;
    const fRenderParameterVec4 wind = p.Vector(P::kWindDirection);
    const float step = dt * p.Float(P::kCloudsSpeed);
    m_wind[0] += step * wind.x;
    m_wind[1] += step * wind.y;
    m_wind[2] += step * wind.z;
}

namespace
{
// Appends one record: twelve bytes of constant, row and size, then the value. A float thus takes
// 16 bytes. The head keeps equal values written to different constants or rows apart, so two
// frames can be compared as plain byte strings.
void AppendAtmosphericsInput(std::vector<uint8_t>& out, uint32_t constant, uint32_t row, const void* value, uint32_t bytes)
{
    const uint32_t head[3] = {constant, row, bytes};
    const auto* h = reinterpret_cast<const uint8_t*>(head);
    out.insert(out.end(), h, h + sizeof head);
    const auto* v = static_cast<const uint8_t*>(value);
    out.insert(out.end(), v, v + bytes);
}
} // namespace

// The input is recorded whether or not the effect has the constant, so a change to a value the
// effect lacks still causes a redraw.
void fRenderAtmosphericsEffectNode::Write(Constant c, const void* value, uint32_t bytes)
{
    // The clock and the wind offset move only the cloud layer, which is never kept.
    if (m_recordInputs && c != kTime && c != kCloudPosition)
        AppendAtmosphericsInput(m_inputs, c, 0, value, bytes);
    AtmosphericsWrite(m_effect, m_handles[c], value, bytes);
}

void fRenderAtmosphericsEffectNode::WriteRow(Constant c, uint32_t row, const float value[4])
{
    if (m_recordInputs)
        AppendAtmosphericsInput(m_inputs, c, row, value, 16);
    AtmosphericsWriteRow(m_effect, m_handles[c], row, value);
}

// A texture is recorded by its address, not by its texels, so one refilled in place compares as
// unchanged. This is why Execute waits for several equal draws before it trusts the transmittance
// table's content.
void fRenderAtmosphericsEffectNode::WriteTexture(Constant c, f3dTexture* texture)
{
    if (m_recordInputs)
        AppendAtmosphericsInput(m_inputs, c, 0, &texture, sizeof texture);
    AtmosphericsWriteTexture(m_effect, m_handles[c], texture);
}

void fRenderAtmosphericsEffectNode::WriteConstants()
{
    // On this early return WriteBackground never runs, m_cloudsWritten keeps the true that Execute
    // set, and so no image is kept.
    if (!m_effect || !m_sources || !m_sources->parameters)
        return;
    const P& p = *m_sources->parameters;
    // Speed 50 after 100 seconds gives 50 * 0.0002 * 100 = 1.
    const float time = p.Float(P::kCloudsSpeed) * 0.0002f * m_time;
    Write(kTime, &time, 4);
    if (m_mode == kBackground)
        WriteBackground();
    else
    {
        // The table pass integrates every texel in this many steps, whatever "Samples.Light" holds.
        const int32_t samples = int32_t(kAtmosphericsTableSamples);
        Write(kLightSampleCount, &samples, 4);
        const int32_t index = int32_t(lightIndex);
        Write(kRtLutLightIndex, &index, 4);
        const float w = float(tableWidth), h = float(tableHeight);
        // Size and reciprocal travel together: 256 by 64 gives 256, 64, 0.00390625 and 0.015625. A
        // zero size gives a zero reciprocal instead of a division by zero.
        const float dimensions[4] = {w, h, w > 0.0f ? 1.0f / w : 0.0f, h > 0.0f ? 1.0f / h : 0.0f};
        Write(kRtLutDimensions, dimensions, 16);
    }
    const fRenderParameterVec4 ambient0 = p.Vector(P::kAmbientScatterColour0), ambient1 = p.Vector(P::kAmbientScatterColour1);
    // Twelve bytes take x, y and z of the four-component parameter and leave w out.
    Write(kAmbientScatterColour0, &ambient0, 12);
    Write(kAmbientScatterColour1, &ambient1, 12);
    WriteLights();
    WriteScattering();
}

// Called only from WriteConstants, which has already checked the sources and parameters used here
// unchecked.
void fRenderAtmosphericsEffectNode::WriteBackground()
{
    const P& p = *m_sources->parameters;
    const int32_t mirror = m_mirrorAllowed && p.Bool(P::kPlanetReflectionEnabled) ? 1 : 0;
    Write(kMirrorMode, &mirror, 4);
    const float mirrorScale = p.Float(P::kPlanetReflectionScale);
    Write(kMirrorScale, &mirrorScale, 4);
    const fRenderParameterVec4 coeff = p.Vector(P::kPlanetReflectionCoeff);
    Write(kMirrorCoeff, &coeff, 12);
    // A missing environment texture forces the coefficient on, whatever the parameter says.
    const int32_t useCoeff = p.Bool(P::kPlanetReflectionUseCoeff) || environmentMissing ? 1 : 0;
    Write(kMirrorUseCoeff, &useCoeff, 4);
    WriteTexture(kLutTexture, m_sources->lutTexture);
    Write(kLutScaleBias, m_sources->lutScaleBias, 8);
    const int32_t lightSamples = p.Int(P::kSamplesLight);
    Write(kLightSampleCount, &lightSamples, 4);
    uint32_t counts[3];
    p.UInts(P::kSamplesHorizon, counts);
    Write(kSampleCountsHorizon, counts, 12);
    p.UInts(P::kSamplesZenith, counts);
    Write(kSampleCountsZenith, counts, 12);

    const float planet = p.Float(P::kRadiusPlanet), atmosphere = p.Float(P::kRadiusAtmosphere);
    if (m_camera)
    {
        frCamera& cam = *m_camera;
        float rows[16];
        AtmosphericsScreenToLighting(cam, rows);
        Write(kScreenToLighting, rows, 64);
        float forward[3];
        AtmosphericsAxis(cam, 2, forward);
        Write(kDepthVector, forward, 12);
        // Altitude, offset and both radii must share one unit. The squared difference is negative
        // while the camera is inside the atmosphere: planet 100, atmosphere 110 and altitude 5
        // give 105 * 105 - 110 * 110 = -1075.
        const float altitude = cam.Transform.row[3].f[1] + p.Float(P::kAltitudeOffset);
        const float height = altitude + planet;
        const float diff = height * height - atmosphere * atmosphere;
        Write(kCameraAltitude, &altitude, 4);
        Write(kCameraHeight, &height, 4);
        Write(kDiffRadiusSqrd, &diff, 4);
        // The span and the base of 1/z: near 1 and far 100 give 0.99 and 0.01, whose sum is
        // 1/near.
        const float unpack[2] = {1.0f / cam.ZNear - 1.0f / cam.ZFar, 1.0f / cam.ZFar};
        Write(kUnpackZ, unpack, 8);
    }

    // Clouds need both the parameter and a cloud detail above 0. The remaining cloud constants are
    // written even when this is 0. The flag is remembered because Execute may keep an image only
    // without clouds.
    const int32_t clouds = p.Bool(P::kCloudsEnabled) && m_sources->cloudDetail > 0 ? 1 : 0;
    Write(kRenderClouds, &clouds, 4);
    m_cloudsWritten = clouds != 0;
    const float depth = p.Float(P::kCloudsDepth), alt = p.Float(P::kCloudsAltitude);
    const float density = 2.0f * p.Float(P::kCloudsDensity);
    Write(kCloudDensity, &density, 4);
    Write(kCloudAlt, &alt, 4);
    // Spreads an angle of pi over the layer's depth, and depthMax below is the depth times the
    // square root of 2: a depth of 1000 gives about 0.00314 and 1414.
    const float depthTerm = float(M_PI) / depth;
    Write(kCloudDepth, &depthTerm, 4);
    const float depthMax = std::sqrt(2.0f * depth * depth);
    Write(kCloudDepthMax, &depthMax, 4);
    // Wind offset and gradient offset are multiplied by the same scale, so they stay in proportion
    // when it changes. Scale 2 gives 0.0002, and a wind offset of 5000 becomes 1.
    const float s = p.Float(P::kCloudsScale) / 10000.0f;
    Write(kCloudScale, &s, 4);
    const float position[3] = {s * m_wind[0], s * m_wind[1], s * m_wind[2]};
    Write(kCloudPosition, position, 12);
    const float gradient = s * p.Float(P::kCloudsGradientOffset);
    Write(kCloudGradientOffset, &gradient, 4);
    const float altMax = depth + alt;
    Write(kCloudAltMax, &altMax, 4);
    const fRenderParameterVec4 coverage = p.Vector(P::kCloudsCoverage);
    Write(kCloudCoverageData, &coverage, 8);
    WriteTexture(kCloudNoiseTexture, cloudNoise);
    // Taken from the width alone; without a noise texture it is 0.
    const float noiseRcp = cloudNoise && cloudNoise->Width() ? 1.0f / float(cloudNoise->Width()) : 0.0f;
    Write(kCloudNoiseRcpSize, &noiseRcp, 4);
    WriteTexture(kCloudWorleyNoiseTexture, m_sources->worleyVolume ? m_sources->worleyVolume : m_sources->fallback);
    const float maxDistance = p.Float(P::kCloudsMaxDistance);
    // The limit is passed squared: 300 becomes 90000.
    const float minMax[2] = {0.0f, maxDistance * maxDistance};
    Write(kCloudMinMaxDistance, minMax, 8);
    const float wd = p.Float(P::kCloudsDirectionalWrap), wa = p.Float(P::kCloudsAmbientWrap);
    // Each wrap is paired with a factor that dims the light as the wrap widens: 0 gives 1, and 0.5
    // gives 1 / 2.25, about 0.444.
    const float wrap[4] = {wd, 1.0f / ((wd + 1.0f) * (wd + 1.0f)), wa, 1.0f / ((wa + 1.0f) * (wa + 1.0f))};
    Write(kCloudWrap, wrap, 16);
    const float inner = planet + alt, outer = planet + alt + depth;
    // The constant term of the ray-sphere equation, origin squared minus radius squared, for a ray
    // starting at the planet's radius; the camera's altitude does not enter. Planet 100, altitude
    // 10 and depth 10 give -2100 for the lower shell and -4400 for the upper.
    const float ray[2] = {planet * planet - inner * inner, planet * planet - outer * outer};
    Write(kRayCloud, ray, 8);
    Write(kRenderViewDirAngle, &kAtmosphericsViewDirAngle, 4);
    if (m_camera)
    {
        const frCamera& cam = *m_camera;
        const float fov = cam.FOVY, aspect = cam.AspectRatio;
        // The number of target texels a quarter turn would take at this angle per texel: width
        // 1024 over a field of pi / 2 gives 1024.
        const float qx = 0.5f * float(M_PI) * float(targetWidth) / fov;
        const float qy = 0.5f * float(M_PI) * float(targetHeight) / (fov / aspect);
        const float quantise[4] = {qx, qx != 0.0f ? 1.0f / qx : 0.0f, qy, qy != 0.0f ? 1.0f / qy : 0.0f};
        Write(kQuantiseSize, quantise, 16);
        float axis[3];
        AtmosphericsAxis(cam, 2, axis);
        Write(kCameraForward, axis, 12);
        AtmosphericsAxis(cam, 1, axis);
        Write(kCameraUp, axis, 12);
        AtmosphericsAxis(cam, 0, axis);
        Write(kCameraRight, axis, 12);
    }
    const float optical = p.Float(P::kCloudsPreCloudOpticalScale);
    const float preCloud[2] = {optical, optical != 0.0f ? 1.0f / optical : 0.0f};
    Write(kPreCloudOpticalScale, preCloud, 8);
}

void fRenderAtmosphericsEffectNode::WriteLights()
{
    const P& p = *m_sources->parameters;
    const uint32_t count = m_lights ? m_lights->GetLightCount() : 0;
    // At most two lights reach the shaders: a list of five gives has 1 and used 2, an empty list
    // gives 0 for both and writes no rows.
    const int32_t has = count ? 1 : 0, used = int32_t(std::min(count, 2u));
    Write(kHasLights, &has, 4);
    Write(kNumLights, &used, 4);
    for (uint32_t i = 0; i < uint32_t(used); ++i)
    {
        const fRenderAtmosphericsLight* light = m_lights->GetLight(i);
        if (!light)
            continue;
        float direction[4] = {};
        light->GetDirection(direction);
        direction[3] = 0.0f;
        WriteRow(kLightDir, i, direction);
        // The colour the light has for its height over the horizon, as the composite asks for it.
        float colour[4] = {};
        // The argument grows as direction[1] falls: 0.2 and above give 0, 0 gives 0.2, and -0.8
        // and below give 1.
        light->GetColour(std::clamp(0.2f - direction[1], 0.0f, 1.0f), colour);
        const fRenderParameterVec4 scatter = p.Vector(i == 0 ? P::kDirectScatterColour0 : P::kDirectScatterColour1);
        const float inScatter[4] = {scatter.x * colour[0], scatter.y * colour[1], scatter.z * colour[2], 0.0f};
        WriteRow(kInScatterColour, i, inScatter);
    }
    // One light: the second is black, so the shaders' moon and its ambient add nothing whatever
    // the row held before.
    if (count == 1)
    {
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        WriteRow(kInScatterColour, 1, black);
    }
}

// Runs for both modes, so the table and the sky that reads it are computed from the same
// atmosphere.
void fRenderAtmosphericsEffectNode::WriteScattering()
{
    const P& p = *m_sources->parameters;
    const float planet = p.Float(P::kRadiusPlanet), atmosphere = p.Float(P::kRadiusAtmosphere);
    Write(kPlanetRadius, &planet, 4);
    Write(kAtmosphereRadius, &atmosphere, 4);
    const float atmosphereSqrd = atmosphere * atmosphere;
    Write(kAtmosphereRadiusSqrd, &atmosphereSqrd, 4);
    const float thickness = atmosphere - planet;
    const float altitude[2] = {thickness, thickness != 0.0f ? 1.0f / thickness : 0.0f};
    Write(kAtmosphereAltitude, altitude, 8);
    // A zero scale height yields 0, which keeps the constants finite.
    const auto inverse = [](float v) { return v != 0.0f ? 1.0f / v : 0.0f; };
    const float r0 = inverse(p.Float(P::kRayleighScaleHeight0)), r1 = inverse(p.Float(P::kRayleighScaleHeight1));
    const float m0 = inverse(p.Float(P::kMieScaleHeight0)), m1 = inverse(p.Float(P::kMieScaleHeight1));
    // The same four reciprocals are sent in two groupings: hr and hm pair the indices of one
    // medium, hrm0 and hrm1 pair the two media at one index.
    const float hr[2] = {r0, r1}, hm[2] = {m0, m1}, hrm0[2] = {r0, m0}, hrm1[2] = {r1, m1};
    Write(kHr, hr, 8);
    Write(kHm, hm, 8);
    Write(kHrm0, hrm0, 8);
    Write(kHrm1, hrm1, 8);
    const fRenderParameterVec4 rayleigh = p.Vector(P::kRayleighBeta);
    Write(kBetaRayleigh, &rayleigh, 12);
    // Extinction is a multiple of the scattering coefficient, and the threshold is then expressed
    // relative to it: beta 0.004 and scale 1.1 give 0.0044, so a threshold of 0.0022 becomes 0.5.
    const float mie = p.Float(P::kMieBeta), mieExt = p.Float(P::kMieExtinctionScale) * mie;
    Write(kBetaMie, &mie, 4);
    Write(kBetaMieExt, &mieExt, 4);
    const float threshold = mieExt != 0.0f ? p.Float(P::kMieExtinctionThreshold) / mieExt : 0.0f;
    Write(kThresholdMieExt, &threshold, 4);
    const float k[2] = {p.GetPhaseK(0), p.GetPhaseK(1)}, k2[2] = {p.GetPhaseK2(0), p.GetPhaseK2(1)};
    Write(kK, k, 8);
    Write(kK2, k2, 8);
    const float g[2] = {p.Float(P::kLightScatterDirectivity0), p.Float(P::kLightScatterDirectivity1)};
    Write(kG, g, 8);
    // Schlick's phase at cos theta = 1.
    const float md[2] = {k2[0] / ((1.0f - k[0]) * (1.0f - k[0])), k2[1] / ((1.0f - k[1]) * (1.0f - k[1]))};
    // With k at 0 the peak is k2 itself; with k at 0.5 the divisor is 0.25 and the peak is four
    // times k2.
    Write(kPhaseMd, md, 8);
}

void fRenderAtmosphericsEffectNode::Execute(fRenderContext* context)
{
    fRenderPipeline* pipeline = context ? context->Pipeline() : nullptr;
    // The clock advances before the decision to keep an image, so time goes on through skipped
    // draws. Without a pipeline it stands still and nothing is drawn.
    if (pipeline)
        Advance(pipeline->DeltaTime() * pipeline->TimeScale());
    m_keptImage = false;
    m_cloudsWritten = true;
    const bool keep = keepUnchangedImage && imageStamp != 0 && m_mode == kBackground;
    m_recordInputs = keep;
    m_inputs.clear();
    // Written even in a frame that ends up skipped, since writing is what produces the record to
    // compare.
    WriteConstants();
    m_recordInputs = false;
    if (!m_effect)
        return;
    if (keep)
    {
        // kConstantCount is no real constant's index, so the stamp cannot be mistaken for one. A
        // different target image makes the records differ and forces a draw.
        AppendAtmosphericsInput(m_inputs, kConstantCount, 0, &imageStamp, sizeof imageStamp);
        // The transmittance table the sky reads builds one light's layer a frame from these same
        // inputs: only once they have held for a few draws does the image stand for both layers.
        // The cloud layer reads the clock and the wind: a sky with clouds changes every frame.
        const bool same = !m_cloudsWritten && m_inputs == m_drawnInputs;
        // With steady inputs the first draw sets the count to 1, the next two raise it to 3, and
        // the fourth frame is the first to be skipped.
        if (same && m_sameDraws >= kSameDrawsBeforeKeeping)
        {
            // The count and the drawn record stay untouched, so the next frame is compared with
            // the same last draw.
            m_keptImage = true;
            return;
        }
        m_sameDraws = same ? m_sameDraws + 1 : 1;
    }
    else
        m_sameDraws = 0;
    // Forgotten before the attempt: if Apply fails or no draw follows, the empty record matches no
    // later frame, as each kept record holds at least the stamp.
    m_drawnInputs.clear();
    // The mode's value doubles as the technique's index, so the two Mode values must follow the
    // effect's technique order.
    m_effect->Definition()->Pool()->SetTechnique(int32_t(m_mode));
    if (!m_effect->Apply())
        return;
    if (fRenderUtilities* utilities = pipeline ? pipeline->Utilities() : nullptr)
    {
        utilities->DrawFullScreen();
        // Only a draw that was issued becomes the reference. Swapping avoids a copy, and the next
        // Execute clears what lands in m_inputs.
        if (keep)
            m_drawnInputs.swap(m_inputs);
    }
    if (m_drawnInputs.empty())
        m_sameDraws = 0;
}
