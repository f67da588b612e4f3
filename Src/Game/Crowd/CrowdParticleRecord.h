// One crowd particle (a guest group walking as a unit) as the crowd keeps it in its particle maps.
#pragma once

#include "Src/Game/Crowd/GridSegment.h"
#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

namespace Game::Crowd
{
struct CrowdParticleRecord
{
    EntityID entity = 0;
    uint32_t transformIndex = 0xFFFFFFFFu;
    int32_t goalGroupId = -1;
    int32_t secondId = -1;
    float velocity[2] = {0.0f, 0.0f};   ///< baseSpeed times the flow at the particle [sub-cells/s]
    float avoidance[2] = {0.0f, 0.0f};  ///< offset from the midpoint of the last head-on separation
    float height = 1.0f;                ///< ground height above the segment entity [m]
    uint64_t segment = kNoSegment;
    float baseSpeed = 1.0f;    ///< own speed factor [Limit: 0.85 .. 1.15)
    float speed = 1.0f;        ///< baseSpeed, or 0 while paused
    float splatWeight = 1.0f;  ///< weight of its density and discomfort splats
    float radius = 0.1f;       ///< separation and wall margin radius [m]
    uint32_t avoiding = 0;
    float position[2] = {1.0f, 1.0f};  ///< in its segment, padded sub-cell units
};
} // namespace Game::Crowd
