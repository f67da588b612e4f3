// Edge sampling, triangle linking and the finished graph's layout.
#include "simulation/pathfinding/MeshPathGraphBuilder.h"

#include <cmath>

// Builds a navigation graph from triangles: AddTriangle finds or makes its three edges through
// AddEdge, which samples nodes along them, and LinkEdges then joins the nodes of each pair of
// edges. Build lays the collected edges, nodes and links out as a MeshPathGraph. Exceeding a node
// or link limit sets m_failed, after which AddTriangle returns false and Build an empty handle.
uint64_t MeshPathGraphBuilder::AddEdge(uint32_t a, uint32_t b)
{
    // Ordering the ends gives a-b and b-a the same key, so neighbouring triangles may wind either
    // way.
    if (b < a)
    {
        const uint32_t t = a;
        a = b;
        b = t;
    }
    const uint64_t key = (uint64_t(a) << 32) | b;
    if (uint64_t* row = m_edgeMap.Find(key))
    {
        const uint64_t r = *row;
        // A match uses the entry up, so a third triangle on the same two vertices gets a new row
        // with its own nodes.
        m_edgeMap.Erase(key);
        return r;
    }
    const uint64_t row = m_edges.Count();
    m_edges.PushBack(BuilderEdge{a, b, {}});
    const PathVec3 va = m_vertices[a], vb = m_vertices[b];
    const float len = Distance(va, vb);
    const double m = 2.0 + std::floor(double(len) / double(m_nodeSpacing));
    // Tested as a double, before the cast, because converting a non-finite or too large value to
    // an integer is undefined.
    if (!std::isfinite(m) || m - 1.0 + double(m_buildData.nodeValues.Count()) > double(kMaxPathGraphNodes))
    {
        m_failed = true;
        return row;
    }
    const uint64_t count = uint64_t(m);
    BuilderEdge& edge = m_edges[row];
    // Only interior points become nodes, running from b towards a: length 5 at spacing 2 gives
    // count 4 and nodes at 1/4, 2/4 and 3/4. Even the shortest edge gets its midpoint.
    for (uint64_t i = 1; i < count; ++i)
    {
        const PathVec3 p = vb + (va - vb) * (float(i) / float(count));
        m_buildData.nodeValues.PushBack(len);
        edge.nodes.PushBack({p, m_buildData.nodeValues.Count() - 1});
    }
    m_edgeMap.Insert(key, row);
    return row;
}

void MeshPathGraphBuilder::LinkEdges(uint64_t r1, uint64_t r2)
{
    const fArray<BuilderNode>& n1 = m_edges[r1].nodes;
    const fArray<BuilderNode>& n2 = m_edges[r2].nodes;
    // Every link is stored in both directions: 3 and 2 nodes give 2 * (2 + 1 + 6) = 18.
    const uint64_t adding = 2 * ((n1.Count() ? n1.Count() - 1 : 0) + (n2.Count() ? n2.Count() - 1 : 0) + n1.Count() * n2.Count());
    if (adding + m_buildData.links.Count() > kMaxPathGraphLinks)
    {
        m_failed = true;
        return;
    }
    auto link = [&](const BuilderNode& x, const BuilderNode& y) {
        const float cost = Distance(x.position, y.position);
        m_buildData.links.PushBack({x.index, y.index, cost});
        m_buildData.links.PushBack({y.index, x.index, cost});
    };
    for (uint64_t j = 1; j < n1.Count(); ++j)
        link(n1[j - 1], n1[j]);
    for (uint64_t j = 1; j < n2.Count(); ++j)
        link(n2[j - 1], n2[j]);
    for (const BuilderNode& x : n1)
        for (const BuilderNode& y : n2)
            link(x, y);
}

bool MeshPathGraphBuilder::AddTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    if (m_failed)
        return false;
    const uint64_t e1 = AddEdge(a, b), e2 = AddEdge(b, c), e3 = AddEdge(c, a);
    if (m_failed)
        return false;
    LinkEdges(e1, e2);
    LinkEdges(e2, e3);
    LinkEdges(e3, e1);
    return !m_failed;
}

fSharedHandle<PathGraph> MeshPathGraphBuilder::Build()
{
    if (m_failed)
        return fSharedHandle<PathGraph>();
    auto* g = new MeshPathGraph;
    g->snapMargin = m_snapMargin;
    g->vertices = m_vertices;
    g->nodePosition.Reserve(m_buildData.nodeValues.Count());
    g->nodeEdge.Reserve(m_buildData.nodeValues.Count());
    // AddEdge numbers nodes row by row, so this walk puts node n at index n of nodeEdge and
    // nodePosition.
    for (uint64_t row = 0; row < m_edges.Count(); ++row)
    {
        const BuilderEdge& e = m_edges[row];
        g->edgeVertexA.PushBack(e.a);
        g->edgeVertexB.PushBack(e.b);
        g->edgeFirstNode.PushBack(g->nodeEdge.Count());
        for (const BuilderNode& n : e.nodes)
        {
            g->nodeEdge.PushBack(row);
            g->nodePosition.PushBack(n.position);
        }
    }
    // The closing entry lets edge e's nodes be read as edgeFirstNode[e] up to edgeFirstNode[e +
    // 1], the last edge included.
    g->edgeFirstNode.PushBack(g->nodeEdge.Count());
    g->searchGraph = PathSearchGraph::Build(m_buildData);
    g->BuildPlacementIndex();
    return fSharedHandle<PathGraph>::Make(g);
}
