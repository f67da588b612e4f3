// The park bounds: boundary entities around the box, the terrain strips that follow the box, the
// shown flag and the terrain entity, and the lock that lets a waiting fiber keep its thread.
#include "Src/Game/Park/ParkTestFakes.h"

#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/threads/fThreadSlots.h"

#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/device/DeviceTestSupport.h"
#include "tools/effect_writer/EffectFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
// Drives a ParkBoundsService against recording fakes and compares what reaches them with numbers
// worked out by hand. Setters such as SetBox redraw the terrain strips at once, while the boundary
// entities are created in Update, so checks on entities run a frame first and checks on strips
// need none. The fixture holds the log, the lookup and the two terrains the service is given, and
// declares the service last so that it is destroyed before them. One test works without the
// fixture and applies the box to a loaded effect; the final one races nine tasks over one fixture
// and then compares record and terrain.
struct Bounds
{
    GlobalSymbols symbols;
    // The log lives outside the recorder passed to Init, so its counts run on when a test calls
    // Init again with a new recorder.
    RecordingBoundaryEntities::Log entities;
    FakeTerrainLookup terrains;
    FakeDecalTerrain terrain;
    FakeDecalTerrain otherTerrain;
    ParkBoundsService service;

    explicit Bounds(bool disabled = false, bool show = true)
    {
        // Entities 7 and 8 lead to terrains here; an id without an entry, such as 9, stands for an
        // entity that has no terrain.
        terrains.terrains[7] = &terrain;
        terrains.terrains[8] = &otherTerrain;
        service.Init(disabled, show, new RecordingBoundaryEntities(&entities), &terrains);
    }
};

// With kHalf this box spans -100 to 100 in x and z and -40 to 60 in y, the figures the expected
// values below come from.
const fVector3 kCentre(0.0f, 10.0f, 0.0f);
const fVector3 kHalf(100.0f, 50.0f, 100.0f);

void ExpectVec(const float* v, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(v[0], x) << what;
    EXPECT_FLOAT_EQ(v[1], y) << what;
    EXPECT_FLOAT_EQ(v[2], z) << what;
}

// The outline's corners (each edge's start) in order.
std::vector<std::pair<float, float>> Corners(const RecordedDecal& d)
{
    // The second value of each pair is the world's z, since an outline lies flat on the ground.
    std::vector<std::pair<float, float>> out;
    for (const TerrainDecalEdge& e : d.edges)
        out.emplace_back(e.start[0], e.start[1]);
    return out;
}
} // namespace

TEST(ParkBounds, TheExampleBoxGivesItsWallsAndSlabs)
{
    Bounds b;
    b.service.SetBox(kCentre, kHalf);
    EXPECT_TRUE(b.entities.created.empty()) << "entities come with the frame";
    b.service.Update();
    ASSERT_EQ(b.entities.created.size(), 6u);
    struct Expected
    {
        // Half sizes are in the wall's own frame. Wall 0, turned a quarter, covers x -500 to -100
        // and z -100 to 500: its inner face lies on the box's west side and it runs 400 past one
        // corner, where wall 1 (x -100 to 500, z 100 to 500) overlaps it. The top slab's underside
        // is at 260 - 200 = 60, the box's top.
        float centre[3];
        float half[3];
    } expected[6] = {{{-300, 10, 200}, {300, 50, 200}},  {{200, 10, 300}, {300, 50, 200}},
                     {{300, 10, -200}, {300, 50, 200}},  {{-200, 10, -300}, {300, 50, 200}},
                     {{0, 260, 0}, {500, 200, 500}},     {{0, -240, 0}, {500, 200, 500}}};
    for (int i = 0; i < 6; ++i)
    {
        const RecordedBoundaryEntity& e = b.entities.created[size_t(i)];
        ExpectVec(e.position, expected[i].centre[0], expected[i].centre[1], expected[i].centre[2], "centre");
        ExpectVec(e.halfSize, expected[i].half[0], expected[i].half[1], expected[i].half[2], "half size");
    }
    // The walls turn a quarter further about y, side after side; the slabs are not turned.
    for (int i = 0; i < 4; ++i)
    {
        // The remainder folds the difference into -pi to pi, which the step from the last wall
        // back to the first needs: 270 degrees becomes -90, and its absolute value is the same
        // quarter turn as the others.
        EXPECT_NEAR(std::fabs(std::remainder(b.entities.created[size_t(i)].rotation[0] - b.entities.created[size_t((i + 1) % 4)].rotation[0],
                                             2.0 * M_PI)),
                    M_PI / 2, 1e-5)
            << "wall " << i;
        EXPECT_NEAR(b.entities.created[size_t(i)].rotation[1], 0.0f, 1e-5);
    }
    ExpectVec(b.entities.created[4].rotation, 0, 0, 0, "top slab rotation");
    EXPECT_EQ(b.service.BoundaryEntityCount(), 6u);
    b.service.Update();
    EXPECT_EQ(b.entities.created.size(), 6u) << "an existing set stays";
}

