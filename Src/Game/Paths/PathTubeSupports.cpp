// Support placement: a grid under join parts, a rhythm along parts of two or more ends, the centre
// of everything else.
#include "Src/Game/Paths/PathTubeSupports.h"

#include "Src/Game/Paths/PathEditGeometry.h"

#include "Src/Game/Paths/PathFollowUpServices.h"
#include "Src/Game/Paths/PathSystem.h"

#include <algorithm>
#include <cmath>

namespace Game::PathsLib
{
namespace
{
// Blends from a at t = 0 to b at t = 1. It does not clamp t, so PlacePartSupports keeps its factor
// within 0 to 1 before calling.
fVector3 Lerp(const fVector3& a, const fVector3& b, float t)
{
    return fVector3(a.m + (b.m - a.m) * fLane::Splat(t));
}
} // namespace

bool PathTubeSupports::HasSupports(const IPathPart* part) const
{
    // A part is recorded in one map or the other, depending on its kind, so both must be asked.
    return m_distances.count(part) || m_unspaced.count(part);
}

std::vector<float> PathTubeSupports::Distances(const IPathPart* part) const
{
    // Looks only in the rhythm map, so a part supported without a rhythm gives an empty vector
    // although HasSupports is true for it. The result is a copy and stays valid when the entry is
    // erased.
    auto it = m_distances.find(part);
    return it == m_distances.end() ? std::vector<float>() : it->second.second;
}

void PathTubeSupports::ForgetPartSupports(const IPathPart* part)
{
    // Drops the records only; no support entity is destroyed here. Erasing a key that is absent
    // does nothing, so the caller need not know which map holds the part.
    m_distances.erase(part);
    m_unspaced.erase(part);
}

void PathTubeSupports::UpdateGroups(const PathRenderGroupArray& build, const PathRenderGroupArray& remove,
                                    PathChangeList* list, bool, bool)
{
    // Removals run before builds, so a part forgotten here and listed again in build is placed
    // afresh. A part that is still committed keeps its record, because losing a render group does
    // not mean the part is gone; without this check the build loop would give it a second set of
    // supports.
    for (const PathRenderGroupRef& g : remove)
        for (const PathPartRef& p : g->parts)
            if (!m_system.IsCommitted(p.Get()))
                ForgetPartSupports(p.Get());
    for (const PathRenderGroupRef& g : build)
    {
        const std::vector<PathPartRef>& parts = g->parts;
        if (parts.empty())
            continue;
        // The rhythm can only be continued from a neighbour that already has supports, so the walk
        // should start where the group touches one. If the first part has no such neighbour, the
        // group is walked from its last part. A group of one part has no direction to choose.
        bool firstLeadsToSupports = false;
        for (uint64_t e = 0; e < parts.front()->NumEnds(); ++e)
        {
            PathPartRef n;
            uint64_t ne = 0;
            firstLeadsToSupports = firstLeadsToSupports ||
                                   (m_system.GetConnectedPart(parts.front(), e, n, ne, list) && HasSupports(n.Get()));
        }
        const bool backwards = parts.size() > 1 && !firstLeadsToSupports;
        for (size_t k = 0; k < parts.size(); ++k)
        {
            const PathPartRef& p = backwards ? parts[parts.size() - 1 - k] : parts[k];
            // Parts that kept their record are skipped, so rebuilding a group does not queue their
            // supports twice. PlacePartSupports makes no such check itself.
            if (!HasSupports(p.Get()))
                PlacePartSupports(p, m_system.EntryOf(p.Get()), list);
        }
    }
}

// Works in three cases: a grid for join parts, a rhythm for parts of two or more ends, and one
// centre support for the rest. Each case ends by recording the part, which is what HasSupports
// later reports.
void PathTubeSupports::PlacePartSupports(const PathPartRef& part, EntityID parent, const PathChangeList* list)
{
    const PathType* type = part->GetPathType();
    PathRenderServices* services = m_system.Geometry().Services();
    PathSupportData data;
    // Leaving here records nothing, so HasSupports stays false and a later build tries the part
    // again, for example once it is no longer grounded.
    if (!type || type->sPathSupportName.GetText() == nullptr || !services ||
        !services->FindSupportData(type->sPathSupportName.GetText(), data) || part->IsGrounded())
        return;
    const bool queue = type->bQueue;
    const float s = data.spacing;
    // A spacing that is not a positive number gives no rhythm and no grid: one support at the centre.
    const bool spaced = std::isfinite(s) && s > 0.0f;
    const fVector3 centre = *part->Centre();

    if (part->PartType() == PathPartType_JoinPart)
    {
        // The grid axes default to world z and x. When the join target exists and has a transform,
        // its forward and right axes replace them, so the grid turns with the target.
        fVector3 a(0.0f, 0.0f, 1.0f, 0.0f), b(1.0f, 0.0f, 0.0f, 0.0f);
        PathWorldServices* world = m_system.World();
        PathFollowUpServices* entities = m_system.FollowUpServices();
        const EntityID shape = world ? world->JoinTargetOf(*part) : 0;
        fTransformQ t;
        if (shape && entities && entities->EntityExists(shape) && entities->GetWorldTransform(shape, t))
        {
            fTransform r;
            fTransform::FromTransformQ(t, r);
            a = fVector3(fLane::WithW(r.F.m, 0.0f));
            b = fVector3(fLane::WithW(r.R.m, 0.0f));
        }
        bool placed = false;
        if (spaced)
        {
            const PathPartBounds& bounds = *part->GetBounds();
            const float extent = std::max(bounds.max.X() - bounds.min.X(), bounds.max.Z() - bounds.min.Z());
            // n is the number of whole spacings that fit in half the larger horizontal extent.
            // With an extent of 10 and a spacing of 2, n is 2: the grid is 5 by 5 and starts 4
            // back from the centre along both axes, so that i = j = 2 falls on the centre.
            const int64_t n = int64_t(std::floor(extent * 0.5f / s));
            const fVector3 origin(centre.m - a.m * fLane::Splat(float(n) * s) - b.m * fLane::Splat(float(n) * s));
            for (int64_t i = 0; i <= 2 * n; ++i)
                for (int64_t j = 0; j <= 2 * n; ++j)
                {
                    const fVector3 p(origin.m + a.m * fLane::Splat(float(i) * s) + b.m * fLane::Splat(float(j) * s));
                    // The grid covers a square, so points outside the part's own outline are
                    // dropped here.
                    if (part->Contains(p))
                    {
                        CreateTubeSupport(p, a, parent, queue, data);
                        placed = true;
                    }
                }
        }
        // Covers both an unusable spacing and a grid with no point inside the part, so a join part
        // gets at least one support request.
        if (!placed)
            CreateTubeSupport(centre, a, parent, queue, data);
        m_unspaced[part.Get()] = part;
        return;
    }

    const uint64_t ends = part->NumEnds();
    if (ends > 1)
    {
        std::vector<float> L(ends), out(ends);
        // L[i] is the straight distance from the centre to end i. Paths through the part are
        // measured as two such stretches, in by one end and out by another.
        for (uint64_t i = 0; i < ends; ++i)
            L[i] = PathEditMath::Distance(centre, *part->EndPos(i));
        // The value ends means that no neighbour with a rhythm was found. The first one found
        // wins, and G becomes the distance from its last support to the shared end.
        uint64_t from = ends;
        float G = 0.0f;
        for (uint64_t i = 0; i < ends && from == ends; ++i)
        {
            PathPartRef n;
            uint64_t ne = 0;
            if (!m_system.GetConnectedPart(part, i, n, ne, list))
                continue;
            auto it = m_distances.find(n.Get());
            // Neighbours recorded without a rhythm, such as join parts, have no distances to carry
            // on from. The index check keeps ne inside the neighbour's vector.
            if (it == m_distances.end() || ne >= it->second.second.size())
                continue;
            from = i;
            G = it->second.second[ne];
        }
        if (from != ends && spaced)
        {
            bool placedOne = false;
            for (uint64_t I = 0; I < ends && !placedOne; ++I)
            {
                const float before = I == from ? G : G + L[from];  // carried to the centre side of stretch I
                const float Q = before + L[I];
                // Example with s = 10, G = 4, from = 0, L[0] = 3 and L[1] = 5: stretch 0 reaches
                // only 7 and is passed over, stretch 1 reaches 12 and takes the support.
                if (!(s < Q))
                    continue;
                // Continue the rhythm: the support stands s past the neighbour's last support,
                // measured along the stretches, kept on stretch I.
                const float fromEnd = I == from ? s - G : L[I] - (s - G - L[from]);
                const float offset = std::clamp(fromEnd, 0.0f, L[I]);
                const fVector3& endPos = *part->EndPos(I);
                const fVector3 at = L[I] > 0.0f ? Lerp(endPos, centre, offset / L[I]) : endPos;
                CreateTubeSupport(at, fVector3(centre.m - endPos.m), parent, queue, data);
                for (uint64_t J = 0; J < ends; ++J)
                    out[J] = J == I ? offset : (L[I] - offset) + L[J];
                placedOne = true;
            }
            // The part is too short for the next support, so the distance is carried through it.
            // With s = 20 in the example, out[0] = 4 and out[1] = 4 + 3 + 5 = 12, and the next
            // part continues from there.
            if (!placedOne)
                for (uint64_t J = 0; J < ends; ++J)
                    out[J] = J == from ? G : G + L[from] + L[J];
        }
        else
        {
            // With no rhythm to continue, a support at the centre starts one, and the distances to
            // the ends are then simply L.
            CreateTubeSupport(centre, fVector3(part->EndPos(1)->m - part->EndPos(0)->m), parent, queue, data);
            out = L;
        }
        m_distances[part.Get()] = {part, out};
        return;
    }

    // A single end faces the support away from that end's direction; with no end there is no
    // direction to follow, so x is used.
    const fVector3 direction = ends == 1 ? fVector3(fLane::Zero() - part->EndDir(0)->m) : fVector3(1, 0, 0, 0);
    CreateTubeSupport(centre, direction, parent, queue, data);
    m_unspaced[part.Get()] = part;
}

void PathTubeSupports::CreateTubeSupport(const fVector3& position, const fVector3& direction, EntityID parent,
                                         bool queue, const PathSupportData& data)
{
    PathFollowUpServices* entities = m_system.FollowUpServices();
    if (!entities)
        return;
    fVector3 forward(fLane::WithW(direction.m, 0.0f));
    const float len = std::sqrt(fLane::LengthSq3(forward.m));
    // A zero direction, as when an end lies on the centre, cannot be normalised and falls back to
    // z.
    forward = len > 0.0f ? fVector3(forward.m / fLane::Splat(len)) : fVector3(0.0f, 0.0f, 1.0f, 0.0f);
    fVector3 side(fLane::Cross3(fVector3(0.0f, 1.0f, 0.0f, 0.0f).m, forward.m));
    const float sideLen = std::sqrt(fLane::LengthSq3(side.m));
    // Crossing with world up keeps side horizontal. A vertical forward gives a zero cross product,
    // and z then still completes a perpendicular frame.
    side = sideLen > 0.0f ? fVector3(side.m / fLane::Splat(sideLen)) : fVector3(0.0f, 0.0f, 1.0f, 0.0f);
    // Upright: {side, up, forward} is a right-handed frame whose up has a positive y for any
    // forward that is not vertical (side x forward would hang the support from its path).
    const fVector3 up(fLane::Cross3(forward.m, side.m));
    fRotation rotation{side, up, forward};
    PathEntityRequest request;
    request.prefab = "TubeSupport";
    request.parent = parent;
    // Supports stand where the part's points are, in the world; the part entity only carries them.
    request.worldSpace = true;
    fQuaternion::FromRotation(request.transform.orientation, rotation);
    const float offset = queue ? -0.3f : -0.8f;
    // Only half the offset is applied: a part point at height 10 puts the support at 9.85 for a
    // queue and at 9.6 otherwise.
    request.transform.position = fVector3(position.X(), position.Y() + offset * 0.5f, position.Z(), 0.0f);
    PathEntityProperty type;
    type.name = "SupportType";
    type.kind = PathEntityProperty::Kind::String;
    type.text = data.supportType;
    request.properties.push_back(type);
    entities->QueueCreateEntity(request);
}
} // namespace Game::PathsLib
