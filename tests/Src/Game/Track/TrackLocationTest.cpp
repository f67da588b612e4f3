// Track locations: stepping within and across rails, passes and their notifications, guarded
// locations and their filters, distance scans, axle frames, sorted restores and saved forms; and
// random moves of many locations against a brute-force replay along the circuit's distance.
#include "tests/Src/Game/Track/TrackLocationFixture.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace TrackTest;

namespace
{
using Plain = RecordingLocation<TrackLocationObject>;
using Guarded = RecordingLocation<GuardedTrackLocation>;

class RefusePasses final : public TrackLocationFilter
{
public:
    bool CanEnterRail(RailRecord* rail, uint8_t, bool) override { return rail != refusedRail; }
    bool CanPass(TrackLocationObject* other, bool, bool) override { return !refused.count(other); }
    std::set<const TrackLocationObject*> refused;
    RailRecord* refusedRail = nullptr;
};

void Place(TrackLocationObject& o, RailRecord& rail, float t, bool reversed)
{
    PlaceAtRailEnd(rail, o.Location(), 0, false);
    o.Location().t = t;
    o.Location().reversed = reversed;
    InsertSorted(o.Location());
}
} // namespace

TEST(TrackLocationStepping, MovesWithinARailAndAcrossItsEnds)
{
    Circuit open(3, 60.0f, false);
    Recorder rec;
    Plain a(rec);
    RailRecord& r0 = open.Rail(0);
    const float L = r0.curve->GetLength();
    Place(a, r0, 0.5f, false);
    a.Move(0.0f);
    EXPECT_EQ(a.Location().t, 0.5f);
    EXPECT_TRUE(rec.events.empty());
    // Reversed: +1 m lowers t by 1 / length and returns +1 m.
    a.Location().reversed = 1;
    EXPECT_FLOAT_EQ(RailRecord::MoveLocation(r0, a.Location(), 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(a.Location().t, 0.5f - 1.0f / L);
    a.Location().reversed = 0;
    // Arriving exactly at t = 1 stays on the rail; the next forward move crosses.
    a.Location().t = 0.75f;
    EXPECT_FLOAT_EQ(RailRecord::MoveLocation(r0, a.Location(), 0.25f * L), 0.25f * L);
    EXPECT_EQ(a.Location().rail, &r0);
    EXPECT_EQ(a.Location().t, 1.0f);
    const float crossed = RailRecord::MoveLocation(r0, a.Location(), 1.0f);
    EXPECT_EQ(crossed, 0.0f);
    EXPECT_EQ(a.Location().rail, &open.Rail(1));
    EXPECT_EQ(a.Location().t, 0.0f);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].kind, "leave");
    EXPECT_EQ(rec.events[1].kind, "enter");
    // Running off the open end: left, off the track, t 0, the distance to the end returned.
    rec.events.clear();
    Place(a, open.Rail(2), 0.5f, false);
    const float L2 = open.Rail(2).curve->GetLength();
    EXPECT_NEAR(RailRecord::MoveLocation(open.Rail(2), a.Location(), 100.0f), 0.5f * L2, 1e-4f);
    EXPECT_FALSE(a.Location().OnTrack());
    EXPECT_EQ(a.Location().t, 0.0f);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].kind, "leave");
    // Backwards off the first rail's start, which is free: off the track too.
    Place(a, r0, 0.5f, false);
    a.Move(-1000.0f);
    EXPECT_FALSE(a.Location().OnTrack());
}

