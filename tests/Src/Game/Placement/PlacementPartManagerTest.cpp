// The placement part manager: maps, the update pass (entities requested, announced, moved,
// removed), operations with preview, cancel, commit, undo and redo, the save client, damaged
// counts, and random operation steps from 1 and 8 threads against a model.
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Placement/PlacementPartOperation.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "tests/Src/Game/Scenery/SceneryTestWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

using namespace Game::PlacementLib;
using Bytes = std::vector<uint8_t>;
using Kestro::Undo::CompletionView;

namespace
{
// Binds one manager to one recording world for a test. The world is declared first, so the manager
// is destroyed before it and the pointers handed to Init stay valid for the manager's whole life.
struct Park
{
    Park() { manager.Init(&world, nullptr, &world); }
    SceneryTest::RecordingSceneryWorld world;
    PlacementPartManager manager;

    // The part is told apart by its x alone, so tests compare position[0] of the data or of the
    // entity's transform to see which data was applied last. The cast holds because the data is
    // created with the grid prop kind.
    PlacementPartDataRef Prop(const char* prefab, float x, int32_t editState = 2)
    {
        PlacementPartDataRef d = manager.CreatePartData(kPlacementPartKind_GridProp, fStringA("Res"));
        auto& p = static_cast<GridPropPartData&>(*d);
        p.prefabName = fStringA(prefab);
        p.position = fVector3(x, 0.0f, 0.0f, 0.0f);
        p.editState = editState;
        return d;
    }
    // An empty data reference makes the operation a removal. Kind 1 is a part with an entity, and
    // kind 0 is one that holds data only. Callers may let the operation die right after Do, since
    // the applied data stays with the part.
    fRefHandle<PlacementPartOperation> Operation(int32_t id, const PlacementPartDataRef& data, uint8_t kind = 1)
    {
        return fRefHandle<PlacementPartOperation>(new PlacementPartOperation(kind, &manager, id, data));
    }
    // Passes with the prefab queue's frames between them until nothing is left to do.
    void Settle()
    {
        // A new part needs two rounds: the first pass requests its entity, CompleteRequests
        // finishes the request and the second pass announces it. The limit of 8 keeps a part that
        // never finishes from hanging the test. The loop then ends without an error, so a test
        // that depends on an empty queue must check it itself.
        for (int i = 0; i < 8 && manager.HasPartsRequiringUpdate(); ++i)
        {
            manager.ProcessPartsRequiringUpdate();
            world.CompleteRequests();
        }
    }
    Bytes Save()
    {
        fMemoryStream stream;
        Serialisation::BinaryWriter w(&stream);
        manager.SaveParts(w);
        // The bytes are copied out because the stream's memory goes away with the stream when this
        // function returns.
        const auto* p = static_cast<const uint8_t*>(stream.GetData());
        return Bytes(p, p + stream.GetSize());
    }
    bool Load(const Bytes& bytes, uint32_t version = 10)
    {
        // The reader works on the caller's bytes, which must outlive the call. A temporary such as
        // the result of Save() does, as it lives to the end of the full expression.
        Serialisation::BinaryReader r(bytes.data(), bytes.size());
        return manager.LoadParts(r, version);
    }
};
} // namespace

