// The "PathSystem" manager: one system per entity, change lists on request, the "Paths" save client
// (primary system only, byte-identical round trips, versions 13 to 16 from our writer) and the
// load's completion (join parts without shapes or join kind dropped, connections restored, the
// network drawn at once).
#include "Src/Game/Paths/PathSystemComponentManager.h"

#include "PathRenderFake.h"
#include "PathTestJoinSource.h"
#include "PathTestPart.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathJoinPartMoveObject.h"
#include "Src/Game/Paths/PathSystem.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <cstring>
#include <set>
#include <tuple>
#include <vector>

using namespace PathsTest;
using Kestro::Undo::CompletionView;
using Serialisation::BinaryReader;
using Serialisation::BinaryWriter;

namespace
{
using Bytes = std::vector<uint8_t>;

class PathManagersFixture : public PathsFixture
{
protected:
    // Both managers of a world without its other services; the path systems go before the
    // fixture's symbol table.
    struct Managers
    {
        Managers()
        {
            managers.SetLinks(PathWorldLinks{}, &joins);
            managers.SetPartReaders(TestPartReaders());
        }
        ~Managers() { managers.RemoveAllPathSystems(); }
        PathSystemComponentManager managers;
        PathJoinPartComponentManager joins;
    };

    void TearDown() override
    {
        first.managers.RemoveAllPathSystems();
        second.managers.RemoveAllPathSystems();
        PathsFixture::TearDown();
    }

    static PathPartRef Part(int k, int32_t kind = PathPartType_SplineSegment, const PathPartRef& parent = PathPartRef())
    {
        TestPartDesc d = RectanglePart(float(k) + 0.5f, 0.0f, 0.5f, 0.5f);
        d.kind = kind;
        d.parent = parent;
        if (kind == PathPartType_JoinPart)
            d.joinKind = PathJoinPartType_FacilityJoin;
        d.type = PathType::QueueDefaults();
        return TestPathPart::Make(d);
    }

    // A line of four parts (one with a parent that is not committed, one join part) on entity 5.
    static PathSystem& BuildNetwork(Managers& managers, bool connect)
    {
        PathSystemComponentManager& m = managers.managers;
        EXPECT_TRUE(m.AddComponentToEntityFromSpec(5, nullptr, nullptr));
        PathChangeListRef list = m.CreateChangeList(5);
        list->AddPathPart(Part(0), connect);
        list->AddPathPart(Part(1, PathPartType_SplineSegment, Part(40)), connect);
        list->AddPathPart(Part(2, PathPartType_Plaza), connect);
        list->AddPathPart(Part(3, PathPartType_JoinPart), connect);
        list->Do(CompletionView());
        m.SetPrimaryPathSystemEntityID(5);
        return *m.GetPathSystem(5);
    }

    static Bytes Save(PathsSaveClient& client)
    {
        fMemoryStream stream;
        BinaryWriter w(&stream);
        client.Save(w);
        const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
        return Bytes(data, data + stream.GetSize());
    }

    // Reads the bytes into the manager and completes the load into the path system of the entity
    // the read made (entity 0 here: the tests' managers have no entity manager).
    static PathSystem* LoadAndComplete(Managers& m, const Bytes& bytes, uint32_t version)
    {
        BinaryReader r(bytes.data(), bytes.size());
        m.managers.SaveClient().Load(r, version);
        const EntityID entity = m.managers.SaveClient().LastReadEntity();
        m.managers.AddComponentToEntityFromSpec(entity, nullptr, nullptr);
        m.managers.CompleteWorldSerialisationLoad(33, -1);
        m.managers.SetPrimaryPathSystemEntityID(entity);
        return m.managers.GetPathSystem(entity);
    }

    // Every link as {centre x of the part, end, centre x of the linked part}.
    static std::set<std::tuple<float, uint64_t, float>> Links(const PathSystem& s)
    {
        std::set<std::tuple<float, uint64_t, float>> out;
        for (const auto& [part, entry] : s.Connections())
            for (uint64_t i = 0; i < entry.ends.size(); ++i)
                if (entry.ends[i])
                    out.insert({part->Centre()->X(), i, entry.ends[i]->Centre()->X()});
        return out;
    }

    Managers first;
    Managers second;
};
} // namespace

