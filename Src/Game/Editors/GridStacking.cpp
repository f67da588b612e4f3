// Grid stacking, the vertical stack ray search and the two surface snaps.
#include "Src/Game/Editors/GridStacking.h"

#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/kestromath/fContact.h"
#include "kestro/src/core/kestromath/fShapes.h"
#include "scripting/game/LocalGrid.h"
#include "scripting/game/PlacementMaths.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace Game::Editors
{
namespace M = PlacementLib::Maths;
using PlacementLib::GridPropPartData;

namespace
{
// Finds where a moved object should rest against grid props. Stacking carries one StackContext
// through an optional alignment with a target prop and then a vertical search that lifts the box
// out of the props it overlaps, and the object's transform is written once, at the end. The ray
// search picks the nearest hit prop whose alignment style fits, using the same compatibility test
// as stacking. The two surface snaps do not move the object: they return an offset for the caller
// to apply, one by comparing 2D slices of both boxes in the surface plane, the other by stepping
// over the target's bodies towards its centre.
constexpr uint32_t kMaxRayHits = 512;
// Caps both surface snaps, which approach their result step by step and might otherwise not
// settle.
constexpr uint32_t kMaxIterations = 16;

fVector3 Forward(const fQuaternion& q) { return M::Rotate(q, M::V3(0.0f, 0.0f, 1.0f)); }

fRotation AxesOf(const fQuaternion& q)
{
    return fRotation{M::Rotate(q, M::V3(1.0f, 0.0f, 0.0f)), M::Rotate(q, M::V3(0.0f, 1.0f, 0.0f)), Forward(q)};
}

// The data a grid prop part shows (its current data, else its committed data); null for a part
// that is no grid prop.
fRefHandle<GridPropPartData> GridPropOf(PlacementLib::PlacementPartManager* parts, int32_t id)
{
    if (!parts || id == -1 || !parts->PlacementPartExists(id))
        return fRefHandle<GridPropPartData>();
    PlacementLib::PlacementPartRef part = parts->GetPart(id);
    PlacementLib::PlacementPartDataRef data = part ? part->GetCurrentData() : PlacementLib::PlacementPartDataRef();
    if (!data && part)
        data = part->GetCommittedData();
    if (!data || !data->IsA(GridPropPartData::kTypeId))
        return fRefHandle<GridPropPartData>();
    return fRefHandle<GridPropPartData>(static_cast<GridPropPartData*>(data.Get()));
}

fTransformQ PositionOnGrid(const PlacementLib::LocalGrid& grid, uint8_t style, const fVector3& size, const fTransformQ& t)
{
    return style == 1 ? grid.PositionObjectUsingCentre(size, t) : grid.PositionObjectUsingCorners(size, t);
}

// A copy of a neighbour record's box, with position as its centre. Top adds halfExtents[1]
// unrotated, so it is the real top while the box's up axis is vertical.
struct StackCandidate
{
    EntityID entity;
    fVector3 position;
    fRotation axes;
    fVector3 halfExtents;
    float Top() const { return position[1] + halfExtents[1]; }
};

// The state of one stacking run. transform is the running result that the steps overwrite; the
// other fields stay as the caller set them, and grid is borrowed for the length of the call.
struct StackContext
{
    SceneryLib::PropNeighbourComponentManager* neighbours;
    fTransformQ transform;
    fVector3 halfExtents;
    uint8_t style;
    EntityID entity;
    const PlacementLib::LocalGrid* grid;
};

// Places the object on a temporary grid derived from the target, levels their tops, then returns
// it to the caller's grid. The caller has already checked that the two styles are compatible.
void AlignWithTarget(StackContext& c, const GridPropPartData& target, const fVector3& hint)
{
    const fQuaternion rt = target.rotation;
    const fVector3 pt = target.position;
    const fVector3 ct = target.gridCellSize;
    const fVector3 ht = M::Rotate(rt, M::Scale(target.boundingSize, 0.5f));
    PlacementLib::LocalGrid temporary = *c.grid;
    fTransformQ working{c.transform.orientation, pt};
    switch (target.gridAlignmentStyle)
    {
    case 0:
    {
        // The side of the target's position on which the caller's cell centre lies, measured along
        // the target's forward axis, picks one of two opposite box corners as grid origin: behind
        // gives pt + ht, otherwise pt - ht.
        const fVector3 cell = c.grid->GetCellCentre(pt);
        const fVector3 origin = M::Dot(M::Sub(cell, pt), Forward(rt)) < 0.0f ? M::Add(pt, ht) : M::Sub(pt, ht);
        temporary.origin = fVector4(origin[0], origin[1], origin[2], 0.0f);
        temporary.orientation = rt;
        temporary.cellSize = fVector4(ct[0], ct[1], ct[2], 0.0f);
        break;
    }
    case 2:
    {
        temporary.orientation = rt;
        // Half a cell back from the target's position, which puts that position in the middle of
        // the cell starting at the origin. An unrotated target at (10, 0, 10) with cell size 4
        // gives (8, -2, 8).
        const fVector3 origin = M::Sub(pt, M::Rotate(rt, M::Scale(ct, 0.5f)));
        temporary.origin = fVector4(origin[0], origin[1], origin[2], 0.0f);
        if (c.style == 0)
        {
            const fVector3 zo = Forward(c.transform.orientation);
            const float s = M::Dot(M::Sub(hint, pt), zo) > 0.0f ? 1.0f : -1.0f;
            // The distance from the target's centre at which the object's outer face meets the
            // cell's side. With equal rotations, a cell of 4 and an object half depth of 0.25 give
            // 2 - 0.25 = 1.75, towards the side the hint lies on.
            const float reach = M::Dot(M::Rotate(rt, M::Scale(ct, 0.5f)), zo) - M::Dot(M::Rotate(c.transform.orientation, c.halfExtents), zo);
            working.position = M::Add(pt, M::Scale(zo, s * reach));
        }
        break;
    }
    // The temporary grid stays a copy of the caller's; the object is still pulled to the target's
    // position.
    default: break;
    }
    const fVector3 size = M::Scale(c.halfExtents, 2.0f);
    c.transform = PositionOnGrid(temporary, c.style, size, working);
    // Levels the object's top with the target's, so that they share a height range and
    // StackVertically can lift the object from there. A target top at 4 and an object top at 6
    // give dy = -2.
    const float dy = (pt[1] + ht[1]) - (c.transform.position[1] + M::Rotate(c.transform.orientation, c.halfExtents)[1]);
    c.transform.position[1] += dy;
    // The temporary grid may not line up with the caller's, so the result is positioned once more
    // on the caller's grid.
    c.transform = PositionOnGrid(*c.grid, c.style, size, c.transform);
}

bool AdmitCandidate(StackContext& c, fHashSet<EntityID>& excluded, EntityID entity, float bottom, StackCandidate& out)
{
    if (excluded.Contains(entity) || !c.neighbours->HasComponent(entity))
        return false;
    // Marked before the remaining tests, so an entity is examined once whether it passes or not.
    // Neighbours can refer back to one another, and the search would otherwise keep pushing the
    // same props.
    excluded.Insert(entity);
    const SceneryLib::PropNeighbourRecord* record = c.neighbours->GetRecord(entity);
    // A prop wholly below the box can be dropped for good, because the search only moves the box
    // upwards.
    if (!record || record->position[1] + record->halfExtents[1] < bottom)
        return false;
    // An incompatible prop neither lifts the object nor leads the search on to its own neighbours.
    if (!GridAlignmentCompatible(c.style, c.transform.orientation, record->gridAlignmentStyle, record->rotation))
        return false;
    out = StackCandidate{entity, record->position, AxesOf(record->rotation), record->halfExtents};
    return true;
}

// Lifts the box out of overlapping props, lowest top first, so a higher prop counts only if the
// box still overlaps it after the smaller lifts. Props next to one that caused a lift join the
// search as the box rises.
void StackVertically(StackContext& c, StackingWorld* world)
{
    fHashSet<EntityID> excluded;
    if (c.entity)
    {
        // The object and everything below it in the scene graph are left out, or it would be
        // stacked on top of itself.
        excluded.Insert(c.entity);
        if (world)
        {
            std::vector<EntityID> below;
            world->CollectDescendants(c.entity, below);
            for (EntityID e : below)
                excluded.Insert(e);
        }
    }
    fOBB box{c.transform.position, AxesOf(c.transform.orientation), c.halfExtents};

    // The standard heap functions bring the greatest element to the front, so the reversed
    // comparison makes that the prop with the lowest top.
    auto higherTop = [](const StackCandidate& a, const StackCandidate& b) { return a.Top() > b.Top(); };
    std::vector<StackCandidate> heap;
    heap.reserve(256);
    std::vector<EntityID> found;
    found.reserve(8);
    // Without the neighbour manager the heap stays empty, and only the height snap at the end
    // takes effect.
    if (c.neighbours)
        c.neighbours->ProbeAt(c.transform.orientation, c.transform.position, c.halfExtents, found);
    StackCandidate candidate;
    for (EntityID e : found)
        if (AdmitCandidate(c, excluded, e, box.centre[1] - c.halfExtents[1], candidate))
        {
            heap.push_back(candidate);
            std::push_heap(heap.begin(), heap.end(), higherTop);
        }

    while (!heap.empty())
    {
        std::pop_heap(heap.begin(), heap.end(), higherTop);
        const StackCandidate lowest = heap.back();
        heap.pop_back();
        const float bottom = box.centre[1] - c.halfExtents[1];
        if (bottom >= lowest.Top())
            continue;
        fOBB other{lowest.position, lowest.axes, lowest.halfExtents};
        fContact contact;
        // Overlaps of up to 0.1 are ignored, so props that merely touch the box side by side do
        // not lift it.
        if (!fOBB::IntersectsOBB(box, other, &contact) || !(contact.depth > 0.1f))
            continue;
        // Sets the bottom exactly on the prop's top: bottom 3 and top 4 give a lift of 1. The box
        // used for later tests and the resulting transform must rise together.
        const float lift = lowest.Top() - bottom;
        box.centre[1] += lift;
        c.transform.position[1] += lift;
        const std::vector<EntityID>* next = c.neighbours->GetNeighbours(lowest.entity);
        if (!next)
            continue;
        for (EntityID e : *next)
            if (AdmitCandidate(c, excluded, e, box.centre[1] - c.halfExtents[1], candidate))
            {
                heap.push_back(candidate);
                std::push_heap(heap.begin(), heap.end(), higherTop);
            }
    }
    // Runs even when nothing was lifted, so the height is snapped to the grid's levels in either
    // case.
    c.transform.position = c.grid->SnapHeightToGridLevels(M::Scale(c.halfExtents, 2.0f), c.transform.position);
}

// ---- surface polygons ----

struct Point2
{
    float x, y;
};
Point2 operator+(Point2 a, Point2 b) { return {a.x + b.x, a.y + b.y}; }
Point2 operator-(Point2 a, Point2 b) { return {a.x - b.x, a.y - b.y}; }
Point2 operator*(Point2 a, float s) { return {a.x * s, a.y * s}; }
float Dot2(Point2 a, Point2 b) { return a.x * b.x + a.y * b.y; }
float Cross2(Point2 a, Point2 b) { return a.x * b.y - a.y * b.x; }
float LengthSq(Point2 a) { return Dot2(a, a); }
Point2 Normalised(Point2 a, Point2 fallback)
{
    const float l = std::sqrt(LengthSq(a));
    return l > 0.0f ? Point2{a.x / l, a.y / l} : fallback;
}

// A convex slice of a box in plane coordinates. Successive points form its edges and the last
// joins the first, so their order matters; centroid is the mean of the points, not the centre of
// area.
struct SurfacePolygon
{
    std::vector<Point2> points;
    Point2 centroid{0.0f, 0.0f};
};

// n is the normal, p the origin of the 2D coordinates, and u and v the axes in the plane. Two
// polygons can be compared only if they were sliced with the same one.
struct SurfacePlane
{
    fVector3 n, p, u, v;
};

// Intersects the box's edges with the plane and orders the hits into a polygon. A plane that
// misses the box gives no points, which callers must allow for.
SurfacePolygon SliceBox(const SurfacePlane& plane, const fTransformQ& t, const fVector3& h)
{
    const fRotation axes = AxesOf(t.orientation);
    fVector3 corners[8];
    for (int k = 0; k < 8; ++k)
    {
        // The bits of k choose the signs along right (4), up (2) and forward (1): corner 5 is +R,
        // -U, +F. This numbering has to agree with the corner indices in fOBB::kEdges.
        fVector3 c = t.position;
        c = M::Add(c, M::Scale(axes.R, (k & 4) ? h[0] : -h[0]));
        c = M::Add(c, M::Scale(axes.U, (k & 2) ? h[1] : -h[1]));
        c = M::Add(c, M::Scale(axes.F, (k & 1) ? h[2] : -h[2]));
        corners[k] = c;
    }
    std::vector<fVector3> hits;
    for (const auto& edge : fOBB::kEdges)
    {
        const fVector3 a = corners[edge[0]];
        const fVector3 d = M::Sub(corners[edge[1]], a);
        const float nd = M::Dot(plane.n, d);
        // An edge parallel to the plane has no single crossing. If it lies in the plane, its ends
        // are still found through the box edges that cross there.
        if (std::fabs(nd) < 0.001f)
            continue;
        const float s = (M::Dot(plane.n, plane.p) - M::Dot(plane.n, a)) / nd;
        if (!(s > -0.001f && s < 1.001f))
            continue;
        const fVector3 x = M::Add(a, M::Scale(d, s));
        bool duplicate = false;
        // A corner lying in the plane is hit by several edges. Merging those hits avoids polygon
        // edges of almost no length.
        for (const fVector3& y : hits)
            duplicate = duplicate || (std::fabs(x[0] - y[0]) < 0.005f && std::fabs(x[1] - y[1]) < 0.005f && std::fabs(x[2] - y[2]) < 0.005f);
        if (!duplicate)
            hits.push_back(x);
    }
    SurfacePolygon polygon;
    std::vector<Point2> flat;
    for (const fVector3& x : hits)
    {
        const fVector3 r = M::Sub(x, plane.p);
        flat.push_back({M::Dot(plane.u, r), M::Dot(plane.v, r)});
        polygon.centroid = polygon.centroid + flat.back();
    }
    if (!flat.empty())
        polygon.centroid = polygon.centroid * (1.0f / float(flat.size()));
    // In decreasing angle about the centroid: each point goes before the first placed point whose
    // angle is smaller.
    for (const Point2& q : flat)
    {
        const float angle = std::atan2(q.y - polygon.centroid.y, q.x - polygon.centroid.x);
        auto at = polygon.points.begin();
        while (at != polygon.points.end() && !(std::atan2(at->y - polygon.centroid.y, at->x - polygon.centroid.x) < angle))
            ++at;
        polygon.points.insert(at, q);
    }
    return polygon;
}

// The interval the points cover along an axis. Without points lo stays above hi, so callers pass
// polygons that have some.
void Project(const std::vector<Point2>& points, Point2 axis, float& lo, float& hi)
{
    lo = FLT_MAX;
    hi = -FLT_MAX;
    for (const Point2& p : points)
    {
        const float d = Dot2(p, axis);
        lo = std::fmin(lo, d);
        hi = std::fmax(hi, d);
    }
}

// The push that brings A inside B along the axis of largest overhang (only along axes where A is
// narrower than B); zero when nothing overhangs by more than 0.001.
Point2 PushInside(const SurfacePolygon& a, const SurfacePolygon& b)
{
    float best = 0.0f;
    Point2 bestAxis{0.0f, 0.0f};
    bool have = false;
    for (const SurfacePolygon* polygon : {&a, &b})
    {
        const size_t n = polygon->points.size();
        for (size_t i = 0; i < n; ++i)
        {
            const Point2 e = polygon->points[(i + 1) % n] - polygon->points[i];
            const Point2 axis = Normalised(Point2{-e.y, e.x}, Point2{0.0f, 1.0f});
            float minA, maxA, minB, maxB;
            Project(a.points, axis, minA, maxA);
            Project(b.points, axis, minB, maxB);
            // On an axis where A is as wide as B or wider, no push could bring it inside. Being
            // narrower also means A can stick out on one side at most, so the tests below need not
            // handle both.
            if (!(maxA - minA < maxB - minB))
                continue;
            float overhang = 0.0f;
            Point2 direction{0.0f, 0.0f};
            if (maxA > maxB)
            {
                // A spanning 3 to 7 against B spanning 0 to 5 overhangs by 2 and is pushed back
                // against the axis.
                overhang = maxA - maxB;
                direction = axis * -1.0f;
            }
            else if (minA < minB)
            {
                overhang = minB - minA;
                direction = axis;
            }
            else
                continue;
            if (!have || overhang > best)
            {
                best = overhang;
                bestAxis = direction;
                have = true;
            }
        }
    }
    return best > 0.001f ? bestAxis * best : Point2{0.0f, 0.0f};
}

// The point of B's boundary nearest to p, with its edge's direction.
Point2 NearestOnBoundary(const SurfacePolygon& b, Point2 p, Point2& edgeDirection)
{
    float best = FLT_MAX;
    Point2 nearest = p;
    const size_t n = b.points.size();
    for (size_t i = 0; i < n; ++i)
    {
        const Point2 a = b.points[i];
        const Point2 e = b.points[(i + 1) % n] - a;
        const float len = LengthSq(e);
        // Clamping keeps the point on the edge rather than on its endless line, and an edge of no
        // length counts as its start point.
        const float s = len > 0.0f ? std::clamp(Dot2(p - a, e) / len, 0.0f, 1.0f) : 0.0f;
        const Point2 q = a + e * s;
        const float d = LengthSq(p - q);
        if (d < best)
        {
            best = d;
            nearest = q;
            edgeDirection = e;
        }
    }
    return nearest;
}

Point2 EdgeNormal(Point2 edge)
{
    const Point2 d = Normalised(edge, Point2{0.0f, 1.0f});
    return Point2{-d.y, d.x};
}

// Finds the further move that brings A against B's boundary and then along the touched edge into a
// corner. Each of the two moves is made only if it is short compared with A.
Point2 CornerTouch(const SurfacePolygon& a, const SurfacePolygon& b)
{
    if (a.points.empty() || b.points.size() < 2)
        return Point2{0.0f, 0.0f};
    float widest = 0.0f;
    for (const Point2& p : a.points)
        for (const Point2& q : a.points)
            widest = std::fmax(widest, LengthSq(p - q));
    // The square of half of A's greatest extent, to compare with squared lengths: corners at most
    // 4 apart give 16 / 4 = 4, so moves must be shorter than 2.
    const float c = widest / 4.0f;

    std::vector<Point2> normals;
    for (const Point2& p : a.points)
    {
        Point2 edge{0.0f, 0.0f};
        const Point2 q = NearestOnBoundary(b, p, edge);
        if (!(LengthSq(p - q) < 1e-4f))
            continue;
        const Point2 n = EdgeNormal(edge);
        bool parallel = false;
        // Directions within about 26 degrees count as the same, and opposite normals too, so
        // touching two facing sides is still one direction.
        for (const Point2& m : normals)
            parallel = parallel || std::fabs(Dot2(m, n)) > 0.9f;
        if (!parallel)
            normals.push_back(n);
    }
    Point2 offset{0.0f, 0.0f};
    // No corner touches yet, so the shortest corner-to-boundary move is taken, provided it is
    // within the limit.
    if (normals.empty())
    {
        float best = FLT_MAX;
        Point2 e{0.0f, 0.0f}, bestEdge{0.0f, 0.0f};
        for (const Point2& p : a.points)
        {
            Point2 edge{0.0f, 0.0f};
            const Point2 q = NearestOnBoundary(b, p, edge);
            if (LengthSq(q - p) < best)
            {
                best = LengthSq(q - p);
                e = q - p;
                bestEdge = edge;
            }
        }
        if (LengthSq(e) < c)
        {
            normals.push_back(EdgeNormal(bestEdge));
            offset = e;
        }
    }
    // Two directions mean A already sits in a corner, and none means B's boundary is too far away.
    // Only a single touched edge leaves a direction to slide in.
    if (normals.size() != 1)
        return offset;
    const Point2 n = normals[0];
    const Point2 d{-n.y, n.x};
    float bestT = FLT_MAX;
    Point2 g{0.0f, 0.0f};
    const size_t nb = b.points.size();
    for (const Point2& p0 : a.points)
    {
        const Point2 p = p0 + offset;
        for (float sign : {1.0f, -1.0f})
        {
            const Point2 dir = d * sign;
            for (size_t i = 0; i < nb; ++i)
            {
                const Point2 s0 = b.points[i];
                const Point2 e = b.points[(i + 1) % nb] - s0;
                const float el = std::sqrt(LengthSq(e));
                const float denom = Cross2(dir, e);
                // The quotient is the sine of the angle between slide and edge. Nearly parallel
                // edges are skipped because their crossing would be far off or undefined.
                if (!(el > 0.0f) || std::fabs(denom) / el < 0.01f)
                    continue;
                // p + t dir = s0 + u e
                const Point2 w = s0 - p;
                const float t = Cross2(w, e) / denom;
                const float u = Cross2(w, dir) / denom;
                if (!(u > -0.001f && u < 1.001f) || !(t > 0.0f))
                    continue;
                if (t < bestT)
                {
                    bestT = t;
                    g = dir * t;
                }
            }
        }
    }
    if (bestT < FLT_MAX && LengthSq(g) < c)
        offset = offset + g;
    return offset;
}

// A ray against a box (entry point only: a start inside the box finds nothing).
bool RayAgainstBox(const StackBody& body, const fVector3& origin, const fVector3& direction, float length, float& t,
                   fVector3& normal)
{
    // Works in the box's own axes, where the ray is clipped against three pairs of faces: the
    // latest entry and the earliest exit bound the part inside, and there is a hit while entry
    // does not pass exit.
    const fVector3 o = M::RotateInverse(body.transform.orientation, M::Sub(origin, body.transform.position));
    const fVector3 d = M::RotateInverse(body.transform.orientation, direction);
    float enter = -FLT_MAX, exit = length;
    int enterAxis = -1;
    float enterSign = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float h = body.halfExtents[i];
        // A ray parallel to this pair of faces either misses the box or is not limited by them;
        // dividing by d[i] is avoided.
        if (std::fabs(d[i]) < 1e-12f)
        {
            if (o[i] < -h || o[i] > h)
                return false;
            continue;
        }
        float t0 = (-h - o[i]) / d[i];
        float t1 = (h - o[i]) / d[i];
        // Entering through the -h face shows the face's outward normal -axis, and the other way.
        float sign = -1.0f;
        // A ray running against the axis meets the +h face first. With h = 1, o = 3 and d = -1 the
        // values are 4 and 2, so entry becomes 2 and the normal points along +axis.
        if (t0 > t1)
        {
            std::swap(t0, t1);
            sign = 1.0f;
        }
        if (t0 > enter)
        {
            enter = t0;
            enterAxis = i;
            enterSign = sign;
        }
        exit = std::fmin(exit, t1);
        if (enter > exit)
            return false;
    }
    if (enterAxis < 0 || enter <= 0.0f)
        return false;
    fVector3 local = M::V3(0.0f, 0.0f, 0.0f);
    local[enterAxis] = enterSign;
    normal = M::Rotate(body.transform.orientation, local);
    t = enter;
    return true;
}

fVector3 Normalise(const fVector3& v)
{
    const float l = std::sqrt(M::Dot(v, v));
    return l > 0.0f ? M::Scale(v, 1.0f / l) : M::V3(0.0f, 0.0f, 0.0f);
}
} // namespace