TEST(PlacementPartManager, AnEntityPartIsRequestedAnnouncedMovedAndDestroyed)
{
    Park park;
    PlacementPartManager& m = park.manager;
    // The two lookups have different values for "not found". An entity without a part gives -1,
    // because 0 is a real placement id after a load, while a part without an entity gives 0.
    EXPECT_EQ(m.EntityIDToPlacementID(5), -1);
    EXPECT_EQ(m.PlacementIDToEntityID(5), 0u);
    // Ids taken from an unused manager start at 1, whereas a load into an unused manager numbers
    // its parts from 0.
    const int32_t id = m.TakePlacementID();
    EXPECT_EQ(id, 1);
    auto op = park.Operation(id, park.Prop("Wall", 1.0f));
    op->Do(CompletionView());
    ASSERT_TRUE(m.PlacementPartExists(id));
    EXPECT_EQ(m.PendingUpdateCount(), 1u);
    m.ProcessPartsRequiringUpdate();  // creation requested
    EXPECT_EQ(park.world.CountCalls("create"), 1u);
    EXPECT_EQ(m.PlacementIDToEntityID(id), 0u);  // not announced before the requests complete
    // A second pass while the request is still open must neither announce the part nor ask for
    // another entity. Only the pass after CompleteRequests fills the two id maps.
    m.ProcessPartsRequiringUpdate();
    EXPECT_EQ(park.world.CountCalls("placed"), 0u);
    park.world.CompleteRequests();
    m.ProcessPartsRequiringUpdate();
    const EntityID e = m.PlacementIDToEntityID(id);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(m.EntityIDToPlacementID(e), id);
    EXPECT_FALSE(m.HasPartsRequiringUpdate());

    // Two changes before a pass queue the part once and move it once, with the last data.
    auto move1 = park.Operation(id, park.Prop("Wall", 2.0f));
    auto move2 = park.Operation(id, park.Prop("Wall", 3.0f));
    move1->Do(CompletionView());
    move2->Do(CompletionView());
    EXPECT_EQ(m.PendingUpdateCount(), 1u);
    m.ProcessPartsRequiringUpdate();
    EXPECT_EQ(park.world.CountCalls("moved"), 1u);
    EXPECT_FLOAT_EQ(park.world.transforms.at(e).position[0], 3.0f);

    // Undo twice goes back to the first data; redo goes forward again.
    move2->Undo(CompletionView());
    // The order of the undos matters: each operation puts back the data it replaced, 2.0 for move2
    // and 1.0 for move1, so the one undone last decides where the entity ends up.
    move1->Undo(CompletionView());
    park.Settle();
    EXPECT_FLOAT_EQ(park.world.transforms.at(e).position[0], 1.0f);
    move1->Do(CompletionView());
    park.Settle();
    EXPECT_FLOAT_EQ(park.world.transforms.at(e).position[0], 2.0f);

    // Removal: announced, maps cleared, entity destroyed, then the id leaves.
    auto remove = park.Operation(id, PlacementPartDataRef());
    remove->Do(CompletionView());
    // Do only queues the removal. The part and its entity stay until the next pass, which is what
    // lets an undo in the same frame keep both.
    EXPECT_EQ(m.PendingRemovalCount(), 1u);
    m.ProcessPartsRequiringUpdate();
    EXPECT_EQ(park.world.CountCalls("removed"), 1u);
    EXPECT_TRUE(park.world.destroyed.count(e));
    EXPECT_EQ(m.PlacementIDToEntityID(id), 0u);
    EXPECT_EQ(m.EntityIDToPlacementID(e), -1);
    EXPECT_FALSE(m.PlacementPartExists(id));
    remove->Undo(CompletionView());
    park.Settle();
    EXPECT_TRUE(m.PlacementPartExists(id));
    // The old entity was destroyed by the pass, so the undo has to get a new one through the usual
    // request. The test therefore asks only for some entity and not for the earlier id.
    EXPECT_NE(m.PlacementIDToEntityID(id), 0u);
}

TEST(PlacementPartManager, APreviewCancelledBeforeAPassNeverRequestsAnEntity)
{
    // Without a pass in between, the preview leaves no trace in the world. With one, the entity
    // was created and announced, so the cancel must also announce its removal and destroy it,
    // which makes each of the four counts below 1.
    for (bool passBetween : {false, true})
    {
        SCOPED_TRACE(passBetween);
        Park park;
        auto op = park.Operation(9, park.Prop("Wall", 1.0f));
        op->Preview(CompletionView());
        EXPECT_TRUE(op->IsPreviewing());
        // No verdict is possible while the part has no entity to test for overlaps. The answer
        // becomes Yes once a pass has announced the entity.
        EXPECT_EQ(op->CanCommitPreview(), Kestro::Undo::CommitCheck::Undecided);
        if (passBetween)
        {
            park.manager.ProcessPartsRequiringUpdate();
            park.world.CompleteRequests();
            park.manager.ProcessPartsRequiringUpdate();
            EXPECT_EQ(op->CanCommitPreview(), Kestro::Undo::CommitCheck::Yes);
        }
        op->CancelPreview(CompletionView());
        park.Settle();
        EXPECT_FALSE(park.manager.PlacementPartExists(9));
        EXPECT_EQ(park.world.CountCalls("create"), passBetween ? 1u : 0u);
        EXPECT_EQ(park.world.CountCalls("placed"), passBetween ? 1u : 0u);
        EXPECT_EQ(park.world.CountCalls("removed"), passBetween ? 1u : 0u);
        EXPECT_EQ(park.world.destroyed.size(), passBetween ? 1u : 0u);
    }
}

