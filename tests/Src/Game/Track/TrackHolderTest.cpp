// Track holders: section states under uncommitted and committed holders, the undo operations'
// five steps, FindStation, saved-section collection and the commit test's table.
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/Track/TrackUndoOperations.h"

#include <gtest/gtest.h>

#include "tests/Src/Game/Track/TrackHolderFakes.h"

using namespace TrackTest;
using Kestro::Undo::CommitCheck;
using Kestro::Undo::CompletionView;

// Drives track holders through section states, undo operations and the commit test, and checks the
// results in the fake world and the component managers. A section's state can be set before the
// holder's track exists; the holder then only keeps it and builds the entities once the Track
// component is added. The undo operations are wrappers that move a section, a holder or a
// transform between such states, so their tests mostly read the state after each step. The last
// test reads the section list from several threads while another changes it.
TEST(TrackHolderStates, UncommittedSectionsKeepTheirSavedIdsUntilTheHolderCommits)
{
    HolderFixture f;
    TrackSectionBaseRef a = StraightSection(0, 8);
    f.holder->SetSectionState(*a, kSectionCommitted, 777);
    EXPECT_EQ(a->GetSectionEntity(), 777u);
    EXPECT_TRUE(f.world.queued.empty());  // nothing built before the track exists
    EXPECT_EQ(f.holder->SectionCount(), 1u);

    f.AddAndCommit();
    const EntityID track = f.holder->Entity();
    ASSERT_NE(track, kNoEntity);
    const uint64_t token = f.holder->GetToken();
    EXPECT_NE(token, TrackHolder::kNoToken);
    // The section's entity comes with its saved id, under the holder's token and below its entity.
    bool found = false;
    // The checks sit inside a filtered loop and would pass unseen if no TrackSection had been
    // queued; the found flag rules that out.
    for (const QueuedEntity& q : f.world.queued)
        if (q.prefab == "TrackSection")
        {
            found = true;
            EXPECT_EQ(q.id, 777u);
            // The saved id is handed to the world as a preassigned one instead of being replaced,
            // so whatever refers to section 777 still finds it after the build.
            EXPECT_EQ(q.preassigned, 777u);
            EXPECT_EQ(q.token, token);
            EXPECT_EQ(q.parent, track);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(a->GetTrackEntity(), track);
    EXPECT_TRUE(f.base.sections.ContainsSection(777));
    ASSERT_EQ(f.world.rails.size(), 1u);
    EXPECT_STREQ(f.world.rails[0].meshGroup.CStr(), "Default");
    for (const QueuedEntity& q : f.world.queued)
        if (q.prefab == "RailSection" || q.prefab == "TrackSegment")
        {
            EXPECT_EQ(q.parent, 777u);  // the rail and the segment hang below the section
            EXPECT_EQ(q.token, token);
        }
}

TEST(TrackHolderStates, PreviewBuildsAndCancelDestroysInACommittedHolder)
{
    HolderFixture f;
    f.AddAndCommit();
    TrackSectionBaseRef a = StraightSection(0, 8, 0, TBF_ChainLift | TBF_Brakes);
    for (uint32_t preview : {uint32_t(kSectionPreviewAdd), uint32_t(kSectionPreviewReplace), uint32_t(kSectionPreviewLooksReal)})
    {
        // Emptied on each pass, so that the size of 1 below counts the build of this preview state
        // alone.
        f.world.rails.clear();
        f.holder->SetSectionState(*a, preview, kNoEntity);
        const EntityID e = a->GetSectionEntity();
        ASSERT_NE(e, kNoEntity);
        EXPECT_TRUE(f.world.live.count(e));
        ASSERT_EQ(f.world.rails.size(), 1u);
        EXPECT_STREQ(f.world.rails[0].meshGroup.CStr(), "ChainLift");  // chain lift wins over brakes
        EXPECT_EQ(a->End(0), nullptr);                                   // previews do not join
        // Cancelling goes through the removed state, which destroys the entity, takes it out of
        // the section manager and clears the id. The next pass therefore starts from an unbuilt
        // section.
        f.holder->SetSectionState(*a, kSectionRemoved, kNoEntity);
        EXPECT_FALSE(f.world.live.count(e));
        EXPECT_FALSE(f.base.sections.ContainsSection(e));
        EXPECT_EQ(a->GetSectionEntity(), kNoEntity);
        EXPECT_EQ(f.holder->SectionCount(), 0u);
    }
}

TEST(TrackHolderStates, BeingRemovedDropsTheRailAndCommittingAgainQueuesANewOne)
{
    HolderFixture f;
    f.AddAndCommit();
    TrackSectionBaseRef a = StraightSection(0, 8);
    f.holder->SetSectionState(*a, kSectionCommitted, kNoEntity);
    const EntityID rail = a->RailSectionEntity();
    ASSERT_NE(rail, kNoEntity);
    // Only the rail goes away in this state. The section keeps its joins and its place in the
    // list, so the removal can still be cancelled by committing it again.
    f.holder->SetSectionState(*a, kSectionBeingRemoved, kNoEntity);
    EXPECT_EQ(a->RailSectionEntity(), kNoEntity);
    EXPECT_FALSE(f.world.live.count(rail));
    EXPECT_NE(a->End(0), nullptr);  // still joinable and listed
    EXPECT_EQ(f.holder->SectionCount(), 1u);
    f.holder->SetSectionState(*a, kSectionCommitted, kNoEntity);
    EXPECT_NE(a->RailSectionEntity(), kNoEntity);
    EXPECT_NE(a->RailSectionEntity(), rail);
    // A second build of a built rail rebuilds it in place.
    f.holder->SetSectionState(*a, kSectionCommitted, kNoEntity);
    // Only the last commit is counted here. The one before it found no rail and queued a new
    // entity; this one finds a rail and keeps its id.
    EXPECT_EQ(f.world.rebuilt.size(), 1u);
}

TEST(TrackHolderStates, FindStationSeesOnlyCommittedStationsAndSavedSectionsAreTheJoinableOnes)
{
    // The holder is never committed in this test: finding a station and collecting saved sections
    // depend on the section states alone, not on built entities.
    HolderFixture f;
    TrackSectionBaseRef spline = StraightSection(0, 8);
    TrackSectionBaseRef station(new StationTrackSection(Point(0, 0, 8, 0), Point(0, 0, 20, 0), 0));
    TrackSectionBaseRef flagged = StraightSection(20, 30, 0, TBF_Station);
    f.holder->SetSectionState(*spline, kSectionCommitted, kNoEntity);
    f.holder->SetSectionState(*station, kSectionPreviewAdd, kNoEntity);
    f.holder->SetSectionState(*flagged, kSectionBeingRemoved, kNoEntity);
    // Neither candidate counts: the station is only previewed and the flagged spline is being
    // removed.
    EXPECT_EQ(f.holder->FindStation(), nullptr);
    f.holder->SetSectionState(*station, kSectionCommitted, kNoEntity);
    EXPECT_EQ(f.holder->FindStation(), station.Get());
    f.holder->SetSectionState(*station, kSectionRemoved, kNoEntity);
    f.holder->SetSectionState(*flagged, kSectionCommitted, kNoEntity);
    EXPECT_EQ(f.holder->FindStation(), flagged.Get());  // a spline with the station bit

    f.holder->SetSectionState(*station, kSectionPreviewAdd, kNoEntity);
    std::vector<TrackSectionBaseRef> saved;
    f.holder->CollectSavedSections(saved);
    // The previewed station is left out. The flagged spline keeps the place it got when first
    // listed, after the plain one.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].Get(), spline.Get());
    EXPECT_EQ(saved[1].Get(), flagged.Get());
}

TEST(TrackHolderUndo, AddAndRemoveSectionStepsSetTheirStates)
{
    HolderFixture f;
    f.AddAndCommit();
    TrackSectionBaseRef a = StraightSection(0, 8);
    fRefHandle<AddSectionOperation> add(new AddSectionOperation(*f.holder, *a, kSectionPreviewLooksReal, true));
    // The preview takes the state given to the constructor, here the one that looks real. The
    // commit, and a later Do without any preview, lead to the committed state all the same.
    add->Preview(CompletionView());
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionPreviewLooksReal));
    EXPECT_EQ(add->CanCommitPreview(), CommitCheck::Yes);
    add->CancelPreview(CompletionView());
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionRemoved));
    add->Preview(CompletionView());
    add->CommitPreview(CompletionView());
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionCommitted));
    add->Undo(CompletionView());
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionRemoved));
    add->Do(CompletionView());
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionCommitted));

    fRefHandle<RemoveSectionOperation> remove(new RemoveSectionOperation(*f.holder, *a));
    EXPECT_EQ(remove->CanCommitPreview(), CommitCheck::Yes);
    remove->Preview(CompletionView());
    // The preview uses a state that can be taken back, so cancelling returns to committed. Only
    // CommitPreview or Do removes the section for good, and Undo commits it again.
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionBeingRemoved));
    remove->CancelPreview(CompletionView());
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionCommitted));
    remove->Preview(CompletionView());
    remove->CommitPreview(CompletionView());
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionRemoved));
    remove->Undo(CompletionView());
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionCommitted));
    remove->Do(CompletionView());
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionRemoved));
}

