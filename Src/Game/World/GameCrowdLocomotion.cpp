// The crowd's locomotion managers in the park world: their faces over the crowd simulation, the
// transforms and the guests' managers, a recording animation side (no animation runtime plays in
// the park yet), the guests' particle hook, and the station walkers' transforms and script calls.
#include "Src/Game/World/GameWorld.h"

#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Crowd/CrowdMotionGraphLocomotionComponentManager.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Guests/CrowdParticleGuests.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestInventoryComponentManager.h"
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Rides/StationNavigationComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/LuaComponentManager.h"
#include "script/host/LuaScript.h"
#include "script/vm/Lua.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace
{
using namespace Game::Crowd;

// CR1's particle operations under the locomotion's names.
class SimulationParticles final : public CrowdParticleDriver
{
public:
    explicit SimulationParticles(CrowdSimulation* crowd) : m_crowd(crowd) {}
    void AddParticle(EntityID p) override
    {
        bool free = false;
        if (m_crowd && !m_crowd->FindParticle(p, free))
            m_crowd->AddCrowdParticleEntity(p);
    }
    // Queued: the crowd drops the particle at its next commit.
    void RemoveParticle(EntityID p) override
    {
        if (m_crowd)
            m_crowd->HoldParticle(p);
    }
    fVector3 ParticlePosition(EntityID p) override
    {
        return m_crowd ? m_crowd->GetParticlePosition(p) : fVector3(0.0f, 0.0f, 0.0f);
    }
    void ParticleVelocity(EntityID p, float out[2]) override
    {
        out[0] = out[1] = 0.0f;
        if (m_crowd)
            m_crowd->GetParticleVelocity(p, out);
    }
    int32_t ParticleState(EntityID p) override { return m_crowd ? int32_t(m_crowd->GetParticleAvoiding(p)) : 0; }
    void ParticleTarget(EntityID p, float out[2]) override
    {
        const float* a = m_crowd ? m_crowd->GetParticleAvoidance(p) : nullptr;
        out[0] = a ? a[0] : 0.0f;
        out[1] = a ? a[1] : 0.0f;
    }
    uint8_t ParticleDetailLevel(EntityID p) override { return m_crowd ? m_crowd->GetParticleDetailLevel(p) : 0; }
    // The crowd's maps and grid are only read here; the locomotion's synchronise step runs after
    // the crowd's update, which is what changes them.
    bool ConcurrentReads() const override { return true; }
    void ParticleMotion(EntityID p, CrowdParticleMotion& out) override
    {
        if (!m_crowd)
        {
            out = CrowdParticleMotion{};
            return;
        }
        uint32_t avoiding = 0;
        float avoidance[2];
        m_crowd->GetParticleMotion(p, out.position, out.velocity, avoiding, avoidance, out.detail);
        out.state = int32_t(avoiding);
        if (out.state == 1)
        {
            out.target[0] = avoidance[0];
            out.target[1] = avoidance[1];
        }
    }
    bool GroundHeight(const fVector3& at, float& height) override
    {
        fVector3 ground;
        if (!m_crowd || !m_crowd->GetHeightAt(fTransformQ{fQuaternion::Identity(), at}, ground))
            return false;
        height = ground.Y();
        return true;
    }
    void PlaceParticle(EntityID p, const fTransformQ& at) override
    {
        if (m_crowd)
            m_crowd->ReattachParticle(p, at);
    }
    void SetParticleSize(EntityID p, float size) override
    {
        if (m_crowd)
            m_crowd->SetParticleSplatWeight(p, size);
    }
    void SetParticleRadius(EntityID p, float radius) override
    {
        if (m_crowd)
            m_crowd->SetParticleRadius(p, radius);
    }
    void SetParticleHeld(EntityID p, bool held) override
    {
        if (m_crowd)
            m_crowd->SetParticlePaused(p, held);
    }

private:
    CrowdSimulation* m_crowd;
};

class ParkLocomotionWorld final : public CrowdLocomotionWorld
{
public:
    ParkLocomotionWorld(TransformManager* transforms, const GameWorldManagers& m) : m_transforms(transforms), m_m(m) {}
    uint32_t TransformIndex(EntityID e) override
    {
        return m_transforms ? uint32_t(m_transforms->GetTransformIndex(e)) : 0xFFFFFFFFu;
    }
    bool WorldTransform(EntityID e, fTransformQ& out) override
    {
        return m_transforms && m_transforms->FindWorldTransform(e, out);
    }
    // The transform manager composes under its hierarchy lock, held shared; a local transform is
    // its entity's own slot, and each thread marks its changes in a dirty list of its own.
    bool ConcurrentReads() const override { return true; }
    bool ConcurrentLocalWrites() const override { return true; }
    void WorldTransforms(const EntityID* e, const uint32_t* indices, uint32_t count, fTransformQ* out,
                         bool* found) override
    {
        if (m_transforms)
            m_transforms->GetWorldTransformsOfIds(e, indices, count, out, found);
        else
            for (uint32_t i = 0; i < count; ++i)
                found[i] = false;
    }
    bool LocalTransform(EntityID e, fTransformQ& out) override
    {
        const fTransformQ* t = m_transforms ? m_transforms->GetLocalTransform(e) : nullptr;
        if (!t)
            return false;
        out = *t;
        return true;
    }
    void SetLocalTransform(EntityID e, const fTransformQ& local) override
    {
        // An entity without a transform is left alone by the manager itself.
        if (m_transforms)
            m_transforms->SetLocalTransform(e, local);
    }
    bool LocalTransformAt(EntityID e, uint32_t index, fTransformQ& out) override
    {
        const uint32_t slot = m_transforms ? m_transforms->SlotOfEntity(e, index) : kNoTransform;
        if (slot == kNoTransform)
            return false;
        out = *m_transforms->LocalTransformAt(slot);
        return true;
    }
    void SetLocalTransformAt(EntityID e, uint32_t index, const fTransformQ& local) override
    {
        const uint32_t slot = m_transforms ? m_transforms->SlotOfEntity(e, index) : kNoTransform;
        if (slot == kNoTransform)
            return;
        *m_transforms->LocalTransformAt(slot) = local;
        m_transforms->MarkDirty(slot);
    }
    void SetParentKeepingWorld(EntityID child, EntityID parent) override
    {
        if (m_transforms)
            m_transforms->SetParent(child, parent, true);
    }
    void ClearParentKeepingWorld(EntityID child) override
    {
        if (m_transforms)
            m_transforms->ClearParent(child, true);
    }
    void GuestAttributes(EntityID guest, uint8_t& gender, uint8_t& age) override
    {
        const Game::Guests::GuestDataSpec* d = m_m.guestData ? m_m.guestData->Find(guest) : nullptr;
        gender = d ? d->gender : 0;
        age = d ? d->age : 2;
    }
    EntityID GuestVisuals(EntityID guest) override
    {
        return m_m.guestLogical ? m_m.guestLogical->GetVisualsEntityID(guest) : kNoEntity;
    }
    // Slots 0 and 1 pick the walking animation; a guest without an inventory carries nothing.
    void GuestCarriedItems(EntityID guest, uint8_t out[2]) override
    {
        out[0] = m_m.guestInventory ? m_m.guestInventory->GetCarryKind(guest, 0) : 255;
        out[1] = m_m.guestInventory ? m_m.guestInventory->GetCarryKind(guest, 1) : 255;
    }
    bool GuestNeeds(EntityID guest, float out[6]) override
    {
        const float* needs = m_m.guestBrain ? m_m.guestBrain->FindGuestNeeds(guest) : nullptr;
        if (!needs)
            return false;
        std::memcpy(out, needs, 6 * sizeof(float));
        return true;
    }
    void HoldAssetPackage(EntityID, bool) override {}

private:
    TransformManager* m_transforms;
    const GameWorldManagers& m_m;
};

// What an animation runtime would answer, kept per visuals entity: a base animation completes a
// loop each second after it starts, a deferred one starts at the end of the current loop, and a
// queued one-shot plays for half a second.
class RecordingCrowdAnimation final : public CrowdAnimationFace
{
public:
    static constexpr float kLoopSeconds = 1.0f, kOneShotSeconds = 0.5f;

    void Advance(float dt)
    {
        std::unique_lock<std::shared_mutex> hold(m_lock);
        for (auto& [instance, s] : m_instances)
        {
            s.baseTime += dt;
            if (s.pendingBase && s.baseTime >= kLoopSeconds)
            {
                s.pendingBase = false;
                s.baseTime = 0.0f;
            }
            if (s.oneShotTime >= 0.0f)
            {
                s.oneShotTime += dt;
                if (s.oneShotTime >= kOneShotSeconds)
                    s.oneShotTime = -1.0f;
            }
            else if (s.queued)
            {
                --s.queued;
                s.oneShotTime = 0.0f;
            }
        }
    }

    void Status(uint32_t instance, CrowdAnimationStatus& out) override
    {
        std::shared_lock<std::shared_mutex> hold(m_lock);
        StatusLocked(instance, out);
    }
    void Statuses(const uint32_t* instances, uint32_t count, CrowdAnimationStatus* out) override
    {
        std::shared_lock<std::shared_mutex> hold(m_lock);
        for (uint32_t i = 0; i < count; ++i)
            StatusLocked(instances[i], out[i]);
    }
    bool ConcurrentReads() const override { return true; }
    uint32_t AnimationInstance(EntityID visuals) override { return visuals ? uint32_t(visuals) : kNoAnimationInstance; }
    uint32_t BakedAnimationInstance(EntityID) override { return kNoAnimationInstance; }
    void SetBaseAnimation(uint32_t instance, const SymbolHandle&, float, bool defer, float, uint32_t) override
    {
        std::unique_lock<std::shared_mutex> hold(m_lock);
        State& s = m_instances[instance];
        if (defer)
            s.pendingBase = true;
        else
        {
            s.pendingBase = false;
            s.baseTime = 0.0f;
        }
    }
    void QueueOneShotAnimation(uint32_t instance, const SymbolHandle&, float, bool, float) override
    {
        std::unique_lock<std::shared_mutex> hold(m_lock);
        ++m_instances[instance].queued;
    }
    bool IsOneShotPlaying(uint32_t instance) override
    {
        std::shared_lock<std::shared_mutex> hold(m_lock);
        auto it = m_instances.find(instance);
        return it != m_instances.end() && it->second.oneShotTime >= 0.0f;
    }
    uint32_t QueuedOneShotCount(uint32_t instance) override
    {
        std::shared_lock<std::shared_mutex> hold(m_lock);
        auto it = m_instances.find(instance);
        return it == m_instances.end() ? 0 : it->second.queued;
    }
    float OneShotProportion(uint32_t instance) override
    {
        std::shared_lock<std::shared_mutex> hold(m_lock);
        auto it = m_instances.find(instance);
        return it == m_instances.end() || it->second.oneShotTime < 0.0f ? 0.0f : it->second.oneShotTime / kOneShotSeconds;
    }
    bool HasPendingBaseChange(uint32_t instance) override
    {
        std::shared_lock<std::shared_mutex> hold(m_lock);
        auto it = m_instances.find(instance);
        return it != m_instances.end() && it->second.pendingBase;
    }
    uint64_t CompletedLoopCount(uint32_t instance) override
    {
        std::shared_lock<std::shared_mutex> hold(m_lock);
        auto it = m_instances.find(instance);
        return it == m_instances.end() ? 0 : uint64_t(it->second.baseTime / kLoopSeconds);
    }
    bool IsBakedPlaying(uint32_t) override { return false; }
    float BakedDuration(uint32_t) override { return 0.0f; }
    void SetBakedTime(uint32_t, float) override {}
    void SetBakedPlaybackRate(uint32_t, float) override {}
    void ClearOneShotQueue(uint32_t instance) override
    {
        std::unique_lock<std::shared_mutex> hold(m_lock);
        auto it = m_instances.find(instance);
        if (it != m_instances.end())
            it->second.queued = 0;
    }
    void ForceStopOneShot(uint32_t instance) override
    {
        std::unique_lock<std::shared_mutex> hold(m_lock);
        auto it = m_instances.find(instance);
        if (it != m_instances.end())
            it->second.oneShotTime = -1.0f;
    }
    bool IsBakedBlending(uint32_t) override { return false; }

private:
    void StatusLocked(uint32_t instance, CrowdAnimationStatus& out) const
    {
        out = CrowdAnimationStatus{};
        auto it = m_instances.find(instance);
        if (it == m_instances.end())
            return;
        const State& s = it->second;
        out.oneShotPlaying = s.oneShotTime >= 0.0f;
        out.queuedOneShots = s.queued;
        out.oneShotProportion = out.oneShotPlaying ? s.oneShotTime / kOneShotSeconds : 0.0f;
        out.pendingBaseChange = s.pendingBase;
        out.completedLoops = out.pendingBaseChange ? 0 : uint64_t(s.baseTime / kLoopSeconds);
    }

    // The queues, the riders and the crowd's locomotion reach the face from their own tasks; the
    // status reads share the lock.
    std::shared_mutex m_lock;
    struct State
    {
        float baseTime = 0.0f;
        float oneShotTime = -1.0f;
        uint32_t queued = 0;
        bool pendingBase = false;
    };
    std::unordered_map<uint32_t, State> m_instances;
};

// GL1's character set behind the motion-graph locomotion's face.
class CharacterSetFace final : public CrowdCharacterFace
{
public:
    explicit CharacterSetFace(Game::Guests::CrowdCharacterSet& set) : m_set(set) {}
    bool AddCharacterRow(EntityID p) override { return m_set.AddCharacters(p); }
    void RemoveCharacterRow(EntityID p) override
    {
        fLiteArray<EntityID> one;
        one.PushBack(p);
        m_set.RemoveCharacters(one);
    }
    bool AttachCharacter(EntityID p, EntityID c) override { return m_set.AttachGuest(p, c); }
    bool DetachCharacter(EntityID p) override { return m_set.DetachGuest(p); }
    bool SetCharacterMotion(EntityID p, const float position[3], const float velocity[2]) override
    {
        Game::Guests::CrowdCharacterRow* row = m_set.FindRow(p);
        if (!row)
            return false;
        for (int i = 0; i < 3; ++i)
            row->position[i] = position[i];
        row->velocity[0] = velocity[0];
        row->velocity[1] = velocity[1];
        row->speedSquared = velocity[0] * velocity[0] + velocity[1] * velocity[1];
        return true;
    }
    void UpdateCharacters(float step) override { m_set.UpdateCharacters(step); }

private:
    Game::Guests::CrowdCharacterSet& m_set;
};

// The guests' particle side reaches the locomotion managers through this hook.
class LocomotionParticleHook final : public Game::Guests::ParticleLocomotion
{
public:
    LocomotionParticleHook(CrowdLocomotionComponentManager* groups, CrowdMotionGraphLocomotionComponentManager* characters)
        : m_groups(groups), m_characters(characters)
    {
    }
    bool SetGroupMembers(EntityID p, const EntityID* guests, uint32_t count,
                         const Game::Guests::ParticleFormation& formation) override
    {
        if (!m_groups || m_groups->FindGroupRow(p) < 0)
            return false;
        CrowdPlacement placement;
        std::memcpy(placement.placementHeading, &formation.values[0], sizeof(formation.values[0]));
        std::memcpy(placement.heading, &formation.values[1], sizeof(formation.values[1]));
        for (int i = 0; i < 3; ++i)
            placement.position[i] = formation.position[i];
        placement.unplaced = formation.flag;
        m_groups->SetMembers(p, guests, count, placement);
        return true;
    }
    bool ClearGroupMembers(EntityID p) override { return m_groups && m_groups->FindGroupRow(p) >= 0 && m_groups->RemoveAllMembers(p); }
    bool GroupFormation(EntityID p, Game::Guests::ParticleFormation& out) const override
    {
        if (!m_groups || m_groups->FindGroupRow(p) < 0)
            return false;
        const CrowdPlacement placement = m_groups->GetPlacement(p);
        std::memcpy(&out.values[0], placement.placementHeading, sizeof(out.values[0]));
        std::memcpy(&out.values[1], placement.heading, sizeof(out.values[1]));
        out.position = fVector3(placement.position[0], placement.position[1], placement.position[2]);
        out.flag = placement.unplaced;
        return true;
    }
    bool AttachCharacter(EntityID p, EntityID guest) override { return m_characters && m_characters->AttachCharacter(p, guest); }
    bool DetachCharacter(EntityID p) override { return m_characters && m_characters->DetachCharacter(p); }

private:
    CrowdLocomotionComponentManager* m_groups;
    CrowdMotionGraphLocomotionComponentManager* m_characters;
};

class WalkerTransforms final : public Game::Rides::NavSplineWalkerTransforms
{
public:
    explicit WalkerTransforms(TransformManager* transforms) : m_transforms(transforms) {}
    bool LocalTransform(EntityID g, fTransformQ& out) override
    {
        const fTransformQ* t = m_transforms ? m_transforms->GetLocalTransform(g) : nullptr;
        if (!t)
            return false;
        out = *t;
        return true;
    }
    void SetLocalTransform(EntityID g, const fTransformQ& t) override
    {
        if (m_transforms)
            m_transforms->SetLocalTransform(g, t);
    }
    void EnterStation(EntityID g, EntityID station) override
    {
        if (m_transforms && m_transforms->GetParentEntity(g) != station)
            m_transforms->SetParent(g, station, true);
    }
    void LeaveStation(EntityID g) override
    {
        if (m_transforms && m_transforms->GetParentEntity(g) != 0)
            m_transforms->ClearParent(g, true);
    }

private:
    TransformManager* m_transforms;
};

// manager:name(manager, {guests...}), protected; nothing when the script has no such method.
void CallGuestOnRide(LuaComponentManager* manager, const char* name, const std::vector<EntityID>& guests)
{
    if (!manager || guests.empty() || manager->Instance().Type() != Kestro::Lua::LUA_TTABLE)
        return;
    const LuaRef& table = manager->Instance();
    Kestro::Lua::lua_State* L = table.State();
    const int base = Kestro::Lua::lua_gettop(L);
    table.Push(L);
    if (Kestro::Lua::lua_getfield(L, -1, name) != Kestro::Lua::LUA_TFUNCTION)
    {
        Kestro::Lua::lua_settop(L, base);
        return;
    }
    Kestro::Lua::lua_pushvalue(L, -2);
    Kestro::Lua::lua_createtable(L, int(guests.size()), 0);
    for (size_t i = 0; i < guests.size(); ++i)
    {
        Kestro::Lua::lua_pushinteger(L, Kestro::Lua::lua_Integer(guests[i]));
        Kestro::Lua::lua_rawseti(L, -2, Kestro::Lua::lua_Integer(i + 1));
    }
    LuaScript::CallProtected(L, 2, name);
    Kestro::Lua::lua_settop(L, base);
}

struct WalkerCallbacks
{
    LuaComponentManager* guestOnRide;
    const Game::Rides::GuestOnNavSplineBatch* batch;
};

void RunWalkerCallbacks(void* data)
{
    const WalkerCallbacks& c = *static_cast<const WalkerCallbacks*>(data);
    CallGuestOnRide(c.guestOnRide, "OnGuestsReachedTarget", c.batch->reached);
    CallGuestOnRide(c.guestOnRide, "OnGuestsReadyToMove", c.batch->ready);
    CallGuestOnRide(c.guestOnRide, "OnGuestsStartingToWait", c.batch->waiting);
}
} // namespace

