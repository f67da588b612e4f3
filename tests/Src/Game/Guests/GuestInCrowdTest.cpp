#include "Src/Game/Guests/GuestInCrowdComponentManager.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Game::Guests;

namespace
{
// The crowd's particle side played back: who rides which particle, and its last position.
struct FakeCrowdParticles final : GuestCrowdParticles
{
    // Keyed by particle. Clearing or destroying a particle erases its entry, so an empty map means
    // no rider list was left behind.
    std::map<EntityID, std::vector<EntityID>> guests;
    // Particles listed here answer false to IsLocomotionParticle; one that is not listed counts as
    // a locomotion particle. A test has to insert the id before the activation that hands the
    // guests over.
    std::set<EntityID> motionGraph;
    std::map<EntityID, fVector3> positions;
    std::set<EntityID> destroyed;
    uint32_t sets = 0;

    bool IsLocomotionParticle(EntityID p) const override { return motionGraph.count(p) == 0; }
    void SetParticleGuests(EntityID p, const EntityID* g, uint32_t n, const ParticleFormation&) override
    {
        guests[p].assign(g, g + n);
        ++sets;
    }
    bool ClearParticleGuests(EntityID p) override { return guests.erase(p) != 0; }
    // A particle without an entry in positions yields a default-constructed formation. With an
    // entry, the position is filled in and the flag becomes 0, which is what the formation checks
    // look for.
    ParticleFormation GetParticleFormation(EntityID p) const override
    {
        ParticleFormation f;
        auto it = positions.find(p);
        if (it != positions.end())
        {
            f.position = it->second;
            f.flag = 0;
        }
        return f;
    }
    // Replaces the whole list with one guest, so both kinds of particle can be checked through the
    // same map.
    void SetMotionGraphParticleGuest(EntityID p, EntityID g) override { guests[p] = {g}; }
    void ClearMotionGraphParticleGuests(EntityID p) override { guests.erase(p); }
    void ParticleDestroyed(EntityID p) override
    {
        guests.erase(p);
        destroyed.insert(p);
    }
};

struct Created
{
    std::string prefab;
    int64_t groupType;
    fTransformQ at;
    int64_t token;
};

class GuestInCrowd : public ::testing::Test
{
protected:
    GuestInCrowdComponentManager manager;
    FakeCrowdParticles crowd;
    int64_t nextToken = 1;
    std::set<int64_t> completed;
    bool completeAll = false;
    // Counts up and is not reused, so a group that gets a second particle gets a different id. The
    // range stays clear of the goal entities 900 to 902.
    EntityID nextParticle = 5000;
    std::map<EntityID, Created> created;
    std::set<EntityID> destroyedEntities;
    std::map<EntityID, fVector3> guestPositions;
    // A multiset, so that a guest activated twice would show up as an extra element when compared
    // with the expected guests.
    std::multiset<EntityID> activated;
    std::map<EntityID, EntityID> goals;  // particle -> goal
    std::map<EntityID, int32_t> goalGroups;
    std::vector<uint32_t> arrived, lost;

    void SetUp() override
    {
        manager.SetFeatureId(3);
        auto& l = manager.GetLinks();
        l.takeRequestToken = [this] { return nextToken++; };
        // A token is complete when it was inserted by hand or while completeAll is set; otherwise
        // its creation stays pending.
        l.haveRequestsCompleted = [this](int64_t t) { return completeAll || completed.count(t) != 0; };
        // Only records the request. The id is returned at once, which is why ParticleOf already
        // gives a particle while the group is still pending.
        l.createParticle = [this](const char* prefab, int64_t type, const fTransformQ& at, int64_t token) {
            const EntityID p = nextParticle++;
            created[p] = Created{prefab, type, at, token};
            return p;
        };
        l.destroyEntity = [this](EntityID e) { destroyedEntities.insert(e); };
        // Guests without an entry in guestPositions stand at the origin, so tests that don't care
        // about places need not set any.
        l.worldTransform = [this](EntityID e, fTransformQ& out) {
            out = fTransformQ{fQuaternion::Identity(), guestPositions.count(e) ? guestPositions[e] : fVector3(0, 0, 0)};
            return true;
        };
        l.groupType = [](EntityID) { return int64_t(4); };
        l.activateFeature = [this](EntityID g, uint32_t) { activated.insert(g); };
        l.setParticleGoal = [this](EntityID p, EntityID goal) { goals[p] = goal; };
        l.isGoal = [this](EntityID goal) { return goalGroups.count(goal) != 0; };
        l.goalGroupOf = [this](EntityID goal) {
            auto it = goalGroups.find(goal);
            return it == goalGroups.end() ? -1 : it->second;
        };
        l.postGroupArrived = [this](uint32_t g) { arrived.push_back(g); };
        l.postGroupLost = [this](uint32_t g) { lost.push_back(g); };
        l.particles = &crowd;
        // 900 and 901 share goal group 1 while 902 is alone in group 2. Any other id, such as
        // 4444, is no goal.
        goalGroups = {{900, 1}, {901, 1}, {902, 2}};
    }