TEST(TrackHolderUndo, HolderAddAndRemoveBringTheSectionsBackUnderTheTrackPrefab)
{
    HolderFixture f;
    TrackSectionBaseRef a = StraightSection(0, 8);
    f.holder->SetSectionState(*a, kSectionCommitted, kNoEntity);
    fRefHandle<AddHolderOperation> add(new AddHolderOperation(*f.holder));
    add->Preview(CompletionView());
    const EntityID first = f.holder->Entity();
    ASSERT_NE(first, kNoEntity);
    // The Track entity is the last thing queued, although the holder already lists a committed
    // section: nothing is built below the track until its component arrives.
    EXPECT_EQ(f.world.queued.back().prefab, "CoasterTrack");
    EXPECT_TRUE(f.base.track.FindHolder(first));
    add->CancelPreview(CompletionView());
    EXPECT_EQ(f.holder->Entity(), kNoEntity);
    EXPECT_FALSE(f.base.track.FindHolder(first));
    EXPECT_FALSE(f.world.live.count(first));

    fRefHandle<RemoveHolderOperation> remove(new RemoveHolderOperation(*f.holder));
    add->Do(CompletionView());
    fStringA error;
    // The fake world only records the entity, so the test adds the component itself. This is the
    // step at which the holder commits and its sections get their entities.
    ASSERT_TRUE(f.base.track.AddTrack(f.holder->Entity(), "Coaster", &error));
    EXPECT_NE(a->GetSectionEntity(), kNoEntity);
    remove->Do(CompletionView());
    EXPECT_FALSE(f.holder->IsCommitted());
    // The entity id is dropped but the committed state remains. That state is what lets Undo,
    // followed by the component, build the section again without a new edit.
    EXPECT_EQ(a->GetSectionEntity(), kNoEntity);  // forgotten, the state kept
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionCommitted));
    remove->Undo(CompletionView());
    EXPECT_EQ(f.world.queued.back().prefab, "CoasterTrack");
    ASSERT_TRUE(f.base.track.AddTrack(f.holder->Entity(), "Coaster", &error));
    EXPECT_NE(a->GetSectionEntity(), kNoEntity);
    EXPECT_EQ(add->CanCommitPreview(), CommitCheck::Yes);
}

