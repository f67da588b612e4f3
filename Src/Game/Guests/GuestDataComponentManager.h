// The "GuestData" component: each guest's demographic values as its spawn set them (gender,
// motion-graph flag, age, ethnicity, group type and position, looks seed, voice).
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/entity/ComponentRegistry.h"

#include <cstdint>
#include <unordered_map>

namespace Game::Guests
{
struct GuestDataSpec
{
    uint8_t gender = 0;
    uint8_t motionGraph = 0;
    uint8_t age = 0;
    uint8_t ethnicity = 0;
    uint8_t groupType = 0;
    uint8_t groupPos = 0;
    uint64_t visualsSeed = 0;
    uint8_t voiceActor = 0;
};
static_assert(sizeof(GuestDataSpec) == 24, "the GuestData specification is 24 bytes");

class GuestDataComponentManager final : public ComponentManagerBase
{
public:
    GuestDataComponentManager() : ComponentManagerBase(fStringA("GuestData")) {}

    // Provides "guestdata", which the visuals creator needs on its guest before it is added.
    void Configure() override
    {
        if (ComponentRegistries* registries = GetRegistries())
            AddProvidedFeature(registries->features.FindOrRegister(fStringA("guestdata")), false, 0);
    }
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    int64_t GetSpecSize() const override { return sizeof(GuestDataSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override
    {
        for (const auto& row : batch)
        {
            if (!row.spec)
                return false;
            m_rows[row.entity] = *static_cast<const GuestDataSpec*>(row.spec);
        }
        return true;
    }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override
    {
        for (EntityID e : entities)
            m_rows.erase(e);
    }
    const GuestDataSpec* Find(EntityID guest) const
    {
        auto it = m_rows.find(guest);
        return it == m_rows.end() ? nullptr : &it->second;
    }
    uint8_t MotionGraphFlag(EntityID guest) const
    {
        const GuestDataSpec* d = Find(guest);
        return d ? d->motionGraph : 0;
    }
    uint64_t Count() const { return m_rows.size(); }

private:
    std::unordered_map<EntityID, GuestDataSpec> m_rows;
};
} // namespace Game::Guests
