// The "CrowdMotionGraphLocomotion" component: a crowd particle that carries one motion-graph
// character. The manager keeps a row per particle with the motion the crowd gave it this frame;
// the character set behind its face attaches the character, turns it and feeds its motion graph.
#pragma once

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"
#include "kestro/src/core/entity/ComponentDataTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>

namespace Game::Crowd
{
struct CrowdMotionGraphLocomotionRecord
{
    float speedSquared = 0.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[2] = {0.0f, 0.0f};
    float heading[2] = {0.0f, 1.0f};
    float headingCopy[2] = {0.0f, 1.0f};
    EntityID character = 0;
    uint32_t transformIndex = 0xFFFFFFFFu;
    void* variables = nullptr;
    uint64_t playbackSpeedVariable[2] = {0, 0};
    uint64_t inCrowdVariable = 0;
};
static_assert(sizeof(CrowdMotionGraphLocomotionRecord) == 88 && alignof(CrowdMotionGraphLocomotionRecord) == 8,
              "the motion-graph locomotion record is 88 bytes");

class CrowdMotionGraphLocomotionComponentManager final : public ComponentManagerBase
{
public:
    // Size and collision radius of a particle without and with its character.
    static constexpr float kParticleSize = 2.5f, kCharacterParticleSize = 3.5f, kParticleRadius = 0.5f;

    CrowdMotionGraphLocomotionComponentManager();
    ~CrowdMotionGraphLocomotionComponentManager() override = default;

    // The faces stay owned by the caller; any may be null.
    void SetFaces(CrowdLocomotionWorld* world, CrowdParticleDriver* particles, CrowdCharacterFace* characters)
    {
        m_world = world;
        m_particles = particles;
        m_characters = characters;
    }

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    bool AddParticle(EntityID particle);
    void RemoveParticles(const EntityID* particles, uint64_t count);
    // Copies each particle's motion from the crowd into its row and its character's row.
    void Synchronise();
    // False, changing nothing, for a particle without a row.
    bool AttachCharacter(EntityID particle, EntityID character);
    bool DetachCharacter(EntityID particle);
    // The characters' turn and motion-graph feed with the frame's step.
    void Update();

    uint32_t RowCount() const { return m_rows.Count(); }
    const CrowdMotionGraphLocomotionRecord* Find(EntityID particle) const;
    uint64_t CharacterCount() const;

private:
    struct Layout final : ComponentDataLayout
    {
        uint16_t StreamCount() const override { return 2; }
        void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const override
        {
            *size = index == 0 ? 8 : uint16_t(sizeof(CrowdMotionGraphLocomotionRecord));
            *alignment = 8;
        }
    };
    CrowdMotionGraphLocomotionRecord& Record(uint32_t row) const
    {
        return m_rows.ColumnAs<CrowdMotionGraphLocomotionRecord>(1)[row];
    }

    Layout m_layout;
    ComponentDataTable m_rows;
    CrowdLocomotionWorld* m_world = nullptr;
    CrowdParticleDriver* m_particles = nullptr;
    CrowdCharacterFace* m_characters = nullptr;
};
} // namespace Game::Crowd