TEST(TrackHolderUndo, MoveTrackPreviewsCommitsCancelsAndUndoes)
{
    HolderFixture f;
    f.AddAndCommit();
    fRefHandle<MoveTrackOperation> move(new MoveTrackOperation(*f.holder));
    move->SetPosition(fVector3(5, 0, 0, 0));
    EXPECT_FLOAT_EQ(f.world.shown.back().position.X(), 5.0f);  // the setter shows the preview
    EXPECT_FLOAT_EQ(f.holder->CommittedTransform().position.X(), 0.0f);
    move->RotateAboutY(3.14159265f);
    EXPECT_NEAR(f.world.lastMatrix[0], -1.0f, 1e-5f);  // right row turned half round
    // The position stays at 5 after half a turn: the track turns about its own position. A turn
    // about the world origin would have moved it to -5.
    EXPECT_NEAR(f.world.lastMatrix[9], 5.0f, 1e-6f);
    move->CancelPreview(CompletionView());
    EXPECT_FLOAT_EQ(f.world.shown.back().position.X(), 0.0f);
    // Cancelling restored only what is shown. The operation still holds its target, so this
    // preview and commit reach x = 5 without setting the position again.
    move->Preview(CompletionView());
    move->CommitPreview(CompletionView());
    EXPECT_FLOAT_EQ(f.holder->CommittedTransform().position.X(), 5.0f);
    move->Undo(CompletionView());
    EXPECT_FLOAT_EQ(f.holder->CommittedTransform().position.X(), 0.0f);
    move->Do(CompletionView());
    EXPECT_FLOAT_EQ(f.world.shown.back().position.X(), 5.0f);
}

