/*
 * Builds a small guest park around a real brain and data manager, then compares what
 * GatherGuestSave takes from it with results worked out in the tests. Each test makes a GatherPark
 * from a fixed seed, adjusts some groups where it needs to, and passes a GuestSaveSources with a
 * list of marked guests. The result is two flat lists: group records in id order, and guest
 * records laid end to end in the same group order. The tests therefore walk the guests with a
 * running index or match groups by position. The park must outlive its sources, which point into
 * it.
 */
#include "Src/Game/Guests/GuestSaveGather.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace Game::Guests;

namespace
{
// A brain of groups made in a shuffled order (entity order is not group order), some members
// removed again, with data rows and transforms for all but a few guests.
struct GatherPark
{
    // The brain is given pointers to settings and thoughts, so these are declared before it:
    // members are destroyed in reverse order, and the brain goes first.
    GuestAISettings settings{};
    GuestThoughtDefinition defs[kThoughtKindCount];
    GuestThoughtData thoughts{defs, uint16_t(kThoughtKindCount)};
    GuestBrainComponentManager brain;
    GuestDataComponentManager data;
    // The batches carry raw pointers to the specs. Holding each spec in its own allocation keeps
    // those pointers valid while the vector grows.
    std::vector<std::unique_ptr<GuestBrainSpec>> specs;
    std::vector<std::unique_ptr<GuestDataSpec>> dataSpecs;
    std::map<EntityID, fTransformQ> transforms;
    std::vector<EntityID> guests;

    explicit GatherPark(uint32_t seed)
    {
        for (int j = 0; j < 6; ++j)
        {
            settings.needInitialMin[j] = 0.2f;
            settings.needInitialMax[j] = 0.9f;
        }
        for (uint16_t k = 0; k < kThoughtKindCount; ++k)
        {
            defs[k].kind = k;
            defs[k].commonVariantCount = 1;
        }
        brain.SetSettings(&settings);
        brain.SetThoughtData(&thoughts);
        std::mt19937 rng(seed);
        std::vector<uint32_t> ids;
        for (int i = 0; i < 40; ++i)
            ids.push_back(brain.AllocateGroup());
        // Entity numbers rise steadily below while the group ids jump about, so walking the guests
        // by entity would meet the groups in the wrong order and fail the id order checks.
        std::shuffle(ids.begin(), ids.end(), rng);
        EntityID next = 100;
        for (uint32_t id : ids)
        {
            Entity::NativeAddBatch batch, dataBatch;
            const uint32_t n = 1 + rng() % 6;
            for (uint32_t i = 0; i < n; ++i, ++next)
            {
                specs.push_back(std::make_unique<GuestBrainSpec>());
                specs.back()->groupId = id;
                batch.PushBack({next, specs.back().get()});
                // The two gaps fall on different guests, with some overlap. Guest 100 has both a
                // row and a transform (100 % 7 = 2, 100 % 5 = 0), while guest 101 has neither (101
                // % 7 = 3, 101 % 5 = 1).
                if (next % 7 != 3)
                {
                    dataSpecs.push_back(std::make_unique<GuestDataSpec>());
                    dataSpecs.back()->visualsSeed = next * 11;
                    dataSpecs.back()->gender = uint8_t(next & 1);
                    dataBatch.PushBack({next, dataSpecs.back().get()});
                }
                if (next % 5 != 1)
                    transforms[next] = fTransformQ{fQuaternion::Identity(), fVector3(float(next), 0.0f, 1.0f, 0.0f)};
                guests.push_back(next);
            }
            brain.AddComponentsToEntities(batch, nullptr);
            data.AddComponentsToEntities(dataBatch, nullptr);
            // Joining members set the group's cash and tolerances; the saved ones are these.
            brain.Group(id)->cashInHand = 1000 + id;
            brain.Group(id)->minIntensity = 0.5f * float(id);
        }
        // Every ninth guest leaves; a group it leaves empty saves nothing.
        fLiteArray<EntityID> gone;
        // The leavers are collected before any is erased, so the step of nine counts over the full
        // list. Their data rows and transforms stay behind; they leave just the brain and the
        // guests list, which must keep naming the same guests.
        for (size_t i = 3; i < guests.size(); i += 9)
            gone.PushBack(guests[i]);
        brain.RemoveComponentFromEntities(gone);
        for (EntityID e : gone)
            guests.erase(std::find(guests.begin(), guests.end(), e));
    }

    GuestSaveSources Sources()
    {
        GuestSaveSources s;
        s.brain = &brain;
        s.data = &data;
        // The callback captures nothing and reaches the map through its context pointer. For a
        // guest without a transform it returns false and leaves out untouched, so the record keeps
        // its default position.
        s.worldTransform = [](void* c, EntityID guest, fTransformQ& out) {
            const auto& map = *static_cast<const std::map<EntityID, fTransformQ>*>(c);
            const auto it = map.find(guest);
            if (it == map.end())
                return false;
            out = it->second;
            return true;
        };
        s.transformContext = &transforms;
        return s;
    }
};
} // namespace

