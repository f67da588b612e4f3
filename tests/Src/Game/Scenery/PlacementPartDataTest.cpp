// Placement part data: the save blocks of version 10 and the older layouts completed from the
// "ModularScenery" database, the id maps, the entity hooks, and damaged or short blocks.
#include "Src/Game/Scenery/PlacementPartData.h"
#include "Src/Game/Scenery/PropJoinPartEntry.h"
#include "SceneryTestWorld.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Game::PlacementLib;
using SceneryTest::RecordingSceneryWorld;
using Bytes = std::vector<uint8_t>;

namespace
{
// Writes the data in the layout of the given version and copies the bytes out before the stream
// goes away. With the default map no id has an index, so tests that care about group ids or
// members have to pass a filled one.
Bytes Save(const PlacementPartDataBase& data, uint32_t version, const PlacementIDIndexMap& indices = PlacementIDIndexMap())
{
    fMemoryStream stream;
    Serialisation::BinaryWriter w(&stream);
    data.Serialise(w, indices, version);
    const auto* p = static_cast<const uint8_t*>(stream.GetData());
    return Bytes(p, p + stream.GetSize());
}

class PartDataFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world.database = db.database;
        // The values for "Arch" differ from those in MakePathProp, so a loaded field shows whether
        // it came from the row or from the saved block.
        ASSERT_TRUE(db.Run("INSERT INTO SceneryPieces VALUES ('Arch', 5, 1, 0.5, 1.5, -2.0, 1);"
                           "INSERT INTO GridPieces VALUES ('Arch', 2, 1, 2, 4, 3, 2, 1);"
                           "INSERT INTO JoinPieces VALUES ('Arch', 'ArchJoin', 'BoothJoin');"
                           "INSERT INTO SceneryPieces VALUES ('Plain', 3, 0, 9, 9, 9, NULL);"));
    }

    // Creates the part through the factory for its kind and then reads the block into it. The
    // resource name goes to the factory and is the name the database is searched for. The part is
    // returned even when ok is false, so a test can look at what was read before the failure.
    PlacementPartDataRef Load(uint8_t kind, const char* resource, const Bytes& bytes, uint32_t version, bool& ok,
                              PlacementIDRemap remap = PlacementIDRemap{0, 100})
    {
        PlacementPartDataRef data = kind == kPlacementPartKind_BuildingGroup ? CreateGroupPartData(kind)
                                                                           : CreateSceneryPartData(kind, fStringA(resource), &world);
        Serialisation::BinaryReader r(bytes.data(), bytes.size());
        ok = data->Deserialise(r, version, remap);
        return data;
    }

    // Also serves the facility kind, whose class derives from PathPropPartData, so the cast below
    // holds for both. Any other kind passed in has to derive from it as well.
    fRefHandle<PathPropPartData> MakePathProp(uint8_t kind = kPlacementPartKind_PathProp)
    {
        PlacementPartDataRef d = CreateSceneryPartData(kind, fStringA("Arch"), &world);
        auto* p = static_cast<PathPropPartData*>(d.Get());
        p->prefabName = fStringA("ArchPrefab");
        p->position = fVector3(1.0f, 2.0f, 3.0f, 0.0f);
        // A turn of 0.5 radians about the vertical axis: a quaternion holds the sine and cosine of
        // half the angle, 0.25.
        p->rotation = fQuaternion(0.0f, std::sin(0.25f), 0.0f, std::cos(0.25f));
        p->controlPointOffset = fVector3(0.25f, 0.5f, 0.75f, 0.0f);
        p->editState = 1;
        p->moveObjectType = 3;
        p->surfacePlacementStyle = 0;
        p->buildingGroupPartID = 40;
        p->gridCellSize = fVector3(1.0f, 1.0f, 1.0f, 0.0f);
        p->boundingSize = fVector3(2.0f, 3.0f, 4.0f, 0.0f);
        p->gridAlignmentStyle = 3;
        // The halves differ, 5 above and 7 below, so a swap of the two on saving or loading would
        // show.
        p->joinPartKey = 0x0000000500000007ull;
        p->joinPartResourceName = fStringA("SavedJoin");
        // The new handle is made while d still holds the piece, so the piece is not freed when d
        // goes out of scope.
        return fRefHandle<PathPropPartData>(p);
    }

    SceneryTest::ModularSceneryFixtureDatabase db;
    RecordingSceneryWorld world;
};
} // namespace

