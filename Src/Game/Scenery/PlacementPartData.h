// The data objects of placement parts: what a placed piece is (prefab, resource name), where it
// stands, how the editor may move it, and for path and facility props their link to the path
// network; building groups list their member parts. Every class has a run-time type id and
// answers IsA for its own and its bases'. Objects are counted; they carry no lock and are used
// under their placement part's lock.
#pragma once

#include "Src/Game/Scenery/ModularSceneryWorld.h"
#include "Src/Game/Scenery/SceneryStatement.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/strings/fStringW.h"
#include "scripting/game/LocalGrid.h"

#include <cstdint>

namespace Serialisation
{
class Reader;
class Writer;
}

namespace Game::PlacementLib
{
enum PlacementPartKind : uint8_t
{
    kPlacementPartKind_Prop = 0,
    kPlacementPartKind_GridProp = 1,
    kPlacementPartKind_PathProp = 2,
    kPlacementPartKind_FacilityProp = 3,
    kPlacementPartKind_BuildingGroup = 4,
    kPlacementPartKind_StaticProp = 5,
};

constexpr int32_t kNoPlacementID = -1;
constexpr uint64_t kNoJoinPartKey = ~uint64_t(0);

// Saving: a part id to its position in the save being written (-1 for -1 or an unknown id).
class PlacementIDIndexMap
{
public:
    void Add(int32_t id, int32_t index) { m_indices[id] = index; }
    int32_t IndexOf(int32_t id) const;

private:
    fHashMap<int32_t, int32_t> m_indices;
};

// Loading: a stored position back to a part id: -1 stays -1, positions below count become
// base + position, anything else -1.
struct PlacementIDRemap
{
    int32_t base = 0;
    uint32_t count = 0;
    int32_t ToID(uint32_t index) const;
};

class PlacementPartDataBase;
using PlacementPartDataRef = fRefHandle<PlacementPartDataBase>;

class PlacementPartDataBase : public fRefCounted
{
public:
    static const uint32_t kTypeId;

    virtual PlacementPartDataRef Clone() const = 0;
    virtual uint8_t GetKind() const = 0;
    // The block of the current save version, or of an older one (versions 5 to 10 are written in
    // their own layout, so tests and tools can make old saves).
    virtual void Serialise(Serialisation::Writer& writer, const PlacementIDIndexMap& indices, uint32_t version = 10) const = 0;
    // False when the reader failed on the way: the part is then dropped, not loaded half-read.
    virtual bool Deserialise(Serialisation::Reader& reader, uint32_t version, const PlacementIDRemap& remap) = 0;
    virtual bool IsA(uint32_t typeId) const { return typeId == kTypeId; }
    // Queues the entity (modular scenery) or answers whether the data may be committed (groups:
    // always). requestToken files the entity's creation requests.
    virtual bool CreateEntity(int32_t placementID, EntityID entity, bool pickedUp, int64_t requestToken) = 0;
    virtual void OnEntityCreated(int32_t placementID, EntityID entity, bool pickedUp) {}
    virtual void OnMoved(int32_t placementID, EntityID entity, bool pickedUp) {}
    virtual void OnRemoved(int32_t placementID, EntityID entity, bool pickedUp) {}
    virtual bool IsFreeOfOverlaps(EntityID entity) { return true; }

protected:
    ~PlacementPartDataBase() override = default;
};

class ModularSceneryPartData : public PlacementPartDataBase
{
public:
    static const uint32_t kTypeId;
    bool IsA(uint32_t typeId) const override { return typeId == kTypeId || PlacementPartDataBase::IsA(typeId); }
    void Serialise(Serialisation::Writer& writer, const PlacementIDIndexMap& indices, uint32_t version = 10) const override;
    bool Deserialise(Serialisation::Reader& reader, uint32_t version, const PlacementIDRemap& remap) override;
    bool CreateEntity(int32_t placementID, EntityID entity, bool pickedUp, int64_t requestToken) override;
    void OnEntityCreated(int32_t placementID, EntityID entity, bool pickedUp) override;
    void OnMoved(int32_t placementID, EntityID entity, bool pickedUp) override;
    void OnRemoved(int32_t placementID, EntityID entity, bool pickedUp) override;
    // Copies rotation and position into the request; facility props add their properties.
    virtual void FillCreateParams(Prefabs::EntityCreateParams& request, SceneryEntityProperties*& properties,
                                  SceneryEntityProperties& storage, bool pickedUp) const;