struct GameWorld::LocomotionLinks
{
    SimulationParticles particles;
    ParkLocomotionWorld world;
    RecordingCrowdAnimation animation;
    CharacterSetFace characters;
    LocomotionParticleHook hook;
    WalkerTransforms walkers;
};

void GameWorld::InitialiseCrowdLocomotion(Game::Guests::CrowdParticleGuests& particles)
{
    GameWorldManagers& m = m_gameManagers;
    ComponentManagerSet* set = GetComponentManagers();
    if (!set || m_locomotionLinks)
        return;
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
    m_locomotionLinks = new (std::nothrow) LocomotionLinks{SimulationParticles(m_crowd), ParkLocomotionWorld(transforms, m),
                                                           RecordingCrowdAnimation(), CharacterSetFace(particles.Characters()),
                                                           LocomotionParticleHook(m.crowdLocomotion, m.crowdMotionGraphLocomotion),
                                                           WalkerTransforms(transforms)};
    if (!m_locomotionLinks)
        return;
    LocomotionLinks& l = *m_locomotionLinks;
    if (m.crowdLocomotion)
    {
        m.crowdLocomotion->SetFaces(&l.world, &l.animation, m_locomotionSettings);
        m.crowdLocomotion->SetParticleDriver(&l.particles);
    }
    if (m.crowdMotionGraphLocomotion)
        m.crowdMotionGraphLocomotion->SetFaces(&l.world, &l.particles, &l.characters);
    particles.SetLocomotion(&l.hook);
    CrowdLocomotionComponentManager* groups = m.crowdLocomotion;
    particles.SetLocomotionTest([groups](EntityID p) { return !groups || groups->HasParticle(p); });

    if (m.guestOnNavSpline)
    {
        LuaComponentManager* guestOnRide = m.guestOnRide;
        // Walkers take their places' stations and routes from the station navigation.
        m.guestOnNavSpline->SetServices(
            m.stationNavigation, static_cast<PathFinderComponentManager*>(FindComponentManagerByName(*set, "PathFinder")), &l.walkers,
            [guestOnRide](const Game::Rides::GuestOnNavSplineBatch& batch) {
                WalkerCallbacks c{guestOnRide, &batch};
                TaskRecord r;
                r.function = &RunWalkerCallbacks;
                r.userData = &c;
                r.name = "GuestOnNavSpline::Callbacks";
                r.flags = kTaskAffinityMain;
                TaskScheduler::RunAndWait(&r, 1);
            });
    }
}

Game::Crowd::CrowdLocomotionWorld* GameWorld::CrowdLocomotionWorldFace() const
{
    return m_locomotionLinks ? &m_locomotionLinks->world : nullptr;
}

Game::Crowd::CrowdAnimationFace* GameWorld::CrowdAnimation() const
{
    return m_locomotionLinks ? &m_locomotionLinks->animation : nullptr;
}

void GameWorld::AdvanceCrowdAnimation(float step)
{
    if (m_locomotionLinks)
        m_locomotionLinks->animation.Advance(step);
}

void GameWorld::DropCrowdLocomotion()
{
    GameWorldManagers& m = m_gameManagers;
    if (m.crowdLocomotion)
    {
        m.crowdLocomotion->SetFaces(nullptr, nullptr, nullptr);
        m.crowdLocomotion->SetParticleDriver(nullptr);
    }
    if (m.crowdMotionGraphLocomotion)
        m.crowdMotionGraphLocomotion->SetFaces(nullptr, nullptr, nullptr);
    if (m.guestOnNavSpline)
        m.guestOnNavSpline->SetServices(nullptr, nullptr, nullptr, nullptr);
    delete m_locomotionLinks;
    m_locomotionLinks = nullptr;
}
