// The crowd's particle side as the guests reach it: set and clear a particle's guests, report its
// formation, and whether a particle is one of the crowd's locomotion particles or a motion-graph
// particle. The guest side never reaches into the crowd's records otherwise.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

namespace Game::Guests
{
// A group's particle formation as the crowd reports it. The position is meaningful only with the
// flag byte 0; a group that never had a particle has the default (flag 1).
struct ParticleFormation
{
    uint64_t values[2] = {0, 0};
    fVector3 position = fVector3(0.0f, 0.0f, 0.0f);
    uint8_t flag = 1;
};

class GuestCrowdParticles
{
public:
    virtual ~GuestCrowdParticles() = default;

    // Locomotion particles ("CrowdParticle"): up to 6 guests walk together in a formation.
    virtual bool IsLocomotionParticle(EntityID particle) const = 0;
    virtual void SetParticleGuests(EntityID particle, const EntityID* guests, uint32_t count,
                                   const ParticleFormation& formation) = 0;
    virtual bool ClearParticleGuests(EntityID particle) = 0;
    virtual ParticleFormation GetParticleFormation(EntityID particle) const = 0;

    // Motion-graph particles ("CrowdMotionGraphParticle"): one guest rides each.
    virtual void SetMotionGraphParticleGuest(EntityID particle, EntityID guest) = 0;
    virtual void ClearMotionGraphParticleGuests(EntityID particle) = 0;

    // The particle entity goes (its destruction is queued): the crowd forgets it first.
    virtual void ParticleDestroyed(EntityID particle) = 0;
};
} // namespace Game::Guests