    fStringA resourceName;
    int32_t buildingGroupPartID = kNoPlacementID;
    fQuaternion rotation = fQuaternion::Identity();
    fVector3 position{0.0f, 0.0f, 0.0f, 0.0f};
    fVector3 controlPointOffset{0.0f, 0.0f, 0.0f, 0.0f};
    fStringA prefabName;
    int32_t editState = 2;
    uint8_t moveObjectType = 0;
    uint8_t surfacePlacementStyle = 2;

protected:
    explicit ModularSceneryPartData(ModularSceneryWorld* world);
    ModularSceneryPartData(const ModularSceneryPartData& other) = default;
    ~ModularSceneryPartData() override = default;
    ModularSceneryWorld* World() const { return m_world; }

private:
    ModularSceneryWorld* m_world;
    SceneryStatementRef m_attachmentStatement;
    SceneryStatementRef m_moveObjectTypeStatement;
    // The rotation vector a load read, and the rotation it gave: an unchanged rotation saves as it
    // was read, so a loaded world saves back to the same bytes.
    fVector3 m_loadedRotationVector{0.0f, 0.0f, 0.0f, 0.0f};
    fQuaternion m_loadedRotation{0.0f, 0.0f, 0.0f, 0.0f};
    bool m_hasLoadedRotation = false;
};

class PropPartData : public ModularSceneryPartData
{
public:
    static const uint32_t kTypeId;
    explicit PropPartData(ModularSceneryWorld* world) : ModularSceneryPartData(world) {}
    bool IsA(uint32_t typeId) const override { return typeId == kTypeId || ModularSceneryPartData::IsA(typeId); }
    PlacementPartDataRef Clone() const override { return PlacementPartDataRef(new PropPartData(*this)); }
    uint8_t GetKind() const override { return kPlacementPartKind_Prop; }
    void OnMoved(int32_t placementID, EntityID entity, bool pickedUp) override;
    bool IsFreeOfOverlaps(EntityID entity) override;

protected:
    PropPartData(const PropPartData&) = default;
};

class GridPropPartData : public PropPartData
{
public:
    static const uint32_t kTypeId;
    explicit GridPropPartData(ModularSceneryWorld* world);
    bool IsA(uint32_t typeId) const override { return typeId == kTypeId || PropPartData::IsA(typeId); }
    PlacementPartDataRef Clone() const override { return PlacementPartDataRef(new GridPropPartData(*this)); }
    uint8_t GetKind() const override { return kPlacementPartKind_GridProp; }
    void Serialise(Serialisation::Writer& writer, const PlacementIDIndexMap& indices, uint32_t version = 10) const override;
    bool Deserialise(Serialisation::Reader& reader, uint32_t version, const PlacementIDRemap& remap) override;

    fVector3 gridCellSize{0.0f, 0.0f, 0.0f, 0.0f};
    fVector3 boundingSize{0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t gridAlignmentStyle = 0;

protected:
    GridPropPartData(const GridPropPartData&) = default;

private:
    SceneryStatementRef m_gridStatement;
};

// A grid prop that carries a path join part, registered under its key while its entity exists.
class PathPropPartData : public GridPropPartData
{
public:
    static const uint32_t kTypeId;
    explicit PathPropPartData(ModularSceneryWorld* world) : PathPropPartData(world, "GetJoinPartResourceNameForPathProp") {}
    bool IsA(uint32_t typeId) const override { return typeId == kTypeId || GridPropPartData::IsA(typeId); }
    PlacementPartDataRef Clone() const override { return PlacementPartDataRef(new PathPropPartData(*this)); }
    uint8_t GetKind() const override { return kPlacementPartKind_PathProp; }
    void Serialise(Serialisation::Writer& writer, const PlacementIDIndexMap& indices, uint32_t version = 10) const override;
    bool Deserialise(Serialisation::Reader& reader, uint32_t version, const PlacementIDRemap& remap) override;
    void OnEntityCreated(int32_t placementID, EntityID entity, bool pickedUp) override;
    void OnMoved(int32_t placementID, EntityID entity, bool pickedUp) override;
    void OnRemoved(int32_t placementID, EntityID entity, bool pickedUp) override;

