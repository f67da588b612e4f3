// Support braces: level braces join nodes of one height, slanted ones nodes of different heights,
// only between supports in line along the carried structure and with nothing standing between.
#include "Src/Game/Supports/SupportBraces.h"

#include "Src/Game/Supports/RuntimeSupportSet.h"

#include <cmath>

namespace Game::Supports
{
namespace
{
// Keeps the brace nodes of all supports in a box tree and builds braces between nearby ones.
// RegisterBraceNodes replaces a support's chain when its nodes changed and marks the supports
// around it dirty through the listener. BuildBraces then walks a chain, asks Neighbours for
// candidates and lets BraceAllowed decide on each pair. A node draws its braces only up to the
// midpoint and leaves the rest to the far node's own pass. A brace node is owned by its chain
// while the tree holds its address, so it must leave the tree before it is deleted.
constexpr float kBraceRadiusFactor = 1.6153846f;
constexpr float kBraceRadius = 0.1f;

inline float BraceDot(const fVector3& a, const fVector3& b)
{
    return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z();
}
inline fVector3 BraceSub(const fVector3& a, const fVector3& b)
{
    return fVector3(a.X() - b.X(), a.Y() - b.Y(), a.Z() - b.Z(), 0.0f);
}
inline fVector3 BraceMid(const fVector3& a, const fVector3& b)
{
    return fVector3(0.5f * (a.X() + b.X()), 0.5f * (a.Y() + b.Y()), 0.5f * (a.Z() + b.Z()), 0.0f);
}
inline float BraceDistanceSq(const fVector3& a, const fVector3& b)
{
    const fVector3 d = BraceSub(a, b);
    return BraceDot(d, d);
}
inline float BraceHorizontalSq(const fVector3& a, const fVector3& b)
{
    const float x = a.X() - b.X(), z = a.Z() - b.Z();
    return x * x + z * z;
}
// |cos| between a and b above 0.99; false when either has no length.
inline bool BraceNearlyParallel(const fVector3& a, const fVector3& b)
{
    // The lengths stay squared until one root covers both. A cosine of 0.99 is an angle of about 8
    // degrees, and the absolute value makes opposite directions count as parallel.
    const float la = BraceDot(a, a), lb = BraceDot(b, b);
    if (!(la > 0.0f) || !(lb > 0.0f))
        return false;
    return std::fabs(BraceDot(a, b)) > 0.99f * std::sqrt(la * lb);
}
inline bool BraceSameTransform(const fTransformQ& a, const fTransformQ& b)
{
    // Exact comparison is enough to recognise one support, because all nodes of a registration
    // receive copies of the same transform.
    for (int k = 0; k < 3; ++k)
        if (a.position[k] != b.position[k])
            return false;
    for (int k = 0; k < 4; ++k)
        if (a.orientation[k] != b.orientation[k])
            return false;
    return true;
}
// The support's forward axis flattened, against the horizontal way to the other support.
inline bool BraceInLine(const fTransformQ& from, const fTransformQ& to)
{
    const fRotation r = SupportRotationOf(from.orientation);
    // A vertical forward axis, or one support straight above the other, leaves a flattened vector
    // without length, and the pair then counts as not in line.
    const fVector3 forward(r.F.X(), 0.0f, r.F.Z(), 0.0f);
    const fVector3 way(to.position.X() - from.position.X(), 0.0f, to.position.Z() - from.position.Z(), 0.0f);
    return BraceNearlyParallel(forward, way);
}
} // namespace

SupportBraceRegistry::SupportBraceRegistry()
{
    // A tree of L leaves takes 2L - 1 nodes, so this holds 2048 brace nodes before the pool has to
    // grow.
    m_tree.Reserve(4096);
}

SupportBraceRegistry::~SupportBraceRegistry()
{
    // Nodes still linked belong to chains that outlive no registry: free them with it.
    std::vector<SupportBraceNode*> nodes;
    // The query box spans nearly the whole float range so that the walk reaches the linked nodes
    // wherever they stand. The chain heads are not cleared, so no chain may be used after this.
    m_tree.Walk(BoundsTreeBox{{-3.4e38f, -3.4e38f, -3.4e38f, 0}, {3.4e38f, 3.4e38f, 3.4e38f, 0}},
                [&](uint64_t p) { nodes.push_back(reinterpret_cast<SupportBraceNode*>(p)); });
    for (SupportBraceNode* n : nodes)
        delete n;
}

float SupportBraceRegistry::NeighbourRadius(const SupportBraceNode& node) const
{
    // Zero means no neighbours: it covers a missing set, a column type outside the list, and a
    // spacing that is not positive and finite.
    if (!m_set || node.columnType < 0 || size_t(node.columnType) >= m_set->columnTypes.size())
        return 0.0f;
    const float r = m_set->columnTypes[node.columnType].braceSpacing * kBraceRadiusFactor;
    return std::isfinite(r) && r > 0.0f ? r : 0.0f;
}

void SupportBraceRegistry::Neighbours(const SupportBraceNode& node, std::vector<const SupportBraceNode*>& out) const
{
    out.clear();
    // The radius comes from the asking node's column type, so the relation can be one-sided: at
    // distance 8, a node with radius 10 sees one with radius 5 but not the other way round.
    const float r = NeighbourRadius(node);
    if (!(r > 0.0f))
        return;
    const fVector3& p = node.position;
    const BoundsTreeBox cube{{p.X() - r, p.Y() - r, p.Z() - r, 0}, {p.X() + r, p.Y() + r, p.Z() + r, 0}};
    m_tree.Walk(cube, [&](uint64_t payload) {
        const auto* m = reinterpret_cast<const SupportBraceNode*>(payload);
        // The cube only preselects. With r = 10, an offset of (9, 9, 0) is inside the cube, but
        // its squared length of 162 exceeds 100. Nodes of the same support stay in the list; only
        // the node itself is left out.
        if (m != &node && BraceDistanceSq(m->position, p) < r * r)
            out.push_back(m);
    });
}

void SupportBraceRegistry::NotifyNeighbourhood(const SupportBraceNode& node)
{
    if (!m_listener)
        return;
    std::vector<const SupportBraceNode*> around;
    Neighbours(node, around);
    // A support with several nodes in range is marked once for each, and the node's own support is
    // among them when its other nodes are near.
    for (const SupportBraceNode* m : around)
        m_listener->MarkSupportDirty(m->entity);
}

void SupportBraceRegistry::RegisterBraceNodes(SupportBraceChain& chain, const fTransformQ& supportTransform,
                                              EntityID entity, const SupportBuild& build)
{
    // Unchanged nodes (the chain runs newest first, against the list from its end) notify nobody.
    size_t count = 0;
    bool same = true;
    for (const SupportBraceNode* n = chain.head; n; n = n->next, ++count)
    {
        // Stops before the index below would wrap around, when the chain is longer than the new
        // list.
        if (count >= build.braceNodes.size())
        {
            same = false;
            break;
        }
        // Nodes are pushed at the head, so a list A, B, C is chained as C, B, A, and count 0 must
        // be compared with the last entry.
        const SupportBraceNodeOut& o = build.braceNodes[build.braceNodes.size() - 1 - count];
        for (int k = 0; k < 3 && same; ++k)
            same = n->position[k] == o.position[k];
        for (int k = 0; k < 4 && same; ++k)
            same = n->orientation[k] == o.orientation[k];
    }
    // The count must match too, since a shorter chain can agree with the end of a longer list. An
    // empty chain and an empty list also return here.
    if (same && count == build.braceNodes.size())
        return;
    RemoveBraceNodes(chain);
    for (const SupportBraceNodeOut& o : build.braceNodes)
    {
        auto* n = new SupportBraceNode{};
        n->supportTransform = supportTransform;
        n->orientation = o.orientation;
        n->position = fVector3(o.position.X(), o.position.Y(), o.position.Z(), 0.0f);
        n->up = SupportRotationOf(o.orientation).U;
        n->entity = entity;
        n->columnType = int32_t(o.columnType);
        // The neighbour search reads the position and column type, so both must be filled in
        // before this call.
        NotifyNeighbourhood(*n);
        // The handle lives inside the heap node, which gives it the fixed address the tree needs.
        // The payload is the node pointer that the walks cast back.
        if (!m_tree.InsertBox(BoundsTreeBox::Point(n->position.X(), n->position.Y(), n->position.Z()),
                              reinterpret_cast<uint64_t>(n), n->leaf))
        {
            delete n;
            continue;
        }
        n->next = chain.head;
        chain.head = n;
    }
}

void SupportBraceRegistry::RemoveBraceNodes(SupportBraceChain& chain)
{
    while (SupportBraceNode* n = chain.head)
    {
        chain.head = n->next;
        // Notifies while the node still has its data, then unlinks it, and only then deletes it,
        // because the tree holds pointers to the node and to the handle inside it.
        NotifyNeighbourhood(*n);
        m_tree.RemoveLeaf(n->leaf);
        delete n;
    }
}

bool SupportBraceRegistry::BraceAllowed(const SupportWorldQueries& world, const SupportBraceNode& n,
                                        const SupportBraceNode& m, const std::vector<const SupportBraceNode*>& list,
                                        bool level) const
{
    const fVector3& p = n.position;
    const fVector3& q = m.position;
    const float dy = p.Y() - q.Y();
    // Level means less than one unit of height difference and slanted means one or more, so a pair
    // passes for at most one kind. Ends closer than two units are refused below.
    if (level ? !(dy * dy < 1.0f) : !(dy * dy >= 1.0f))
        return false;
    if (!(BraceDistanceSq(p, q) >= 4.0f))
        return false;
    // A brace running nearly along either node's up axis is refused.
    if (BraceNearlyParallel(BraceSub(q, p), n.up) || BraceNearlyParallel(BraceSub(p, q), m.up))
        return false;
    // Nodes of one support skip the line test; for two supports, each must have the other along
    // its own forward axis.
    if (!BraceSameTransform(n.supportTransform, m.supportTransform) &&
        (!BraceInLine(n.supportTransform, m.supportTransform) || !BraceInLine(m.supportTransform, n.supportTransform)))
        return false;
    const float f = BraceHorizontalSq(p, q);
    for (const SupportBraceNode* g : list)
    {
        if (g == &m)
            continue;
        // Only nodes within one unit of height of either end can stand in the way.
        const float gq = g->position.Y() - q.Y(), gp = g->position.Y() - p.Y();
        if (!(gq * gq < 1.0f) && !(gp * gp < 1.0f))
            continue;
        const float l = BraceHorizontalSq(q, g->position);
        const float o = BraceHorizontalSq(g->position, p);
        // By the law of cosines, e * e / (4 * l * o) is the squared cosine of the angle at g, seen
        // from above. Angles over about 80 degrees block. For ends 10 apart, g midway and 1 aside
        // gives 26 + 26 < 100 and blocks, while 6 aside gives 484 / 14884, about 0.033, and
        // passes. Straight above or below an end the quotient is 0 / 0, whose comparison is false,
        // so g does not block.
        const float e = l + o - f;
        if (l + o < f || e * e / (4.0f * l * o) < 0.03f)
            return false;
    }
    // The world is asked only after all the geometric tests have passed.
    return !world.CapsuleHitsShapes(p, q, kBraceRadius, kSupportBlockingShapes);
}

void SupportBraceRegistry::BuildBraces(const SupportWorldQueries& world, const SupportBraceChain& chain,
                                       SupportBuild& build) const
{
    std::vector<const SupportBraceNode*> list;
    const fVector3 upHint(0, 1, 0, 0);
    const fVector3 square(0, 0, 0, 0);
    for (const SupportBraceNode* n = chain.head; n; n = n->next)
    {
        Neighbours(*n, list);
        bool emitted = false;
        if (m_set && !m_set->braceTypes.empty() && !list.empty())
        {
            // Only the first brace type of the set is used.
            const SupportBraceType& type = m_set->braceTypes[0];
            for (const SupportBraceNode* m : list)
            {
                if (BraceAllowed(world, *n, *m, list, true))
                {
                    // The bounds take in the far node although the tube ends halfway.
                    build.bounds.WidenPoint(m->position.X(), m->position.Y(), m->position.Z());
                    build.AddSegment(type.levelTube, n->position, BraceMid(n->position, m->position), upHint, square, square);
                    emitted = true;
                }
                else if (BraceAllowed(world, *n, *m, list, false))
                {
                    // The lower end moves one unit along its up axis and the upper end one unit
                    // back. With n at (0, 0, 0), m at (6, 5, 0) and both ups +Y, a is (0, 1, 0)
                    // and c is (6, 4, 0), and the tube runs to (3, 2.5, 0). Seen from m, h is -1
                    // and the same two points come out swapped, so the halves meet.
                    const float h = n->position.Y() < m->position.Y() ? 1.0f : -1.0f;
                    const fVector3 a(n->position.X() + h * n->up.X(), n->position.Y() + h * n->up.Y(),
                                     n->position.Z() + h * n->up.Z(), 0.0f);
                    const fVector3 c(m->position.X() - h * m->up.X(), m->position.Y() - h * m->up.Y(),
                                     m->position.Z() - h * m->up.Z(), 0.0f);
                    fRotation r;
                    // Forward points from the far end back to this one, so the end models at the
                    // two ends face opposite ways.
                    fRotation::FromForwardAndSide(r, BraceSub(a, c), n->up);
                    build.AddModel(type.slantedEndModel, SupportQuaternionOf(r), a);
                    build.bounds.WidenPoint(c.X(), c.Y(), c.Z());
                    build.AddSegment(type.slantedTube, a, BraceMid(a, c), upHint, square, square);
                    emitted = true;
                }
            }
            if (emitted)
            {
                // One joint serves all braces of the node and replaces the cap below.
                build.AddModel(type.jointModel, fQuaternion::Identity(), n->position);
                continue;
            }
        }
        // A node without any brace gets its column's second cap model instead, turned with the
        // node; a column type outside the set gives -1.
        const int32_t cap = m_set && n->columnType >= 0 && size_t(n->columnType) < m_set->columnTypes.size()
                                ? m_set->columnTypes[n->columnType].capModel2
                                : -1;
        build.AddModel(cap, n->orientation, n->position);
    }
}
} // namespace Game::Supports
