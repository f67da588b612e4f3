// Component-id lookups by name; the train manager's component is registered as "TrackedRideTrain".
#include "scripting/game/GameComponentLookups.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"

// Generates two functions for each name in the header's list: one asks a registry for the name's
// id, the other passes that id to FindManagerById to pick the manager out of a set. A name added
// to the list gains both.
#define KESTRO_GAME_COMPONENT_LOOKUP(Name)                                   \
    int32_t FindComponentId_##Name(const ComponentRegistry& registry)       \
    {                                                                        \
        return registry.FindIdByName(fStringA(#Name));                       \
    }
KESTRO_GAME_COMPONENT_NAMES(KESTRO_GAME_COMPONENT_LOOKUP)
#undef KESTRO_GAME_COMPONENT_LOOKUP

ComponentManagerBase* FindManagerById(const ComponentManagerSet& set, int32_t id)
{
    // The sign test has to come before the cast: -1 as uint32_t is 4294967295, which would be used
    // as an index.
    return id < 0 ? nullptr : set.Manager(uint32_t(id));
}

// Registries() is tested first because the id lookup dereferences it.
#define KESTRO_GAME_MANAGER_LOOKUP(Name)                                                                \
    ComponentManagerBase* FindGameManager_##Name(const ComponentManagerSet& set)                      \
    {                                                                                                  \
        return set.Registries() ? FindManagerById(set, FindComponentId_##Name(set.Registries()->components)) \
                                : nullptr;                                                             \
    }
KESTRO_GAME_COMPONENT_NAMES(KESTRO_GAME_MANAGER_LOOKUP)
#undef KESTRO_GAME_MANAGER_LOOKUP