    void Add(std::vector<EntityID> guests, int32_t group, EntityID destination = 900, uint8_t motionGraph = 0)
    {
        Entity::NativeAddBatch batch;
        // Sized before the loop because the batch stores pointers into this vector; growing it
        // while filling would leave earlier pointers dangling.
        std::vector<GuestInCrowdSpec> specs(guests.size());
        for (size_t i = 0; i < guests.size(); ++i)
        {
            specs[i].groupId = group;
            specs[i].destination = destination;
            specs[i].motionGraph = motionGraph;
            batch.PushBack({guests[i], &specs[i]});
        }
        EXPECT_TRUE(manager.AddComponentsToEntities(batch, nullptr));
    }
    void Remove(std::vector<EntityID> guests)
    {
        fLiteArray<EntityID> list;
        for (EntityID g : guests)
            list.PushBack(g);
        manager.RemoveComponentFromEntities(list);
    }
    // Completes every token for the length of one call. The switch goes back afterwards, so
    // creations queued later wait again.
    void Activate()
    {
        completeAll = true;
        manager.ActivateComponents();
        completeAll = false;
    }
};
} // namespace

TEST_F(GuestInCrowd, OneBatchOfAGroupsMembersQueuesOneCreationAndTheLaterMembersOnlyUpdateTheDestination)
{
    Add({11, 12}, 7, 900);
    ASSERT_EQ(created.size(), 1u);
    const EntityID p = manager.ParticleOf(7);
    EXPECT_EQ(created[p].prefab, "CrowdParticle");
    EXPECT_EQ(created[p].groupType, 4);
    EXPECT_TRUE(manager.IsPending(7));
    // The creation is still pending here: the newcomer is added to the members and its destination
    // 901 replaces 900, but no second particle is requested.
    Add({13}, 7, 901);
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(manager.DestinationOf(7), 901u);
    // Nothing is handed over before the creation's requests complete.
    manager.ActivateComponents();
    EXPECT_TRUE(activated.empty());
    // Completes just this creation's token, so the activation below depends on the token recorded
    // with the particle.
    completed.insert(created[p].token);
    manager.ActivateComponents();
    EXPECT_TRUE(manager.IsLive(7));
    EXPECT_EQ(crowd.guests[p], (std::vector<EntityID>{11, 12, 13}));
    EXPECT_EQ(goals[p], 901u);
    EXPECT_EQ(activated, (std::multiset<EntityID>{11, 12, 13}));
    // A member joining a live particle is handed over and activated at once.
    Add({14}, 7);
    EXPECT_EQ(crowd.guests[p], (std::vector<EntityID>{11, 12, 13, 14}));
    EXPECT_EQ(activated.count(14), 1u);
    // A motion-graph group makes the other prefab, without a group type, and carries its first member.
    Add({21, 22}, 8, 902, 1);
    const EntityID q = manager.ParticleOf(8);
    EXPECT_EQ(created[q].prefab, "CrowdMotionGraphParticle");
    EXPECT_EQ(created[q].groupType, 0);
    // Has to come before Activate, since the fake would otherwise report q as a locomotion
    // particle and be handed the whole member list.
    crowd.motionGraph.insert(q);
    Activate();
    EXPECT_EQ(crowd.guests[q], (std::vector<EntityID>{21}));
    // A destination that is no goal is dropped at activation.
    Add({31}, 9, 4444);
    Activate();
    EXPECT_EQ(manager.DestinationOf(9), 0u);
    EXPECT_EQ(goals.count(manager.ParticleOf(9)), 0u);
}

TEST_F(GuestInCrowd, AGroupOrphanedWhilePendingIsReportedLostOnceRightAfterActivation)
{
    Add({11, 12}, 3);
    const EntityID p = manager.ParticleOf(3);
    // The destination is cleared straight away, but the lost notice is held back until the group
    // has been activated.
    manager.OnParticleOrphaned(p);
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(manager.DestinationOf(3), 0u);
    Activate();
    EXPECT_EQ(lost, (std::vector<uint32_t>{3}));
    // A second activation shows that the held notice was used up by the first.
    Activate();
    EXPECT_EQ(lost.size(), 1u);
    // Once live, an orphan is reported at once.
    manager.OnParticleOrphaned(p);
    EXPECT_EQ(lost, (std::vector<uint32_t>{3, 3}));
}