// The model: every group of the table in id order, tested member by member against the marks.
TEST(GuestSaveGather, TakesEachGroupOfAMarkedGuestOnceInIdOrderWithAllItsMembers)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        GatherPark park(seed);
        std::mt19937 rng(seed * 31);
        std::vector<EntityID> marked;
        for (EntityID e : park.guests)
            if (rng() % 3 == 0)
                marked.push_back(e);
        marked.push_back(99999);  // no guest of the brain
        // The marks are handed over in ascending entity order.
        std::sort(marked.begin(), marked.end());
        const std::set<EntityID> marks(marked.begin(), marked.end());

        GuestSaveData out;
        GatherGuestSave(park.Sources(), marked, out);

        size_t groupAt = 0, guestAt = 0;
        for (uint32_t id = 0; id < park.brain.GroupTableSize(); ++id)
        {
            // An emptied group has no members, so none_of is true for it and the model skips it
            // just like a group without marked guests.
            const std::vector<EntityID> members = park.brain.GetGroupGuests(id);
            if (std::none_of(members.begin(), members.end(), [&](EntityID e) { return marks.count(e) != 0; }))
                continue;
            ASSERT_LT(groupAt, out.groups.size()) << seed;
            // Both indices advance only for groups the model expects. A group that is missing,
            // repeated or out of order shifts the following comparisons, and the equalities after
            // the loop catch extra records at the end.
            const GuestSaveGroupRecord& g = out.groups[groupAt++];
            EXPECT_EQ(g.cashInHand, 1000 + id);
            ASSERT_EQ(g.memberCount, members.size());
            // All members are expected here, marked or not: one marked guest brings its whole
            // group into the save.
            for (EntityID e : members)
            {
                ASSERT_LT(guestAt, out.guests.size());
                const GuestSaveRecord& s = out.guests[guestAt++];
                EXPECT_FLOAT_EQ(s.rideTolerances[0], 0.5f * float(id));
                // Guest 100 saves seed 1100, whereas guest 101 has no data row and saves all ones
                // with gender 0.
                EXPECT_EQ(s.visualsSeed, e % 7 != 3 ? e * 11 : ~0ull) << e;
                EXPECT_EQ(s.gender, e % 7 != 3 ? (e & 1) : 0u);
                EXPECT_FLOAT_EQ(s.transform.position.X(), e % 5 != 1 ? float(e) : 0.0f) << e;
                EXPECT_FLOAT_EQ(s.needs[2], park.brain.FindGuestNeeds(e)[2]);
                EXPECT_EQ(s.nameSeed, ~0ull);  // no name manager
            }
        }
        EXPECT_EQ(groupAt, out.groups.size());
        EXPECT_EQ(guestAt, out.guests.size());
        // Keeps the comparison from passing on a park where hardly any group was marked.
        EXPECT_GT(out.groups.size(), 5u);
    }
}

// A riding group's seated members keep their train and place; its member walking to its place and
// every member of a group that is not riding save no seat.
TEST(GuestSaveGather, SeatedRidersKeepTheirSeats)
{
    GatherPark park(5);
    const std::vector<EntityID> all = park.guests;
    uint32_t riding = kNoSlot, walking = kNoSlot;
    // Takes the first two groups with at least two members. The conditional picks the variable to
    // assign, riding first, so a found walking group implies a found riding group and one
    // assertion covers both.
    for (uint32_t id = 0; id < park.brain.GroupTableSize() && (riding == kNoSlot || walking == kNoSlot); ++id)
        if (park.brain.GetGroupGuests(id).size() >= 2)
            (riding == kNoSlot ? riding : walking) = id;
    ASSERT_NE(walking, kNoSlot);
    park.brain.Group(riding)->behaviour = kBehaviourOnRide;
    const std::vector<EntityID> riders = park.brain.GetGroupGuests(riding);
    // Every guest but the riding group's first answers a seat: train 70 + its entity, place 3.
    struct Seats
    {
        // The first rider stands for the member still walking to its place; asked counts the calls
        // to the callback.
        EntityID notSeated;
        uint32_t asked = 0;
    } seats{riders[0]};
    GuestSaveSources sources = park.Sources();
    sources.riderSeat = [](void* c, EntityID guest, EntityID& train, uint32_t& place) {
        auto* s = static_cast<Seats*>(c);
        ++s->asked;
        if (guest == s->notSeated)
            return false;
        train = 70 + guest;
        place = 3;
        return true;
    };
    sources.seatContext = &seats;
    GuestSaveData out;
    GatherGuestSave(sources, all, out);
    // The total equals the number of riders, so a question about any guest of another group would
    // show up here.
    EXPECT_EQ(seats.asked, riders.size()) << "only the riding group's members are asked";
    size_t at = 0;
    for (const GuestSaveGroupRecord& g : out.groups)
    {
        // The running index at crosses group borders, while m restarts with each group and also
        // indexes riders, because the records keep the order of GetGroupGuests.
        for (uint32_t m = 0; m < g.memberCount; ++m, ++at)
        {
            const RiderSeatSavedState& seat = out.guests[at].seat;
            if (g.behaviour != kSavedBehaviourOnRide)
            {
                EXPECT_EQ(seat.seated, 0);
                continue;
            }
            EXPECT_EQ(seat.seated, m == 0 ? 0 : 1) << m;
            // A seated rider 130 would carry train 200 and place 3; the first rider keeps zeros.
            EXPECT_EQ(seat.train, m == 0 ? 0u : 70 + riders[m]);
            EXPECT_EQ(seat.place, m == 0 ? 0u : 3u);
        }
    }
}