TEST(PlacementPartManager, APreviewThatOverlapsCannotCommitAndReapplyTakesNewRedoData)
{
    Park park;
    auto op = park.Operation(3, park.Prop("Wall", 1.0f));
    op->Preview(CompletionView());
    park.Settle();
    const EntityID e = park.manager.PlacementIDToEntityID(3);
    park.world.overlapping.insert(e);
    EXPECT_EQ(op->CanCommitPreview(), Kestro::Undo::CommitCheck::No);
    op->SetRedoData(park.Prop("Wall", 5.0f));
    // New redo data during a preview is applied at once and makes the earlier verdict stale. The
    // answer is Undecided rather than No, although the entity is still in the overlapping set,
    // until a pass has moved it.
    EXPECT_EQ(op->CanCommitPreview(), Kestro::Undo::CommitCheck::Undecided);
    park.Settle();
    EXPECT_FLOAT_EQ(park.world.transforms.at(e).position[0], 5.0f);
    // The entity still counts as overlapping here and the commit goes through all the same:
    // CommitPreview does not repeat the check, so asking CanCommitPreview first is up to the
    // caller.
    op->CommitPreview(CompletionView());
    // The operation gives up its redo data when the preview is committed. The Undo below has to
    // bring it back, or the following Do would have nothing to place at 5.0.
    EXPECT_FALSE(op->GetRedoData());
    op->Undo(CompletionView());
    park.Settle();
    EXPECT_FALSE(park.manager.PlacementPartExists(3));
    op->Do(CompletionView());
    park.Settle();
    ASSERT_TRUE(park.manager.PlacementPartExists(3));
    EXPECT_FLOAT_EQ(static_cast<const GridPropPartData&>(*park.manager.GetPart(3)->GetCommittedData()).position[0], 5.0f);
}

TEST(PlacementPartManager, RevertRestoresTheCommittedDataAndQueuesThePart)
{
    Park park;
    park.Operation(2, park.Prop("Wall", 1.0f))->Do(CompletionView());
    park.Settle();
    PlacementPartRef part = park.manager.GetPart(2);
    // This changes the current data only. The committed data stays at 1.0, and that is what Revert
    // goes back to.
    part->SetCurrentData(park.Prop("Wall", 4.0f));
    park.Settle();
    part->Revert();
    EXPECT_EQ(park.manager.PendingUpdateCount(), 1u);
    park.Settle();
    EXPECT_FLOAT_EQ(park.world.transforms.at(park.manager.PlacementIDToEntityID(2)).position[0], 1.0f);
    // Data of the wrong class is stored as none.
    part->SetCurrentData(CreateGroupPartData(kPlacementPartKind_BuildingGroup));
    EXPECT_FALSE(part->HasCurrentData());
}

TEST(PlacementPartManager, ARemovalUndoneBeforeThePassKeepsThePartAndItsEntity)
{
    Park park;
    auto place = park.Operation(4, park.Prop("Wall", 1.0f));
    place->Do(CompletionView());
    park.Settle();
    const EntityID e = park.manager.PlacementIDToEntityID(4);
    auto remove = park.Operation(4, PlacementPartDataRef());
    remove->Do(CompletionView());
    remove->Undo(CompletionView());  // same frame
    remove->Do(CompletionView());
    remove->Undo(CompletionView());
    // Two removals queue the part once, and undoing them does not take it out of the queue. The
    // pass must therefore look at the part again and keep it when it has data, instead of trusting
    // the queue entry.
    EXPECT_EQ(park.manager.PendingRemovalCount(), 1u);
    park.Settle();
    EXPECT_TRUE(park.manager.PlacementPartExists(4));
    EXPECT_EQ(park.manager.PlacementIDToEntityID(4), e);
    EXPECT_FALSE(park.world.destroyed.count(e));
    // It is still saved.
    Park other;
    // A part without committed data is left out of a save, so finding one part after the load
    // shows that the undo restored the committed data and not just the entity.
    ASSERT_TRUE(other.Load(park.Save()));
    EXPECT_EQ(other.manager.PartCount(), 1u);
}

