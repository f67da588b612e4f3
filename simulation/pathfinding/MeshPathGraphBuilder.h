// Builds a MeshPathGraph from triangles: nodes sampled along each edge (an inner edge shares its
// nodes between its two triangles) and links between all nodes of one triangle. Refuses graphs
// past the node or link limit, which a tiny node spacing would otherwise blow up.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "simulation/pathfinding/MeshPathGraph.h"

// Limits of a built graph (mesh or point): beyond them a component is refused.
constexpr uint64_t kMaxPathGraphNodes = 1000000;
constexpr uint64_t kMaxPathGraphLinks = 64000000;

class MeshPathGraphBuilder
{
public:
    MeshPathGraphBuilder(float nodeSpacing, float snapMargin) : m_nodeSpacing(nodeSpacing), m_snapMargin(snapMargin) {}

    void AddVertex(const PathVec3& v) { m_vertices.PushBack(v); }
    uint64_t VertexCount() const { return m_vertices.Count(); }
    // False once a limit is passed (the builder is then spent).
    bool AddTriangle(uint32_t a, uint32_t b, uint32_t c);
    fSharedHandle<PathGraph> Build();
    bool Failed() const { return m_failed; }

private:
    struct BuilderNode
    {
        PathVec3 position;
        uint64_t index;
    };
    struct BuilderEdge
    {
        uint32_t a, b;
        fArray<BuilderNode> nodes;
    };
    uint64_t AddEdge(uint32_t a, uint32_t b);
    void LinkEdges(uint64_t r1, uint64_t r2);

    float m_nodeSpacing;
    float m_snapMargin;
    bool m_failed = false;
    fArray<PathVec3> m_vertices;
    fHashMap<uint64_t, uint64_t> m_edgeMap;  // (lower << 32 | higher) -> row, while seen an odd number of times
    fArray<BuilderEdge> m_edges;
    PathGraphBuildData m_buildData;
};
