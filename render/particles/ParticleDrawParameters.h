// What a particle instance draws with beyond its own sprites: the world's model draws, which take
// its model particles. The Particle render side gives each of its instances its own, and a child
// effect adopts its parent's; the render side outlives the instances it gave it to. Render thread.
#pragma once

#include <cstdint>

class fMaterialSet;
struct ParticleModelInstance;

class ParticleDrawParameters
{
public:
    // One model stream's particles for this frame's views: count transforms (the array lives
    // until the instance's next gather, after the frame's draws) of the model, drawn with the
    // stream's materials (null: the model's own have not been resolved).
    virtual void SubmitModelParticles(const void* model, fMaterialSet* materials, const ParticleModelInstance* instances,
                                      uint32_t count) = 0;

protected:
    ~ParticleDrawParameters() = default;
};
