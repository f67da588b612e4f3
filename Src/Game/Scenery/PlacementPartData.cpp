// Placement part data: save blocks (version 10, older versions completed from the
// "ModularScenery" queries), the entity hooks and the factories.
#include "Src/Game/Scenery/PlacementPartData.h"

#include "Src/Game/Scenery/PropJoinPartEntry.h"
#include "data/prefab/EntityCreateParams.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/world/WorldService.h"

#include <cmath>

namespace Game::PlacementLib
{
// Saves, restores and acts out the state of placed scenery pieces and of the groups that list
// them. Each derived piece class writes and reads its base's fields first and then appends its
// own, so the two directions must keep the same order and the same version tests. Fields that an
// old save lacks are looked up by resource name, which therefore has to be set before loading. The
// entity hooks send the current rotation and position to the world, so callers change those fields
// before calling them. The world pointer may be null, and the hooks then skip the world.
const uint32_t PlacementPartDataBase::kTypeId = fTakeWorldServiceTypeId();
const uint32_t ModularSceneryPartData::kTypeId = fTakeWorldServiceTypeId();
const uint32_t PropPartData::kTypeId = fTakeWorldServiceTypeId();
const uint32_t GridPropPartData::kTypeId = fTakeWorldServiceTypeId();
const uint32_t PathPropPartData::kTypeId = fTakeWorldServiceTypeId();
const uint32_t FacilityPropPartData::kTypeId = fTakeWorldServiceTypeId();
const uint32_t StaticPropPartData::kTypeId = fTakeWorldServiceTypeId();
const uint32_t BuildingGroupPartData::kTypeId = fTakeWorldServiceTypeId();
const uint32_t PropJoinPartEntry::kTypeId = fTakeWorldServiceTypeId();

namespace
{
// Only three components go into the save; the fourth is dropped here and comes back as 0 in
// ReadVector.
void WriteVector(Serialisation::Writer& w, const fVector3& v)
{
    w.WriteFloat(v[0]);
    w.WriteFloat(v[1]);
    w.WriteFloat(v[2]);
}

fVector3 ReadVector(Serialisation::Reader& r)
{
    // The locals fix the reading order: C++ leaves the evaluation order of call arguments open, so
    // reads placed inside the constructor call could swap x, y and z.
    const float x = r.ReadFloat();
    const float y = r.ReadFloat();
    const float z = r.ReadFloat();
    return fVector3(x, y, z, 0.0f);
}

// Exact on purpose, with no tolerance: the smallest edit must count as a change. A quaternion and
// its negation are the same rotation but differ here, which merely makes the save derive the value
// anew.
bool SameBits(const fQuaternion& a, const fQuaternion& b)
{
    for (int i = 0; i < 4; ++i)
        if (a.u[i] != b.u[i])
            return false;
    return true;
}

// The rotation of a rotation vector: axis v / |v|, angle |v|; identity at or below 2^-23.
fQuaternion FromRotationVector(const fVector3& v)
{
    const float angle = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Guards the division by angle below. Written as a negated "greater than" so that a NaN length
    // also ends in identity.
    if (!(angle > 1.1920929e-7f))
        return fQuaternion::Identity();
    // For v = (0, 1.5708, 0) the angle is 1.5708 and s = 0.7071 / 1.5708 = 0.4502, giving the
    // quaternion (0, 0.7071, 0, 0.7071), a quarter turn about y.
    const float s = std::sin(angle * 0.5f) / angle;
    return fQuaternion(v[0] * s, v[1] * s, v[2] * s, std::cos(angle * 0.5f));
}
} // namespace

int32_t PlacementIDIndexMap::IndexOf(int32_t id) const
{
    // Answered before the lookup, so "no id" stays -1 whatever the map holds. An id missing from
    // the map is also saved as -1 and so loads as "no id".
    if (id == kNoPlacementID)
        return -1;
    const int32_t* index = m_indices.Find(id);
    return index ? *index : -1;
}

int32_t PlacementIDRemap::ToID(uint32_t index) const
{
    // With base 100 and count 3, index 2 gives 102 and index 3 gives no id. The range test keeps a
    // damaged save from naming a part outside the loaded block.
    if (index == 0xFFFFFFFFu || index >= count)
        return kNoPlacementID;
    // Added as unsigned, because a signed sum that overflowed would be undefined.
    return int32_t(uint32_t(base) + index);
}

// ---- ModularSceneryPartData ----

ModularSceneryPartData::ModularSceneryPartData(ModularSceneryWorld* world) : m_world(world)
{
    // The statements are looked up once per object, and Clone copies the handles. Either may be
    // missing, so each use tests it first.
    NamedDatabase* db = world ? world->ModularSceneryDatabase() : nullptr;
    m_attachmentStatement = SceneryStatement::Find(db, "GetAttachmentPropData");
    m_moveObjectTypeStatement = SceneryStatement::Find(db, "GetMoveObjectType");
}

void ModularSceneryPartData::Serialise(Serialisation::Writer& w, const PlacementIDIndexMap& indices, uint32_t version) const
{
    w.WriteStringRef(prefabName);
    WriteVector(w, position);
    fVector3 rotationVector;
    // Going through the quaternion and back can alter the last bits, and a vector longer than a
    // full turn cannot be recovered from it at all; hence the vector as read is preferred while
    // the rotation is untouched.
    if (m_hasLoadedRotation && SameBits(rotation, m_loadedRotation))
        rotationVector = m_loadedRotationVector;
    else
        fQuaternion::ToRotationVector(rotation, rotationVector);
    WriteVector(w, rotationVector);
    w.WriteUInt(uint32_t(indices.IndexOf(buildingGroupPartID)), 32);
    if (version >= 6)
        w.WriteUInt(uint32_t(editState), 32);
    // The version 10 field sits before the version 8 fields. The order in the stream is not the
    // order in which versions added them, and Deserialise depends on it.
    if (version >= 10)
        w.WriteUInt(moveObjectType, 8);
    if (version >= 8)
    {
        w.WriteUInt(surfacePlacementStyle, 8);
        WriteVector(w, controlPointOffset);
    }
}

bool ModularSceneryPartData::Deserialise(Serialisation::Reader& r, uint32_t version, const PlacementIDRemap& remap)
{
    // Kept apart from prefabName, because the final name is chosen only after the whole block has
    // been read.
    fStringA readName;
    r.ReadStringRef(readName);
    position = ReadVector(r);
    const fVector3 rotationVector = ReadVector(r);
    buildingGroupPartID = remap.ToID(r.ReadUInt(32));
    editState = version >= 6 ? int32_t(r.ReadUInt(32)) : 2;
    // Before version 10 the value comes from the database. If the query cannot supply it, the
    // field keeps what it had, which is 0 in a new object.
    if (version >= 10)
        moveObjectType = uint8_t(r.ReadUInt(8));
    else if (m_moveObjectTypeStatement && m_moveObjectTypeStatement->Run(resourceName))
        moveObjectType = uint8_t(m_moveObjectTypeStatement->Int(0));
    if (version >= 8)
    {
        surfacePlacementStyle = uint8_t(r.ReadUInt(8));
        // Only version 8 is limited: a stored 5 becomes 2 there but stays 5 from version 9 on.
        if (version == 8 && surfacePlacementStyle > 2)
            surfacePlacementStyle = 2;
        controlPointOffset = ReadVector(r);
    }
    else if (m_attachmentStatement && m_attachmentStatement->Run(resourceName))
    {
        controlPointOffset = fVector3(m_attachmentStatement->Real(0), m_attachmentStatement->Real(1),
                                      m_attachmentStatement->Real(2), 0.0f);
        surfacePlacementStyle = uint8_t(m_attachmentStatement->Int(3));
        m_attachmentStatement->ClearBindings();
    }
    else
        surfacePlacementStyle = 2;

    // A stored "Bench" becomes "Bench_Game" if that prefab exists and otherwise stays "Bench";
    // without a world the name also stays as read.
    const fStringA gameName = fStringA::Concat(readName.CStr(), readName.Length(), "_Game", 5);
    prefabName = m_world && m_world->PrefabExists(gameName) ? gameName : readName;
    rotation = FromRotationVector(rotationVector);
    m_loadedRotationVector = rotationVector;
    // Must be the very quaternion put into rotation, since Serialise compares the two exactly to
    // tell whether the piece was turned after loading.
    m_loadedRotation = rotation;
    m_hasLoadedRotation = true;
    // A stream that ran short leaves values the reader made up: the part must not load.
    return !r.HasFailed();
}

void ModularSceneryPartData::FillCreateParams(Prefabs::EntityCreateParams& request, SceneryEntityProperties*&,
                                              SceneryEntityProperties&, bool) const
{
    request.orientation = rotation;
    request.position = position;
}

bool ModularSceneryPartData::CreateEntity(int32_t, EntityID entity, bool pickedUp, int64_t requestToken)
{
    Prefabs::EntityCreateParams request;
    request.prefabName = prefabName;
    request.preassignedId = entity;
    request.token = requestToken;
    request.transformParent = kNoEntity;
    request.localSpace = 1;
    request.useTransform = 1;
    request.hasTransform = 1;
    request.descendantsOnly = 0;
    // Lives in this frame so that an override can point properties at it. The pointer is valid
    // only during the queue call, so the world must take the values out there; it stays null for
    // pieces without properties.
    SceneryEntityProperties storage;
    SceneryEntityProperties* properties = nullptr;
    FillCreateParams(request, properties, storage, pickedUp);
    if (m_world)
        m_world->QueueCreateEntity(request, properties);
    request.Release();
    // The result does not depend on the world: true is returned even when there was none to queue
    // the request.
    return true;
}

void ModularSceneryPartData::OnEntityCreated(int32_t, EntityID entity, bool pickedUp)
{
    if (m_world)
        m_world->SoundPlaced(entity, pickedUp, position);
}

void ModularSceneryPartData::OnMoved(int32_t, EntityID entity, bool pickedUp)
{
    if (!m_world)
        return;
    // The entity is put in place before the sound is reported, and both use the same stored
    // position.
    m_world->SetLocalTransform(entity, rotation, position);
    m_world->SoundMoved(entity, pickedUp, position);
}

void ModularSceneryPartData::OnRemoved(int32_t, EntityID entity, bool)
{
    if (m_world)
        m_world->SoundRemoved(entity, position);
}

// ---- props ----

void PropPartData::OnMoved(int32_t id, EntityID entity, bool pickedUp)
{
    ModularSceneryPartData::OnMoved(id, entity, pickedUp);
    // The skeleton switches are off while the piece is held and on again once it is set down,
    // after the base has applied the new transform.
    if (World())
        World()->SetSkeletonSwitches(entity, !pickedUp);
}

// Without a world there is nothing to collide with, so the piece counts as free.
bool PropPartData::IsFreeOfOverlaps(EntityID entity) { return !World() || World()->IsFreeOfOverlaps(entity); }

void StaticPropPartData::OnMoved(int32_t id, EntityID entity, bool pickedUp)
{
    ModularSceneryPartData::OnMoved(id, entity, pickedUp);
    // A held piece is taken out of the physics world and returns when set down, by then already at
    // its new transform.
    if (World())
        World()->SetStaticObjectInWorld(entity, !pickedUp);
}

bool StaticPropPartData::IsFreeOfOverlaps(EntityID entity) { return !World() || World()->IsFreeOfOverlaps(entity); }

GridPropPartData::GridPropPartData(ModularSceneryWorld* world) : PropPartData(world)
{
    m_gridStatement = SceneryStatement::Find(world ? world->ModularSceneryDatabase() : nullptr, "GetGridPropData");
}

void GridPropPartData::Serialise(Serialisation::Writer& w, const PlacementIDIndexMap& indices, uint32_t version) const
{
    PropPartData::Serialise(w, indices, version);
    // Older layouts have no grid fields; Deserialise fills them from the database instead.
    if (version < 8)
        return;
    WriteVector(w, boundingSize);
    WriteVector(w, gridCellSize);
    w.WriteUInt(gridAlignmentStyle, 8);
}

bool GridPropPartData::Deserialise(Serialisation::Reader& r, uint32_t version, const PlacementIDRemap& remap)
{
    // Reading continues even if the base failed, and the result is joined with the reader's state
    // at the end.
    const bool ok = PropPartData::Deserialise(r, version, remap);
    if (version >= 8)
    {
        boundingSize = ReadVector(r);
        gridCellSize = ReadVector(r);
        gridAlignmentStyle = uint8_t(r.ReadUInt(8));
    }
    else if (m_gridStatement && m_gridStatement->Run(resourceName))
    {
        const SceneryStatement& s = *m_gridStatement;
        // The query returns the cell size first and the bounding size second, the reverse of the
        // save's order. If it yields nothing, the fields keep their values, zeros in a new object.
        gridCellSize = fVector3(s.Real(0), s.Real(1), s.Real(2), 0.0f);
        boundingSize = fVector3(s.Real(3), s.Real(4), s.Real(5), 0.0f);
        gridAlignmentStyle = uint8_t(s.Int(6));
    }
    return ok && !r.HasFailed();
}

// ---- path and facility props ----

PathPropPartData::PathPropPartData(ModularSceneryWorld* world, const char* joinNameStatement) : GridPropPartData(world)
{
    m_joinNameStatement = SceneryStatement::Find(world ? world->ModularSceneryDatabase() : nullptr, joinNameStatement);
}

void PathPropPartData::Serialise(Serialisation::Writer& w, const PlacementIDIndexMap& indices, uint32_t version) const
{
    GridPropPartData::Serialise(w, indices, version);
    // The key goes out as two halves, high one first, in every version: 0x0000000100000002 is
    // written as 1 and then 2.
    w.WriteUInt(uint32_t(joinPartKey >> 32), 32);
    w.WriteUInt(uint32_t(joinPartKey), 32);
    if (version >= 8)
        w.WriteStringRef(joinPartResourceName);
}

bool PathPropPartData::Deserialise(Serialisation::Reader& r, uint32_t version, const PlacementIDRemap& remap)
{
    const bool ok = GridPropPartData::Deserialise(r, version, remap);
    // Held in 64 bits because the shift by 32 below would be undefined on a 32-bit value.
    const uint64_t high = r.ReadUInt(32);
    const uint64_t low = r.ReadUInt(32);
    joinPartKey = high << 32 | low;
    if (version >= 8)
        r.ReadStringRef(joinPartResourceName);
    else
    {
        // Unlike the other looked-up fields, the name is emptied when the lookup fails rather than
        // left as it was. It is taken out before the statement is reset.
        joinPartResourceName = m_joinNameStatement && m_joinNameStatement->Run(resourceName) ? m_joinNameStatement->Text(0) : fStringA();
        if (m_joinNameStatement)
            m_joinNameStatement->ResetAndClear();
    }
    return ok && !r.HasFailed();
}

void PathPropPartData::EnsureJoinPart(EntityID entity)
{
    Game::PathsLib::PathJoinPartRegistry* registry = World() ? World()->JoinParts() : nullptr;
    // The all-ones key is the registry's "no group": a prop without a key registers nothing.
    if (!registry || joinPartKey == kNoJoinPartKey)
        return;
    Game::PathsLib::PathJoinPartSourceRef source = registry->FindJoinPart(joinPartKey);
    if (!source)
    {
        // A new entry starts at the prop's present transform. One already filed under the key is
        // kept with its transform unchanged, and just its owner is updated below.
        source = Game::PathsLib::PathJoinPartSourceRef(new PropJoinPartEntry(joinPartKey, rotation, position));
        registry->SetJoinPart(source, joinPartKey);
    }
    if (PropJoinPartEntry* entry = PropJoinPartEntry::From(source.Get()))
        entry->ownerEntity = entity;
}

// Updates an existing entry but never creates one, so a move before EnsureJoinPart has registered
// the key leaves the registry as it is.
void PathPropPartData::MoveJoinPart()
{
    Game::PathsLib::PathJoinPartRegistry* registry = World() ? World()->JoinParts() : nullptr;
    if (!registry || joinPartKey == kNoJoinPartKey)
        return;
    Game::PathsLib::PathJoinPartSourceRef source = registry->FindJoinPart(joinPartKey);
    if (PropJoinPartEntry* entry = PropJoinPartEntry::From(source.Get()))
    {
        entry->rotation = rotation;
        entry->position = position;
    }
}

// Removes by key alone, without comparing the owner, so a key must belong to a single placed prop.
// Clone copies the key along with the rest.
void PathPropPartData::RemoveJoinPart()
{
    Game::PathsLib::PathJoinPartRegistry* registry = World() ? World()->JoinParts() : nullptr;
    if (registry && joinPartKey != kNoJoinPartKey)
        registry->RemoveJoinPart(joinPartKey);
}

void PathPropPartData::OnEntityCreated(int32_t id, EntityID entity, bool pickedUp)
{
    GridPropPartData::OnEntityCreated(id, entity, pickedUp);
    EnsureJoinPart(entity);
}

void PathPropPartData::OnMoved(int32_t id, EntityID entity, bool pickedUp)
{
    GridPropPartData::OnMoved(id, entity, pickedUp);
    // Runs while the prop is held too, so the join part follows it during the drag.
    MoveJoinPart();
}

void PathPropPartData::OnRemoved(int32_t id, EntityID entity, bool pickedUp)
{
    GridPropPartData::OnRemoved(id, entity, pickedUp);
    RemoveJoinPart();
}

void FacilityPropPartData::FillCreateParams(Prefabs::EntityCreateParams& request, SceneryEntityProperties*& properties,
                                            SceneryEntityProperties& storage, bool pickedUp) const
{
    // The base fills in the transform; the properties are then stored in the caller's storage,
    // which has to outlive their use. A held facility starts out as not accessible.
    PathPropPartData::FillCreateParams(request, properties, storage, pickedUp);
    storage.pickedUp = pickedUp;
    storage.isAccessible = !pickedUp;
    properties = &storage;
}

void FacilityPropPartData::OnEntityCreated(int32_t id, EntityID entity, bool pickedUp)
{
    PathPropPartData::OnEntityCreated(id, entity, pickedUp);
    if (World())
        World()->FacilitySetPickedUp(entity, pickedUp);
}

void FacilityPropPartData::OnMoved(int32_t id, EntityID entity, bool pickedUp)
{
    PathPropPartData::OnMoved(id, entity, pickedUp);
    if (!World())
        return;
    World()->FacilitySetPickedUp(entity, pickedUp);
    // The facility hears of a new transform only once it is set down; by then the picked-up state
    // and the join part are already up to date.
    if (!pickedUp)
        World()->FacilityMoved(entity, fTransformQ{rotation, position});
}

void FacilityPropPartData::OnRemoved(int32_t id, EntityID entity, bool pickedUp)
{
    // Skips the PathPropPartData version on purpose: that one would remove the join part at once,
    // whereas here the facility is notified while the part is still registered.
    GridPropPartData::OnRemoved(id, entity, pickedUp);
    if (World())
        World()->FacilitySetPickedUp(entity, pickedUp);
    RemoveJoinPart();
}

// ---- building groups ----

void BuildingGroupPartData::AddMember(int32_t partID, bool isGrid)
{
    fArray<int32_t>& list = isGrid ? gridMembers : nonGridMembers;
    // Only the chosen list is searched: adding 7 twice as a grid member stores it once, while
    // adding it as non-grid as well puts it in both lists.
    for (int32_t id : list)
        if (id == partID)
            return;
    list.PushBack(partID);
}

void BuildingGroupPartData::Serialise(Serialisation::Writer& w, const PlacementIDIndexMap& indices, uint32_t version) const
{
    if (version >= 7)
        w.WriteWStringRef(name);
    else
    {
        // Older saves kept one byte per unit.
        fArray<char> narrow;
        // Keeps the low byte of each unit, so characters above 0xFF do not survive an old-format
        // save: 0x0141 becomes 0x41.
        for (uint64_t i = 0; i < name.Length(); ++i)
            narrow.PushBack(char(name.CStr()[i]));
        w.WriteStringRef(narrow.Data(), narrow.Count());
    }
    w.WriteFloat(grid.cellSize[0]);
    w.WriteFloat(grid.cellSize[1]);
    w.WriteFloat(grid.cellSize[2]);
    w.WriteFloat(grid.origin[0]);
    w.WriteFloat(grid.origin[1]);
    w.WriteFloat(grid.origin[2]);
    // Only a heading about y is stored, so a tilt in the orientation would not come back after
    // loading.
    const bool asRead = m_hasLoadedHeading && SameBits(grid.orientation, m_loadedOrientation);
    w.WriteFloat(asRead ? m_loadedHeading : LocalGrid::GetYRotation(grid.orientation));
    // Both counts precede both lists. They include members whose id is unknown to the map; those
    // are written as -1 and dropped on load.
    w.WriteUInt(uint32_t(gridMembers.Count()), 32);
    w.WriteUInt(uint32_t(nonGridMembers.Count()), 32);
    for (int32_t id : gridMembers)
        w.WriteUInt(uint32_t(indices.IndexOf(id)), 32);
    for (int32_t id : nonGridMembers)
        w.WriteUInt(uint32_t(indices.IndexOf(id)), 32);
}

bool BuildingGroupPartData::Deserialise(Serialisation::Reader& r, uint32_t version, const PlacementIDRemap& remap)
{
    // The loops below append, so members from an earlier state have to go first.
    gridMembers.Clear();
    nonGridMembers.Clear();
    if (version >= 7)
        r.ReadWStringRef(name);
    else
    {
        fStringA narrow;
        r.ReadStringRef(narrow);
        fArray<char16_t> units;
        // The cast through uint8_t stops sign extension: byte 0xE9 becomes 0x00E9, where a signed
        // char would give 0xFFE9.
        for (uint64_t i = 0; i < narrow.Length(); ++i)
            units.PushBack(char16_t(uint8_t(narrow.CStr()[i])));
        name = fStringW::FromWideBuffer(units.Data(), units.Count());
    }
    const fVector3 cell = ReadVector(r);
    const fVector3 origin = ReadVector(r);
    const float heading = r.ReadFloat();
    grid.cellSize = fVector4(cell[0], cell[1], cell[2], 0.0f);
    grid.origin = fVector4(origin[0], origin[1], origin[2], 0.0f);
    // A rotation about y from half the heading: 1.5708 gives (0, 0.7071, 0, 0.7071).
    grid.orientation = fQuaternion(0.0f, std::sin(heading * 0.5f), 0.0f, std::cos(heading * 0.5f));
    m_loadedHeading = heading;
    m_loadedOrientation = grid.orientation;
    m_hasLoadedHeading = true;
    const uint32_t gridCount = r.ReadUInt(32);
    const uint32_t nonGridCount = r.ReadUInt(32);
    // The counts come from the save: once the reader has failed no member is read or stored.
    for (uint32_t i = 0; i < gridCount && !r.HasFailed(); ++i)
    {
        const int32_t id = remap.ToID(r.ReadUInt(32));
        // The failure test is repeated because the read just made may be the one that ran short,
        // and its value must not be stored as a member.
        if (id != kNoPlacementID && !r.HasFailed())
            gridMembers.PushBack(id);
    }
    for (uint32_t i = 0; i < nonGridCount && !r.HasFailed(); ++i)
    {
        const int32_t id = remap.ToID(r.ReadUInt(32));
        if (id != kNoPlacementID && !r.HasFailed())
            nonGridMembers.PushBack(id);
    }
    return !r.HasFailed();
}

// ---- factories ----

PlacementPartDataRef CreateSceneryPartData(uint8_t kind, const fStringA& resourceName, ModularSceneryWorld* world)
{
    ModularSceneryPartData* data = nullptr;
    switch (kind)
    {
    case kPlacementPartKind_Prop: data = new PropPartData(world); break;
    case kPlacementPartKind_GridProp: data = new GridPropPartData(world); break;
    case kPlacementPartKind_PathProp: data = new PathPropPartData(world); break;
    case kPlacementPartKind_FacilityProp: data = new FacilityPropPartData(world); break;
    case kPlacementPartKind_StaticProp: data = new StaticPropPartData(world); break;
    // Returns before data is used below, where it would still be null. Building groups end here as
    // well, since CreateGroupPartData makes them.
    default: return PlacementPartDataRef();
    }
    // Set before the object is handed out, because the name is not part of the save block and
    // loading an old version needs it for its queries.
    data->resourceName = resourceName;
    return PlacementPartDataRef(data);
}

// Takes neither a name nor a world: a group has no entity of its own and runs no queries.
PlacementPartDataRef CreateGroupPartData(uint8_t kind)
{
    return kind == kPlacementPartKind_BuildingGroup ? PlacementPartDataRef(new BuildingGroupPartData()) : PlacementPartDataRef();
}
} // namespace Game::PlacementLib