TEST(TrackHolderUndo, EditsQueueOnTheHierarchy)
{
    HolderFixture f;
    TrackSectionBaseRef a = StraightSection(0, 8);
    Game::Editors::EditorServices services{};
    fRefHandle<Game::Editors::UndoOperationsHierarchy> h(new Game::Editors::UndoOperationsHierarchy(services));
    TrackEdits::AddHolder(*f.holder, *h);
    TrackEdits::QueueAddSection(*f.holder, *a, *h, kSectionPreviewAdd, true);
    // Runs one step on the whole queued list. The check for completion right after the call
    // demands that these operations finish within it, since nothing here waits for them.
    auto run = [&](auto step) {
        Kestro::Undo::OperationComplete::Handles done = Kestro::Undo::OperationComplete::Create();
        (h->GetFullUndoChangeList()->*step)(std::move(done.view));
        EXPECT_TRUE(done.owner.IsComplete());
    };
    // The holder was queued before its section, so one preview adds the track and lists the
    // section; the undo below takes both back.
    run(&Kestro::Undo::Operation::Preview);
    EXPECT_NE(f.holder->Entity(), kNoEntity);
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionPreviewAdd));
    run(&Kestro::Undo::Operation::CommitPreview);
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionCommitted));
    run(&Kestro::Undo::Operation::Undo);
    EXPECT_EQ(a->GetStateFlags(), uint32_t(kSectionRemoved));
    EXPECT_EQ(f.holder->Entity(), kNoEntity);
}

// The commit test's table: a straight section from z 0 to 8 and one object at a time; then the
// same track moved away.
TEST(TrackHolderCommitTest, TableOfOverlapsAgreesWithTheHullSlices)
{
    HolderFixture f;
    f.AddAndCommit();
    TrackSectionBaseRef own = StraightSection(0, 8);
    f.holder->SetSectionState(*own, kSectionPreviewAdd, kNoEntity);
    TrackSectionBaseRef other = StraightSection(8, 16);
    f.holder->SetSectionState(*other, kSectionCommitted, kNoEntity);
    // Hull points lie on the centre line, 2 m ahead of each frame: z in [2, 10].
    f.base.services.paths[{5001, "S"}] = own->GetSectionEntity();
    f.base.services.paths[{5002, "S"}] = other->GetSectionEntity();
    f.base.services.paths[{5003, "S"}] = 99999;  // later removed from the section map
    fStringA error;
    ASSERT_TRUE(f.base.sections.AddSectionComponent(5001, "S", &error));
    ASSERT_TRUE(f.base.sections.AddSectionComponent(5002, "S", &error));
    // Entity 99999 is in the section map just long enough for component 5003 to resolve to it.
    // Removing it afterwards leaves a component whose section can no longer be found, which must
    // not block.
    f.base.sections.AddSection(99999, TrackSectionRef(other.Get()));
    ASSERT_TRUE(f.base.sections.AddSectionComponent(5003, "S", &error));
    f.base.sections.RemoveSection(99999);

    struct Case
    {
        const char* what;
        WorldBox box;
        uint32_t otherState;
        bool terrain;
        bool ignoreTerrain;
        bool expected;
    };
    const Case cases[] = {
        {"own entities", {5001, {-1, -1, 3}, {1, 1, 5}}, kSectionCommitted, false, false, true},
        {"other committed", {5002, {-1, -1, 9}, {1, 1, 12}}, kSectionCommitted, false, false, false},
        {"other previewed", {5002, {-1, -1, 9}, {1, 1, 12}}, kSectionPreviewReplace, false, false, false},
        {"other being removed", {5002, {-1, -1, 9}, {1, 1, 12}}, kSectionBeingRemoved, false, false, true},
        {"dangling", {5003, {-1, -1, 3}, {1, 1, 5}}, kSectionCommitted, false, false, true},
        {"scenery", {6000, {-1, -1, 3}, {1, 1, 5}}, kSectionCommitted, false, false, false},
        {"scenery out of reach", {6000, {-1, -1, 10.5f}, {1, 1, 12}}, kSectionCommitted, false, false, true},
        {"terrain", {6000, {50, 50, 50}, {51, 51, 51}}, kSectionCommitted, true, false, false},
        {"terrain with clearance", {6000, {50, 50, 50}, {51, 51, 51}}, kSectionCommitted, true, true, true},
    };
    for (const Case& c : cases)
    {
        f.world.boxes = {c.box};
        // The state is set afresh for each case, as the same box from z 9 to 12 must block when
        // its section is committed or previewed and must not while it is being removed.
        f.holder->SetSectionState(*other, c.otherState, kNoEntity);
        f.world.haveTerrain = c.terrain;
        f.world.terrainHeight = 0.05f;
        // Brute force: any slice point inside the box (all slices are on the centre line).
        std::vector<std::vector<fVector4>> shapes;
        own->CollectCommitShapes(*f.holder, shapes, -0.01f);
        ASSERT_EQ(shapes.size(), 2u);  // ceil(8 / 4) slices
        bool touches = false;
        for (const auto& s : shapes)
        {
            // One profile point at each of two frames. The frames at 0, 4 and 8 give slices from 2
            // to 6 and from 6 to 10, so a box starting at 9 meets the second and one starting at
            // 10.5 meets none.
            ASSERT_EQ(s.size(), 2u);
            float lo = std::min(s[0].Z(), s[1].Z()), hi = std::max(s[0].Z(), s[1].Z());
            // Height is left out because the boxes near the track all span y = 0; the distant box
            // of the terrain cases already fails on z.
            touches = touches || (lo <= c.box.hi[2] && c.box.lo[2] <= hi && c.box.lo[0] <= 0 && 0 <= c.box.hi[0]);
        }
        // Scenery blocks whenever it is touched and the other section only in a blocking state.
        // The own section and the dangling component never do.
        const bool blocks = c.box.entity == 6000 || (c.box.entity == 5002 && IsBlockingState(c.otherState));
        const bool brute = !(touches && blocks) && !(c.terrain && !c.ignoreTerrain);
        // Checking the table against the direct computation first shows whether a failure lies in
        // the table or in the holder's answer.
        EXPECT_EQ(brute, c.expected) << c.what;
        EXPECT_EQ(f.holder->CanCommitSection(*own, c.ignoreTerrain), c.expected) << c.what;
    }
    // A moved track is tested where it stands: the scenery beside the track's origin no longer
    // meets it, the same scenery where the track was moved to does.
    fTransformQ moved = IdentityQ();
    moved.position = fVector3(100, 0, 0, 0);
    f.holder->SetCommittedTransform(moved);
    // The last case left the terrain switched on. Turning it off leaves the scenery box as the
    // only thing that can decide the result.
    f.world.haveTerrain = false;
    f.world.boxes = {{6000, {-1, -1, 3}, {1, 1, 5}}};
    EXPECT_TRUE(f.holder->CanCommitSection(*own, true));
    f.world.boxes = {{6000, {99, -1, 3}, {101, 1, 5}}};
    EXPECT_FALSE(f.holder->CanCommitSection(*own, true));
    // Back at the origin, so that the scenery box used for the add operation meets the track
    // again.
    f.holder->SetCommittedTransform(IdentityQ());
    // The add operation answers No when the test fails.
    f.world.boxes = {{6000, {-1, -1, 3}, {1, 1, 5}}};
    fRefHandle<AddSectionOperation> add(new AddSectionOperation(*f.holder, *own, kSectionPreviewAdd, true));
    EXPECT_EQ(add->CanCommitPreview(), CommitCheck::No);
}

