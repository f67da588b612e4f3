// The commit follow-ups' services in a running world: support and crowd-goal entities through the
// prefab queue, entity lookups through the world, path materials and supports from the world's
// resources, decals on the park terrain's decal set, shape flags on spatial entries, the
// queue-start goals' 'cdfa' and 'cdfr' and the stations' 'rqum' on the world's queues (counted
// too). The "TubeSupport" entities (the rides' stand-in) and the 'pgum' payloads posted are
// counted here. Called from the path system's frame steps and commits; entity lookups take the
// entity manager's lock, as other frame tasks make entities meanwhile.
#pragma once

#include "Src/Game/Paths/PathFollowUpServices.h"
#include "Src/Game/Paths/PathRenderServices.h"
#include "Src/Game/Paths/PathWorldAdapter.h"

#include <functional>
#include <utility>


class World;
class ResourceContext;
class ParkTerrainLookup;

namespace Game::PathsLib
{
class PathGameServices final : public PathFollowUpServices, public PathRenderServices
{
public:
    // What was recorded for the stand-ins, for logs and checks.
    struct Record
    {
        uint64_t queueUpdates = 0;
        uint64_t goalsAdded = 0;
        uint64_t goalsRemoved = 0;
        uint64_t supports = 0;
        uint64_t payloads = 0;
        uint64_t decalsAdded = 0;
        uint64_t decalsRemoved = 0;
        uint64_t posted = 0;  // payloads that went out as 'pgum' on the world's queue
    };

    PathGameServices(const PathWorldLinks& links, World* world, ResourceContext* resources)
        : m_links(links), m_world(world), m_resources(resources)
    {
    }
    void SetLinks(const PathWorldLinks& links, World* world, ResourceContext* resources)
    {
        m_links = links;
        m_world = world;
        m_resources = resources;
    }
    void SetTerrains(ParkTerrainLookup* terrains) { m_terrains = terrains; }
    Record& Recorded() { return m_record; }

    EntityID QueueCreateEntity(const PathEntityRequest& request) override;
    bool EntityExists(EntityID entity) const override;
    EntityID FindChildEntity(EntityID parent, const char* name) const override;
    bool GetWorldTransform(EntityID entity, fTransformQ& out) const override;
    void DestroyEntity(EntityID entity) override;
    void PostRideQueueUpdated(const RideQueueUpdate& update) override;
    void PostCrowdFeatureAdded(const fTransformQ& goal, EntityID goalEntity) override;
    void PostCrowdFeatureRemoved(const fTransformQ& goal, EntityID goalEntity) override;
    // The guests' destinations learn where a station's queue starts (none without a handler).
    void OnQueueStartGoalMade(EntityID station, EntityID goal) override
    {
        if (m_queueStartGoal)
            m_queueStartGoal(station, goal);
    }
    void SetQueueStartGoalHandler(std::function<void(EntityID station, EntityID goal)> handler)
    {
        m_queueStartGoal = std::move(handler);
    }

    bool FindPathMaterial(const char* name, PathMaterialData& out) const override;
    bool FindSupportData(const char* name, PathSupportData& out) const override;
    bool FindExtrusionData(const char* name, PathExtrusionData& out) const override;
    bool FindExtrusionMesh(const char* name, float& lengthScale, const void*& model) const override;
    bool FindTerrainGradient(EntityID terrain, const fVector3& point, fVector3& gradient) const override;
    uint64_t AddTerrainDecal(EntityID terrain, const std::string& material,
                             const std::vector<PathDecalOutlineEntry>& outline, float minY, float maxY) override;
    void RemoveTerrainDecal(EntityID terrain, uint64_t decal) override;
    void SetPartShapeFlags(EntityID spatialEntry, uint16_t flags) override;
    bool DrawsAsPath(const IPathPart& part) const override;
    void PostGeometryUpdate(int32_t renderHandle, const PathGeometryUpdatePayloadRef& payload) override;
    ResourceProvider* MaterialResources() const override;

    // The data of the resource "<name>:<type>", or null.
    const uint8_t* ResourceData(const char* name, const char* type) const;

private:
    PathWorldLinks m_links;
    World* m_world = nullptr;
    ResourceContext* m_resources = nullptr;
    ParkTerrainLookup* m_terrains = nullptr;
    Record m_record;
    std::function<void(EntityID, EntityID)> m_queueStartGoal;
};
} // namespace Game::PathsLib
