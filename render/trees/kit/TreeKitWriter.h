// Writes tree kit files from a species description: a procedural trunk, branches and leaf cards
// at each level of detail, trunk capsules, wind settings and a billboard drawn from the geometry.
#pragma once

#include <cstdint>
#include <vector>

namespace TreeKit
{
// Lengths in feet. The same description and seed always give the same bytes.
struct Species
{
    float height = 30.0f;
    float trunkRadius = 0.8f;
    float crownBase = 0.35f;  // where the branches start, as a fraction of the height
    float crownRadius = 10.0f;
    float crownTaper = 0.0f;  // 0: round crown; 1: a cone that narrows to the top
    uint32_t branchCount = 12;
    uint32_t leafCardsPerBranch = 6;
    float leafCardSize = 3.0f;
    uint32_t seed = 1;
    float windFrequency = 0.4f;
    float windAmplitude = 1.0f;
    const char* barkTexture = "bark";
    const char* leafTexture = "leaves";
    uint32_t levelCount = 3;  // 1 to 4: each level halves the sides, branches and cards
    uint32_t billboardTexels[2] = {32, 64};
};

class TreeKitWriter
{
public:
    // False only for a description outside the format's limits.
    static bool Write(const Species& species, std::vector<uint8_t>& out);
};
} // namespace TreeKit