TEST(ParkBounds, SettingTheBoxAgainReplacesTheSetAtTheNextFrame)
{
    Bounds b;
    EXPECT_FALSE([&] { ParkBoundsService::Box box; return b.service.GetBox(box); }()) << "no box before SetBox";
    b.service.Update();
    EXPECT_TRUE(b.entities.created.empty());
    b.service.SetBox(kCentre, kHalf);
    b.service.Update();
    b.service.SetBox(kCentre, kHalf);
    // Equal values still count as a new box: SetBox destroys the old six itself, and the service
    // holds none until the next Update.
    EXPECT_EQ(b.entities.destroyed.size(), 6u) << "removed at once";
    EXPECT_EQ(b.service.BoundaryEntityCount(), 0u);
    b.service.Update();
    // The log is cumulative, so two sets of six give 12.
    EXPECT_EQ(b.entities.created.size(), 12u);
    ParkBoundsService::Box box;
    ASSERT_TRUE(b.service.GetBox(box));
    EXPECT_FLOAT_EQ(box.halfSize.X(), 100.0f);
    EXPECT_FLOAT_EQ(box.position.Y(), 10.0f);
}

TEST(ParkBounds, DisablingTheBoundaryDestroysTheSetAtTheNextFrame)
{
    Bounds disabled(true);
    disabled.service.SetBox(kCentre, kHalf);
    for (int frame = 0; frame < 3; ++frame)
        disabled.service.Update();
    EXPECT_TRUE(disabled.entities.created.empty()) << "never created";
    EXPECT_TRUE(disabled.service.IsDisabled());

    Bounds b;
    b.service.SetBox(kCentre, kHalf);
    b.service.Update();
    ASSERT_EQ(b.entities.created.size(), 6u);
    // Init on a service that already has its six entities only changes the setting; the next
    // Update acts on it, hence the empty destroyed list in between.
    b.service.Init(true, true, new RecordingBoundaryEntities(&b.entities), &b.terrains);
    EXPECT_TRUE(b.entities.destroyed.empty());
    b.service.Update();
    EXPECT_EQ(b.entities.destroyed.size(), 6u);
    EXPECT_EQ(b.service.BoundaryEntityCount(), 0u);
}