#include <atomic>
#include <thread>

// Readers walk the list under the holder lock while one thread changes states.
TEST(TrackHolderConcurrency, ReadersSeeWholeListsWhileStatesChange)
{
    // Left uncommitted, so changing states builds no entities and the fake world's unguarded lists
    // are not touched while the threads run.
    HolderFixture f;
    std::vector<TrackSectionBaseRef> sections;
    for (int i = 0; i < 16; ++i)
        sections.push_back(StraightSection(float(4 * i), float(4 * i + 4), 0, i == 3 ? uint32_t(TBF_Station) : 0u));
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> seen{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_acquire))
            {
                uint64_t n = 0;
                f.holder->ForEachSection([&](TrackSectionBase& s) { n += s.GetStateFlags() != kSectionRemoved; });
                std::vector<TrackSectionBaseRef> saved;
                f.holder->CollectSavedSections(saved);
                // The returned pointer holds no reference. It stays valid even if the station is
                // removed from the holder meanwhile, because the sections vector keeps every
                // object alive until the readers have been joined.
                if (TrackSection* station = f.holder->FindStation())
                    n += station->GetStateFlags() == kSectionCommitted;
                seen.fetch_add(n + saved.size(), std::memory_order_relaxed);
            }
        });
    const uint32_t states[] = {1, 2, 32, 4, 2};
    // As 7 and 16 share no factor, 16 steps reach each section once: 0, 7, 14, 5 and so on. The
    // five states repeat at a different period, so after 80 steps each section has been given
    // every entry, and 2000 steps make 25 such rounds.
    for (int step = 0; step < 2000; ++step)
        f.holder->SetSectionState(*sections[size_t(step * 7 % 16)], states[step % 5], kNoEntity);
    stop.store(true, std::memory_order_release);
    for (auto& t : readers)
        t.join();
    // Counted after the readers have been joined, so nothing changes any more. The holder must
    // list exactly the sections that are not in the removed state; a lost or doubled entry would
    // show as a different count.
    uint64_t listed = 0;
    for (const auto& s : sections)
        listed += s->GetStateFlags() != kSectionRemoved;
    EXPECT_EQ(f.holder->SectionCount(), listed);
}
