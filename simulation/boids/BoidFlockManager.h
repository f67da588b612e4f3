// "BoidFlock": flocks of birds, fish and insects. Once per frame one task per kind steps that kind's
// flocks, then each flock issues the ray probes its next step reads. Probe records belong to a
// probe set that outlives its flock while its task runs: removals, re-additions and Shutdown hand
// sets to a retired list, freed once their task counter is 0 (Shutdown and destruction wait).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/debug/DebugValuePage.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "simulation/boids/BoidFlockData.h"
#include "simulation/boids/BoidSimulation.h"

class FleeSphereManager;
class SimulationWorld;
class TransformManager;

class BoidFlockManager final : public ComponentManagerBase
{
public:
    BoidFlockManager();
    ~BoidFlockManager() override;

    void SetWorld(SimulationWorld* world) { m_world = world; }
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return 152; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Both halves of a frame at once, for callers without a frame graph: the three kind tasks,
    // then every flock's probes. The world's frame task runs the halves apart, with the wait for
    // the transform manager's gate between them.
    void RunFrame();
    void AdvanceSimulations();
    // Every flock's probes: birds, then fish, then insects.
    void IssueAllProbes();
    // Called at the start of every IssueAllProbes, on the issuing thread: lets tests see where in
    // the frame the probes go out.
    void SetProbeIssueHook(void (*hook)(void* user), void* user)
    {
        m_issueHook = hook;
        m_issueHookUser = user;
    }
    void IssueProbes(BoidFlockData& flock);

    BoidFlockData* FindFlock(EntityID entity, BoidFlockType type)
    {
        BoidFlockData* const* f = m_flocks[type].Find(entity);
        return f ? *f : nullptr;
    }
    uint64_t FlockCount(BoidFlockType type) const { return m_flocks[type].Size(); }
    uint64_t RetiredProbeSets();
    // The "Boid Info" screen, registered from construction to Shutdown; null afterwards.
    DebugContainerScreen* DebugInfoScreen() const { return m_debugScreen; }

private:
    // The debug value "BoidFlockManager": it has no tabs, so the screen shows no content.
    class InfoValue final : public DebugTabValue
    {
    public:
        fStringA GetName() const override { return fStringA("BoidFlockManager"); }
        uint32_t GetTabCount() const override { return 0; }
        fStringA GetTabName(uint32_t) const override { return fStringA(""); }
        void DrawTab(uint32_t, DebugValuePage&) override {}
    };

    void AdvanceKind(BoidFlockType type);
    void SetUpProbes(BoidFlockData& flock);
    // Hands the flock's probe set to the retired list (the flock no longer reaches it).
    void RetireProbes(BoidFlockData& flock);
    // Frees retired sets whose task has finished; with `wait`, waits for the others first.
    void ReapRetired(bool wait);

    fHashMap<EntityID, BoidFlockData*> m_flocks[3];
    TransformManager* m_transforms = nullptr;
    void (*m_issueHook)(void*) = nullptr;
    void* m_issueHookUser = nullptr;
    SimulationWorld* m_world = nullptr;
    BirdSimulation m_bird;
    FishSimulation m_fish;
    InsectSimulation m_insect;
    BoidSimulation* m_simulations[3] = {&m_bird, &m_fish, &m_insect};
    fCriticalSection m_retiredLock;
    fArray<BoidProbeSet*> m_retired;
    InfoValue m_infoValue;
    DebugPageContainer m_debugPages{"Boid Info", "Simulation"};
    DebugContainerScreen* m_debugScreen = nullptr;
};
