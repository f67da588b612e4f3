// What the park managers that allow one component per world (money, park time) share: the rule
// that refuses a second component, and their save client's link to the world's serialisation.
// A load replaces the world's component: the entity that holds it goes, and the save's entity is
// made in its place, so a park that its description gave a new park's money and clock takes the
// saved ones instead of refusing them as a second component.
#pragma once

#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <atomic>
#include <cstdint>

class World;
namespace Prefabs
{
class PrefabManager;
}
namespace Entity
{
class EntityManagerImpl;
}

namespace Game::Park
{
// The world services a park save client reaches, and its registration under the component's name.
struct ParkSaveClientLink
{
    void Attach(World* world, const char* name, uint32_t version, Serialisation::WorldSerialisationClient* client);
    void Detach(const char* name);
    // The entity whose component the manager holds (0 for none), kept by add and remove.
    void SetHolder(EntityID entity) { holder.store(entity, std::memory_order_release); }
    EntityID Holder() const { return holder.load(std::memory_order_acquire); }
    // Before a load queues the save's entity: the current holder is destroyed (its removal runs
    // ahead of the additions in the entity manager's processing, so the saved component is not
    // refused as a second one).
    void DestroyHolder();

    Serialisation::WorldSerialisation* serialisation = nullptr;
    Prefabs::PrefabManager* prefabs = nullptr;
    Entity::EntityManagerImpl* entities = nullptr;
    std::atomic<EntityID> holder{0};
};

// Hands at most one component to `take(const Spec*, EntityID)`: while `present()` answers true, and after the
// first refusal, every entry is refused (the first refusal writes `refusal`); an entry without a
// spec is skipped. `check(const Spec*)` answers the reason a spec is refused, or null to take it;
// such a refusal also ends the batch. `accepted` reports every entry.
template <typename Spec, typename Present, typename Check, typename Take>
void AddSingleComponent(const Entity::NativeAddBatch& batch, fStringA* error, fLiteArray<uint8_t>& accepted,
                        const char* refusal, Present&& present, Check&& check, Take&& take)
{
    accepted.Resize(batch.Count());
    bool refused = false;
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        accepted[i] = 0;
        if (refused)
            continue;
        if (present())
        {
            if (error)
                *error = fStringA(refusal);
            refused = true;
            continue;
        }
        const auto* spec = static_cast<const Spec*>(batch[i].spec);
        if (!spec)
            continue;
        if (const char* invalid = check(spec))
        {
            if (error)
                *error = fStringA(invalid);
            refused = true;
            continue;
        }
        take(spec, batch[i].entity);
        accepted[i] = 1;
    }
}

template <typename Spec, typename Present, typename Take>
void AddSingleComponent(const Entity::NativeAddBatch& batch, fStringA* error, fLiteArray<uint8_t>& accepted,
                        const char* refusal, Present&& present, Take&& take)
{
    AddSingleComponent<Spec>(batch, error, accepted, refusal, present, [](const Spec*) -> const char* { return nullptr; },
                             take);
}

inline bool AllAccepted(const fLiteArray<uint8_t>& accepted)
{
    for (uint64_t i = 0; i < accepted.Count(); ++i)
        if (!accepted[i])
            return false;
    return true;
}
}  // namespace Game::Park
