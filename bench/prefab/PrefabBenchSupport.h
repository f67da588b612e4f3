// Component managers of the prefab benchmarks' worlds.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

// Accepts every addition and keeps nothing.
class AcceptingManager final : public ComponentManagerBase
{
public:
    explicit AcceptingManager(const char* name) : ComponentManagerBase(fStringA(name)) {}
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}
    void AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA*,
                                         fLiteArray<uint8_t>& accepted) override
    {
        // The result array is sized to the batch first, then gets a 1 at every entry's index. The
        // caller therefore reads the whole batch as taken, though nothing is stored and removal
        // has nothing to undo.
        accepted.Resize(batch.Count());
        for (uint64_t i = 0; i < batch.Count(); ++i)
            accepted[i] = 1;
    }
};
