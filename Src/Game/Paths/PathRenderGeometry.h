// PathRenderGeometry: the extruded decoration along the outline of each render group (the edge
// strip such as a kerb or a railing, end pieces where an edge stops, posts along it), handed to
// the path system's extrusion manager as transform blocks, instance blocks and placed pieces.
// Invariant: every part of a built group maps to its group's render data, and the end records of
// a part carry the edge U (modulo 20) and the post distance left at each of its ends, so a
// neighbour group built later continues the texture and the post rhythm across the joint.
// Path system's geometry task only.
#pragma once

#include "Src/Game/Paths/PathGeometryUpdates.h"
#include "kestro/src/core/kestromath/fBezierCurve.h"
#include "render/models/ExtrusionManager.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class fSpline;

namespace Game::PathsLib
{
// Per part and end: lane 0 belongs to the run leaving the end, lane 1 to the run arriving at it.
// U values and post distances keep separate records.
struct PathEndRenderRecord
{
    float u[2] = {0.0f, 0.0f};
    float post[2] = {0.0f, 0.0f};
};

struct PathMeshEntry
{
    ExtrusionRef<ExtrusionMeshEntry> mesh;  // empty when the mesh did not resolve
    float lengthScale = 1.0f;
};

struct PathGroupRenderData
{
    PathRenderGroupRef group;
    // One placed piece per build with its transform and instance blocks: the edge strips under
    // mode 0, end pieces and posts under mode 1.
    std::vector<ExtrusionClientPiece> pieces;
    std::unordered_map<const IPathPart*, std::vector<PathEndRenderRecord>> ends;
};

class PathRenderGeometry final : public PathGroupGeometry
{
public:
    explicit PathRenderGeometry(PathSystem& system);
    ~PathRenderGeometry();
    PathRenderGeometry(const PathRenderGeometry&) = delete;
    PathRenderGeometry& operator=(const PathRenderGeometry&) = delete;

    void UpdateGroups(const PathRenderGroupArray& build, const PathRenderGroupArray& remove, PathChangeList* list,
                      bool commitCheck, bool passList) override;
    void RemoveGroup(const PathRenderGroup& group);
    void BuildGroup(const PathRenderGroupRef& group, const PathChangeList* list);

    // The part's extrusion data; false for a join part not drawn as a path, an empty name or a
    // resource that does not resolve.
    bool GetExtrusionData(const IPathPart& part, PathExtrusionData& out) const;
    const PathMeshEntry& AcquireMesh(const std::string& name, uint8_t flag);
    bool NeighbourNeedsEndPiece(const PathExtrusionData& data, const PathPartRef& neighbour,
                                const PathChangeList* list) const;

    // The path system's extrusion manager (one reference, this object's).
    ExtrusionManager& Extrusions() { return *m_manager; }
    const ExtrusionManager& Extrusions() const { return *m_manager; }
    const PathGroupRenderData* DataOf(const PathRenderGroup* group) const;
    const PathGroupRenderData* DataOfPart(const IPathPart* part) const;
    uint64_t GroupCount() const { return m_groups.size(); }
    // Over every built group: placed pieces, and samples of the blocks of one mode.
    uint64_t PieceCount() const;
    uint64_t SampleCount(uint8_t pointMode) const;
    // The mesh entries the built pieces draw with (the mesh cache keeps every entry it acquired).
    uint64_t DrawnMeshEntryCount() const;

    // One walk of the outline from a part's end to where the edge stops or leaves the group.
    struct Run
    {
        PathPartRef entryPart;
        uint64_t entryEnd = 0;
        PathPartRef exitPart;
        uint64_t exitEnd = 0;
        std::vector<fBezierCurve> curves;
        std::vector<uint32_t> samples;
    };
    // The outline walk of a group (after the dead-end fix-up) and its start part and end.
    std::vector<Run> WalkOutline(const PathRenderGroup& group, const PathChangeList* list, PathPartRef& start,
                                 uint64_t& startEnd) const;

private:
    struct Built;
    struct Neighbour
    {
        PathPartRef part;
        uint64_t end = 0;
        bool connected = false;  // anything is connected there
        bool found = false;      // a connected part with geometry and an end table
    };

    Neighbour FindNeighbour(const PathPartRef& part, uint64_t end, const PathChangeList* list);
    std::vector<PathEndRenderRecord>& EndTable(PathGroupRenderData& data, const IPathPart& part);
    PathEndRenderRecord* EndRecord(PathGroupRenderData& data, const IPathPart& part, uint64_t end);
    bool InGroup(const PathRenderGroup& group, const IPathPart* part) const;
    // Ground height and up vector at a point by the group's grounding.
    void Ground(fVector3& p, bool grounded, bool wantNormal, fVector3& up) const;
    void SampleEdgeStrips(const Run& run, bool grounded, Built& built);
    ExtrusionTransform MakeTransform(const fVector3& p, const fVector3& up, const fVector3& forward) const;
    // Places one piece at a length fraction of the spline; returns the two clearances.
    std::pair<float, float> PlaceOnEdge(const fSpline& spline, float fraction, bool followSlope, bool grounded,
                                        std::vector<ExtrusionTransform>& out, float clearance0,
                                        float clearance1) const;
    void PlaceChainPosts(const PathRenderGroup& group, const std::vector<Run>& runs, const PathExtrusionData& data,
                         bool grounded, PathGroupRenderData& rd, std::vector<ExtrusionTransform>& out);
    void PlacePartPosts(const PathPartRef& start, const std::vector<Run>& runs, const PathExtrusionData& data,
                        bool grounded, PathGroupRenderData& rd, std::vector<ExtrusionTransform>& out);
    void BindPieces(ExtrusionClientPiece& piece, const std::string& mesh, const std::vector<ExtrusionTransform>& transforms);

    PathSystem& m_system;
    ExtrusionRef<ExtrusionManager> m_manager;
    std::map<std::string, PathMeshEntry> m_meshes;
    std::unordered_map<const PathRenderGroup*, PathGroupRenderData> m_groups;
    std::unordered_map<const IPathPart*, const PathRenderGroup*> m_parts;
};
} // namespace Game::PathsLib
