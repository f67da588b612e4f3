// Ray probe records as the physics world runs them, and the narrow runner interface behind which a
// physics world (or a test's fake) runs them. A runner may be called from any worker thread.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cstddef>
#include <cstdint>

namespace fPhysics
{
// What a probe reads of the body it hit.
struct Body
{
    uint32_t layerBits = 0;
};

struct ProbeResult
{
    fVector4 position;
    fVector4 normal;
    int32_t index = -1;
    const Body* body = nullptr;
    float distance = 0.0f;
};

struct RayProbe
{
    void Reset()
    {
        hitCount = 0;
        resultCount = 0;
    }
    uint32_t HitCount() const { return hitCount; }

    uint32_t status = 4;  // 4 after set-up; the runner sets 1 before running it
    uint32_t collisionMask = 0;
    uint32_t resultCount = 0;
    ProbeResult* results = nullptr;
    uint32_t resultCapacity = 1;
    fVector4 origin;
    fVector4 direction;  // unit
    float length = 0.0f;
    fVector4 originTimesInverse;  // -origin x inverse direction
    fVector4 inverseDirection;
    uint32_t maxHits = 1;
    uint32_t hitCount = 0;
};

class ProbeRunner
{
public:
    // Runs `count` probes found `stride` bytes apart; waits until all have run (fiber-aware).
    virtual void RunProbes(RayProbe* first, uint64_t count, size_t stride) = 0;

protected:
    ~ProbeRunner() = default;
};
} // namespace fPhysics