TEST(ParkBounds, StripsFollowTheBoxTheShownFlagAndTheTerrainEntity)
{
    Bounds b;
    // The record depends on the entity and the shown flag, not on the box, so it exists before
    // there is anything to draw.
    b.service.SetTerrainEntity(7);
    EXPECT_TRUE(b.service.HasDecalRecord());
    EXPECT_TRUE(b.terrain.decals.empty()) << "no box, nothing drawn";

    b.service.SetBox(kCentre, kHalf);
    ASSERT_EQ(b.terrain.decals.size(), 4u);
    int64_t keys[4];
    b.service.DecalKeys(keys);
    using C = std::vector<std::pair<float, float>>;
    // Each strip is 1 wide and centred on a side of the box, so west covers x -100.5 to -99.5.
    // West and east take the corner squares and south and north stop short of them, so no ground
    // is covered twice. All values are exact in a float, which allows the plain comparison.
    const C expected[4] = {
        {{-99.5f, -100.5f}, {-99.5f, 100.5f}, {-100.5f, 100.5f}, {-100.5f, -100.5f}},  // west, 0.5 past both ends
        {{-99.5f, -100.5f}, {99.5f, -100.5f}, {99.5f, -99.5f}, {-99.5f, -99.5f}},      // south, 0.5 short
        {{100.5f, -100.5f}, {100.5f, 100.5f}, {99.5f, 100.5f}, {99.5f, -100.5f}},      // east
        {{-99.5f, 99.5f}, {99.5f, 99.5f}, {99.5f, 100.5f}, {-99.5f, 100.5f}},          // north
    };
    for (int i = 0; i < 4; ++i)
    {
        // Asserted before the lookup below, because operator[] would insert an empty decal for a
        // key that is not there.
        ASSERT_TRUE(b.terrain.decals.count(keys[i])) << i;
        const RecordedDecal& d = b.terrain.decals[keys[i]];
        EXPECT_EQ(Corners(d), expected[i]) << "strip " << i;
        EXPECT_EQ(d.material, "ParkBounds");
        EXPECT_FALSE(d.secondParameter);
        // The height range is the box's own: 10 - 50 and 10 + 50.
        EXPECT_FLOAT_EQ(d.lowest, -40.0f);
        EXPECT_FLOAT_EQ(d.highest, 60.0f);
        // Centre x and z, then half size x and z; every strip carries the whole box, not its own
        // part of it.
        EXPECT_EQ((std::vector<float>(d.parameters, d.parameters + 4)), (std::vector<float>{0, 0, 100, 100}));
        // Straight edges: the control points lie a third and two thirds along.
        const TerrainDecalEdge& e = d.edges[0];
        // For the south strip this is -99.5 + 199 / 3, about -33.17. The west strip's first edge
        // runs along z, so its x stays at -99.5.
        EXPECT_FLOAT_EQ(e.control1[0], e.start[0] + (d.edges[1].start[0] - e.start[0]) / 3.0f);
    }

    // A new box: the old strips go, four new ones come.
    b.service.SetBox(fVector3(10.0f, 0.0f, 0.0f), kHalf);
    EXPECT_EQ(b.terrain.decals.size(), 4u);
    EXPECT_EQ(b.terrain.removed, 4);
    EXPECT_FLOAT_EQ(b.terrain.decals.begin()->second.parameters[0], 10.0f);

    b.service.SetShowBoundary(false);
    EXPECT_TRUE(b.terrain.decals.empty());
    EXPECT_FALSE(b.service.HasDecalRecord());
    // The box and the entity outlast hiding, so showing again draws the four strips without
    // setting either one again.
    b.service.SetShowBoundary(true);
    EXPECT_EQ(b.terrain.decals.size(), 4u);

    // Moving to another entity must take the strips off the old terrain as well as draw them on
    // the new one.
    b.service.SetTerrainEntity(8);
    EXPECT_TRUE(b.terrain.decals.empty());
    EXPECT_EQ(b.otherTerrain.decals.size(), 4u);

    // A terrain entity without a terrain: a record, but nothing drawn and no key.
    b.service.SetTerrainEntity(9);
    EXPECT_TRUE(b.otherTerrain.decals.empty());
    b.service.DecalKeys(keys);
    for (int64_t k : keys)
        EXPECT_EQ(k, ParkBoundsService::kNoDecal);
    EXPECT_EQ(b.terrain.callsWithoutLock + b.otherTerrain.callsWithoutLock, 0);
}

TEST(ParkBounds, HidingWithoutARecordChangesOnlyTheFlagAndDegenerateStripsHaveNoKey)
{
    Bounds b;
    b.service.SetShowBoundary(false);
    EXPECT_FALSE(b.service.IsShowingBoundary());
    EXPECT_FALSE(b.service.HasDecalRecord());
    // The entity is remembered although no record is made: the strips drawn on showing below land
    // on its terrain.
    b.service.SetTerrainEntity(7);
    EXPECT_FALSE(b.service.HasDecalRecord()) << "hidden: no record";

    // A box without width: the south and north strips have no length.
    b.service.SetBox(kCentre, fVector3(0.0f, 5.0f, 20.0f));
    b.service.SetShowBoundary(true);
    int64_t keys[4];
    b.service.DecalKeys(keys);
    EXPECT_NE(keys[ParkBoundsService::kWest], ParkBoundsService::kNoDecal);
    EXPECT_EQ(keys[ParkBoundsService::kSouth], ParkBoundsService::kNoDecal);
    EXPECT_NE(keys[ParkBoundsService::kEast], ParkBoundsService::kNoDecal);
    EXPECT_EQ(keys[ParkBoundsService::kNorth], ParkBoundsService::kNoDecal);
    EXPECT_EQ(b.terrain.decals.size(), 2u);
    b.service.SetShowBoundary(false);
    EXPECT_EQ(b.terrain.removed, 2) << "keys of -1 are skipped";
}

