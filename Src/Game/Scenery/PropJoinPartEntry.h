// The join part a path or facility prop registers with the path join part registry under its
// join part key: the key, the prop's entity once it exists, and the prop's transform.
#pragma once

#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "kestro/src/core/kestromath/fVector.h"

namespace Game::PlacementLib
{
class PropJoinPartEntry final : public Game::PathsLib::PathJoinPartSource
{
public:
    static const uint32_t kTypeId;

    PropJoinPartEntry(uint64_t key, const fQuaternion& rotation, const fVector3& position)
        : joinPartKey(key), rotation(rotation), position(position)
    {
    }

    uint32_t* GetTypeID(uint32_t& out) const override
    {
        out = kTypeId;
        return &out;
    }
    // The key the entry is registered under.
    EntityID* GetOwnerEntity(EntityID& out) const override
    {
        out = joinPartKey;
        return &out;
    }
    // The prop's entity (0 until it exists).
    EntityID* GetShapeEntity(EntityID& out) const override
    {
        out = ownerEntity;
        return &out;
    }
    int32_t GetShapeSourceKind() const override { return kShapesFromComponent; }

    // The entry behind a registered source, when it is a prop's.
    static PropJoinPartEntry* From(Game::PathsLib::PathJoinPartSource* source)
    {
        uint32_t type = 0;
        return source && *source->GetTypeID(type) == kTypeId ? static_cast<PropJoinPartEntry*>(source) : nullptr;
    }

    uint64_t joinPartKey;
    EntityID ownerEntity = 0;
    fQuaternion rotation;
    fVector3 position;

private:
    ~PropJoinPartEntry() override = default;
};
} // namespace Game::PlacementLib