// Style 0 pairs with style 0 only when the forward axes are within about 37 degrees of parallel,
// in the same or opposite sense; 0 and 2 mix freely, and 1 accepts only 1. Style 3 fits nothing.
bool GridAlignmentCompatible(uint8_t so, const fQuaternion& ro, uint8_t sx, const fQuaternion& rx)
{
    switch (so)
    {
    case 0: return sx == 2 || (sx == 0 && std::fabs(M::Dot(Forward(ro), Forward(rx))) > 0.8f);
    case 1: return sx == 1;
    case 2: return sx == 0 || sx == 2;
    default: return false;
    }
}

StackOutcome TryStackGridObjectVertically(const EditorServices& services, MoveObjectBase& object,
                                          const PlacementLib::LocalGrid& grid, int32_t targetID, const fVector3& hint)
{
    if (object.GetGridAlignmentStyle() == 3)
        return StackOutcome::NotAGridObject;
    if (object.AsComposite())
        return StackOutcome::CompositeObject;
    StackContext c;
    c.neighbours = services.propNeighbours;
    c.transform = object.GetTransform();
    c.halfExtents = M::Scale(object.GetSize(), 0.5f);
    c.style = object.GetGridAlignmentStyle();
    c.entity = services.parts ? services.parts->PlacementIDToEntityID(object.GetPlacementID()) : 0;
    c.grid = &grid;
    // A target that is absent, no grid prop or incompatible skips just the alignment; the vertical
    // search still runs from the object's current transform.
    if (targetID != -1)
        if (fRefHandle<GridPropPartData> target = GridPropOf(services.parts, targetID))
            if (GridAlignmentCompatible(c.style, c.transform.orientation, target->gridAlignmentStyle, target->rotation))
                AlignWithTarget(c, *target, hint);
    StackVertically(c, services.stacking);
    object.SetTransform(c.transform);
    return StackOutcome::Stacked;
}

