// The baked-animation calls the boids make: find an entity's instance, play by name, read the
// playback proportion. Called concurrently from the three flock kind tasks.
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

class BakedAnimationPlayer
{
public:
    // The entity's instance row, -1 when it has none.
    virtual int32_t FindInstance(EntityID entity) = 0;
    // Plays looping at rate 1 from proportion 0 with a blend time of 1.
    virtual void Play(int32_t instance, const char* name) = 0;
    virtual float Proportion(int32_t instance) = 0;

protected:
    ~BakedAnimationPlayer() = default;
};