TEST(PlacementPartManager, DataPartsAreErasedAtOnceWhenEmptied)
{
    Park park;
    PlacementPartDataRef group = park.manager.CreateGroupData(kPlacementPartKind_BuildingGroup);
    auto op = park.Operation(6, group, 0);
    op->Preview(CompletionView());
    // A data part has no entity to wait for, so its preview can be committed without any pass and
    // nothing is queued for update.
    EXPECT_EQ(op->CanCommitPreview(), Kestro::Undo::CommitCheck::Yes);
    op->CommitPreview(CompletionView());
    EXPECT_EQ(park.manager.GetPart(6)->GetPartKind(), 0);
    EXPECT_FALSE(park.manager.HasPartsRequiringUpdate());
    // Undoing the placement empties the part, and with no entity to take down it is erased inside
    // this call.
    op->Undo(CompletionView());
    EXPECT_FALSE(park.manager.PlacementPartExists(6));
}

TEST(PlacementPartManager, SavedPartsLoadRenumberedInSaveOrderWithTheirReferences)
{
    Park park;
    PlacementPartDataRef group = park.manager.CreateGroupData(kPlacementPartKind_BuildingGroup);
    // The flag picks the list: true puts part 7 among the grid members, false puts part 12 among
    // the others. Both ids are named before their parts exist, as references are only resolved
    // when saving.
    static_cast<BuildingGroupPartData&>(*group).AddMember(7, true);
    static_cast<BuildingGroupPartData&>(*group).AddMember(12, false);
    PlacementPartDataRef a = park.Prop("A", 1.0f), b = park.Prop("B", 2.0f);
    static_cast<GridPropPartData&>(*a).buildingGroupPartID = 40;
    static_cast<GridPropPartData&>(*b).buildingGroupPartID = 40;
    park.Operation(7, a)->Do(CompletionView());
    park.Operation(12, b)->Do(CompletionView());
    park.Operation(40, group, 0)->Do(CompletionView());
    // A part only previewed has no committed data and is not saved.
    park.Operation(50, park.Prop("C", 3.0f))->Preview(CompletionView());
    const Bytes bytes = park.Save();

    Park loaded;
    ASSERT_TRUE(loaded.Load(bytes));
    ASSERT_EQ(loaded.manager.PartCount(), 3u);
    // Ids 7, 12 and 40 became 0, 1 and 2, so the counter stands at 3. The references changed with
    // them: group 40 is now 2, and members 7 and 12 are now 0 and 1.
    EXPECT_EQ(loaded.manager.NextPlacementID(), 3);
    const auto& la = static_cast<const GridPropPartData&>(*loaded.manager.GetPart(0)->GetCommittedData());
    EXPECT_EQ(la.prefabName, fStringA("A"));
    EXPECT_EQ(la.buildingGroupPartID, 2);
    const auto& lg = static_cast<const BuildingGroupPartData&>(*loaded.manager.GetPart(2)->GetCommittedData());
    ASSERT_EQ(lg.gridMembers.Count(), 1u);
    EXPECT_EQ(lg.gridMembers[0], 0);
    EXPECT_EQ(lg.nonGridMembers[0], 1);
    // Loading makes no entity; the next passes do.
    EXPECT_EQ(loaded.world.CountCalls("create"), 0u);
    loaded.Settle();
    // Three parts give two entities, because the group is data only.
    EXPECT_EQ(loaded.manager.EntityCount(), 2u);
    // The loaded ids already equal the positions in the save, so saving again changes no reference
    // and the bytes match.
    EXPECT_EQ(loaded.Save(), bytes);
}

TEST(PlacementPartManager, TheClientRefusesOldVersionsAndStopsAtABadPartKind)
{
    Park park;
    PlacementPartSaveClient client(park.manager);
    EXPECT_FALSE(client.AcceptsOlderVersion(4));
    EXPECT_TRUE(client.AcceptsOlderVersion(5));
    park.Operation(1, park.Prop("A", 1.0f))->Do(CompletionView());
    park.Operation(2, park.Prop("B", 1.0f))->Do(CompletionView());
    Bytes bytes = park.Save();
    // The second part's kind byte: after the count, the first part's kind and its block.
    Park probe;
    fMemoryStream stream;
    Serialisation::BinaryWriter w(&stream);
    // The stream is built by hand: a 32-bit count of 2, an 8-bit kind of 1 with a complete part
    // block, then a kind of 2, which is neither a data part (0) nor an entity part (1). The load
    // must fail there, after one good part.
    w.WriteUInt(2, 32);
    w.WriteUInt(1, 8);
    probe.manager.CreateEntityPart(0);
    PlacementIDIndexMap none;
    park.manager.GetPart(1)->Serialise(w, none);
    w.WriteUInt(2, 8);
    const auto* p = static_cast<const uint8_t*>(stream.GetData());
    Park loaded;
    EXPECT_FALSE(loaded.Load(Bytes(p, p + stream.GetSize())));
    EXPECT_EQ(loaded.manager.PartCount(), 1u);  // parts read so far stay
}

