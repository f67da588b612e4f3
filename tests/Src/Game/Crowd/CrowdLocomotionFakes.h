// Fakes of the locomotion managers' faces: a transform tree with guests' records, crowd particles
// whose motion a test scripts, and animation instances that record every call in order.
#pragma once

#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Crowd/CrowdLocomotionFaces.h"
#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "Src/Game/Crowd/GroundTransforms.h"

#include "tests/Src/Game/Paths/PathsTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace CrowdLocomotionTest
{
using Game::Crowd::kNoAnimationInstance;

using Game::Crowd::QuatMultiply;
using Game::Crowd::QuatRotate;

// Quaternions hold the half angle: a quarter turn of 1.5707964 gives y and w of about 0.7071 each.
inline fQuaternion Yaw(float radians) { return fQuaternion(0.0f, std::sin(0.5f * radians), 0.0f, std::cos(0.5f * radians)); }

// Stores only local transforms and composes a world transform up the parent chain on each request,
// so moving a group carries its guests along without a write to their nodes.
struct FakeLocomotionWorld final : Game::Crowd::CrowdLocomotionWorld
{
    struct Node
    {
        // 0 means no parent and ends the walk in World, so an entity with id 0 can't serve as a
        // parent.
        EntityID parent = 0;
        fTransformQ local{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    };
    struct Guest
    {
        uint8_t gender = 0, age = 2;
        // 255 in both slots is what the carried item test expects back for a guest that was given
        // nothing.
        uint8_t items[2] = {255, 255};
        float needs[6] = {1, 1, 1, 1, 1, 1};
        bool brain = true;
    };
    std::map<EntityID, Node> nodes;
    std::map<EntityID, Guest> guests;
    // Counts SetLocalTransform calls only; Place, SetWorld and the two reparenting calls go past
    // it.
    uint64_t localWrites = 0;
    // Holds minus releases over all entities, so it goes below zero when more is released than
    // held.
    int heldPackages = 0;
    // The transform reads only read the maps: a test may let them run on many threads. With every
    // node placed beforehand, the local writes of different nodes may run beside them.
    bool concurrent = false;
    bool concurrentWrites = false;
    bool ConcurrentReads() const override { return concurrent; }
    bool ConcurrentLocalWrites() const override { return concurrentWrites; }

    // Replaces the whole node, parent included: placing a parented guest again detaches it, while
    // the children of a group placed again still point at the group and move with it.
    void Place(EntityID e, const fVector3& at, const fQuaternion& q = fQuaternion::Identity())
    {
        nodes[e] = Node{0, fTransformQ{q, at}};
    }
    // An unknown entity reads as the identity at the origin and isn't inserted, which keeps this
    // lookup free of writes. The parents must not form a ring, or the recursion has no end.
    fTransformQ World(EntityID e) const
    {
        auto it = nodes.find(e);
        if (it == nodes.end())
            return fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        if (!it->second.parent)
            return it->second.local;
        const fTransformQ p = World(it->second.parent);
        // The offset is turned into the parent's frame before the parent's position is added:
        // under a parent at (10, 0, 5) turned by half a turn, a local (0.5, 0, 0) stands at (9.5,
        // 0, 5).
        const fVector3 r = QuatRotate(p.orientation, it->second.local.position);
        return fTransformQ{QuatMultiply(p.orientation, it->second.local.orientation),
                           fVector3(p.position.X() + r.X(), p.position.Y() + r.Y(), p.position.Z() + r.Z())};
    }
    // Sets the local transform that gives the wanted world transform under the current parent.
    void SetWorld(EntityID e, const fTransformQ& world)
    {
        Node& n = nodes[e];
        if (!n.parent)
        {
            n.local = world;
            return;
        }
        const fTransformQ p = World(n.parent);
        // The conjugate undoes a rotation only for a unit quaternion, so parents must keep unit
        // orientations.
        const fQuaternion c(-p.orientation.X(), -p.orientation.Y(), -p.orientation.Z(), p.orientation.W());
        const fVector3 d(world.position.X() - p.position.X(), world.position.Y() - p.position.Y(),
                         world.position.Z() - p.position.Z());
        // The reverse of World: for a wanted (9.5, 0, 5) under a parent at (10, 0, 5) turned by
        // half a turn, d is (-0.5, 0, 0) and the local place comes out as (0.5, 0, 0) again.
        n.local = fTransformQ{QuatMultiply(c, world.orientation), QuatRotate(c, d)};
    }

    // The id itself serves as the index, so ids must fit 32 bits to stay distinct; all ones stands
    // for an entity without a node.
    uint32_t TransformIndex(EntityID e) override { return nodes.count(e) ? uint32_t(e) : 0xFFFFFFFFu; }
    bool WorldTransform(EntityID e, fTransformQ& out) override
    {
        if (!nodes.count(e))
            return false;
        out = World(e);
        return true;
    }
    bool LocalTransform(EntityID e, fTransformQ& out) override
    {
        // With this check first, the operator[] below finds an existing node and never inserts
        // one, so the call stays a pure read of the map.
        if (!nodes.count(e))
            return false;
        out = nodes[e].local;
        return true;
    }
    void SetLocalTransform(EntityID e, const fTransformQ& local) override
    {
        nodes[e].local = local;
        // Local writes may come from several threads at once, so the count is raised atomically.
        // The field itself stays a plain integer because a std::atomic member would take away the
        // assignment SetUp uses to reset the world.
        std::atomic_ref<uint64_t>(localWrites).fetch_add(1, std::memory_order_relaxed);
    }
    void SetParentKeepingWorld(EntityID child, EntityID parent) override
    {
        // Has to be read before the parent changes; afterwards the old local transform would be
        // composed with the new parent.
        const fTransformQ w = World(child);
        nodes[child].parent = parent;
        SetWorld(child, w);
    }
    void ClearParentKeepingWorld(EntityID child) override
    {
        const fTransformQ w = World(child);
        nodes[child].parent = 0;
        // Without a parent the local transform is the world transform, so no conversion is needed.
        nodes[child].local = w;
    }
    void GuestAttributes(EntityID g, uint8_t& gender, uint8_t& age) override
    {
        // A guest nobody described gets a default record here: gender 0 and age 2. Tests that only
        // place a guest's node rely on that.
        gender = guests[g].gender;
        age = guests[g].age;
    }
    // Guest 7 has visuals 100007, and the animation fake uses the same number as the instance.
    EntityID GuestVisuals(EntityID g) override { return g + 100000; }
    void GuestCarriedItems(EntityID g, uint8_t out[2]) override
    {
        out[0] = guests[g].items[0];
        out[1] = guests[g].items[1];
    }
    bool GuestNeeds(EntityID g, float out[6]) override
    {
        const Guest& guest = guests[g];
        for (int i = 0; i < 6; ++i)
            out[i] = guest.needs[i];
        // The needs are filled in whatever the flag says; a test clears it to make the call answer
        // false.
        return guest.brain;
    }
    void HoldAssetPackage(EntityID, bool hold) override { heldPackages += hold ? 1 : -1; }
};

// Keyed by the group's id. A test scripts the inherited motion fields and the setters record into
// the fields declared here. Placing a particle fills `placed` and leaves its scripted position
// alone.
struct FakeParticles final : Game::Crowd::CrowdParticleDriver
{
    struct Particle : Game::Crowd::CrowdParticleMotion
    {
        float size = 1.0f, radius = 0.1f;
        bool held = false;
        // Counts placements, so that a second one at the same spot still shows.
        int places = 0;
        fTransformQ placed{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    };
    std::map<EntityID, Particle> particles;
    // Removals in call order. The map entry stays, so a test can still look at a removed particle.
    std::vector<EntityID> removed;
    float ground = 0.0f;
    // The ground rises by this much per metre of x.
    float groundSlope = 0.0f;
    bool groundEverywhere = true;
    // The reads find existing particles only (no insertion): a test may let them run on many threads.
    bool concurrent = false;
    bool ConcurrentReads() const override { return concurrent; }

    void AddParticle(EntityID p) override { particles[p]; }
    void RemoveParticle(EntityID p) override { removed.push_back(p); }
    // operator[] would create a missing particle, so reads from many threads need every particle
    // added beforehand.
    fVector3 ParticlePosition(EntityID p) override { return particles[p].position; }
    void ParticleVelocity(EntityID p, float out[2]) override
    {
        out[0] = particles[p].velocity[0];
        out[1] = particles[p].velocity[1];
    }
    int32_t ParticleState(EntityID p) override { return particles[p].state; }
    void ParticleTarget(EntityID p, float out[2]) override
    {
        out[0] = particles[p].target[0];
        out[1] = particles[p].target[1];
    }
    uint8_t ParticleDetailLevel(EntityID p) override { return particles[p].detail; }
    bool GroundHeight(const fVector3& at, float& height) override
    {
        // With ground 2 and slope 0.25, a point at x = 8 gets 4. The height is written also when
        // the answer is that there's no ground.
        height = ground + groundSlope * at.X();
        return groundEverywhere;
    }
    void PlaceParticle(EntityID p, const fTransformQ& at) override
    {
        particles[p].placed = at;
        ++particles[p].places;
    }
    void SetParticleSize(EntityID p, float size) override { particles[p].size = size; }
    void SetParticleRadius(EntityID p, float radius) override { particles[p].radius = radius; }
    void SetParticleHeld(EntityID p, bool held) override { particles[p].held = held; }
};

// Instances are the visuals' ids; every call is logged as one line.
struct FakeAnimation final : Game::Crowd::CrowdAnimationFace
{
    struct Instance
    {
        bool oneShot = false;
        uint32_t queued = 0;
        float proportion = 0.0f;
        bool pendingBase = false;
        uint64_t loops = 0;
        bool bakedPlaying = true;
        // The upper bound for the random start times that the group test checks.
        float duration = 2.0f;
        // -1 marks a time that was never set, as the start times the tests accept are zero or
        // more.
        float time = -1.0f;
        float rate = -1.0f;
    };
    std::map<uint32_t, Instance> instances;
    // One log for all instances, without their numbers. Base changes, queued one-shots, clears and
    // stops go in; status reads and the baked setters don't.
    std::vector<std::string> calls;
    // The status reads only read the map: with every instance made beforehand, a test may let them
    // run on many threads.
    bool concurrent = false;
    bool ConcurrentReads() const override { return concurrent; }

    // An empty handle gets a text of its own, so it can be told apart in the log.
    static std::string Text(const SymbolHandle& name) { return name.IsNull() ? std::string("<none>") : name.GetText(); }

    uint32_t AnimationInstance(EntityID visuals) override { return uint32_t(visuals); }
    uint32_t BakedAnimationInstance(EntityID visuals) override { return uint32_t(visuals); }
    void SetBaseAnimation(uint32_t, const SymbolHandle& name, float playback, bool defer, float blend,
                          uint32_t layer) override
    {
        char line[160];
        // Fixed decimals let a test compare the whole line, such as "base AM_Loco_4 1.000 now 0.15
        // 1". A longer name is cut at the buffer's end.
        std::snprintf(line, sizeof(line), "base %s %.3f %s %.2f %u", Text(name).c_str(), playback,
                      defer ? "deferred" : "now", blend, layer);
        calls.push_back(line);
    }
    void QueueOneShotAnimation(uint32_t i, const SymbolHandle& name, float speed, bool defer, float blend) override
    {
        char line[160];
        // The speed is logged only as inside or outside [0.7, 1.3), so the line reads the same for
        // each speed in that range.
        std::snprintf(line, sizeof(line), "oneshot %s %s %s %.2f", Text(name).c_str(),
                      speed >= 0.7f && speed < 1.3f ? "speed-ok" : "speed-bad", defer ? "deferred" : "now", blend);
        calls.push_back(line);
        // Only a clear brings this back to 0. Queuing never starts playback here: a test sets
        // `oneShot` itself.
        ++instances[i].queued;
    }
    bool IsOneShotPlaying(uint32_t i) override { return instances[i].oneShot; }
    uint32_t QueuedOneShotCount(uint32_t i) override { return instances[i].queued; }
    float OneShotProportion(uint32_t i) override { return instances[i].proportion; }
    bool HasPendingBaseChange(uint32_t i) override { return instances[i].pendingBase; }
    uint64_t CompletedLoopCount(uint32_t i) override { return instances[i].loops; }
    bool IsBakedPlaying(uint32_t i) override { return instances[i].bakedPlaying; }
    float BakedDuration(uint32_t i) override { return instances[i].duration; }
    void SetBakedTime(uint32_t i, float t) override { instances[i].time = t; }
    void SetBakedPlaybackRate(uint32_t i, float r) override { instances[i].rate = r; }
    void ClearOneShotQueue(uint32_t i) override
    {
        calls.push_back("clear");
        instances[i].queued = 0;
    }
    void ForceStopOneShot(uint32_t i) override
    {
        calls.push_back("stop");
        // Stopping leaves the queued count as it is, just as clearing leaves a playing one-shot
        // running.
        instances[i].oneShot = false;
    }
    bool IsBakedBlending(uint32_t) override { return false; }
};

// A locomotion manager on the fakes, with settings read from our writer's blocks.
class LocomotionFixture : public PathsTest::PathsFixture
{
protected:
    void SetUp() override
    {
        PathsTest::PathsFixture::SetUp();
        // The fakes are reset by assignment and keep their addresses, which the manager holds as
        // pointers.
        world = FakeLocomotionWorld{};
        particles = FakeParticles{};
        animation = FakeAnimation{};
        settings = std::make_unique<Game::Crowd::CrowdLocomotionSettings>();
        manager = std::make_unique<Game::Crowd::CrowdLocomotionComponentManager>();
        // The settings are handed over unread, so a test that doesn't call Load runs without a
        // settings resource.
        manager->SetFaces(&world, &animation, settings.get());
        manager->SetParticleDriver(&particles);
    }
    void TearDown() override
    {
        // The manager goes first because it was given a bare pointer to the settings; the base
        // fixture, set up first, is torn down last.
        manager.reset();
        settings.reset();
        PathsTest::PathsFixture::TearDown();
    }
    void Load(const Game::Crowd::CrowdLocomotionResourceDesc& d)
    {
        block = Game::Crowd::CrowdLocomotionWriter::Write(d);
        // A failed assertion returns from Load only: the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(settings->ReadBlock(block.bytes.data(), block.bytes.size(), 0));
    }

    FakeLocomotionWorld world;
    FakeParticles particles;
    FakeAnimation animation;
    std::unique_ptr<Game::Crowd::CrowdLocomotionSettings> settings;
    Game::Crowd::CrowdLocomotionResourceBlock block;
    // Declared after everything it points at, so it's also destroyed first should TearDown not
    // have reset it.
    std::unique_ptr<Game::Crowd::CrowdLocomotionComponentManager> manager;
};
} // namespace CrowdLocomotionTest
