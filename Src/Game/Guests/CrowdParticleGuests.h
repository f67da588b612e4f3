// The guests' particle side on the crowd itself: a group's particle joins the crowd where it was
// made, at its members' place, its members ride under it in a small ring, and its formation is
// where it stands. Motion-graph particles carry their guest through a CrowdCharacterSet. Used on
// the world's main thread and in its activation tasks, never beside the crowd's main part.
#pragma once

#include "Src/Game/Guests/CrowdCharacterSet.h"
#include "Src/Game/Guests/GuestCrowdParticles.h"

#include <functional>
#include <unordered_map>
#include <vector>

class TransformManager;

namespace Game::Crowd
{
class CrowdSimulation;
}

namespace Game::Guests
{
// The crowd's locomotion managers as the particles' guests reach them: a group's members take
// their formation there, and a motion-graph particle its character. Each answers false where it
// has no row for the particle, which then keeps the plain placement below.
class ParticleLocomotion
{
public:
    virtual ~ParticleLocomotion() = default;
    virtual bool SetGroupMembers(EntityID particle, const EntityID* guests, uint32_t count,
                                 const ParticleFormation& formation) = 0;
    virtual bool ClearGroupMembers(EntityID particle) = 0;
    virtual bool GroupFormation(EntityID particle, ParticleFormation& out) const = 0;
    virtual bool AttachCharacter(EntityID particle, EntityID guest) = 0;
    virtual bool DetachCharacter(EntityID particle) = 0;
};

class CrowdParticleGuests final : public GuestCrowdParticles
{
public:
    // Distance of a group's members from their particle's centre [m].
    static constexpr float kMemberRing = 0.3f;

    CrowdParticleGuests(Crowd::CrowdSimulation* crowd, TransformManager* transforms) : m_crowd(crowd), m_transforms(transforms)
    {
    }

    // Whether a particle entity carries the CrowdLocomotion component (the crowd's particle map).
    void SetLocomotionTest(std::function<bool(EntityID)> test) { m_isLocomotion = std::move(test); }
    CrowdCharacterSet& Characters() { return m_characters; }
    // Null: groups stand in the plain ring and characters ride the own character set.
    void SetLocomotion(ParticleLocomotion* locomotion) { m_locomotion = locomotion; }

    bool IsLocomotionParticle(EntityID particle) const override;
    void SetParticleGuests(EntityID particle, const EntityID* guests, uint32_t count,
                           const ParticleFormation& formation) override;
    bool ClearParticleGuests(EntityID particle) override;
    ParticleFormation GetParticleFormation(EntityID particle) const override;
    void SetMotionGraphParticleGuest(EntityID particle, EntityID guest) override;
    void ClearMotionGraphParticleGuests(EntityID particle) override;
    void ParticleDestroyed(EntityID particle) override;

    // The guests riding the particle, in order (none for an unknown particle).
    const std::vector<EntityID>* GuestsOf(EntityID particle) const;
    uint64_t ParticleCount() const { return m_particles.size(); }
    uint64_t RidingGuestCount() const;

private:
    void JoinCrowd(EntityID particle);

    Crowd::CrowdSimulation* m_crowd;
    TransformManager* m_transforms;
    std::function<bool(EntityID)> m_isLocomotion;
    ParticleLocomotion* m_locomotion = nullptr;
    CrowdCharacterSet m_characters;
    std::unordered_map<EntityID, std::vector<EntityID>> m_particles;
};
} // namespace Game::Guests