// Pieces made before a load keep their ids: the loaded ones start above every id handed out, and
// the next new id is above them all.
TEST(PlacementPartManager, ALoadAfterMadePiecesTakesIdsAboveThem)
{
    Park saved;
    for (int32_t i = 0; i < 2; ++i)
    {
        const int32_t id = saved.manager.TakePlacementID();
        saved.Operation(id, saved.Prop("Wall", float(i)))->Do(CompletionView());
    }
    const Bytes bytes = saved.Save();

    Park park;
    std::vector<int32_t> made;
    for (int32_t i = 0; i < 3; ++i)
    {
        made.push_back(park.manager.TakePlacementID());
        park.Operation(made.back(), park.Prop("Kiosk", 10.0f + float(i)))->Do(CompletionView());
    }
    ASSERT_TRUE(park.Load(bytes));
    EXPECT_EQ(park.manager.PartCount(), 5u);
    for (int32_t id : made)
        EXPECT_TRUE(park.manager.PlacementPartExists(id)) << id;
    const int32_t next = park.manager.TakePlacementID();
    // The made pieces hold 1, 2 and 3 and the two loaded parts take ids above them, so the next id
    // has to be greater than 3 + 2 = 5.
    EXPECT_GT(next, made.back() + 2);
    EXPECT_FALSE(park.manager.PlacementPartExists(next));
}

TEST(PlacementPartManager, DamagedCountsFailTheLoadWithoutWrappingIds)
{
    struct Case
    {
        int32_t base;
        // Ids are int32_t, with 2147483647 as the largest. The first two counts exceed that alone.
        // The third, 2147483632, would fit from 0 but not after 100 ids have been taken, so the
        // check must include the ids already handed out.
        uint32_t count;
    } cases[] = {{0, 0xFFFFFFFFu}, {0, 0x80000000u}, {100, 0x7FFFFFF0u}};
    for (const Case& c : cases)
    {
        Park park;
        for (int32_t i = 0; i < c.base; ++i)
            park.manager.TakePlacementID();
        fMemoryStream stream;
        Serialisation::BinaryWriter w(&stream);
        w.WriteUInt(c.count, 32);
        const auto* p = static_cast<const uint8_t*>(stream.GetData());
        EXPECT_FALSE(park.Load(Bytes(p, p + stream.GetSize())));
        // A refused count must leave the id counter where it was; otherwise a damaged save would
        // use up ids for parts that never came.
        EXPECT_EQ(park.manager.NextPlacementID(), c.base);
    }
    // A count within the range whose parts are missing stops at the first missing byte.
    Park park;
    fMemoryStream stream;
    Serialisation::BinaryWriter w(&stream);
    // 2147483646 passes the range check, so the failure has to come from reading the first part.
    // The count is no proof that the data is there.
    w.WriteUInt(0x7FFFFFFEu, 32);
    const auto* p = static_cast<const uint8_t*>(stream.GetData());
    EXPECT_FALSE(park.Load(Bytes(p, p + stream.GetSize())));
    EXPECT_EQ(park.manager.PartCount(), 0u);
}