TEST(PlacementPartDataIds, ClassIdsAnswerForThemselvesAndTheirBases)
{
    PlacementPartDataRef facility = CreateSceneryPartData(kPlacementPartKind_FacilityProp, fStringA("x"), nullptr);
    // The ids follow one chain of bases: facility, path, grid, prop, modular scenery, then the
    // common base. Static props and groups are on other branches, which the checks below expect to
    // be refused.
    for (uint32_t id : {FacilityPropPartData::kTypeId, PathPropPartData::kTypeId, GridPropPartData::kTypeId,
                        PropPartData::kTypeId, ModularSceneryPartData::kTypeId, PlacementPartDataBase::kTypeId})
        EXPECT_TRUE(facility->IsA(id));
    EXPECT_FALSE(facility->IsA(StaticPropPartData::kTypeId));
    EXPECT_FALSE(facility->IsA(BuildingGroupPartData::kTypeId));
    PlacementPartDataRef group = CreateGroupPartData(kPlacementPartKind_BuildingGroup);
    EXPECT_TRUE(group->IsA(BuildingGroupPartData::kTypeId));
    EXPECT_FALSE(group->IsA(ModularSceneryPartData::kTypeId));
    // Each factory makes only its own kinds.
    EXPECT_FALSE(CreateSceneryPartData(kPlacementPartKind_BuildingGroup, fStringA("x"), nullptr));
    // An unknown kind gives an empty handle, which a caller has to test before use.
    EXPECT_FALSE(CreateSceneryPartData(6, fStringA("x"), nullptr));
    EXPECT_FALSE(CreateGroupPartData(kPlacementPartKind_Prop));
    // Number 4 is left out because it is the building group's, which this factory refuses above.
    for (uint8_t k : {0, 1, 2, 3, 5})
        EXPECT_EQ(CreateSceneryPartData(k, fStringA("x"), nullptr)->GetKind(), k);
}

TEST(PlacementPartDataIds, IndexMapAndRemap)
{
    // Saving turns ids into indices with this map, and loading turns indices into new ids with the
    // remap below. An id without an entry becomes -1, which stands for none on both sides.
    PlacementIDIndexMap map;
    map.Add(12, 0);
    EXPECT_EQ(map.IndexOf(12), 0);
    EXPECT_EQ(map.IndexOf(13), -1);
    EXPECT_EQ(map.IndexOf(-1), -1);
    // The first number is the base and the second the count: index 2 gives 50 + 2 = 52, while 3 is
    // past the last valid index and gives -1. All bits set is the saved form of -1 and stays none.
    const PlacementIDRemap remap{50, 3};
    EXPECT_EQ(remap.ToID(0xFFFFFFFFu), -1);
    EXPECT_EQ(remap.ToID(2), 52);
    EXPECT_EQ(remap.ToID(3), -1);
}