TEST(ParkBounds, TheDecalParametersWriteTheBoxIntoTheEffectCopy)
{
    using namespace f3dxFormat;
    SymbolTable::CreateGlobal();
    // Declared ahead of the device scope, so the symbol table is released after it, also when an
    // ASSERT leaves the test early.
    struct SymbolScope
    {
        ~SymbolScope() { SymbolTable::ReleaseGlobal(); }
    } symbolsGoLast;
    RecordingDeviceScope recording;
    f3dDevice* device = recording.device;
    ASSERT_NE(device, nullptr);
    auto* pool = new f3dxEffectPool(device);
    // Two effects: one uses the box parameter, one declares it without using it.
    auto effectWith = [](uint16_t flags) {
        // The two files differ in the used flag alone, so the different answers from Supports can
        // come from nothing else. The parameter fills the 16-byte instance block: four floats from
        // offset 0.
        EffectWriter::Effect e;
        e.name = "ParkBoundary";
        e.sourcePath = "Shaders\\ParkBoundary.fx";
        e.instanceSize = 16;
        e.parameters = {{"pBoundaryPosHalfSizeXZ", Location(kBankInstance, 0), 1, 16, uint16_t(FlagsOf(kTypeVector, 1, 4) | flags), {}}};
        return EffectWriter::WriteEffectFile({}, e, false);
    };
    std::vector<f3dxEffect*> effects;
    for (uint16_t flags : {uint16_t(kFlagUsed), uint16_t(0)})
    {
        const std::vector<uint8_t> bytes = effectWith(flags);
        fMemoryStream stream(bytes.data(), bytes.size());
        fArray<f3dxEffect*> out;
        ASSERT_TRUE(pool->Load(stream, out, false));
        ASSERT_EQ(out.Count(), 1u);
        effects.push_back(out[0]);
    }
    // Four different values, so a swapped component would show in the comparison below.
    auto* binder = new ParkBoundsDecalParameters(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_TRUE(binder->Supports(effects[0]));
    EXPECT_FALSE(binder->Supports(effects[1])) << "declared, not used";
    int32_t layer = -1;
    EXPECT_FALSE(binder->FindInt(&layer, 1));
    binder->Apply(effects[0]);
    const f3dxEffectParam* p = effects[0]->FindParameter("pBoundaryPosHalfSizeXZ", false);
    const auto* values = static_cast<const float*>(effects[0]->ValueAddress(p->location));
    EXPECT_EQ((std::vector<float>(values, values + 4)), (std::vector<float>{1, 2, 3, 4}));
    binder->Release();
    // The effects are released before the pool that loaded them, and the pool before the device
    // scope ends.
    for (f3dxEffect* e : effects)
        e->Release();
    pool->Release();
}

namespace
{
// The parameter is the number of workers the tasks run on.
class ParkBoundsConcurrent : public ::testing::TestWithParam<uint32_t>
{
};

// Writers and readers of the bounds meet a terrain worker that holds the region-list lock. With
// a lock that blocks threads, a reader waiting behind the writer (who waits for the worker)
// would hold the only worker thread and the worker's fiber could never run to release.
struct Race
{
    Bounds bounds;
    // Each task counts itself just before its first call into the service, so 9 means that all of
    // them have begun, not that any has finished.
    std::atomic<uint32_t> started{0};
    static constexpr uint32_t kWriters = 3;
    static constexpr uint32_t kReaders = 6;
    TaskCounter others;
};

void Holder(void* p)
{
    auto* race = static_cast<Race*>(p);
    race->bounds.terrain.regionLock.Lock();
    // These records and the Race are used by the tasks, so Holder must not return before its wait
    // on the counter below is over.
    TaskRecord records[Race::kWriters + Race::kReaders];
    for (uint32_t i = 0; i < Race::kWriters + Race::kReaders; ++i)
    {
        records[i].name = i < Race::kWriters ? "Test::BoundsWriter" : "Test::BoundsReader";
        records[i].userData = race;
        // Task 0 sets the box, task 1 hides and shows, task 2 sets the same entity again, and
        // tasks 3 to 8 read the box and run a frame, so several Updates can also meet each other.
        records[i].function = i == 0 ? [](void* q) {
            auto* r = static_cast<Race*>(q);
            r->started.fetch_add(1);
            r->bounds.service.SetBox(kCentre, kHalf);
        } : i == 1 ? [](void* q) {
            auto* r = static_cast<Race*>(q);
            r->started.fetch_add(1);
            r->bounds.service.SetShowBoundary(false);
            r->bounds.service.SetShowBoundary(true);
        } : i == 2 ? [](void* q) {
            auto* r = static_cast<Race*>(q);
            r->started.fetch_add(1);
            r->bounds.service.SetTerrainEntity(7);
        } : [](void* q) {
            auto* r = static_cast<Race*>(q);
            r->started.fetch_add(1);
            ParkBoundsService::Box box;
            r->bounds.service.GetBox(box);
            r->bounds.service.Update();
        };
    }
    TaskScheduler::ScheduleBatch(records, Race::kWriters + Race::kReaders, &race->others);
    // Keep the lock until every other task has run up to its wait, then a little longer.
    for (uint32_t spins = 0; race->started.load() < Race::kWriters + Race::kReaders || spins < 20; ++spins)
        TaskScheduler::Yield();
    // Must come before the wait: a writer that needs this lock to change strips could not finish
    // while it is held, and the counter would never be reached.
    race->bounds.terrain.regionLock.Unlock();
    TaskScheduler::WaitForCounter(&race->others);
}
} // namespace

TEST_P(ParkBoundsConcurrent, StripsFollowWhileATerrainWorkerHoldsTheRegionList)
{
    RunAsMainTask(GetParam(), false, [] {
        // The order of the tasks differs from run to run, so the race is repeated, each time on
        // fresh bounds.
        for (int round = 0; round < 20; ++round)
        {
            Race race;
            // Set before the race, so that the box has a terrain to be drawn on whichever writer
            // comes first.
            race.bounds.service.SetTerrainEntity(7);
            TaskRecord holder;
            holder.name = "Test::RegionListHolder";
            holder.userData = &race;
            holder.function = &Holder;
            TaskCounter done;
            TaskScheduler::Schedule(&holder, &done);
            // Holder finishes after its nine tasks, so from here the bounds are read with nothing
            // else running, and the Race can go at the end of the round.
            TaskScheduler::WaitForCounter(&done);

            // Whatever the order, the terrain holds exactly the strips the record names: none
            // lost, none left behind. (A boundary shown again before the box exists makes no
            // record, so the count itself depends on the order.)
            int64_t keys[ParkBoundsService::kStripCount];
            race.bounds.service.DecalKeys(keys);
            size_t live = 0;
            for (int64_t key : keys)
                if (key != ParkBoundsService::kNoDecal)
                {
                    ++live;
                    EXPECT_EQ(race.bounds.terrain.decals.count(key), 1u) << "round " << round;
                }
            // Together with the lookup of each key above, equal counts rule out a strip that the
            // record has forgotten.
            EXPECT_EQ(race.bounds.terrain.decals.size(), live) << "round " << round;
            EXPECT_EQ(race.bounds.terrain.callsWithoutLock, 0);
            // Either no set or a whole one: 0 when the frames ran before the box was set, 6 when
            // one ran after it.
            EXPECT_EQ(race.bounds.service.BoundaryEntityCount() % 6, 0u);
            // By now the box and the entity are both set, so hiding and showing once more must
            // give four strips whatever order the race took.
            race.bounds.service.SetShowBoundary(false);
            race.bounds.service.SetShowBoundary(true);
            EXPECT_EQ(race.bounds.terrain.decals.size(), 4u) << "round " << round;
        }
    });
}

// With one worker a single blocked thread stops everything; with eight the calls really overlap.
INSTANTIATE_TEST_SUITE_P(Workers, ParkBoundsConcurrent, ::testing::Values(1u, 8u));
