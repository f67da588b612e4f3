// ParkPathProbe: one path across the park's walkable ground, asked of the park's path finder (the
// entity its MeshPath graph, made from the ground model, was given to) once the park is active,
// and logged when the path finder delivers it. Deliveries come from the world's frame work; the
// probe outlives every world of the run.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "simulation/pathfinding/PathRequestQueue.h"

class World;

class ParkPathProbe final : public PathRequestListener
{
public:
    // Queues the request; false, with a log line, when the world has no path finder with a graph.
    bool Request(World& world, const char* worldName);
    void OnPathRequestComplete(int32_t id, fSharedHandle<PathRequestResult>& result) override;

private:
    fStringA m_worldName;
};
