// The voxel terrain's level-of-detail tunables (configuration group "Graphics", object "Terrain"):
// the scales of the first and later level distances and the level changes a terrain makes per
// frame. The terrain component manager embeds one; its values stay in range once loaded.
#pragma once

#include "application/fConfigurable.h"

#include <cstdint>

class TerrainLodSettings final : public fConfigurable
{
public:
    const char* GetConfigGroupName() const override { return "Graphics"; }
    const char* GetConfigName() const override { return "Terrain"; }
    bool ReportsConfigTelemetry() const override { return false; }
    // Each key from the element's attribute, else from its child value of that name; an absent
    // key keeps its value.
    bool Load(fXMLNode* element) override;
    // Child values, so that a stored "Custom" preset loads back.
    bool Save(fXMLNode* element) override;

    float firstDistanceMultiplier = 1.0f;  // 1..5
    float intervalMultiplier = 2.0f;       // 2..5
    uint32_t lodTransitionRate = 16;       // 4..64
};