TEST_F(PathManagersFixture, AnEntityHasOnePathSystemAndListsStartOnItsRevision)
{
    PathSystemComponentManager& m = first.managers;
    fStringA error;
    EXPECT_TRUE(m.AddComponentToEntityFromSpec(5, nullptr, &error));
    EXPECT_FALSE(m.AddComponentToEntityFromSpec(5, nullptr, &error));
    EXPECT_STREQ(error.CStr(), "PathSystemComponentManager::AddComponentToEntityFromSpec: Entity already has a path system");
    EXPECT_EQ(m.PathSystemCount(), 1u);
    EXPECT_EQ(m.GetPathSystem(6), nullptr);
    EXPECT_FALSE(m.CreateChangeList(6));

    m.GetPathSystem(5)->AddRevision(3);
    PathChangeListRef list = m.CreateChangeList(5);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Revision(), 3u);
    EXPECT_EQ(list->System(), m.GetPathSystem(5));

    fLiteArray<EntityID> gone;
    gone.PushBack(5);
    m.RemoveComponentFromEntities(gone);
    EXPECT_EQ(m.GetPathSystem(5), nullptr);

    // A batch stops at its first failed add: 7 gets a system, 8 after the refused 7 does not.
    Entity::NativeAddBatch batch;
    for (EntityID e : {7, 7, 8})
        batch.PushBack(Entity::AddComponentRequest<const void*>{e, nullptr});
    EXPECT_FALSE(m.AddComponentsToEntities(batch, &error));
    EXPECT_NE(m.GetPathSystem(7), nullptr);
    EXPECT_EQ(m.GetPathSystem(8), nullptr);
}

TEST_F(PathManagersFixture, WithoutAPrimarySystemTheClientWritesNothing)
{
    BuildNetwork(first, true);
    first.managers.SetPrimaryPathSystemEntityID(0);
    EXPECT_TRUE(Save(first.managers.SaveClient()).empty());
    // A save that holds nothing for the client makes no path system and keeps nothing.
    BinaryReader r(nullptr, 0);
    second.managers.SaveClient().Load(r, kPathsSaveVersion);
    EXPECT_EQ(second.managers.PendingLoadCount(), 0u);
    EXPECT_EQ(second.managers.SaveClient().LastReadEntity(), ~EntityID(0));
}

TEST_F(PathManagersFixture, ThePrimaryNetworkLoadsBackAndSavesByteIdentical)
{
    Managers reference;
    const auto connected = Links(BuildNetwork(reference, true));
    ASSERT_EQ(connected.size(), 6u);
    for (bool connect : {true, false})
    {
        SCOPED_TRACE(connect ? "connected" : "committed without connecting");
        Managers saved, load;
        const PathSystem& original = BuildNetwork(saved, connect);
        saved.joins.SetSavedValue(0x123456789abcdef0ull);
        const Bytes bytes = Save(saved.managers.SaveClient());
        ASSERT_FALSE(bytes.empty());

        const PathSystem* loaded = LoadAndComplete(load, bytes, kPathsSaveVersion);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(load.managers.PendingLoadCount(), 0u);
        // The parent of part 1 is saved as needed by it, not committed.
        EXPECT_EQ(loaded->CommittedCount(), original.CommittedCount());
        EXPECT_EQ(loaded->Revision(), 1u);
        // A network saved without connection entries has them computed from its ends on load.
        EXPECT_EQ(Links(*loaded), connected);
        EXPECT_EQ(load.joins.SavedValue(), 0x123456789abcdef0ull);
        if (connect)
        {
            EXPECT_EQ(Save(load.managers.SaveClient()), bytes);
        }
    }
}

TEST_F(PathManagersFixture, SavesOfVersions13To16FromOurWriterLoad)
{
    const PathSystem& original = BuildNetwork(first, true);
    const PathPartWriterTable writers = TestPartWriters();
    EXPECT_FALSE(first.managers.SaveClient().AcceptsOlderVersion(12));
    for (uint32_t version = 13; version <= 16; ++version)
    {
        SCOPED_TRACE(version);
        EXPECT_TRUE(first.managers.SaveClient().AcceptsOlderVersion(version));
        fMemoryStream stream;
        BinaryWriter w(&stream);
        WritePathsSave(w, &original, 77, version, &writers);
        const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
        const Bytes bytes(data, data + stream.GetSize());

        Managers m;
        const PathSystem* loaded = LoadAndComplete(m, bytes, version);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->CommittedCount(), original.CommittedCount());
        // Below 15 the save has no connections: the load computes them from the ends.
        EXPECT_EQ(Links(*loaded), Links(original));
        EXPECT_EQ(m.joins.SavedValue(), 77u);
        const PathType& type = *loaded->CommittedParts().front()->GetPathType();
        EXPECT_TRUE(type.bQueue);
        EXPECT_TRUE(type.bCanInheritMaterial);
        // Version 13 kept one name, which picks the queue set of names.
        EXPECT_STREQ(type.sMaterialName.GetText(), "Queue_01");
        EXPECT_STREQ(type.sTypeName.GetText(), "Queue");
    }
}

