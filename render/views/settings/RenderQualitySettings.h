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

// The directional shadow block of the quality settings with its defaults.
struct DirectionalShadowSettings
{
    static constexpr uint32_t kCascades = ShadowQuality::kMaxCascades;

    void SetDefaults();
    bool operator==(const DirectionalShadowSettings& o) const;

    float fade = 0.2f;
    float maxDistance = 1000.0f;
    float splitBlend = 8.0f;
    float lightDistance = 40.0f;
    float lightAngle = 1.0471976f;
    float filterSize = 256.0f;
    float distances[kCascades] = {};   // 5 * 4^i
    float extents[kCascades] = {};     // 128
    float depthExtents[kCascades] = {};  // 64
    float offsets[kCascades] = {};     // 0
    float depthBias[kCascades] = {};   // 0.001
    float slopeBias[kCascades] = {};   // 2.5
    uint32_t enabled = 1;
    uint32_t cascadeLevel = 3;         // 4 cascades
    uint32_t resolution = 1024;        // 512..2048, a multiple of 256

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
    bool environmentCapturePoints = false;  // saved only
    uint32_t screenSpaceReflection = 0;     // saved only
    uint32_t lensFlare = 0;            // 0..3
    uint32_t bloom = 0;                // 0..1
    uint32_t backgroundAtmospherics = 0;  // 0..8
    uint32_t volumeAtmospherics = 0;   // 0..2
    uint32_t cloudQuality = 0;         // saved only
    DirectionalShadowSettings shadows;
};