// A group saved walking (whatever it was doing) whose target is a shop is saved with the place the
// shop's entity stands at; a target of another kind, a shop without a place, a queueing or riding
// group, or a save without destinations keep no place.
TEST(GuestSaveGather, AWalkingGroupWithAShopTargetSavesTheShopsPlace)
{
    GatherPark park(6);
    GuestDestinationComponentManager destinations;
    // Entity 503 is registered as a shop below but has no position, which separates a missing
    // place from a wrong kind.
    destinations.SetPositions([](EntityID e, fVector3& out) {
        if (e == 503)
            return false;
        out = fVector3(float(e), -2.0f, 30.0f, 0.0f);
        return true;
    });
    for (const auto& [entity, kind] : {std::pair<EntityID, uint8_t>{500, kDestinationFreeformOrShop},
                                       {501, kDestinationRideQueue},
                                       {502, kDestinationVisited},
                                       {503, kDestinationFreeformOrShop}})
    {
        GuestDestinationSpec spec;
        spec.kind = kind;
        destinations.AddDestination(entity, spec);
    }
    struct Case
    {
        uint8_t behaviour;
        EntityID target;
        bool placed;
    };
    // The first three rows differ only in behaviour and all keep the place. The next ones vary the
    // target: a queue, a visited destination, a shop without a position, and 504, which is never
    // added. The last has a good shop but a riding group.
    const Case cases[] = {{kBehaviourAtShop, 500, true},     {kBehaviourNavigating, 500, true},
                          {kBehaviourIdle, 500, true},       {kBehaviourNavigating, 501, false},
                          {kBehaviourNavigating, 502, false}, {kBehaviourNavigating, 503, false},
                          {kBehaviourNavigating, 504, false}, {kBehaviourOnRide, 500, false}};
    std::vector<uint32_t> ids;
    // Empty groups are skipped because they produce no record. With every guest marked below, the
    // first saved records then line up one to one with ids.
    for (uint32_t id = 0; id < park.brain.GroupTableSize() && ids.size() < std::size(cases); ++id)
        if (!park.brain.GetGroupGuests(id).empty())
            ids.push_back(id);
    ASSERT_EQ(ids.size(), std::size(cases));
    for (size_t i = 0; i < ids.size(); ++i)
    {
        park.brain.Group(ids[i])->behaviour = cases[i].behaviour;
        park.brain.Group(ids[i])->endeavour = kEndeavourGuestDestination;
        park.brain.Group(ids[i])->target = cases[i].target;
    }
    GuestSaveSources sources = park.Sources();
    sources.destinations = &destinations;
    // The second pass uses sources without a destination manager: the target must still be saved,
    // but no place with it.
    for (bool withDestinations : {true, false})
    {
        GuestSaveData out;
        GatherGuestSave(withDestinations ? sources : park.Sources(), park.guests, out);
        ASSERT_GE(out.groups.size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const GuestSaveGroupRecord& g = out.groups[i];
            SCOPED_TRACE(testing::Message() << "case " << i << (withDestinations ? "" : " without destinations"));
            EXPECT_EQ(g.target, cases[i].target);
            EXPECT_EQ(g.shopPlaced, withDestinations && cases[i].placed ? 1 : 0);
            // For target 500 the place is x = 500 and y = -2; without a place the coordinates stay
            // zero.
            EXPECT_FLOAT_EQ(g.shopPlace[0], g.shopPlaced ? float(cases[i].target) : 0.0f);
            EXPECT_FLOAT_EQ(g.shopPlace[1], g.shopPlaced ? -2.0f : 0.0f);
        }
    }
}

// The output starts with two stale groups, so the first check also shows that a gather clears what
// it is given instead of appending. The second call has marks but default sources without a brain.
TEST(GuestSaveGather, NoBrainOrNoMarksGatherNothing)
{
    GatherPark park(4);
    GuestSaveData out;
    out.groups.resize(2);
    GatherGuestSave(park.Sources(), {}, out);
    EXPECT_TRUE(out.groups.empty() && out.guests.empty());
    GuestSaveSources none;
    GatherGuestSave(none, park.guests, out);
    EXPECT_TRUE(out.groups.empty() && out.guests.empty());
}