VerticalStackRay RaycastForVerticalStack(const EditorServices& services, MoveObjectBase& object, EntityID physicsWorld,
                                         const fVector3& start, const fVector3& direction, uint32_t filter)
{
    VerticalStackRay result;
    // The starting values describe a miss: the largest distance, which a hit must beat, and a NaN
    // position, so hit has to be checked before position is used.
    result.distance = FLT_MAX;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    result.position = fVector3(nan, nan, nan, nan);
    if (!services.stacking || !services.stacking->HasPhysicsWorld(physicsWorld))
        return result;
    const fVector3 end = M::Add(start, M::Scale(Normalise(direction), 1000.0f));
    std::vector<StackRayHit> hits(kMaxRayHits);
    const uint32_t count = std::min(services.stacking->RayCast(physicsWorld, start, end, filter, hits.data(), kMaxRayHits), kMaxRayHits);
    const fQuaternion ro = object.GetTransform().orientation;
    const uint8_t so = object.GetGridAlignmentStyle();
    int32_t firstID = -1;
    float firstDistance = FLT_MAX;
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t id = services.parts ? services.parts->EntityIDToPlacementID(hits[i].entity) : -1;
        if (id == -1)
            continue;
        fRefHandle<GridPropPartData> prop = GridPropOf(services.parts, id);
        if (!prop)
            continue;
        // Hits come in the physics world's order, so the nearest grid prop of any style and the
        // nearest compatible one are each found by distance.
        if (hits[i].distance < firstDistance)
        {
            firstDistance = hits[i].distance;
            firstID = id;
        }
        if (GridAlignmentCompatible(so, ro, prop->gridAlignmentStyle, prop->rotation) && hits[i].distance < result.distance)
        {
            result.partID = id;
            result.position = hits[i].position;
            result.distance = hits[i].distance;
        }
    }
    result.hit = result.partID != -1;
    // With an incompatible prop at 5 and a compatible one at 8, hit is true for the one at 8 but
    // this is false, because another grid prop is in front.
    result.firstHitStackable = result.partID != -1 && result.partID == firstID;
    return result;
}

