// The render quality settings (configuration group "Graphics", object "Settings"): effect, ambient
// occlusion, multisampling, post-processing and atmosphere qualities, light propagation volumes,
// environment capture points, clouds and the directional shadow cascades. Load clamps what it
// reads; values it does not read are still saved.
#pragma once

#include "application/fConfigurable.h"

#include <cstdint>

namespace ShadowQuality
{
constexpr uint32_t kMaxCascades = 8;
// Cascade level to cascade count: 0..5 give 1, 2, 3, 4, 6, 8; any other level gives 0.
uint32_t GetCascadeCount(uint32_t level);
// The lowest level whose count covers `count` cascades (0 counts as 1, above 8 as 8).
uint32_t LevelForCount(uint32_t count);
}  // namespace ShadowQuality

// The directional shadow block: the shadow node's cascade fit, its tiles and rasteriser biases,
// with its defaults. Every user of directional shadow settings (the quality settings, the views,
// the shadow node) copies it whole.
struct DirectionalShadowSettings
{
    static constexpr uint32_t kCascades = ShadowQuality::kMaxCascades;

    void SetDefaults();
    bool operator==(const DirectionalShadowSettings& o) const;

    float fadeFraction = 0.2f;          // of the last cascade's depth range
    float cullingPullBack = 1000.0f;    // m towards the light of each culling camera
    float guardTexels = 8.0f;           // kept free at a tile's edge for filtering
    float blendTexels = 40.0f;          // between the fitted region and the guard band
    float minimumFieldOfView = 1.0471976f;  // radians, when enabled
    bool minimumFieldOfViewEnabled = false;
    bool secondFlag = true;             // read by no node
    float distances[kCascades] = {};    // view depth where cascade i ends: 5 * 4^i
    float lightMargins[kCascades] = {}; // 128 m towards the light beyond the slice
    float farMargins[kCascades] = {};   // 64 m beyond the slice
    uint32_t fitFlags[kCascades] = {};  // 0: fit mode (low 16 bits) and options; no file key
    float depthBias[kCascades] = {};    // 0.001
    float slopeBias[kCascades] = {};    // 2.5 for cascades 0 and 1, 150 beyond
    int32_t snapTexels = 1;             // the shadow node always uses 4
    uint32_t quality = 3;               // cascade layout code: 4 cascades
    uint32_t resolution = 1024;         // of one tile: 512..2048, a multiple of 256

    DirectionalShadowSettings() { SetDefaults(); }
};

class RenderQualitySettings final : public fConfigurable
{
public:
    const char* GetConfigGroupName() const override { return "Graphics"; }
    const char* GetConfigName() const override { return "Settings"; }
    bool ReportsConfigTelemetry() const override { return false; }
    bool Load(fXMLNode* element) override;
    bool Save(fXMLNode* element) override;

    bool operator==(const RenderQualitySettings& o) const;

    uint32_t effectQuality = 0;        // 0..2
    uint32_t aoQuality = 3;            // 0..3
    uint32_t multisampleQuality = 0;   // 0..16
    uint32_t shadowQuality = 1;
    bool lightPropagationVolumes = false;
    bool environmentCapturePoints = false;
    uint32_t screenSpaceReflection = 0;
    uint32_t lensFlare = 0;            // 0..3
    uint32_t bloom = 0;                // 0..1
    uint32_t backgroundAtmospherics = 0;  // 0..8
    uint32_t volumeAtmospherics = 0;   // 0..2
    uint32_t cloudQuality = 0;         // 0..2
    DirectionalShadowSettings shadows;
};