TEST_F(GuestInCrowd, RemovingTheFirstOfThreeMembersGivesTheParticleTheThirdThenTheSecond)
{
    Add({11, 12, 13}, 5);
    Activate();
    const EntityID p = manager.ParticleOf(5);
    Remove({11});
    // The last member fills the gap: {11, 12, 13} without 11 becomes {13, 12}. Slot 1 keeps its
    // guest and slot 2 falls back to 0.
    EXPECT_EQ(crowd.guests[p], (std::vector<EntityID>{13, 12}));
    EXPECT_EQ(manager.MembersOf(5)[0], 13u);
    EXPECT_EQ(manager.MembersOf(5)[1], 12u);
    EXPECT_EQ(manager.MembersOf(5)[2], 0u);
    // The last member's departure destroys the particle and remembers its formation.
    crowd.positions[p] = fVector3(10.0f, 0.0f, 20.0f);
    Remove({13, 12});
    EXPECT_EQ(destroyedEntities, (std::set<EntityID>{p}));
    EXPECT_EQ(crowd.destroyed.count(p), 1u);
    EXPECT_EQ(manager.ParticleOf(5), 0u);
    EXPECT_FALSE(manager.IsLive(5));
    // The formation outlives the particle: ParticleOf gives 0 by now, yet the group's last place
    // can still be read for a later return.
    ASSERT_NE(manager.FormationOf(5), nullptr);
    EXPECT_EQ(manager.FormationOf(5)->flag, 0);
}

TEST_F(GuestInCrowd, AGroupRejoiningWithinAboutEightyFourCentimetresStartsAtItsLastParticle)
{
    struct Case
    {
        float dx;
        // The pair 0.83 and 0.84 brackets the limit. At 0.83 the new particle starts at x = 10,
        // not 10.83; at 0.84 it starts at the guest, x = 10.84.
        bool atRemembered;
    } cases[] = {{0.0f, true}, {0.83f, true}, {0.84f, false}, {2.0f, false}};
    // Each case gets its own group and guest, so a place remembered in one case can't influence
    // the next.
    int32_t group = 40;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dx);
        const EntityID guest = EntityID(100 + group);
        guestPositions[guest] = fVector3(10.0f, 0.0f, 20.0f);
        Add({guest}, group);
        Activate();
        const EntityID first = manager.ParticleOf(uint32_t(group));
        crowd.positions[first] = fVector3(10.0f, 0.0f, 20.0f);
        Remove({guest});
        guestPositions[guest] = fVector3(10.0f + c.dx, 0.0f, 20.0f);
        Add({guest}, group);
        const Created& again = created[manager.ParticleOf(uint32_t(group))];
        EXPECT_FLOAT_EQ(again.at.position.X(), c.atRemembered ? 10.0f : 10.0f + c.dx);
        ++group;
    }
    // A group that never had a particle starts at its member.
    guestPositions[77] = fVector3(1.0f, 2.0f, 3.0f);
    Add({77}, 60);
    EXPECT_FLOAT_EQ(created[manager.ParticleOf(60)].at.position.Z(), 3.0f);
}

TEST_F(GuestInCrowd, AnArrivalCountsOnlyWhenBothGoalEntitiesShareAGoalGroup)
{
    Add({11}, 2, 900);
    Activate();
    const EntityID p = manager.ParticleOf(2);
    // Goal 902 is in group 2 and the destination 900 in group 1, so nothing is posted and the
    // destination stays.
    manager.OnParticleArrived(p, 902);  // another group
    EXPECT_TRUE(arrived.empty());
    EXPECT_EQ(manager.DestinationOf(2), 900u);
    manager.OnParticleArrived(p, 901);  // another goal of the same group
    EXPECT_EQ(arrived, (std::vector<uint32_t>{2}));
    EXPECT_EQ(manager.DestinationOf(2), 0u);
    // An accepted arrival also clears the goal on the particle itself, not just the group's
    // destination.
    EXPECT_EQ(goals[p], 0u);
    // The brain's new goal goes straight to the live particle.
    manager.SetGroupDestination(2, 902);
    EXPECT_EQ(goals[p], 902u);
    manager.OnParticleArrived(p, 902);
    EXPECT_EQ(arrived.size(), 2u);
}

TEST_F(GuestInCrowd, MessagesForAParticleThatIsNoLongerTheGroupsAreIgnored)
{
    Add({11}, 2, 900);
    Activate();
    const EntityID old = manager.ParticleOf(2);
    Remove({11});
    Add({11}, 2, 900);
    Activate();
    // Guards the rest of the test: if both particles had the same id, the messages below would be
    // legitimate ones.
    ASSERT_NE(manager.ParticleOf(2), old);
    manager.OnParticleArrived(old, 900);
    manager.OnParticleOrphaned(old);
    // An id that was not handed out by createParticle, so it belongs to no group at all.
    manager.OnParticleArrived(12345, 900);
    EXPECT_TRUE(arrived.empty());
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(manager.DestinationOf(2), 900u);
}