TEST_F(PathManagersFixture, LoadedJoinPartsWithoutKnownShapesOrAJoinKindAreDropped)
{
    PathSystemComponentManager& m = first.managers;
    PathJoinPartComponentManager& joins = first.joins;
    joins.SetJoinPart(PathJoinPartSourceRef(new TestJoinSource(77, 500)), 77);  // shapes never added
    joins.SetJoinPart(PathJoinPartSourceRef(new TestJoinSource(78, 501)), 78);
    PathJoinShapeSpec shape;
    shape.endPositions.PushBack(P3(0, 0, 0));
    joins.AddJoinShapesFromSpec(501, {shape});

    auto join = [](float x, uint64_t owner, int32_t joinKind) {
        TestPartDesc d = RectanglePart(x, 0.0f, 0.5f, 0.5f);
        d.kind = PathPartType_JoinPart;
        d.joinKind = joinKind;
        d.joinOwner = owner;
        return TestPathPart::Make(d);
    };
    std::vector<PathPartRef> parts = {Part(0), join(1.5f, 77, PathJoinPartType_FacilityJoin),
                                      join(2.5f, 78, PathJoinPartType_FacilityJoin),
                                      join(3.5f, ~uint64_t(0), PathJoinPartType_None)};
    const PathPartRef kept = parts[2];
    PathConnectionMap connections;
    m.StoreLoadedPathSystem(9, parts, connections);
    EXPECT_TRUE(parts.empty());
    ASSERT_TRUE(m.AddComponentToEntityFromSpec(9, nullptr, nullptr));
    m.CompleteWorldSerialisationLoad(33, 4);
    const PathSystem& s = *m.GetPathSystem(9);
    EXPECT_EQ(s.CommittedCount(), 2u);
    EXPECT_TRUE(s.IsCommitted(kept.Get()));
    EXPECT_EQ(s.Builder().TerrainEntity(), 33u);
    // Loaded under a token: the list stays the last loaded one.
    ASSERT_NE(s.LastLoadedList(), nullptr);
    EXPECT_EQ(s.LastLoadedList()->AddedParts().Count(), 2u);
    EXPECT_EQ(m.PendingLoadCount(), 0u);
}