bool SnapToSurfaceBoundingBox(const EditorServices& services, MoveObjectBase& object, EntityID target,
                              const fVector3& planePoint, const fVector3& planeNormal, fVector3& offset)
{
    const int32_t id = services.parts ? services.parts->EntityIDToPlacementID(target) : -1;
    fRefHandle<GridPropPartData> prop = GridPropOf(services.parts, id);
    if (!prop)
        return false;
    SurfacePlane plane;
    plane.n = planeNormal;
    plane.p = planePoint;
    // The helper axis must not be nearly parallel to the normal, or the cross product would give
    // no usable direction in the plane.
    const fVector3 aux = std::fabs(plane.n[0]) > 0.9f ? M::V3(0.0f, 0.0f, 1.0f) : M::V3(1.0f, 0.0f, 0.0f);
    plane.u = Normalise(M::Cross(plane.n, aux));
    plane.v = Normalise(M::Cross(plane.n, plane.u));

    SurfacePolygon a = SliceBox(plane, object.GetTransform(), M::Scale(object.GetSize(), 0.5f));
    const SurfacePolygon b = SliceBox(plane, fTransformQ{prop->rotation, prop->position}, M::Scale(prop->boundingSize, 0.5f));
    fVector3 total = M::V3(0.0f, 0.0f, 0.0f);
    if (a.points.size() >= 2 && b.points.size() >= 2)
    {
        // PushInside corrects one axis per call, so an object overhanging at a corner needs
        // several passes. The loop ends once a push is shorter than 0.01, the root of 1e-4.
        for (uint32_t i = 0; i < kMaxIterations; ++i)
        {
            const Point2 push = PushInside(a, b);
            if (LengthSq(push) < 1e-4f)
                break;
            for (Point2& p : a.points)
                p = p + push;
            a.centroid = a.centroid + push;
            // The push is turned back into world space through u and v, so the offset stays in the
            // surface plane.
            total = M::Add(total, M::Add(M::Scale(plane.u, push.x), M::Scale(plane.v, push.y)));
        }
        const Point2 final = CornerTouch(a, b);
        if (LengthSq(final) > 1e-4f)
            total = M::Add(total, M::Add(M::Scale(plane.u, final.x), M::Scale(plane.v, final.y)));
    }
    // Slices with fewer than two points leave this at zero and the call still succeeds; false is
    // returned only when the target is no grid prop, and offset is then untouched.
    offset = total;
    return true;
}

