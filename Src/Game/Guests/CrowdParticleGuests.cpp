// Groups riding the crowd's particles.
#include "Src/Game/Guests/CrowdParticleGuests.h"

#include "Src/Game/Crowd/CrowdSimulation.h"
#include "kestro/src/core/entity/TransformManager.h"

#include <cmath>

namespace Game::Guests
{
// Keeps the list of guests riding each particle and places those guests in the world. A call that
// sets guests first makes sure the particle is in the map and the crowd, records the riders, then
// offers the work to m_locomotion. When that is null or answers false, a group is parented here in
// a ring and a motion-graph guest goes to m_characters. Clearing empties a particle's list but
// keeps its entry, which goes only in ParticleDestroyed.
bool CrowdParticleGuests::IsLocomotionParticle(EntityID particle) const
{
    return m_isLocomotion ? m_isLocomotion(particle) : true;
}

void CrowdParticleGuests::JoinCrowd(EntityID particle)
{
    // The map entry doubles as the mark that this particle has been through here, so later calls
    // stop at once.
    if (m_particles.count(particle))
        return;
    m_particles[particle];
    if (!m_crowd)
        return;
    bool free = false;
    if (!m_crowd->FindParticle(particle, free))
        m_crowd->AddCrowdParticleEntity(particle);
}

void CrowdParticleGuests::SetParticleGuests(EntityID particle, const EntityID* guests, uint32_t count,
                                            const ParticleFormation& formation)
{
    JoinCrowd(particle);
    std::vector<EntityID>& riding = m_particles[particle];
    riding.assign(guests, guests + count);
    if (m_locomotion && m_locomotion->SetGroupMembers(particle, guests, count, formation))
        return;
    if (m_crowd)
    {
        // Reached only when the locomotion did not take the group; two or more guests get the
        // larger radius and weight.
        m_crowd->SetParticleRadius(particle, count >= 2 ? 0.35f : 0.15f);
        m_crowd->SetParticleSplatWeight(particle, count >= 2 ? 2.8f : 1.0f);
    }
    if (!m_transforms)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        // One member stands on the centre; more stand round it.
        const float a = 6.2831853f * float(i) / float(count);
        // With four members, i = 1 gives a quarter turn and the offset (0.3, 0, 0). A count of
        // zero never enters the loop, so nothing divides by it.
        const fVector3 offset = count == 1 ? fVector3(0.0f, 0.0f, 0.0f)
                                           : fVector3(kMemberRing * std::sin(a), 0.0f, kMemberRing * std::cos(a));
        m_transforms->SetParent(guests[i], particle, false);
        m_transforms->SetLocalTransform(guests[i], fTransformQ{fQuaternion::Identity(), offset});
    }
}

bool CrowdParticleGuests::ClearParticleGuests(EntityID particle)
{
    auto it = m_particles.find(particle);
    // False tells the caller that nothing was riding, whether the particle is unknown or already
    // cleared.
    if (it == m_particles.end() || it->second.empty())
        return false;
    if (m_locomotion && m_locomotion->ClearGroupMembers(particle))
    {
        it->second.clear();
        return true;
    }
    if (m_transforms)
        for (EntityID g : it->second)
            m_transforms->ClearParent(g, true);
    it->second.clear();
    return true;
}

ParticleFormation CrowdParticleGuests::GetParticleFormation(EntityID particle) const
{
    ParticleFormation f;
    if (m_locomotion && m_particles.count(particle) && m_locomotion->GroupFormation(particle, f))
        return f;
    if (!m_particles.count(particle) || !m_transforms || m_transforms->FindSlot(particle) == kNoTransform)
        return f;
    f.position = m_transforms->GetWorldTransform(particle).position;
    f.flag = 0;
    return f;
}

void CrowdParticleGuests::SetMotionGraphParticleGuest(EntityID particle, EntityID guest)
{
    JoinCrowd(particle);
    m_particles[particle].assign(1, guest);
    if (m_locomotion && m_locomotion->AttachCharacter(particle, guest))
        return;
    m_characters.AddCharacters(particle);
    m_characters.AttachGuest(particle, guest);
}

void CrowdParticleGuests::ClearMotionGraphParticleGuests(EntityID particle)
{
    // Mirrors the attach: the own character set is asked only when the locomotion has no row for
    // the particle.
    if (!m_locomotion || !m_locomotion->DetachCharacter(particle))
        m_characters.DetachGuest(particle);
    auto it = m_particles.find(particle);
    if (it != m_particles.end())
        it->second.clear();
}

void CrowdParticleGuests::ParticleDestroyed(EntityID particle)
{
    if (m_particles.erase(particle) && m_crowd)
        // Queued: the crowd drops it at its next commit, before it moves anything.
        m_crowd->HoldParticle(particle);
    // Done for every destroyed particle, even one that never entered the map.
    fLiteArray<EntityID> one;
    one.PushBack(particle);
    m_characters.RemoveCharacters(one);
}

const std::vector<EntityID>* CrowdParticleGuests::GuestsOf(EntityID particle) const
{
    auto it = m_particles.find(particle);
    return it == m_particles.end() ? nullptr : &it->second;
}

uint64_t CrowdParticleGuests::RidingGuestCount() const
{
    uint64_t n = 0;
    for (const auto& entry : m_particles)
        n += entry.second.size();
    return n;
}
} // namespace Game::Guests
