// The navigation graph interface the path finder's request workers call, and the request and
// result records that requesters and the searches exchange. Graphs are immutable once built;
// requests, results and paths travel through fSharedHandle.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/refcount/fSharedHandle.h"
#include "simulation/pathfinding/ComputedPath.h"

#include <cstdint>

enum PathStatus : int32_t
{
    PathStatus_Found = 0,
    PathStatus_NoPath = 1,
    PathStatus_StartOffGraph = 2,
    PathStatus_GoalOffGraph = 3,
};

// Status of a whole request's result.
enum PathRequestStatus : int32_t
{
    PathRequestStatus_Ran = 0,
    PathRequestStatus_Cancelled = 1,
    PathRequestStatus_NoGraph = 2,
};

// A position in the graph's space with how far from the graph it may lie.
struct PathPoint
{
    float x = 0.0f, y = 0.0f, z = 0.0f, radius = 0.0f;

    PathVec3 Position() const { return {x, y, z}; }
};

struct PathQuery
{
    fArray<PathPoint> starts;
    fArray<PathPoint> goals;
};

// kind 0: each query alone; 1: query 0's starts serve every query; 2: query 0's goals serve every
// query; other kinds are not served.
struct PathRequest
{
    fArray<PathQuery> queries;
    int32_t kind = 0;
};

// x: distance along the source path; y: signed sideways offset.
struct OffsetProfilePoint
{
    float distance = 0.0f;
    float offset = 0.0f;
};

struct OffsetPathQuery
{
    fArray<OffsetProfilePoint> profile;
    fSharedHandle<ComputedPath> path;
};

struct OffsetPathsRequest
{
    fArray<OffsetPathQuery> queries;
};

struct PathResultEntry
{
    fSharedHandle<ComputedPath> path;
    int32_t status = PathStatus_Found;
};

class PathResultList
{
public:
    // Entries are made in place; a new path's handle moves in without touching its counts.
    void AddPath(const fSharedHandle<ComputedPath>& path) { entries.EmplaceBack().path = path; }
    void AddPath(fSharedHandle<ComputedPath>&& path)
    {
        entries.EmplaceBack().path = static_cast<fSharedHandle<ComputedPath>&&>(path);
    }
    void AddFailure(int32_t status) { entries.EmplaceBack().status = status; }

    fArray<PathResultEntry> entries;
};

struct PathRequestResult
{
    PathResultList results;
    int32_t status = PathRequestStatus_Ran;

    // A new result that takes the list over.
    static fSharedHandle<PathRequestResult> Make(PathResultList&& list, int32_t status);
};

class PathGraph
{
public:
    static uint32_t TypeID();
    virtual uint32_t GetTypeID() const { return TypeID(); }
    virtual bool IsValid() const { return true; }
    virtual ~PathGraph() = default;
    virtual void DebugDraw() const {}
    // Both release their reference to the request before returning.
    virtual fSharedHandle<PathRequestResult> FindPaths(fSharedHandle<PathRequest> request) const = 0;
    virtual fSharedHandle<PathRequestResult> OffsetPaths(fSharedHandle<OffsetPathsRequest> request) const = 0;
    virtual fVector4 OffMeshDistance(const fVector4& p, const fVector4& q) const = 0;
};
