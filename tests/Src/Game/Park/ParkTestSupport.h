// Park managers outside a world: one component added from a record the test owns, and a writer
// that records the calls of a save client.
#pragma once

#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <string>
#include <vector>

// The batch of one {entity, record} per entry, added per entry; the accepted flags in order.
inline std::vector<int> AddPerEntry(ComponentManagerBase& manager,
                                    std::initializer_list<std::pair<EntityID, const void*>> rows,
                                    fStringA* error = nullptr)
{
    Entity::NativeAddBatch batch;
    for (const auto& [entity, spec] : rows)
        batch.PushBack(Entity::AddComponentRequest<const void*>{entity, spec});
    fLiteArray<uint8_t> accepted;
    manager.AddComponentsToEntitiesPerEntry(batch, error, accepted);
    return std::vector<int>(accepted.begin(), accepted.end());
}

inline bool AddOne(ComponentManagerBase& manager, EntityID entity, const void* spec)
{
    Entity::NativeAddBatch batch;
    batch.PushBack(Entity::AddComponentRequest<const void*>{entity, spec});
    fStringA error;
    return manager.AddComponentsToEntities(batch, &error);
}

inline void RemoveOne(ComponentManagerBase& manager, EntityID entity)
{
    fLiteArray<EntityID> entities;
    entities.PushBack(entity);
    manager.RemoveComponentFromEntities(entities);
}

// "uint(value,bits)", "int(value)", "float(value)" for each call, in order.
class RecordingWriter final : public Serialisation::Writer
{
public:
    void WriteInt(int32_t v) override { calls.push_back("int(" + std::to_string(v) + ")"); }
    void WriteUInt(uint32_t v, uint32_t bits) override
    {
        calls.push_back("uint(" + std::to_string(v) + "," + std::to_string(bits) + ")");
    }
    void WriteFloat(float f) override { calls.push_back("float(" + std::to_string(f) + ")"); }
    void WriteBytes(const void*, uint64_t) override { calls.push_back("bytes"); }
    std::vector<std::string> calls;
};