TEST_F(GuestInCrowd, AGroupEmptiedWhilePendingDestroysItsParticleAtActivationAndDropsItsLostNotice)
{
    Add({11, 12}, 6);
    const EntityID p = manager.ParticleOf(6);
    manager.OnParticleOrphaned(p);
    Remove({11, 12});
    // The creation is still under way, so the particle is not destroyed yet; that waits for the
    // activation, which finds the group without members.
    EXPECT_TRUE(destroyedEntities.empty());
    Activate();
    EXPECT_EQ(destroyedEntities, (std::set<EntityID>{p}));
    EXPECT_TRUE(lost.empty());
    EXPECT_TRUE(activated.empty());
    EXPECT_EQ(manager.ParticleCount(), 0u);
    EXPECT_EQ(manager.PendingCount(), 0u);
}

TEST_F(GuestInCrowd, GroupIdsBeyondTheTableGrowIt)
{
    Add({11}, 20000);
    // Id 20000 has to leave room for at least twice that many groups, so the table grows past the
    // id and not just up to it.
    EXPECT_GE(manager.GroupCapacity(), 40000u);
    EXPECT_NE(manager.ParticleOf(20000), 0u);
}

// Random joins, leaves, arrivals, orphans and activations, each run as a task on the scheduler's
// workers (the world runs them one at a time, on any thread): at the end every member has left
// and nothing is left behind.
class GuestInCrowdWorkers : public GuestInCrowd, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(GuestInCrowdWorkers, RandomJoinsLeavesArrivalsAndOrphansLeaveNothingBehind)
{
    RunAsMainTask(GetParam(), false, [&] {
        std::mt19937 rng(1234);
        std::map<uint32_t, std::vector<EntityID>> members;
        EntityID nextGuest = 1;
        // The record points at the local f, so this relies on RunAndWait blocking until the task
        // is done. The same wait keeps the steps, and their draws from rng, in one fixed order.
        auto run = [](std::function<void()> f) {
            TaskRecord r;
            r.name = "Test::GuestInCrowdStep";
            r.userData = &f;
            r.function = [](void* p) { (*static_cast<std::function<void()>*>(p))(); };
            TaskScheduler::RunAndWait(&r, 1);
        };
        for (int step = 0; step < 1000; ++step)
        {
            const uint32_t group = rng() % 24;
            std::vector<EntityID>& list = members[group];
            // Two of the six values join and one leaves, so groups tend to fill up, while
            // arrivals, orphans and activations fall in between.
            switch (rng() % 6)
            {
            case 0:
            case 1:
                if (list.size() < 6)
                {
                    const EntityID g = nextGuest++;
                    list.push_back(g);
                    run([&, g, group] { Add({g}, int32_t(group), 900 + rng() % 3); });
                }
                break;
            case 2:
                if (!list.empty())
                {
                    const size_t k = rng() % list.size();
                    const EntityID g = list[k];
                    list.erase(list.begin() + long(k));
                    run([&, g] { Remove({g}); });
                }
                break;
            case 3:
                // ParticleOf may give 0 for a group without a particle, so messages that match no
                // group are part of the mix.
                run([&, group] { manager.OnParticleArrived(manager.ParticleOf(group), 900 + rng() % 3); });
                break;
            case 4:
                run([&, group] { manager.OnParticleOrphaned(manager.ParticleOf(group)); });
                break;
            default:
                run([&] {
                    // Each token has an even chance per pass, so some groups stay pending across
                    // several activations and meet joins, leaves and orphans in that state.
                    for (int64_t t = 1; t < nextToken; ++t)
                        if (rng() % 2)
                            completed.insert(t);
                    manager.ActivateComponents();
                });
                break;
            }
        }
        for (auto& [group, list] : members)
        {
            std::vector<EntityID> copy = list;
            run([&, copy] { Remove(copy); });
        }
        // Groups emptied while still pending lose their particle only at activation, so the counts
        // below need this last call.
        run([&] { Activate(); });
    });
    EXPECT_EQ(manager.GuestCount(), 0u);
    EXPECT_EQ(manager.ParticleCount(), 0u);
    EXPECT_EQ(manager.PendingCount(), 0u);
    EXPECT_EQ(manager.LostWhilePendingCount(), 0u);
    EXPECT_TRUE(crowd.guests.empty());
    EXPECT_EQ(destroyedEntities.size(), created.size());
    for (uint32_t g = 0; g < 24; ++g)
        EXPECT_EQ(manager.MemberCount(g), 0u) << g;
}

// Runs the same sequence with one worker and with eight.
INSTANTIATE_TEST_SUITE_P(Workers, GuestInCrowdWorkers, ::testing::Values(1u, 8u));