TEST_F(PartDataFixture, AVersion10PathPropSavesAndLoadsEveryField)
{
    auto original = MakePathProp();
    PlacementIDIndexMap indices;
    indices.Add(40, 6);
    const Bytes bytes = Save(*original, 10, indices);
    bool ok = false;
    // "Other" has no database row, so the values checked below can come from nowhere but the
    // block.
    PlacementPartDataRef loaded = Load(kPlacementPartKind_PathProp, "Other", bytes, 10, ok, PlacementIDRemap{100, 10});
    ASSERT_TRUE(ok);
    const auto& p = static_cast<const PathPropPartData&>(*loaded);
    EXPECT_EQ(p.prefabName, fStringA("ArchPrefab"));
    // Id 40 was saved as index 6, and the new base is 100.
    EXPECT_EQ(p.buildingGroupPartID, 106);
    EXPECT_EQ(p.editState, 1);
    EXPECT_EQ(p.moveObjectType, 3);
    EXPECT_EQ(p.surfacePlacementStyle, 0);
    EXPECT_FLOAT_EQ(p.controlPointOffset[2], 0.75f);
    EXPECT_FLOAT_EQ(p.boundingSize[1], 3.0f);
    EXPECT_EQ(p.gridAlignmentStyle, 3);
    EXPECT_EQ(p.joinPartKey, 0x0000000500000007ull);
    EXPECT_EQ(p.joinPartResourceName, fStringA("SavedJoin"));
    // The rotation is compared with a tolerance because it is converted to another form and back
    // on its way through the block.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(p.rotation[i], original->rotation[i], 1e-6f);
    // A loaded piece saves back to the bytes it was read from.
    PlacementIDIndexMap back;
    // The piece now belongs to group 106, so that id must map to 6 again for the bytes to match.
    back.Add(106, 6);
    EXPECT_EQ(Save(*loaded, 10, back), bytes);
}

TEST_F(PartDataFixture, OlderVersionsCompleteTheirMissingFieldsFromTheDatabase)
{
    // Each row gives the expected source of a field by its value. The edit state comes from the
    // block in version 7. The style, offset, bounding size and join name follow in version 8, and
    // the move type in version 10. Before that the database or a default supplies them.
    struct Case
    {
        uint32_t version;
        uint8_t moveObjectType;  // stream 3, database 5
        uint8_t style;           // stream 0, database 1
        float controlY;          // stream 0.5, database 1.5
        float boundingX;         // stream 2, database 4
        const char* joinName;    // stream "SavedJoin", database "ArchJoin"
        int32_t editState;       // stream 1, older default 2
    } cases[] = {
        {5, 5, 1, 1.5f, 4.0f, "ArchJoin", 2},
        {7, 5, 1, 1.5f, 4.0f, "ArchJoin", 1},
        {8, 5, 0, 0.5f, 2.0f, "SavedJoin", 1},
        {9, 5, 0, 0.5f, 2.0f, "SavedJoin", 1},
        {10, 3, 0, 0.5f, 2.0f, "SavedJoin", 1},
    };
    auto original = MakePathProp();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        bool ok = false;
        // The block is written in the old layout too, so the newer fields are really absent from
        // it and the loader has to look up "Arch".
        PlacementPartDataRef loaded = Load(kPlacementPartKind_PathProp, "Arch", Save(*original, c.version), c.version, ok);
        ASSERT_TRUE(ok);
        const auto& p = static_cast<const PathPropPartData&>(*loaded);
        EXPECT_EQ(p.moveObjectType, c.moveObjectType);
        EXPECT_EQ(p.surfacePlacementStyle, c.style);
        EXPECT_FLOAT_EQ(p.controlPointOffset[1], c.controlY);
        EXPECT_FLOAT_EQ(p.boundingSize[0], c.boundingX);
        EXPECT_EQ(p.joinPartResourceName, fStringA(c.joinName));
        EXPECT_EQ(p.editState, c.editState);
        // The key is expected in each row, from version 5 on; it has no database source to fall
        // back on.
        EXPECT_EQ(p.joinPartKey, 0x0000000500000007ull);
    }
    // The facility prop runs its own join name statement.
    bool ok = false;
    auto facility = MakePathProp(kPlacementPartKind_FacilityProp);
    PlacementPartDataRef loaded = Load(kPlacementPartKind_FacilityProp, "Arch", Save(*facility, 7), 7, ok);
    // The row for "Arch" has two join names. A path prop takes "ArchJoin" and a facility prop
    // "BoothJoin".
    EXPECT_EQ(static_cast<const PathPropPartData&>(*loaded).joinPartResourceName, fStringA("BoothJoin"));
    // Running the statements again gives the same rows (each query starts from binding again).
    loaded = Load(kPlacementPartKind_FacilityProp, "Arch", Save(*facility, 7), 7, ok);
    EXPECT_EQ(static_cast<const PathPropPartData&>(*loaded).joinPartResourceName, fStringA("BoothJoin"));
}