TEST(TrackLocationStepping, CrossingOntoARailEnteredAtItsEndKeepsTravellingIntoIt)
{
    // Two rails meeting end to end: the second is entered at its t = 1 end.
    auto c0 = std::make_unique<JoinPointCurve>(Point(0, 0, 0, 0.0f), Point(0, 0, 10, 0.0f));
    auto c1 = std::make_unique<JoinPointCurve>(Point(0, 0, 20, 3.14159265f), Point(0, 0, 10, 3.14159265f));
    c0->Build();
    c1->Build();
    RailRecord r0(1), r1(2);
    r0.curve = c0.get();
    r1.curve = c1.get();
    r0.farEnd = {&r1.farEnd, {0, 0, 10}, &r0, 1};
    r1.farEnd = {&r0.farEnd, {0, 0, 10}, &r1, 1};
    r0.nearEnd.owner = &r0;
    r1.nearEnd.owner = &r1;
    Recorder rec;
    Plain a(rec);
    Place(a, r0, 0.5f, false);
    a.Move(8.0f);
    EXPECT_EQ(a.Location().rail, &r1);
    EXPECT_EQ(a.Location().reversed, 1);
    EXPECT_NEAR(a.Location().t, 0.7f, 1e-4f);
    // And back again with a negative distance.
    a.Move(-8.0f);
    EXPECT_EQ(a.Location().rail, &r0);
    EXPECT_NEAR(a.Location().t, 0.5f, 1e-4f);
    EXPECT_EQ(a.Location().reversed, 0);
}

TEST(TrackLocationStepping, PassesAreStrictAndTellTheMoverFirst)
{
    Circuit c(4, 80.0f);
    RailRecord& r = c.Rail(0);
    const float L = r.curve->GetLength();
    Recorder rec;
    Plain a(rec), b(rec);
    Place(a, r, 0.25f, false);
    Place(b, r, 0.5f, true);
    a.Move(0.25f * L);  // arrives exactly at b's t
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(a.Location().next, &b.Location());
    a.Move(0.01f);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].kind, "pass");
    EXPECT_EQ(rec.events[0].self, &a);
    EXPECT_EQ(rec.events[0].other, &b);
    EXPECT_FALSE(rec.events[0].same);
    EXPECT_EQ(rec.events[1].kind, "passedBy");
    EXPECT_EQ(rec.events[1].self, &b);
    // Facing the other way, a forward mover moves backwards in b's facing.
    EXPECT_TRUE(rec.events[1].backwards);
    EXPECT_TRUE(c.Sorted());
}

TEST(TrackLocationStepping, GuardedLocationsStopBeforeRefusedObjectsAndAtOpenEnds)
{
    Circuit open(3, 60.0f, false);
    Recorder rec;
    Guarded g(rec);
    Plain wall(rec), other(rec);
    RefusePasses filter;
    filter.refused.insert(&wall);
    g.SetFilter(&filter);
    Place(g, open.Rail(0), 0.2f, false);
    Place(other, open.Rail(0), 0.4f, false);
    Place(wall, open.Rail(1), 0.5f, false);
    g.Move(50.0f);
    // Just before the wall, on the side it came from, facing as before.
    EXPECT_EQ(g.Location().rail, &open.Rail(1));
    EXPECT_EQ(g.Location().t, 0.5f);
    EXPECT_EQ(g.Location().next, &wall.Location());
    EXPECT_EQ(g.Location().reversed, 0);
    EXPECT_FALSE(g.Backup().Location().OnTrack());
    EXPECT_TRUE(open.Sorted());
    // Without a filter the open end holds it on the track, at the end.
    g.SetFilter(nullptr);
    Place(g, open.Rail(2), 0.5f, false);
    g.Move(500.0f);
    EXPECT_EQ(g.Location().rail, &open.Rail(2));
    EXPECT_EQ(g.Location().t, 1.0f);
    // A refused rail ends it at the end of the last accepted one.
    filter.refusedRail = &open.Rail(1);
    g.SetFilter(&filter);
    Place(g, open.Rail(0), 0.9f, false);
    wall.SetOffTrack();
    g.Move(5.0f);
    EXPECT_EQ(g.Location().rail, &open.Rail(0));
    EXPECT_EQ(g.Location().t, 1.0f);
    EXPECT_TRUE(open.Sorted());
}