TEST(PlacementPartManager, AThousandPiecesAndGroupsSaveLoadAndSaveAgainByteForByte)
{
    Park park;
    // The fixed seed gives the same pieces on each run, so a byte that differs can be found again.
    std::mt19937 rng(1000);
    std::uniform_real_distribution<float> pos(-100.0f, 100.0f), angle(-3.0f, 3.0f);
    std::vector<int32_t> groupIds;
    for (int32_t i = 0; i < 1000; ++i)
    {
        const int32_t id = 3 * i + 5;  // sparse ids
        if (i % 10 == 0)
        {
            PlacementPartDataRef g = park.manager.CreateGroupData(kPlacementPartKind_BuildingGroup);
            auto& group = static_cast<BuildingGroupPartData&>(*g);
            group.name = fStringW::FromCString("Group");
            group.grid.SetYRotation(angle(rng));
            // Ids grow by 3, so these are the next five pieces. Group 5 names 8, 11, 14, 17 and
            // 20, of which the even k, 11 and 17, are grid members. Renumbered they are 2 and 4,
            // which is why the first grid member is checked against 2 below.
            for (int k = 1; k <= 5; ++k)
                group.AddMember(id + 3 * k, k % 2 == 0);
            park.Operation(id, g, 0)->Do(CompletionView());
            groupIds.push_back(id);
            continue;
        }
        // Multiples of 10 were taken by the groups above, so kind 0 comes only from i = 5, 15, 25
        // and so on. Each kind listed must create data derived from ModularSceneryPartData, or the
        // cast below is invalid.
        const uint8_t kind = uint8_t(std::vector<uint8_t>{0, 1, 2, 3, 5}[i % 5]);
        PlacementPartDataRef d = park.manager.CreatePartData(kind, fStringA("Piece"));
        auto& p = static_cast<ModularSceneryPartData&>(*d);
        p.prefabName = fStringA("Prefab");
        p.position = fVector3(pos(rng), pos(rng), pos(rng), 0.0f);
        const float a = angle(rng);
        // Sine and cosine of half the angle make a unit quaternion that turns about the y axis
        // only.
        p.rotation = fQuaternion(0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f));
        p.buildingGroupPartID = groupIds.empty() ? -1 : groupIds.back();
        park.Operation(id, d)->Do(CompletionView());
    }
    const Bytes first = park.Save();
    Park second;
    ASSERT_TRUE(second.Load(first));
    ASSERT_EQ(second.manager.PartCount(), 1000u);
    // References follow the renumbering: piece 1's group is part 0.
    EXPECT_EQ(static_cast<const ModularSceneryPartData&>(*second.manager.GetPart(1)->GetCommittedData()).buildingGroupPartID, 0);
    const auto& g0 = static_cast<const BuildingGroupPartData&>(*second.manager.GetPart(0)->GetCommittedData());
    ASSERT_EQ(g0.gridMembers.Count(), 2u);
    EXPECT_EQ(g0.gridMembers[0], 2);
    const Bytes secondBytes = second.Save();
    // Equal sizes are required first so that the loop cannot read past the shorter array.
    // Comparing byte by byte then names the first offset that differs.
    ASSERT_EQ(secondBytes.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(secondBytes[i], first[i]) << "byte " << i;
    Park third;
    ASSERT_TRUE(third.Load(secondBytes));
    EXPECT_EQ(third.Save(), secondBytes);
}

namespace
{
// The parameter is the number of editing threads. The update pass runs on the test's own thread
// beside them.
class PlacementPartStress : public ::testing::TestWithParam<int>
{
};

// One thread's parts: per id the data marker the model expects (0 = none) and the operations
// done, for undo.
struct Lane
{
    // Each thread writes only its own lane, and its ids start at lane * 1000, so the models need
    // no lock. They are compared with the manager only after the threads have been joined.
    std::map<int32_t, int32_t> model;
    std::map<int32_t, std::vector<fRefHandle<PlacementPartOperation>>> done;
};
} // namespace