TEST_F(PartDataFixture, QueriesWithoutARowLeaveTheirDefaults)
{
    auto original = MakePathProp();
    bool ok = false;
    // "Plain" has no attachment style, no grid row and no join names; "Missing" has nothing.
    for (const char* name : {"Plain", "Missing"})
    {
        // Version 7 is used because its layout lacks these fields, which forces the lookups.
        PlacementPartDataRef loaded = Load(kPlacementPartKind_PathProp, name, Save(*original, 7), 7, ok);
        ASSERT_TRUE(ok);
        const auto& p = static_cast<const PathPropPartData&>(*loaded);
        EXPECT_EQ(p.surfacePlacementStyle, 2);
        // The row for "Plain" holds 9 for each part of the offset, yet the offset stays at zero,
        // so those columns are not taken over for such a piece.
        EXPECT_FLOAT_EQ(p.controlPointOffset[0], 0.0f);
        EXPECT_FLOAT_EQ(p.gridCellSize[0], 0.0f);
        EXPECT_TRUE(p.joinPartResourceName.IsEmpty());
        // The original holds 3 as well, but the 0 for "Missing" shows that the 3 for "Plain" comes
        // from its row.
        EXPECT_EQ(p.moveObjectType, std::string(name) == "Plain" ? 3 : 0);
    }
    // Without a database every old field keeps its default too.
    world.database = nullptr;
    // The block was saved from a path prop and is read as a grid prop. The join fields left over
    // at its end do not make the load fail.
    PlacementPartDataRef loaded = Load(kPlacementPartKind_GridProp, "Arch", Save(*original, 7), 7, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(static_cast<const GridPropPartData&>(*loaded).moveObjectType, 0);
}

TEST_F(PartDataFixture, AVersion8StyleAboveTwoLoadsAsTwoAndVersion9KeepsIt)
{
    auto original = MakePathProp();
    original->surfacePlacementStyle = 3;
    bool ok = false;
    // The handle that Load returns is a temporary that lives to the end of the whole expression,
    // so the field is still valid when it is read through the cast.
    EXPECT_EQ(static_cast<const PathPropPartData&>(*Load(2, "Arch", Save(*original, 8), 8, ok)).surfacePlacementStyle, 2);
    EXPECT_EQ(static_cast<const PathPropPartData&>(*Load(2, "Arch", Save(*original, 9), 9, ok)).surfacePlacementStyle, 3);
}

TEST_F(PartDataFixture, RotationsTravelAsRotationVectors)
{
    // The rotation is left as the factory sets it, which serves as the case without any turn.
    PlacementPartDataRef d = CreateSceneryPartData(kPlacementPartKind_Prop, fStringA("Arch"), &world);
    auto& p = static_cast<PropPartData&>(*d);
    Bytes bytes = Save(p, 10);
    Serialisation::BinaryReader r(bytes.data(), bytes.size());
    fStringA name;
    // The block is read by hand here: the name, three floats of position, then the three floats of
    // the rotation.
    r.ReadStringRef(name);
    for (int i = 0; i < 3; ++i)
        r.ReadFloat();
    EXPECT_EQ(r.ReadFloat(), 0.0f);
    EXPECT_EQ(r.ReadFloat(), 0.0f);
    EXPECT_EQ(r.ReadFloat(), 0.0f);
    bool ok = false;
    PlacementPartDataRef loaded = Load(0, "Arch", bytes, 10, ok);
    // A vector of zero length has no axis, so it must load as the identity, with w at 1, and not
    // be divided by its length.
    EXPECT_EQ(static_cast<const PropPartData&>(*loaded).rotation[3], 1.0f);

    // Both parts are the sine and cosine of 45 degrees, which makes a turn of 90 degrees about y.
    // Axis times angle then gives (0, pi / 2, 0).
    p.rotation = fQuaternion(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    bytes = Save(p, 10);
    Serialisation::BinaryReader r2(bytes.data(), bytes.size());
    r2.ReadStringRef(name);
    for (int i = 0; i < 3; ++i)
        r2.ReadFloat();
    EXPECT_NEAR(r2.ReadFloat(), 0.0f, 1e-6f);
    EXPECT_NEAR(r2.ReadFloat(), float(M_PI) / 2.0f, 1e-4f);
    EXPECT_NEAR(r2.ReadFloat(), 0.0f, 1e-6f);
}

TEST_F(PartDataFixture, APrefabNamedWithGameIsPreferred)
{
    world.prefabs.insert("ArchPrefab_Game");
    auto original = MakePathProp();
    bool ok = false;
    // The saved name is "ArchPrefab". The loader finds that a prefab with "_Game" appended exists
    // and takes that one.
    EXPECT_EQ(static_cast<const PathPropPartData&>(*Load(2, "Arch", Save(*original, 10), 10, ok)).prefabName,
              fStringA("ArchPrefab_Game"));
    // Without such a prefab the saved name stays as it is, so the choice is made at load time and
    // is not stored in the block.
    world.prefabs.clear();
    EXPECT_EQ(static_cast<const PathPropPartData&>(*Load(2, "Arch", Save(*original, 10), 10, ok)).prefabName,
              fStringA("ArchPrefab"));
}

TEST_F(PartDataFixture, JoinKeysAreWrittenHighHalfFirstAndNoKeyIsAllBits)
{
    auto original = MakePathProp();
    const Bytes with = Save(*original, 10);
    original->joinPartKey = kNoJoinPartKey;
    const Bytes without = Save(*original, 10);
    bool ok = false;
    PlacementPartDataRef none = Load(2, "Arch", without, 10, ok);
    EXPECT_EQ(static_cast<const PathPropPartData&>(*none).joinPartKey, kNoJoinPartKey);
    // Read the two halves straight after the grid block: locate them from the end (name last).
    auto tail = [](const Bytes& b) {
        // These reads must follow the version 10 layout field by field. A field added before the
        // key would shift the halves and has to be added here too.
        Serialisation::BinaryReader r(b.data(), b.size());
        fStringA s;
        r.ReadStringRef(s);
        for (int i = 0; i < 6; ++i)
            r.ReadFloat();
        r.ReadUInt(32);
        r.ReadUInt(32);
        r.ReadUInt(8);
        r.ReadUInt(8);
        for (int i = 0; i < 9; ++i)
            r.ReadFloat();
        r.ReadUInt(8);
        // The halves are read in two statements because C++ does not fix the order in which the
        // arguments of one call are evaluated.
        const uint32_t high = r.ReadUInt(32);
        const uint32_t low = r.ReadUInt(32);
        return std::make_pair(high, low);
    };
    // The key 0x0000000500000007 splits into 5, which is read first, and 7.
    EXPECT_EQ(tail(with), std::make_pair(5u, 7u));
    EXPECT_EQ(tail(without), std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST_F(PartDataFixture, ATruncatedPieceDoesNotLoad)
{
    auto original = MakePathProp();
    const Bytes bytes = Save(*original, 10);
    // Tries each shorter length, from an empty block to one that lacks its last byte, so a cut
    // inside any field must be noticed.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        // ok starts as true, so the check cannot pass on a value that was not set.
        bool ok = true;
        Load(kPlacementPartKind_PathProp, "Arch", Bytes(bytes.begin(), bytes.begin() + n), 10, ok);
        EXPECT_FALSE(ok) << n << " of " << bytes.size();
    }
}

TEST_F(PartDataFixture, BuildingGroupsSaveTheirMembersAndDropUnknownOnes)
{
    BuildingGroupPartData group;
    group.name = fStringW::FromCString("Castle");
    group.grid.cellSize = fVector4(2.0f, 1.0f, 2.0f, 0.0f);
    group.grid.origin = fVector4(4.0f, 0.0f, -2.0f, 0.0f);
    // The grid's yaw is saved with the group and compared with a tolerance after loading.
    group.grid.SetYRotation(0.5f);
    group.AddMember(7, true);
    group.AddMember(7, true);  // already there
    group.AddMember(9, true);
    // Duplicates are looked for within one list: 7 is already a grid member and still enters the
    // other list, as the counts after loading show.
    group.AddMember(7, false);
    group.AddMember(3, false);
    EXPECT_EQ(group.gridMembers.Count(), 2u);
    PlacementIDIndexMap indices;
    indices.Add(7, 0);
    indices.Add(9, 5);  // past the remap's count below: dropped on load
    indices.Add(3, 1);
    for (uint32_t version : {6u, 10u})
    {
        SCOPED_TRACE(version);
        bool ok = false;
        // With base 20 and count 3, piece 7 goes by index 0 to 20 and piece 3 by index 1 to 21.
        // Index 5 of piece 9 is out of range.
        PlacementPartDataRef loaded = Load(4, "", Save(group, version, indices), version, ok, PlacementIDRemap{20, 3});
        ASSERT_TRUE(ok);
        const auto& g = static_cast<const BuildingGroupPartData&>(*loaded);
        // A dropped member leaves no gap or -1 behind; the list simply gets shorter.
        ASSERT_EQ(g.gridMembers.Count(), 1u);
        EXPECT_EQ(g.gridMembers[0], 20);
        ASSERT_EQ(g.nonGridMembers.Count(), 2u);
        EXPECT_EQ(g.nonGridMembers[0], 20);
        EXPECT_EQ(g.nonGridMembers[1], 21);
        EXPECT_EQ(fStringA::FromWide(g.name.CStr()), fStringA("Castle"));
        EXPECT_NEAR(LocalGrid::GetYRotation(g.grid.orientation), 0.5f, 1e-5f);
        EXPECT_FLOAT_EQ(g.grid.origin[2], -2.0f);
    }
}

TEST_F(PartDataFixture, AGroupWhoseCountsOutrunItsBytesStopsReadingAtOnce)
{
    // Counts of 4,294,967,295 with no member bytes after them.
    fMemoryStream stream;
    Serialisation::BinaryWriter w(&stream);
    // The fields are written by hand because a real group could not save counts that disagree with
    // its lists.
    w.WriteWStringRef(fStringW::FromCString("G"));
    for (int i = 0; i < 7; ++i)
        w.WriteFloat(1.0f);
    w.WriteUInt(0xFFFFFFFFu, 32);
    w.WriteUInt(0xFFFFFFFFu, 32);
    // Index 0 is within the remap's count of 10, so it is kept as a member.
    w.WriteUInt(0u, 32);
    const auto* p = static_cast<const uint8_t*>(stream.GetData());
    const Bytes bytes(p, p + stream.GetSize());
    bool ok = true;
    // Running on to the count would take more than four billion rounds. The loader has to stop
    // when the reader runs out, report the failure and keep what it had read by then.
    PlacementPartDataRef loaded = Load(4, "", bytes, 10, ok, PlacementIDRemap{0, 10});
    EXPECT_FALSE(ok);
    const auto& g = static_cast<const BuildingGroupPartData&>(*loaded);
    EXPECT_EQ(g.gridMembers.Count(), 1u);  // the one member the bytes held
    EXPECT_EQ(g.nonGridMembers.Count(), 0u);
}

TEST_F(PartDataFixture, HooksQueueTheEntityMoveItAndKeepItsJoinPart)
{
    auto prop = MakePathProp(kPlacementPartKind_FacilityProp);
    // The third argument reaches the world as the picked-up state and the last as the token of the
    // queued request.
    ASSERT_TRUE(prop->CreateEntity(4, 1001, true, 77));
    // at throws when nothing was queued for the entity, so a missing request fails the test here.
    const SceneryTest::QueuedEntity& q = world.queued.at(1001);
    EXPECT_EQ(q.prefab, "ArchPrefab");
    EXPECT_EQ(q.token, 77);
    EXPECT_FLOAT_EQ(q.position[2], 3.0f);
    EXPECT_TRUE(q.hasProperties);
    EXPECT_TRUE(q.pickedUp);
    EXPECT_FALSE(q.accessible);

    prop->OnEntityCreated(4, 1001, false);
    // source is held until the end of the test, which keeps entry valid even after OnRemoved has
    // taken the join part out of the registry.
    auto source = world.joins.FindJoinPart(prop->joinPartKey);
    PropJoinPartEntry* entry = PropJoinPartEntry::From(source.Get());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->ownerEntity, 1001u);
    // The piece's own position is changed first and OnMoved then passes it on, to the join part as
    // well as to the entity. Calling the hook before the change would send the old position.
    prop->position = fVector3(9.0f, 0.0f, 0.0f, 0.0f);
    prop->OnMoved(4, 1001, false);
    EXPECT_FLOAT_EQ(entry->position[0], 9.0f);
    EXPECT_FLOAT_EQ(world.transforms.at(1001).position[0], 9.0f);
    // The flag is the opposite of the picked-up argument: true for a piece that is down, false
    // once it is lifted.
    EXPECT_TRUE(world.skeleton.at(1001));
    prop->OnMoved(4, 1001, true);
    EXPECT_FALSE(world.skeleton.at(1001));
    prop->OnRemoved(4, 1001, false);
    EXPECT_FALSE(world.joins.FindJoinPart(prop->joinPartKey));
    // The order counts as well. The facility's call follows the general one for each event, and
    // "facility moved" appears for the move with the piece down but not for the one with it picked
    // up.
    EXPECT_EQ(world.TakeCalls(), (std::vector<std::string>{"create 1001 ArchPrefab", "placed 1001", "facility picked 1001", "moved 1001",
                                                            "facility picked 1001", "facility moved 1001",
                                                            "moved 1001 picked", "facility picked 1001 picked",
                                                            "removed 1001", "facility picked 1001"}));

    // A static prop leaves the physics world while picked up, once.
    PlacementPartDataRef s = CreateSceneryPartData(kPlacementPartKind_StaticProp, fStringA("Arch"), &world);
    s->OnMoved(5, 1002, true);
    s->OnMoved(5, 1002, true);
    s->OnMoved(5, 1002, false);
    EXPECT_TRUE(world.staticIn.at(1002));
    // Three calls make two changes: the first takes the prop out, the second repeats the state and
    // does nothing, and the third puts it back.
    EXPECT_EQ(world.staticChanges, 2u);
    world.overlapping.insert(1002);
    EXPECT_FALSE(s->IsFreeOfOverlaps(1002));
    EXPECT_TRUE(s->IsFreeOfOverlaps(1003));
}

TEST_F(PartDataFixture, ClonesCopyEveryFieldAndAreIndependent)
{
    auto original = MakePathProp();
    PlacementPartDataRef copy = original->Clone();
    // The saved blocks are compared instead of single fields, so a field added to the version 10
    // layout is covered without a change here.
    EXPECT_EQ(Save(*copy, 10), Save(*original, 10));
    // Changing the copy must leave the original alone, which shows that Clone made a separate
    // object and not another handle to the same one.
    static_cast<PathPropPartData&>(*copy).editState = 2;
    EXPECT_EQ(original->editState, 1);
}