TEST(TrackLocationStepping, DistanceScansFindTargetsOrGoRound)
{
    Circuit c(10, 200.0f);
    Recorder rec;
    Plain origin(rec), target(rec), noise(rec);
    Place(origin, c.Rail(2), 0.25f, false);
    Place(noise, c.Rail(4), 0.5f, true);
    Place(target, c.Rail(7), 0.75f, true);
    const TrackDistanceScan scan(&origin, &target, 9);
    EXPECT_TRUE(scan.Found());
    EXPECT_FALSE(scan.TargetSameDirection());
    EXPECT_NEAR(scan.Distance(), c.S(target.Location()) - c.S(origin.Location()), 1e-3f);
    EXPECT_EQ(scan.CallerByte(), 9u);
    EXPECT_FALSE(scan.Location().OnTrack());
    // Without the target on the track it goes once round and stops at the origin.
    target.SetOffTrack();
    const TrackDistanceScan round(&origin, &target, 0);
    EXPECT_FALSE(round.Found());
    EXPECT_NEAR(round.Distance(), c.length, 1e-2f);
    // A reversed origin scans the other way.
    Place(target, c.Rail(1), 0.5f, false);
    origin.Location().reversed = 1;
    const TrackDistanceScan back(&origin, &target, 0);
    EXPECT_TRUE(back.Found());
    EXPECT_NEAR(back.Distance(), c.S(origin.Location()) - c.S(target.Location()), 1e-3f);
}

TEST(TrackLocationStepping, AxleFramesStandEitherSideOfTheFacing)
{
    Circuit c(4, 80.0f);
    Recorder rec;
    Plain a(rec);
    Place(a, c.Rail(1), 0.5f, false);
    fTransform A, B;
    RailRecord::GetAxleTransforms(a.Location(), 1.2f, A, B);
    const fTransform f = c.Rail(1).curve->GetTransform(0.5f);
    EXPECT_NEAR(std::sqrt(fLane::LengthSq3(A.P.m - B.P.m)), 1.2f, 1e-4f);
    // A is on the left: against the right axis.
    EXPECT_LT(fLane::Dot3(A.P.m - f.P.m, f.R), 0.0f);
    EXPECT_GT(fLane::Dot3(A.F, f.F), 0.99f);
    a.Location().reversed = 1;
    fTransform Ar, Br;
    RailRecord::GetAxleTransforms(a.Location(), 1.2f, Ar, Br);
    EXPECT_GT(fLane::Dot3(Ar.P.m - f.P.m, f.R), 0.0f);
    EXPECT_LT(fLane::Dot3(Ar.F, f.F), -0.99f);
    EXPECT_NEAR(fLane::Dot3(Ar.R, Ar.U), 0.0f, 1e-5f);
}