TEST_P(PlacementPartStress, RandomOperationStepsKeepMapsPartsAndEntitiesEqualToTheModel)
{
    const int threads = GetParam();
    Park park;
    std::vector<Lane> lanes(threads);
    auto data = [&](int32_t marker) {
        // The marker is stored twice: in x, which reaches the entity's transform, and in
        // editState, which stays in the part's data. The test can so check both ends. Markers run
        // from 3 to 100002, which a float holds exactly, and never equal the 0 that means no part.
        PlacementPartDataRef d = park.Prop(("P" + std::to_string(marker % 7)).c_str(), float(marker));
        static_cast<GridPropPartData&>(*d).editState = marker;
        return d;
    };
    auto step = [&](int lane, uint32_t seed) {
        std::mt19937 rng(seed);
        Lane& l = lanes[lane];
        for (int n = 0; n < 30; ++n)
        {
            const int32_t id = lane * 1000 + int32_t(rng() % 12);
            const int32_t current = l.model.count(id) ? l.model[id] : 0;
            const uint32_t choice = rng() % 6;
            // An undo without history, like a removal of an absent part, falls through to the last
            // branch and places a part instead, so no step is wasted.
            if (choice == 0 && !l.done[id].empty())
            {
                // Undo the last operation of this id.
                auto op = l.done[id].back();
                l.done[id].pop_back();
                // The undo data is read before Undo runs, while the operation still holds it. An
                // empty reference means the part did not exist before the operation, so the model
                // goes back to 0.
                const auto& undo = op->GetUndoData();
                l.model[id] = undo ? static_cast<const GridPropPartData&>(*undo).editState : 0;
                op->Undo(CompletionView());
            }
            else if (choice == 1 && current)
            {
                // A removal undone in the same frame.
                auto op = park.Operation(id, PlacementPartDataRef());
                op->Do(CompletionView());
                // The net effect is nothing, so neither the model nor the history changes. The
                // pass on the other thread may fall between the two calls and destroy the entity,
                // in which case the undo must get a new one.
                op->Undo(CompletionView());
            }
            else if (choice == 2)
            {
                // A preview, cancelled or committed.
                const int32_t marker = int32_t(rng() % 100000) + 3;
                auto op = park.Operation(id, data(marker));
                op->Preview(CompletionView());
                if (rng() % 2)
                    op->CancelPreview(CompletionView());
                else
                {
                    op->CommitPreview(CompletionView());
                    l.model[id] = marker;
                    l.done[id].push_back(op);
                }
            }
            else
            {
                // Only a part that exists is removed. In all other cases that reach this branch,
                // new data replaces the old or creates the part.
                const bool remove = current && choice == 3;
                const int32_t marker = remove ? 0 : int32_t(rng() % 100000) + 3;
                auto op = park.Operation(id, remove ? PlacementPartDataRef() : data(marker));
                op->Do(CompletionView());
                l.model[id] = marker;
                l.done[id].push_back(op);
            }
        }
    };
    for (uint32_t frame = 0; frame < 40; ++frame)
    {
        std::vector<std::thread> workers;
        // The seeds differ for each thread and frame: frame 0 uses 0 to 7 with eight threads,
        // frame 1 uses 97 to 104. The steps repeat from run to run, but how they interleave with
        // the pass does not.
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(step, t, frame * 97 + uint32_t(t));
        // The pass runs while the editors work.
        park.manager.ProcessPartsRequiringUpdate();
        for (auto& w : workers)
            w.join();
        // The pass that ran beside the editors may have left requests open. They are completed
        // first so that Settle's first pass can already announce those entities.
        park.world.CompleteRequests();
        park.Settle();
        ASSERT_FALSE(park.manager.HasPartsRequiringUpdate());

        uint64_t expectedParts = 0;
        for (const Lane& l : lanes)
            for (const auto& [id, marker] : l.model)
            {
                const EntityID e = park.manager.PlacementIDToEntityID(id);
                if (!marker)
                {
                    ASSERT_FALSE(park.manager.PlacementPartExists(id)) << frame << " " << id;
                    ASSERT_EQ(e, 0u);
                    continue;
                }
                ++expectedParts;
                PlacementPartRef part = park.manager.GetPart(id);
                ASSERT_TRUE(part) << frame << " " << id;
                ASSERT_EQ(static_cast<const GridPropPartData&>(*part->GetCommittedData()).editState, marker);
                ASSERT_NE(e, 0u);
                ASSERT_EQ(park.manager.EntityIDToPlacementID(e), id);
                // The world's own lock guards its containers. It is taken after the manager's
                // lookups and released at the end of each round of the loop.
                std::lock_guard<std::mutex> lock(park.world.m);
                // An entity that has no entry in transforms is looked up in queued, so its
                // position can be checked in either place.
                ASSERT_TRUE(park.world.live.count(e));
                ASSERT_FLOAT_EQ(park.world.transforms.count(e) ? park.world.transforms.at(e).position[0]
                                                               : park.world.queued.at(e).position[0],
                                float(marker));
            }
        ASSERT_EQ(park.manager.PartCount(), expectedParts);
        ASSERT_EQ(park.manager.EntityCount(), expectedParts);
        std::lock_guard<std::mutex> lock(park.world.m);
        // The earlier checks only visit ids in the models. Equal totals also rule out leftovers,
        // such as an entity from a cancelled preview that was never destroyed.
        ASSERT_EQ(park.world.live.size(), expectedParts);
    }
}

// Even the run with one worker has two threads at work, the editor and the pass. The run with
// eight adds editors competing with each other.
INSTANTIATE_TEST_SUITE_P(Workers, PlacementPartStress, ::testing::Values(1, 8));
