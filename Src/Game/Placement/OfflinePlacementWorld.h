// A world of placement parts without a game world, for tools and fuzzing: prefabs never exist,
// creations complete at once, nothing overlaps, no database; and the client's block as bytes.
#pragma once

#include "Src/Game/Placement/PlacementPartManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <vector>

namespace Game::PlacementLib
{
// Gives the placement part manager fixed answers through both interfaces it depends on, so that it
// can run with no entity manager behind it. The only state is the last entity id handed out; the
// other calls ignore their arguments and change nothing. A free function then saves a manager's
// parts to memory, so a caller can compare or reload the bytes.
class OfflinePlacementWorld final : public Game::PlacementLib::ModularSceneryWorld, public Game::PlacementLib::PlacementEntityServices
{
public:
    bool PrefabExists(const fStringA&) override { return false; }
    void QueueCreateEntity(const Prefabs::EntityCreateParams&, const Game::PlacementLib::SceneryEntityProperties*) override {}
    void SetLocalTransform(EntityID, const fQuaternion&, const fVector3&) override {}
    void SoundPlaced(EntityID, bool, const fVector3&) override {}
    void SoundMoved(EntityID, bool, const fVector3&) override {}
    void SoundRemoved(EntityID, const fVector3&) override {}
    void SetSkeletonSwitches(EntityID, bool) override {}
    void SetStaticObjectInWorld(EntityID, bool) override {}
    bool IsFreeOfOverlaps(EntityID) override { return true; }
    Game::PathsLib::PathJoinPartRegistry* JoinParts() override { return nullptr; }
    void FacilitySetPickedUp(EntityID, bool) override {}
    void FacilityMoved(EntityID, const fTransformQ&) override {}
    NamedDatabase* ModularSceneryDatabase() override { return nullptr; }
    // The increment comes first, so a new world hands out 1, 2, 3 and so on; destroying an entity
    // does not free its id for reuse.
    EntityID CreateEntity() override { return ++next; }
    // One token can serve every request because HaveRequestsCompleted ignores which token it is
    // given.
    int64_t TakeRequestToken() override { return 1; }
    bool HaveRequestsCompleted(int64_t) override { return true; }
    void DestroyEntity(EntityID) override {}
    EntityID next = 0;
};

inline std::vector<uint8_t> SavePlacementParts(const Game::PlacementLib::PlacementPartManager& manager, uint32_t version = 10)
{
    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    manager.SaveParts(writer, version);
    const auto* p = static_cast<const uint8_t*>(stream.GetData());
    // The bytes are copied out because the stream is local and ends with this function.
    return std::vector<uint8_t>(p, p + stream.GetSize());
}
} // namespace Game::PlacementLib