TEST(TrackLocationStepping, RestoredTiesAndSavedFormsFollowTheRules)
{
    Circuit c(4, 80.0f);
    Recorder rec;
    Plain existing(rec), forward(rec), backward(rec);
    Place(existing, c.Rail(0), 0.5f, false);
    Place(forward, c.Rail(0), 0.5f, false);
    Place(backward, c.Rail(0), 0.5f, true);
    // The non-reversed one goes before entries of equal t, the reversed one after them.
    EXPECT_EQ(c.Rail(0).head.next, &forward.Location());
    EXPECT_EQ(c.Rail(0).tail.prev, &backward.Location());

    struct Resolver final : TrackLocationResolver
    {
        bool GetSectionEntity(EntityID rail, EntityID& section) const override
        {
            section = 40;
            return rail == 500 || rail == 501;
        }
        bool HasSection(EntityID s) const override { return s == 40; }
        fStringA GetEntityPath(EntityID e) const override
        {
            return e == 40 ? fStringA("Ride/Track/S0") : e == 500 ? fStringA("Ride/Track/S0/Rail") : fStringA("Ride/Track/S0");
        }
        EntityID FindEntityByPath(EntityID from, const char* path) const override
        {
            return from == 40 && std::string(path) == "Rail" ? 500 : kNoEntity;
        }
        RailRecord* FindRail(EntityID e) const override { return e == 500 ? rail0 : e == 40 ? rail1 : nullptr; }
        RailRecord* rail0 = nullptr;
        RailRecord* rail1 = nullptr;
    } resolver;
    resolver.rail0 = &c.Rail(0);
    resolver.rail1 = &c.Rail(1);
    const SavedTrackLocation saved = SavedTrackLocation::FromLocation(backward.Location(), resolver);
    EXPECT_EQ(saved.sectionEntity, 40u);
    EXPECT_STREQ(saved.railPath.CStr(), "Rail");
    EXPECT_TRUE(saved.reversed);
    // A rail that is the section entity itself saves an empty path.
    Plain onSection(rec);
    Place(onSection, c.Rail(1), 0.3f, false);
    c.Rail(1).entity = 501;
    EXPECT_TRUE(SavedTrackLocation::FromLocation(onSection.Location(), resolver).railPath.IsEmpty());

    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    Serialisation::EntityIDTable ids;
    writer.SetEntityIDTable(&ids);
    saved.Write(writer);
    Serialisation::BinaryReader reader(stream.GetConstData(), stream.GetSize());
    Serialisation::LoadedEntityIDs loaded;
    loaded.Table().PushBack(0);
    loaded.Table().PushBack(40);
    reader.SetEntityIDs(&loaded);
    SavedTrackLocation back;
    ASSERT_TRUE(back.Read(reader));
    EXPECT_EQ(back.sectionEntity, 40u);
    EXPECT_STREQ(back.railPath.CStr(), "Rail");
    EXPECT_EQ(back.t, 0.5f);
    Plain restored(rec);
    SavedTrackLocation::Resolve(back, restored.Location(), resolver);
    EXPECT_EQ(restored.Location().rail, &c.Rail(0));
    EXPECT_EQ(restored.Location().prev, &backward.Location());  // reversed: after the equal ones
    // Unknown sections resolve off the track; versions below 6 are refused.
    back.sectionEntity = 41;
    SavedTrackLocation::Resolve(back, restored.Location(), resolver);
    EXPECT_FALSE(restored.Location().OnTrack());
    fMemoryStream old;
    Serialisation::BinaryWriter oldWriter(&old);
    oldWriter.WriteUInt(5, 32);
    Serialisation::BinaryReader oldReader(old.GetConstData(), old.GetSize());
    EXPECT_FALSE(back.Read(oldReader));
}