TEST_F(PathManagersFixture, TheJoinPartSpecReadsOnlyWhatEachArrayHolds)
{
    const float positions[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float directions[] = {0, 0, 1};
    const float widths[] = {2.5f, 3.5f};
    const char* names[] = {"Left", nullptr};
    PathJoinShapeSpecRecord record;
    std::memset(&record, 0, sizeof(record));
    record.endPositions = {positions, 3};
    record.endDirections = {directions, 1};
    record.endWidths = {widths, 2};
    record.splineNames = {names, 2};
    record.typeName = "Booth";
    record.joinKind = PathJoinPartType_RideEntranceBooth;
    record.drawAsPath = 1;
    const PathJoinPartSpec spec{{&record, 1}};

    Entity::NativeAddBatch batch;
    batch.PushBack({EntityID(12), &spec});
    batch.PushBack({EntityID(13), nullptr});
    PathJoinPartComponentManager& joins = first.joins;
    EXPECT_TRUE(joins.AddComponentsToEntities(batch, nullptr));
    const fArray<ShapeRecord>* shapes = joins.JoinShapes(12);
    ASSERT_NE(shapes, nullptr);
    ASSERT_EQ(shapes->Count(), 1u);
    const ShapeRecord& r = (*shapes)[0];
    ASSERT_EQ(r.endPositions.Count(), 3u);
    EXPECT_EQ(r.endPositions[2].Z(), 9.0f);
    EXPECT_EQ(r.endDirections[0].Z(), 1.0f);
    EXPECT_EQ(r.endDirections[2].Z(), 0.0f);
    EXPECT_EQ(r.endWidths[1].X(), 3.5f);
    EXPECT_EQ(r.endWidths[2].X(), 0.0f);
    ASSERT_EQ(r.splineNames.Count(), 2u);
    EXPECT_STREQ(r.splineNames[1].CStr(), "");
    EXPECT_STREQ(r.typeName.CStr(), "Booth");
    EXPECT_EQ(r.joinKind, PathJoinPartType_RideEntranceBooth);
    EXPECT_TRUE(r.drawAsPath);
    EXPECT_EQ(joins.GetJunctionJoinEntityUpHierarchy(12), 12u);

    fLiteArray<EntityID> gone;
    gone.PushBack(12);
    joins.RemoveComponentFromEntities(gone);
    EXPECT_EQ(joins.JoinShapes(12), nullptr);
}

// The join part's move object answers the editors' queries as a path join part does, and moving
// it replaces the hierarchy's general path change list by the list built for the move.
TEST_F(PathManagersFixture, AJoinPartMoveObjectReplacesTheGeneralListWhenMoved)
{
    struct Hierarchy final : Game::Editors::GeneralPathChangeListHolder
    {
        PathChangeList* GetGeneralPathChangeList() override { return general.Get(); }
        PathChangeListRef general;
    } hierarchy;
    PathSystem& system = BuildNetwork(first, true);
    hierarchy.general = system.CreateChangeList();
    hierarchy.general->AddPathPart(Part(9), true);
    first.joins.SetLinks(nullptr, &first.managers);

    fRefHandle<PathJoinPartMoveObject> move(
        new PathJoinPartMoveObject(&first.joins, &hierarchy, PathJoinPartSourceRef(new TestJoinSource(77, 500))));
    EXPECT_EQ(move->GetPlacementID(), -1);
    EXPECT_EQ(move->GetMoveObjectType(), 7);
    EXPECT_EQ(move->GetGridAlignmentStyle(), 2);
    EXPECT_EQ(move->GetSurfacePlacementStyle(), 2);
    EXPECT_EQ(move->GetBuildingGroup(), -1);
    EXPECT_EQ(move->GetGridCellSize().X(), 4.0f);
    EXPECT_EQ(move->AsComposite(), nullptr);

    fTransformQ at;
    at.orientation = fQuaternion::Identity();
    at.position = P3(3, 0, 4);
    // Alone, the move's list starts from nothing on the primary system: the general list empties.
    move->SetTransform(at);
    EXPECT_EQ(move->GetTransform().position.Z(), 4.0f);
    EXPECT_EQ(hierarchy.general->AddedParts().Count(), 0u);
    // Chained in a composite, it builds on the general list, which keeps what it holds.
    hierarchy.general->AddPathPart(Part(9), true);
    move->SetInComposite(true);
    move->SetTransform(at);
    EXPECT_EQ(hierarchy.general->AddedParts().Count(), 1u);
    move->Destroy();
    EXPECT_EQ(hierarchy.general->AddedParts().Count(), 1u);
}

// A network block that does not read whole stages as a failure: no path system, no pending parts,
// no join value and no request token come of it, and the next whole block loads as usual.
TEST_F(PathManagersFixture, ADamagedNetworkBlockChangesNothing)
{
    Managers saved;
    BuildNetwork(saved, true);
    saved.joins.SetSavedValue(77);
    const Bytes bytes = Save(saved.managers.SaveClient());
    ASSERT_GT(bytes.size(), 16u);
    for (size_t size : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 1})
    {
        SCOPED_TRACE(size);
        Managers load;
        const Bytes cut(bytes.begin(), bytes.begin() + long(size));
        BinaryReader stage(cut.data(), cut.size());
        EXPECT_FALSE(load.managers.SaveClient().Stage(stage, kPathsSaveVersion));
        BinaryReader r(cut.data(), cut.size());
        load.managers.SaveClient().Load(r, kPathsSaveVersion);
        EXPECT_EQ(load.managers.PendingLoadCount(), 0u);
        EXPECT_EQ(load.managers.PathSystemCount(), 0u);
        EXPECT_NE(load.joins.SavedValue(), 77u);
        EXPECT_EQ(load.managers.SaveClient().TakePendingLoadToken(), -1);
        const PathSystem* whole = LoadAndComplete(load, bytes, kPathsSaveVersion);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(load.joins.SavedValue(), 77u);
    }
}

// A whole world loaded into a running park replaces the park's own primary path system: the
// loaded network becomes the primary and no second system runs beside it.
TEST_F(PathManagersFixture, ALoadedNetworkReplacesTheRunningParksPrimarySystem)
{
    Managers saved;
    const uint64_t committed = BuildNetwork(saved, true).CommittedCount();
    const Bytes bytes = Save(saved.managers.SaveClient());

    Managers park;
    PathSystemComponentManager& m = park.managers;
    ASSERT_TRUE(m.AddComponentToEntityFromSpec(5, nullptr, nullptr));
    m.CreateChangeList(5)->AddPathPart(Part(7), true);
    m.SetPrimaryPathSystemEntityID(5);
    ASSERT_EQ(m.PathSystemCount(), 1u);
    const PathSystem* loaded = LoadAndComplete(park, bytes, kPathsSaveVersion);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(m.PathSystemCount(), 1u) << "the loaded network runs beside the park's own";
    EXPECT_EQ(m.GetPathSystem(5), nullptr);
    EXPECT_EQ(m.GetPathSystem(m.GetPrimaryPathSystemEntityID()), loaded);
    EXPECT_EQ(loaded->CommittedCount(), committed);
}

