// The park's path probe: a request from one corner of the ground to the other.
#include "Src/Game/Application/ParkPathProbe.h"

#include "Src/Game/GameLog.h"
#include "kestro/src/core/worlds/World.h"
#include "simulation/pathfinding/ComputedPath.h"
#include "simulation/pathfinding/MeshPathComponentManager.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"

// Asks the park's path finder for one route between two opposite corners and logs the answer when
// it arrives. Request looks up the path finder and a mesh path target, queues the query with this
// probe as its listener and returns without waiting for a path. OnPathRequestComplete receives the
// result later, so the world's name is kept in m_worldName for its log line, and the probe has to
// stay alive until then.
bool ParkPathProbe::Request(World& world, const char* worldName)
{
    m_worldName = fStringA(worldName);
    // The path finder that the ground model's MeshPath graph was given to.
    auto* finder = static_cast<PathFinderComponentManager*>(world.FindComponentManager("PathFinder"));
    auto* meshPaths = static_cast<MeshPathComponentManager*>(world.FindComponentManager("MeshPath"));
    EntityID entity = kNoEntity;
    // The first target visited wins and later ones leave it unchanged; with no manager it stays
    // kNoEntity, which the next check turns into a warning.
    if (meshPaths)
        meshPaths->ForEachTarget([&](EntityID, EntityID target) { entity = entity == kNoEntity ? target : entity; });
    if (!finder || entity == kNoEntity || !finder->FindGraph(entity))
    {
        fLogWarn(g_logGame, "Game", "Park %s: no path finder with a mesh path graph", worldName);
        return false;
    }
    auto* request = new PathRequest;
    PathQuery& query = request->queries.EmplaceBack();
    // The ends lie 30 apart on two axes, about 42.4 in a straight line, which gives a scale for
    // the logged length.
    query.starts.PushBack(PathPoint{-15.0f, 0.0f, -15.0f, 0.0f});
    query.goals.PushBack(PathPoint{15.0f, 0.0f, 15.0f, 0.0f});
    PathFinder::QueueRequest(*finder, entity, this, fSharedHandle<PathRequest>::Make(request));
    return true;
}

void ParkPathProbe::OnPathRequestComplete(int32_t, fSharedHandle<PathRequestResult>& result)
{
    // One query was queued, so only the first entry matters; the tests run left to right, so it is
    // not touched on a null, unfinished or empty result.
    const PathResultEntry* entry =
        result && result->status == PathRequestStatus_Ran && result->results.entries.Count() != 0
            ? &result->results.entries[0]
            : nullptr;
    if (entry && entry->status == PathStatus_Found && entry->path)
        fLogInfo(g_logGame, "Game", "Park %s: mesh path across the ground: found, %u points, length %.1f",
                 m_worldName.CStr(), unsigned(entry->path->points.Count()), double(entry->path->totalLength));
    else
        fLogWarn(g_logGame, "Game", "Park %s: mesh path across the ground: not found (request %d, path %d)",
                 m_worldName.CStr(), result ? int(result->status) : -1, entry ? int(entry->status) : -1);
}
