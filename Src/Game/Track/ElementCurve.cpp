// Element curves and mesh spline curves.
#include "Src/Game/Track/ElementCurve.h"

#include "Src/Game/Track/TrackResourceRecords.h"
#include "Src/Game/Track/TrackResourceSource.h"
#include "kestro/src/core/kestromath/SplineRes.h"
#include "kestro/src/core/strings/fStringA.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Game::TrackLib
{
namespace
{
// Load points every side's start and end at these two, so they need static lifetime. The range
// from 0 to 1 uses the whole of a side.
const float kElementRangeStart = 0.0f;
const float kElementRangeEnd = 1.0f;

// Turns v by r as the sum of r's axes weighted by v's x, y and z. Lane 3 is cleared, so the caller
// decides whether the result is a point.
fVector3 ElementRow(const fRotation& r, const fVector3& v)
{
    return fVector3(fLane::WithW(_mm_set1_ps(v.X()) * r.R.m + _mm_set1_ps(v.Y()) * r.U.m + _mm_set1_ps(v.Z()) * r.F.m, 0.0f));
}
} // namespace

fStringA SplineResourceName(const fStringA& name, const char* kind)
{
    const char* text = name.CStr();
    const char* hash = std::strchr(text, '#');
    fStringA out;
    if (hash)
    {
        // The '#' itself is dropped: "Loop#A" with "L_Spline" gives "LoopL_SplineA", while plain
        // "Loop" gives "Loop_L_Spline".
        out = fStringA::FromChars(text, uint64_t(hash - text));
        out.AppendCString(kind);
        out.AppendCString(hash + 1);
    }
    else
    {
        out = name;
        out.AppendCString("_");
        out.AppendCString(kind);
    }
    return out;
}

MeshSplineCurve::MeshSplineCurve(const TrackResourceSource& resources, EntityID entity, const fStringA& name)
{
    Load(resources, entity, m_sides[0], SplineResourceName(name, "L_Spline"));
    Load(resources, entity, m_sides[1], SplineResourceName(name, "R_Spline"));
}

// Looks for one spline under the whole side name first, and for numbered pieces only when that
// fails. If nothing is found, pieces stays empty and length 0, which GetLength turns into a curve
// of no length.
void MeshSplineCurve::Load(const TrackResourceSource& resources, EntityID entity, Side& side, const fStringA& sideName)
{
    side.start = &kElementRangeStart;
    side.end = &kElementRangeEnd;
    side.startToEnd = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    std::vector<const SplineRes*> found;
    if (const SplineRes* one = resources.FindSpline(entity, sideName.CStr()))
        found.push_back(one);
    else
    {
        // Numbered pieces, 001 onwards, up to the first missing number.
        for (uint32_t i = 1;; ++i)
        {
            const fStringA numbered = String::Format("%s%03u", sideName.CStr(), i);
            const SplineRes* piece = resources.FindSpline(entity, numbered.CStr());
            if (!piece)
                break;
            found.push_back(piece);
        }
    }
    const fMatrix44 identity = fMatrix44::Identity();
    for (const SplineRes* res : found)
    {
        auto spline = std::make_unique<fSpline>(res);
        // Measured under the identity, so side lengths are in the splines' own units; ElementCurve
        // applies placement and scale later.
        spline->BuildLengthTable(identity, 12);
        side.length += spline->Length();
        side.pieces.push_back(std::move(spline));
    }
    side.allPresent = !side.pieces.empty();
    if (side.allPresent)
    {
        const fVector4 first = side.pieces.front()->GetPosition(fVector1(0.0f));
        const fVector4 last = side.pieces.back()->GetPosition(fVector1(1.0f));
        side.startToEnd = fVector3(fLane::WithW(last.m - first.m, 0.0f));
    }
}

// The mean of both sides' lengths over their ranges: sides of 10 and 12 give 11.
float MeshSplineCurve::GetLength() const
{
    // A side without splines would walk nothing: the curve has no length at all then.
    if (m_sides[0].pieces.empty() || m_sides[1].pieces.empty())
        return 0.0f;
    const Side& l = m_sides[0];
    const Side& r = m_sides[1];
    return 0.5f * (l.length * (*l.end - *l.start) + r.length * (*r.end - *r.start));
}

// Turns t into a distance along the side and walks the pieces to it. With pieces of length 4 and
// 6, t = 0.7 gives s = 7, which passes the first piece and leaves 3, so local is 0.5 in the
// second. The side must have at least one piece.
void MeshSplineCurve::Evaluate(const Side& side, float t, fVector4& position, fVector4& tangent)
{
    float s = (*side.start + t * (*side.end - *side.start)) * side.length;
    size_t i = 0;
    // The walk stops at the last piece, so a distance beyond the end is left to the clamp below.
    while (i + 1 < side.pieces.size() && s > side.pieces[i]->Length())
    {
        s -= side.pieces[i]->Length();
        ++i;
    }
    const float len = side.pieces[i]->Length();
    const float local = len > 0.0f ? std::clamp(s / len, 0.0f, 1.0f) : 0.0f;
    position = side.pieces[i]->GetPosition(fVector1(local));
    tangent = fVector4(fSafeNormalise(fVector3(fLane::WithW(side.pieces[i]->GetTangent(fVector1(local)).m, 0.0f))));
}

fTransform MeshSplineCurve::GetTransform(float t) const
{
    // An empty side makes the length exactly 0, so this test also keeps Evaluate from indexing an
    // empty list.
    if (GetLength() == 0.0f)
        return IdentityRailFrame();
    fVector4 lp, lt, rp, rt;
    Evaluate(m_sides[0], t, lp, lt);
    Evaluate(m_sides[1], t, rp, rt);
    fTransform f;
    f.P = fVector3(fLane::WithW(_mm_set1_ps(0.5f) * (lp.m + rp.m), 1.0f));
    f.F = fSafeNormalise(fVector3(fLane::WithW(lt.m + rt.m, 0.0f)));
    // U is perpendicular to the line between the sides and to F, and R is U x F. Swapping the two
    // sides would flip both U and R.
    f.U = fSafeNormalise(fVector3(fLane::WithW(fLane::Cross3(fLane::WithW(rp.m - lp.m, 0.0f), f.F), 0.0f)));
    f.R = fVector3(fLane::WithW(fLane::Cross3(f.U, f.F), 0.0f));
    return f;
}

ElementCurve::ElementCurve(const TrackResourceSource& resources, EntityID trackEntity, const fStringA& elementName,
                           const fTransformQ& placement, float scale)
    : m_name(elementName), m_scale(scale)
{
    fTransform placed;
    fTransform::FromTransformQ(placement, placed);
    m_rotation = {placed.R, placed.U, placed.F};
    m_position = fVector3(placement.position.X(), placement.position.Y(), placement.position.Z(), 0.0f);
    // Names come from scripts and saves: an unknown element has no pieces.
    m_element = resources.FindElement(trackEntity, elementName.CStr());
    if (!m_element)
        return;
    const char* setName = m_element->splineSetName ? m_element->splineSetName : "";
    if (const TrackSplineSetRecord* set = resources.FindSplineSet(trackEntity, setName))
    {
        // Each neighbouring pair of points makes one curve, so 4 points give 3 pieces. A set with
        // fewer than two points gives none and does not fall back to mesh splines.
        for (uint32_t i = 1; i < set->count; ++i)
        {
            auto piece = std::make_unique<JoinPointCurve>(set->points[i - 1], set->points[i]);
            piece->Build();
            m_pieces.push_back(std::move(piece));
        }
    }
    else
        m_pieces.push_back(std::make_unique<MeshSplineCurve>(resources, trackEntity, fStringA(setName)));
    for (const auto& piece : m_pieces)
        m_pieceLength += piece->GetLength();
}

uint32_t ElementCurve::Flags() const
{
    return m_element ? m_element->flags : 0u;
}

// Finds the frame in the element's own unscaled space, then reverses, mirrors, scales and places
// it. Mirroring acts on the element's local x, so it has to come before the placement's rotation.
fTransform ElementCurve::GetTransform(float t) const
{
    fTransform f = IdentityRailFrame();
    const uint32_t flags = Flags();
    if (m_pieceLength > 0.0f)
    {
        // Piece lengths are unscaled, so s is too. Reversed, t = 0.25 on a length of 8 reads at 6
        // instead of 2.
        float s = ((flags & TrackElementRecord::kReversed) ? 1.0f - t : t) * m_pieceLength;
        size_t i = 0;
        while (i + 1 < m_pieces.size() && s > m_pieces[i]->GetLength())
        {
            s -= m_pieces[i]->GetLength();
            ++i;
        }
        const float len = m_pieces[i]->GetLength();
        // Rounding in the subtractions can leave s just above the last piece's length; the
        // parameter is held at 1, where a join point curve answers its end point's frame.
        const float local = len > 0.0f ? std::min(1.0f, s / len) : 0.0f;
        f = m_pieces[i]->GetTransform(local);
        if (flags & TrackElementRecord::kReversed)
        {
            // Negating R and F is a half turn about U: forward follows increasing t again and the
            // frame keeps its handedness.
            f.R = fVector3(f.R.m * _mm_set1_ps(-1.0f));
            f.F = fVector3(f.F.m * _mm_set1_ps(-1.0f));
        }
        if (flags & TrackElementRecord::kMirrored)
        {
            // Reflects the frame in the plane x = 0. R is also negated after its reflection, which
            // leaves its x and flips y and z, so R = U x F still holds: with U = (0, 1, 0), F
            // (0.6, 0, 0.8) becomes (-0.6, 0, 0.8) and R (0.8, 0, -0.6) becomes (0.8, 0, 0.6).
            f.P.f[0] = -f.P.f[0];
            f.U.f[0] = -f.U.f[0];
            f.F.f[0] = -f.F.f[0];
            f.R.f[1] = -f.R.f[1];
            f.R.f[2] = -f.R.f[2];
        }
    }
    // Only the position is scaled; the axes keep their length.
    const fVector3 scaled(f.P.X() * m_scale, f.P.Y() * m_scale, f.P.Z() * m_scale, 0.0f);
    fTransform out;
    out.R = ElementRow(m_rotation, f.R);
    out.U = ElementRow(m_rotation, f.U);
    out.F = ElementRow(m_rotation, f.F);
    out.P = fVector3(fLane::WithW(ElementRow(m_rotation, scaled).m + m_position.m, 1.0f));
    return out;
}
} // namespace Game::TrackLib
