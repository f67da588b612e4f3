// "MeshPath" and "PointPath": components that build a navigation graph once, when added, and hand
// it to the PathFinder entry their specification names. Each keeps the graph it built; removal
// clears the PathFinder entry only while it still holds that graph.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "simulation/pathfinding/PathGraph.h"
#include "simulation/pathfinding/PathVector.h"

class PathFinderComponentManager;
class SimulationWorld;

struct MeshPathSpec
{
    EntityID pathFinderEntity = 0;
    const char* resourceName = nullptr;  // a "ModelPhysics" resource
    float snapMargin = 0.0f;
    float nodeSpacing = 0.0f;  // greatest node spacing along an edge; must be > 0
};

struct PointPathLink
{
    uint32_t from = 0;
    uint32_t to = 0;
    float weight = 0.0f;
};

struct PointPathSpec
{
    EntityID pathFinderEntity = 0;
    const PathVec3* points = nullptr;
    uint64_t pointCount = 0;
    const PointPathLink* links = nullptr;
    uint64_t linkCount = 0;
};

// What both graph components share: the graphs they built, their targets and the feature.
class PathGraphComponentManager : public ComponentManagerBase
{
public:
    explicit PathGraphComponentManager(const char* name) : ComponentManagerBase(fStringA(name)) {}
    ~PathGraphComponentManager() override;

    void SetWorld(SimulationWorld* world) { m_world = world; }
    void Configure() override;
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override;
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    fSharedHandle<PathGraph> OwnGraph(EntityID entity) const;
    // Visits (entity, path finder entity) of every graph this manager gave a path finder; the
    // visitor must not add or remove components. Frame fiber.
    template <typename F>
    void ForEachTarget(F&& visit) const
    {
        for (const auto& node : m_targets)
            visit(node.key, node.value);
    }

protected:
    // Adds the batch's rows in order and stops at the first refused one.
    template <typename Manager, typename Spec>
    static bool AddRows(Manager& manager, const Entity::NativeAddBatch& batch, fStringA* error)
    {
        for (const auto& row : batch)
            if (!manager.AddComponentToEntity(row.entity, *static_cast<const Spec*>(row.spec), error))
                return false;
        return true;
    }
    // Keeps the graph and hands it to the target's PathFinder entry.
    void Register(EntityID entity, EntityID target, const fSharedHandle<PathGraph>& graph);

    SimulationWorld* m_world = nullptr;
    PathFinderComponentManager* m_pathFinder = nullptr;
    fHashMap<EntityID, EntityID> m_targets;
    fHashMap<EntityID, fSharedHandle<PathGraph>> m_ownGraphs;
    FeatureMask m_requiredFeatures;
};

class MeshPathComponentManager final : public PathGraphComponentManager
{
public:
    MeshPathComponentManager() : PathGraphComponentManager("MeshPath") {}
    int64_t GetSpecSize() const override { return 24; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override
    {
        return AddRows<MeshPathComponentManager, MeshPathSpec>(*this, batch, error);
    }
    bool AddComponentToEntity(EntityID entity, const MeshPathSpec& spec, fStringA* error);
    // The frame's debug step; no path display exists, so it does nothing.
    void DebugStep() {}
};

class PointPathComponentManager final : public PathGraphComponentManager
{
public:
    PointPathComponentManager() : PathGraphComponentManager("PointPath") {}
    int64_t GetSpecSize() const override { return 40; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override
    {
        return AddRows<PointPathComponentManager, PointPathSpec>(*this, batch, error);
    }
    bool AddComponentToEntity(EntityID entity, const PointPathSpec& spec, fStringA* error);
};