    uint64_t joinPartKey = kNoJoinPartKey;
    fStringA joinPartResourceName;

protected:
    PathPropPartData(ModularSceneryWorld* world, const char* joinNameStatement);
    PathPropPartData(const PathPropPartData&) = default;
    void EnsureJoinPart(EntityID entity);
    void MoveJoinPart();
    void RemoveJoinPart();

private:
    SceneryStatementRef m_joinNameStatement;
};

class FacilityPropPartData final : public PathPropPartData
{
public:
    static const uint32_t kTypeId;
    explicit FacilityPropPartData(ModularSceneryWorld* world)
        : PathPropPartData(world, "GetJoinPartResourceNameForFacilityProp")
    {
    }
    bool IsA(uint32_t typeId) const override { return typeId == kTypeId || PathPropPartData::IsA(typeId); }
    PlacementPartDataRef Clone() const override { return PlacementPartDataRef(new FacilityPropPartData(*this)); }
    uint8_t GetKind() const override { return kPlacementPartKind_FacilityProp; }
    void OnEntityCreated(int32_t placementID, EntityID entity, bool pickedUp) override;
    void OnMoved(int32_t placementID, EntityID entity, bool pickedUp) override;
    void OnRemoved(int32_t placementID, EntityID entity, bool pickedUp) override;
    void FillCreateParams(Prefabs::EntityCreateParams& request, SceneryEntityProperties*& properties,
                          SceneryEntityProperties& storage, bool pickedUp) const override;

private:
    FacilityPropPartData(const FacilityPropPartData&) = default;
};

class StaticPropPartData final : public ModularSceneryPartData
{
public:
    static const uint32_t kTypeId;
    explicit StaticPropPartData(ModularSceneryWorld* world) : ModularSceneryPartData(world) {}
    bool IsA(uint32_t typeId) const override { return typeId == kTypeId || ModularSceneryPartData::IsA(typeId); }
    PlacementPartDataRef Clone() const override { return PlacementPartDataRef(new StaticPropPartData(*this)); }
    uint8_t GetKind() const override { return kPlacementPartKind_StaticProp; }
    void OnMoved(int32_t placementID, EntityID entity, bool pickedUp) override;
    bool IsFreeOfOverlaps(EntityID entity) override;

private:
    StaticPropPartData(const StaticPropPartData&) = default;
};

// A building group: its member parts (grid and non-grid), its name and its local grid.
class BuildingGroupPartData final : public PlacementPartDataBase
{
public:
    static const uint32_t kTypeId;
    BuildingGroupPartData() = default;
    bool IsA(uint32_t typeId) const override { return typeId == kTypeId || PlacementPartDataBase::IsA(typeId); }
    PlacementPartDataRef Clone() const override { return PlacementPartDataRef(new BuildingGroupPartData(*this)); }
    uint8_t GetKind() const override { return kPlacementPartKind_BuildingGroup; }
    void Serialise(Serialisation::Writer& writer, const PlacementIDIndexMap& indices, uint32_t version = 10) const override;
    bool Deserialise(Serialisation::Reader& reader, uint32_t version, const PlacementIDRemap& remap) override;
    bool CreateEntity(int32_t, EntityID, bool, int64_t) override { return true; }
    // Appends unless that list already holds the id.
    void AddMember(int32_t partID, bool grid);

    fArray<int32_t> gridMembers;
    fArray<int32_t> nonGridMembers;
    fStringW name;
    LocalGrid grid;

private:
    BuildingGroupPartData(const BuildingGroupPartData&) = default;
    // As for piece rotations: an unchanged orientation saves the heading it was read from.
    float m_loadedHeading = 0.0f;
    fQuaternion m_loadedOrientation{0.0f, 0.0f, 0.0f, 0.0f};
    bool m_hasLoadedHeading = false;
};

// The data factories: the part factory makes kinds 0, 1, 2, 3 and 5 with the resource name; the
// group factory only kind 4. Anything else is null.
PlacementPartDataRef CreateSceneryPartData(uint8_t kind, const fStringA& resourceName, ModularSceneryWorld* world);
PlacementPartDataRef CreateGroupPartData(uint8_t kind);
} // namespace Game::PlacementLib
