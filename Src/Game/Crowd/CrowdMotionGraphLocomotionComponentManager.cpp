// Motion-graph particles: rows, the crowd's particle and the per-frame copy of its motion.
#include "Src/Game/Crowd/CrowdMotionGraphLocomotionComponentManager.h"

namespace Game::Crowd
{
// Keeps one row per crowd particle and mirrors each addition, removal and motion update into the
// particle and character managers, either of which may be absent. Adding a particle creates its
// row first, then its entries in the other two; Synchronise later copies position and velocity
// from the particles into the rows and on to the characters. Attaching a character stores its id
// in the row and changes the particle's size, and Update advances the characters by the time step.
CrowdMotionGraphLocomotionComponentManager::CrowdMotionGraphLocomotionComponentManager()
    : ComponentManagerBase("CrowdMotionGraphLocomotion"), m_rows(m_layout)
{
}

bool CrowdMotionGraphLocomotionComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // Stops at the first entity that gets no row; those added earlier in the batch keep theirs.
    for (uint64_t i = 0; i < batch.Count(); ++i)
        if (!AddParticle(batch[i].entity))
            return false;
    return true;
}

void CrowdMotionGraphLocomotionComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // An empty array has no element 0 to take the address of, so it passes null with a count of 0.
    RemoveParticles(entities.Count() ? &entities[0] : nullptr, entities.Count());
}

bool CrowdMotionGraphLocomotionComponentManager::AddParticle(EntityID particle)
{
    const uint32_t row = m_rows.AddRow(particle);
    if (row == ComponentDataTable::kNoRow)
        return false;
    CrowdMotionGraphLocomotionRecord& r = Record(row);
    // Resets the whole record, so the particle starts without a character and with no values from
    // earlier use of the row.
    r = CrowdMotionGraphLocomotionRecord{};
    ReadGroundHeading(m_world, particle, r.transformIndex, r.heading);
    r.headingCopy[0] = r.heading[0];
    r.headingCopy[1] = r.heading[1];
    if (m_characters)
        m_characters->AddCharacterRow(particle);
    if (m_particles)
    {
        m_particles->AddParticle(particle);
        m_particles->SetParticleSize(particle, kParticleSize);
        m_particles->SetParticleRadius(particle, kParticleRadius);
    }
    return true;
}

void CrowdMotionGraphLocomotionComponentManager::RemoveParticles(const EntityID* particles, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        const int32_t row = m_rows.FindRow(particles[i]);
        if (row >= 0)
        {
            // Detaching has to come before RemoveRow, because DetachCharacter looks the particle
            // up by its row and does nothing without one.
            if (Record(uint32_t(row)).character)
                DetachCharacter(particles[i]);
            m_rows.RemoveRow(uint32_t(row));
        }
        // Runs even when no row was found, so the other managers are still told to drop the
        // particle.
        if (m_characters)
            m_characters->RemoveCharacterRow(particles[i]);
        if (m_particles)
            m_particles->RemoveParticle(particles[i]);
    }
}

void CrowdMotionGraphLocomotionComponentManager::Synchronise()
{
    if (!m_particles)
        return;
    for (uint32_t row = 0; row < m_rows.Count(); ++row)
    {
        const EntityID particle = m_rows.EntityAt(row);
        CrowdMotionGraphLocomotionRecord& r = Record(row);
        const fVector3 p = m_particles->ParticlePosition(particle);
        r.position[0] = p.X();
        r.position[1] = p.Y();
        r.position[2] = p.Z();
        m_particles->ParticleVelocity(particle, r.velocity);
        // Only the first two velocity components count: (3, 4, 2) gives 9 + 16 = 25, whatever the
        // third is.
        r.speedSquared = r.velocity[0] * r.velocity[0] + r.velocity[1] * r.velocity[1];
        if (m_characters)
            m_characters->SetCharacterMotion(particle, r.position, r.velocity);
    }
}

bool CrowdMotionGraphLocomotionComponentManager::AttachCharacter(EntityID particle, EntityID character)
{
    const int32_t row = m_rows.FindRow(particle);
    if (row < 0)
        return false;
    if (m_characters)
        m_characters->AttachCharacter(particle, character);
    CrowdMotionGraphLocomotionRecord& r = Record(uint32_t(row));
    r.character = character;
    // A local copy is passed, so the index stored in the row stays as it was; only the heading is
    // refreshed.
    uint32_t index = r.transformIndex;
    ReadGroundHeading(m_world, particle, index, r.heading);
    r.headingCopy[0] = r.heading[0];
    r.headingCopy[1] = r.heading[1];
    if (m_particles)
    {
        m_particles->SetParticleSize(particle, kCharacterParticleSize);
        m_particles->SetParticleRadius(particle, kParticleRadius);
    }
    return true;
}

bool CrowdMotionGraphLocomotionComponentManager::DetachCharacter(EntityID particle)
{
    const int32_t row = m_rows.FindRow(particle);
    if (row < 0)
        return false;
    if (m_characters)
        m_characters->DetachCharacter(particle);
    // Zero means no character, which is what RemoveParticles and CharacterCount test for. The
    // particle's size is not changed here.
    Record(uint32_t(row)).character = 0;
    return true;
}

void CrowdMotionGraphLocomotionComponentManager::Update()
{
    if (m_characters)
        m_characters->UpdateCharacters(TimeStep());
}

const CrowdMotionGraphLocomotionRecord* CrowdMotionGraphLocomotionComponentManager::Find(EntityID particle) const
{
    const int32_t row = m_rows.FindRow(particle);
    return row < 0 ? nullptr : &Record(uint32_t(row));
}

uint64_t CrowdMotionGraphLocomotionComponentManager::CharacterCount() const
{
    uint64_t n = 0;
    for (uint32_t row = 0; row < m_rows.Count(); ++row)
        n += Record(row).character ? 1 : 0;
    return n;
}
} // namespace Game::Crowd