// Completing a load draws the loaded network at once: its payload reaches the render side before
// any frame's geometry task runs, with every committed path part (the join part is not drawn as
// a path here) in the committed state.
TEST_F(PathManagersFixture, ALoadedNetworksGeometryIsPostedByTheLoadBeforeAnyFrameTask)
{
    Managers saved, load;
    const uint64_t committed = BuildNetwork(saved, true).CommittedCount() - 1;
    const Bytes bytes = Save(saved.managers.SaveClient());
    BinaryReader r(bytes.data(), bytes.size());
    load.managers.SaveClient().Load(r, kPathsSaveVersion);
    const EntityID entity = load.managers.SaveClient().LastReadEntity();
    ASSERT_TRUE(load.managers.AddComponentToEntityFromSpec(entity, nullptr, nullptr));
    PathRenderFake render;
    load.managers.GetPathSystem(entity)->Geometry().SetServices(&render);
    load.managers.CompleteWorldSerialisationLoad(33, -1);
    ASSERT_EQ(render.payloads.size(), 1u) << "the load posted no geometry of its own";
    const PathGeometryUpdatePayload& p = *render.payloads.back();
    EXPECT_EQ(p.preview, 0);
    EXPECT_EQ(p.states.size(), committed);
    for (const auto& [part, state] : p.states)
        EXPECT_EQ(state.second, 0);
    // The frame task after it has nothing left to post.
    load.managers.UpdatePartGeometryTask();
    EXPECT_EQ(render.payloads.size(), 1u);
    load.managers.GetPathSystem(entity)->Geometry().SetServices(nullptr);
}

// Undo steps taken while a frame's reads are open wait in the manager's commit queue, holding
// their tokens, and run in the order they came at the apply point; the steps of a system that goes
// meanwhile are dropped with it, their tokens completing, and nothing reaches the gone system.
TEST_F(PathManagersFixture, StepsTakenDuringAFrameRunInOrderAtItsApplyPointOrGoWithTheirSystem)
{
    PathSystemComponentManager& m = first.managers;
    ASSERT_TRUE(m.AddComponentToEntityFromSpec(5, nullptr, nullptr));
    ASSERT_TRUE(m.AddComponentToEntityFromSpec(6, nullptr, nullptr));
    PathSystem& kept = *m.GetPathSystem(5);
    PathChangeListRef laid = m.CreateChangeList(5);
    laid->AddPathPart(Part(0), true);
    laid->AddPathPart(Part(1), true);
    PathChangeListRef lost = m.CreateChangeList(6);
    lost->AddPathPart(Part(4), true);

    m.CommitQueue().OpenFrameReads();
    auto doLaid = Kestro::Undo::OperationComplete::Create();
    auto undoLaid = Kestro::Undo::OperationComplete::Create();
    auto doLost = Kestro::Undo::OperationComplete::Create();
    laid->Do(std::move(doLaid.view));
    laid->Undo(std::move(undoLaid.view));
    lost->Do(std::move(doLost.view));
    EXPECT_EQ(kept.CommittedCount(), 0u);
    EXPECT_EQ(m.CommitQueue().QueuedCount(), 3u);
    EXPECT_FALSE(doLaid.owner.IsComplete());
    EXPECT_FALSE(undoLaid.owner.IsComplete());

    fLiteArray<EntityID> gone;
    gone.PushBack(6);
    m.RemoveComponentFromEntities(gone);
    EXPECT_TRUE(doLost.owner.IsComplete());
    EXPECT_EQ(m.CommitQueue().QueuedCount(), 2u);

    m.CommitQueue().CloseFrameReadsAndApply();
    EXPECT_TRUE(doLaid.owner.IsComplete());
    EXPECT_TRUE(undoLaid.owner.IsComplete());
    EXPECT_EQ(kept.CommittedCount(), 0u) << "laid, then taken up again";
    EXPECT_EQ(kept.Revision(), 0u);
    // Outside a frame a step runs at once.
    laid->Do(CompletionView());
    EXPECT_EQ(kept.CommittedCount(), 2u);
}