TEST(TrackLocationStepping, RandomMovesMatchABruteForceReplayAlongTheCircuit)
{
    Circuit c(100, 2000.0f);
    Recorder rec;
    std::mt19937 rng(19116);
    constexpr int kCount = 1000;
    std::vector<std::unique_ptr<TrackLocationObject>> objects;
    std::vector<int> kinds;  // 0 plain, 1 reversed, 2 guarded
    RefusePasses filter;
    for (int i = 0; i < kCount; ++i)
    {
        const int kind = i % 10 < 6 ? 0 : i % 10 < 8 ? 1 : 2;
        if (kind == 2)
        {
            auto g = std::make_unique<Guarded>(rec);
            g->SetFilter(&filter);
            objects.push_back(std::move(g));
        }
        else
            objects.push_back(std::make_unique<Plain>(rec));
        kinds.push_back(kind);
        Place(*objects.back(), c.Rail(int(rng() % 100)), std::uniform_real_distribution<float>(0.0f, 1.0f)(rng), kind == 1);
    }
    for (int i = 0; i < kCount; i += 37)
        filter.refused.insert(objects[i].get());
    ASSERT_TRUE(c.Sorted());
    const double C = c.length;
    auto wrap = [&](double s) { return s - C * std::floor(s / C); };
    std::uniform_real_distribution<float> distance(-40.0f, 40.0f);
    int checkedPasses = 0;
    for (int step = 0; step < 3000; ++step)
    {
        const int m = int(rng() % kCount);
        TrackLocationObject& mover = *objects[m];
        const double s0 = c.S(mover.Location());
        const float d = distance(rng);
        const double dir = (mover.Location().reversed ? -1.0 : 1.0) * (d < 0 ? -1.0 : 1.0);
        const double span = std::fabs(double(d));
        // The others along the way, by distance travelled from s0 in the direction of motion.
        std::multimap<double, const TrackLocationObject*> ahead;
        for (int i = 0; i < kCount; ++i)
            if (i != m)
            {
                const double along = wrap((c.S(objects[i]->Location()) - s0) * dir);
                if (along > 0.0 && along < span)
                    ahead.emplace(along, objects[i].get());
            }
        // Locations at the mover's own t that the list puts ahead of it are passed first.
        std::vector<const TrackLocationObject*> tiedAhead;
        for (const TrackLocation* l = dir > 0 ? mover.Location().next : mover.Location().prev;
             l->owner && l->t == mover.Location().t; l = dir > 0 ? l->next : l->prev)
            tiedAhead.push_back(l->owner);
        rec.events.clear();
        mover.Move(d);
        ASSERT_TRUE(mover.Location().OnTrack());
        const double travelled = kinds[m] == 2 ? span : wrap((c.S(mover.Location()) - s0) * dir);
        if (kinds[m] != 2)
        {
            EXPECT_NEAR(travelled, span, 2e-3) << step;
        }
        // Passes reported in travel order, mover first, each once; boundary ties are left out.
        std::vector<const TrackLocationObject*> passed;
        for (size_t e = 0; e < rec.events.size(); ++e)
            if (rec.events[e].kind == "pass" && rec.events[e].self == &mover)
            {
                bool ours = false;
                for (const auto& o : objects)
                    ours = ours || o.get() == rec.events[e].other;
                if (!ours)
                    continue;  // a guarded location's own backup
                passed.push_back(rec.events[e].other);
                ASSERT_LT(e + 1, rec.events.size());
                EXPECT_EQ(rec.events[e + 1].kind, "passedBy");
                EXPECT_EQ(rec.events[e + 1].self, rec.events[e].other);
            }
        // Every location strictly inside the way is passed once, in travel order (ties in list
        // order, so compared by distance); the ones at either end within 1 mm are left out.
        std::map<const TrackLocationObject*, double> expected;
        const TrackLocationObject* firstRefused = nullptr;
        for (const TrackLocationObject* o : tiedAhead)
            if (kinds[m] == 2 && !firstRefused && filter.refused.count(o))
                firstRefused = o;
        for (const auto& [along, o] : ahead)
        {
            if (along < 1e-3 || along > span - 1e-3)
                continue;
            expected[o] = along;
            if (kinds[m] == 2 && !firstRefused && filter.refused.count(o))
                firstRefused = o;
        }
        std::set<const TrackLocationObject*> seenPasses;
        double last = -1.0;
        for (const TrackLocationObject* p : passed)
        {
            auto it = expected.find(p);
            if (it == expected.end())
                continue;
            EXPECT_TRUE(seenPasses.insert(p).second) << "step " << step;
            EXPECT_GE(it->second, last) << "step " << step;
            last = it->second;
        }
        EXPECT_EQ(seenPasses.size(), expected.size()) << "step " << step;
        checkedPasses += int(expected.size());
        if (firstRefused)
        {
            // Stopped just before the first refused object, facing as before.
            EXPECT_EQ(mover.Location().rail, firstRefused->Location().rail);
            EXPECT_EQ(mover.Location().t, firstRefused->Location().t)
                << "step " << step << " d " << d << " s0 " << s0 << " now " << c.S(mover.Location()) << " refused at "
                << c.S(firstRefused->Location());
        }
        if (step % 100 == 0)
        {
            ASSERT_TRUE(c.Sorted()) << step;
        }
        if (HasFailure())
            break;
    }
    EXPECT_TRUE(c.Sorted());
    EXPECT_GT(checkedPasses, 1000);
}
