// Park save clients' link to the world's serialisation.
#include "Src/Game/Park/ParkSingleComponent.h"

#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/worlds/World.h"

namespace Game::Park
{
void ParkSaveClientLink::Attach(World* world, const char* name, uint32_t version,
                                Serialisation::WorldSerialisationClient* client)
{
    // On a fresh link the pointers then stay null, and Detach does nothing.
    if (!world)
        return;
    serialisation = world->GetSerialisation();
    prefabs = world->GetPrefabManager();
    entities = world->GetEntityManager();
    if (serialisation)
        serialisation->RegisterClient(name, version, client);
}

void ParkSaveClientLink::DestroyHolder()
{
    // One exchange takes the id and clears it, so of two calls only one gets the entity to
    // destroy.
    const EntityID current = holder.exchange(0, std::memory_order_acq_rel);
    if (current != 0 && entities)
        entities->DestroyEntity(current);
}

void ParkSaveClientLink::Detach(const char* name)
{
    // Unregistering goes by name, so this must be the name given to Attach.
    if (serialisation)
        serialisation->UnregisterClient(name);
}
}  // namespace Game::Park