bool SnapToSurfaceCentre(const EditorServices& services, EntityID target, const fVector3& point, const fVector3& normal,
                         fVector3& offset, fVector3& normalOut)
{
    const int32_t id = services.parts ? services.parts->EntityIDToPlacementID(target) : -1;
    if (!GridPropOf(services.parts, id))
        return false;
    // Without the stacking service there are no bodies to hit, so the walk ends on its first pass
    // and the offset is zero.
    const fVector3 centre = services.stacking ? services.stacking->WorldTransform(target).position : M::V3(0.0f, 0.0f, 0.0f);
    fVector3 current = point;
    fVector3 n = Normalise(normal);
    if (M::Dot(n, n) == 0.0f)
        n = M::V3(0.0f, 0.0f, 1.0f);
    float best = FLT_MAX;
    std::vector<StackBody> bodies;
    if (services.stacking)
        services.stacking->SkeletonBodies(target, bodies);
    for (uint32_t i = 0; i < kMaxIterations; ++i)
    {
        const fVector3 dir = Normalise(M::Sub(centre, current));
        if (M::Dot(n, dir) > 0.99f)
            break;
        const float m = M::Dot(dir, M::Sub(centre, current));
        if (m < 0.001f)
            break;
        // Steps off the surface along the normal by the distance to the centre, then looks back at
        // the centre from there. From (3, 4, 0) with the centre at the origin, the probe is 5 away
        // from the current point.
        const fVector3 probe = M::Add(current, M::Scale(n, m));
        const fVector3 towards = Normalise(M::Sub(centre, probe));
        float nearest = FLT_MAX;
        fVector3 hitNormal = n;
        for (const StackBody& body : bodies)
        {
            float t;
            fVector3 bodyNormal;
            if (RayAgainstBox(body, probe, towards, 1000.0f, t, bodyNormal) && t < nearest)
            {
                nearest = t;
                hitNormal = bodyNormal;
            }
        }
        if (nearest == FLT_MAX)
            break;
        const fVector3 hit = M::Add(probe, M::Scale(towards, nearest));
        const fVector3 toCentre = M::Sub(centre, hit);
        const float d2 = M::Dot(toCentre, toCentre);
        // A later hit must be strictly nearer to the centre than the last, which keeps the walk
        // from swinging between faces. On stopping, the last accepted point and normal are
        // returned.
        if (!(d2 < best))
            break;
        best = d2;
        current = hit;
        n = hitNormal;
    }
    offset = M::Sub(current, point);
    normalOut = n;
    return true;
}
} // namespace Game::Editors
