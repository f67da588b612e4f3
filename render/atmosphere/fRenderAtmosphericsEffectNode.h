// The atmospherics effect pass: turns the atmosphere's parameters, the view's camera and the
// first two lights into the constants of the effect "atmospherics" and draws one of its two
// techniques full screen into whatever target the calling node bound (0 the sky background, 1 the
// transmittance table). Every constant goes through a handle found by name, and a name the effect
// lacks is skipped. Render thread only; constants go to the calling thread's slot.
#pragma once

#include "render/core/scene/fRenderNode.h"

#include <cstdint>
#include <vector>

class f3dTexture;
class f3dxEffect;
struct f3dxEffectParam;
class fRenderAtmosphericsLightList;
class fRenderAtmosphericsParameters;
class frCamera;

// What the pass's owners give it: the root node's parameters, cloud detail and noise volume, the
// render system's fallback texture and the transmittance table with its addressing pair.
struct fRenderAtmosphericsSources
{
    const fRenderAtmosphericsParameters* parameters = nullptr;
    uint32_t cloudDetail = 0;                // 0: clouds off
    f3dTexture* worleyVolume = nullptr;      // null: the fallback is bound
    f3dTexture* fallback = nullptr;
    f3dTexture* lutTexture = nullptr;
    float lutScaleBias[2] = {0.0f, 0.0f};    // altitude offset + 0.5, 1 / (R_a - R_p)
};

class fRenderAtmosphericsEffectNode final : public fRenderNode
{
public:
    enum Mode : uint32_t
    {
        kBackground = 0,  // technique "Atmospherics_Background"
        kTable = 1,       // technique "Atmospherics_RTLUT"
    };
    // The constants in their write order (see WriteConstants).
    enum Constant : uint32_t
    {
        kTime,
        kMirrorMode, kMirrorScale, kMirrorCoeff, kMirrorUseCoeff, kLutScaleBias, kLutTexture,
        kLightSampleCount, kSampleCountsHorizon, kSampleCountsZenith,
        kScreenToLighting, kDepthVector, kCameraAltitude, kCameraHeight, kDiffRadiusSqrd, kUnpackZ,
        kRenderClouds, kCloudDensity, kCloudAlt, kCloudDepth, kCloudDepthMax, kCloudScale, kCloudPosition,
        kCloudGradientOffset, kCloudAltMax, kCloudCoverageData, kCloudNoiseTexture, kCloudNoiseRcpSize,
        kCloudWorleyNoiseTexture, kCloudMinMaxDistance, kCloudWrap, kRayCloud, kRenderViewDirAngle, kQuantiseSize,
        kCameraForward, kCameraUp, kCameraRight, kPreCloudOpticalScale,
        kRtLutLightIndex, kRtLutDimensions,
        kAmbientScatterColour0, kAmbientScatterColour1, kHasLights, kNumLights, kLightDir, kInScatterColour,
        kPlanetRadius, kAtmosphereRadius, kAtmosphereRadiusSqrd, kAtmosphereAltitude,
        kHr, kHm, kHrm0, kHrm1, kBetaRayleigh, kBetaMie, kBetaMieExt, kThresholdMieExt,
        kK, kK2, kG, kPhaseMd,
        kConstantCount
    };
    // The effect's name of each constant.
    static const char* const kConstantNames[kConstantCount];

    // effect: the loaded "atmospherics" (one reference taken; null draws nothing); camera: the
    // view's (null for the table instance); mirrorAllowed: the background instance's planet mirror.
    fRenderAtmosphericsEffectNode(const fRenderAtmosphericsSources* sources, const fRenderAtmosphericsLightList* lights,
                                  frCamera* camera, f3dxEffect* effect, Mode mode, bool mirrorAllowed);
    ~fRenderAtmosphericsEffectNode() override;

    // Steps the clock by the frame's time, writes the constants, applies the mode's technique and
    // draws the full-screen primitive.
    void Execute(fRenderContext* context) override;

    // Advances the clock and the wind offset by dt seconds.
    void Advance(float dt);
    // Writes every constant the effect has, for the calling thread's slot.
    void WriteConstants();

    const f3dxEffectParam* Handle(Constant c) const { return m_handles[c]; }
    f3dxEffect* Effect() const { return m_effect; }
    Mode GetMode() const { return m_mode; }
    float Time() const { return m_time; }

    // Set by the environment-map node when it has no environment source texture.
    bool environmentMissing = false;
    // The table build state (written by the table node before each pass).
    uint32_t lightIndex = 0, tableWidth = 1, tableHeight = 1;
    // The size of the image the background instance draws (written by the environment-map node).
    uint32_t targetWidth = 1, targetHeight = 1;
    // The 2D cloud noise the view pipeline gives the background instance.
    f3dTexture* cloudNoise = nullptr;
    // Set by an owner whose target keeps its texels between frames: a background draw whose
    // inputs (every constant and texture the technique reads, and imageStamp) are those of the
    // last draw is skipped, the target already holding its image. With the cloud layer on the
    // clock moves the clouds, so every frame draws.
    bool keepUnchangedImage = false;
    // Names the image the target holds (its texture and side); 0 forgets the last draw.
    uint64_t imageStamp = 0;
    // Whether the last Execute left the image of an earlier frame in place.
    bool KeptImage() const { return m_keptImage; }

private:
    void Write(Constant c, const void* value, uint32_t bytes);
    void WriteRow(Constant c, uint32_t row, const float value[4]);
    void WriteTexture(Constant c, f3dTexture* texture);
    void WriteBackground();
    void WriteLights();
    void WriteScattering();

    const fRenderAtmosphericsSources* m_sources;
    const fRenderAtmosphericsLightList* m_lights;
    frCamera* m_camera;
    f3dxEffect* m_effect;
    Mode m_mode;
    bool m_mirrorAllowed;
    const f3dxEffectParam* m_handles[kConstantCount] = {};
    float m_time = 0.0f;
    float m_wind[3] = {0.0f, 0.0f, 0.0f};
    // The background's inputs as written this frame and at its last draw (constant, row, bytes).
    // Draws in a row of the same inputs before an image is kept: the table's two layers (one a
    // frame) are built from them, whichever of the two passes runs first in a frame.
    static constexpr uint32_t kSameDrawsBeforeKeeping = 3;
    uint32_t m_sameDraws = 0;
    bool m_recordInputs = false;
    bool m_cloudsWritten = true;  // WriteBackground asked for the cloud layer (true until it ran)
    bool m_keptImage = false;
    std::vector<uint8_t> m_inputs, m_drawnInputs;
};
