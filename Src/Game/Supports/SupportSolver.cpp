// Support solver: the top is mounted first (swivel, bend piece or nothing), then the first piece
// type of the support's height band and orientation class is placed, or one column dropped to the
// ground with a footer, and upright supports under curves try a leaning strut beside it.
#include "Src/Game/Supports/SupportSolver.h"

#include "Src/Game/Supports/RuntimeSupportSet.h"

#include <algorithm>
#include <cmath>

namespace Game::Supports
{
namespace
{
// Builds the geometry of one support from its mounting transform and the curvature there. MountTop
// replaces m_support, the frame from which the later steps start, so it has to run before a piece
// type, column or strut is placed. Parts are appended to m_build as they are found, and an attempt
// may fail halfway; Solve therefore notes the list lengths before an optional step and cuts back
// to them afterwards. DropLeg finds the ground and hands over to AddColumn, which tests for
// obstacles, adds the tube and spreads the brace nodes.
constexpr float kSupportPi = 3.14159265f;
constexpr float kSupportHalfPi = 1.5707964f;
constexpr float kSupportRadiansToDegrees = 57.29578f;

inline fVector3 SupV(float x, float y, float z)
{
    return fVector3(x, y, z, 0.0f);
}
inline fVector3 SupAdd(const fVector3& a, const fVector3& b)
{
    return fVector3(fLane::WithW(a.m + b.m, 0.0f));
}
inline fVector3 SupSub(const fVector3& a, const fVector3& b)
{
    return fVector3(fLane::WithW(a.m - b.m, 0.0f));
}
inline fVector3 SupScale(const fVector3& a, float s)
{
    return fVector3(fLane::WithW(a.m * fLane::Splat(s), 0.0f));
}
inline fVector3 SupNeg(const fVector3& a)
{
    return SupScale(a, -1.0f);
}
inline float SupDot(const fVector3& a, const fVector3& b)
{
    return fLane::Dot3(a.m, b.m);
}
inline fVector3 SupCross(const fVector3& a, const fVector3& b)
{
    return fVector3(fLane::WithW(fLane::Cross3(a.m, b.m), 0.0f));
}
inline bool SupIsZero(const fVector3& a)
{
    return a.X() == 0.0f && a.Y() == 0.0f && a.Z() == 0.0f;
}
// Unit direction, or (0, 0, 0, 1) where there is none.
inline fVector3 SupDirection(const fVector3& a)
{
    // The negated comparison also sends a NaN length to the fallback.
    const float l = std::sqrt(SupDot(a, a));
    if (!(l > 0.0f))
        return fVector3(0, 0, 0, 1);
    return SupScale(a, 1.0f / l);
}
inline fVector3 SupPoint(const fVector3& a)
{
    return fVector3(fLane::WithW(a.m, 1.0f));
}

fQuaternion SupportMultiply(const fQuaternion& a, const fQuaternion& b)
{
    const float ax = a.X(), ay = a.Y(), az = a.Z(), aw = a.W();
    const float bx = b.X(), by = b.Y(), bz = b.Z(), bw = b.W();
    return fQuaternion(aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                       aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz);
}

// This is the inverse only for a unit quaternion.
fQuaternion SupportConjugate(const fQuaternion& q)
{
    return fQuaternion(-q.X(), -q.Y(), -q.Z(), q.W());
}

// The axes act as matrix columns: p = (1, 2, 3) gives R + 2U + 3F + origin.
fVector3 SupportTransformPoint(const fRotation& r, const fVector3& origin, const fVector3& p)
{
    return SupAdd(SupAdd(SupAdd(SupScale(r.R, p.X()), SupScale(r.U, p.Y())), SupScale(r.F, p.Z())), origin);
}

fVector3 SupportTransformDirection(const fRotation& r, const fVector3& d)
{
    return SupAdd(SupAdd(SupScale(r.R, d.X()), SupScale(r.U, d.Y())), SupScale(r.F, d.Z()));
}

bool SupportFinitePositive(float s)
{
    return std::isfinite(s) && s > 0.0f;
}
} // namespace

// Up is kept exactly and the guide only steers: R ends up as the guide without its part along up.
// A guide parallel to up makes the cross product zero, leaving F to fSafeNormalise's fallback.
fRotation SupportFromUpAndRight(const fVector3& up, const fVector3& rightGuide)
{
    fRotation r;
    r.U = fSafeNormalise(SupV(up.X(), up.Y(), up.Z()));
    r.F = fSafeNormalise(SupCross(rightGuide, r.U));
    r.R = SupCross(r.U, r.F);
    return r;
}

fRotation SupportRotationOf(const fQuaternion& q)
{
    fTransform t;
    fTransform::FromTransformQ(fTransformQ{q, SupV(0, 0, 0)}, t);
    return {t.R, t.U, t.F};
}

fQuaternion SupportQuaternionOf(const fRotation& r)
{
    fQuaternion q;
    fQuaternion::FromRotation(q, r);
    return q;
}

float SupportArcCos(float x)
{
    // Dot products of unit vectors can round to slightly beyond 1, so the input is clamped first.
    x = std::min(1.0f, std::max(-1.0f, x));
    const float a = std::fabs(x);
    float asinA;
    auto poly = [](float z) {
        return (((0.0421632f * z + 0.024181312f) * z + 0.045470025f) * z + 0.074953005f) * z + 0.16666752f;
    };
    // Above 0.5 the half-angle identity asin(a) = pi/2 - 2 asin(sqrt((1 - a) / 2)) keeps the
    // polynomial's argument at 0.25 or less. For x = 1, z is 0, asinA is pi/2 and the result 0;
    // for x = -1 the sign flips and the result is pi.
    if (a > 0.5f)
    {
        const float z = 0.5f * (1.0f - a);
        const float s = std::sqrt(z);
        asinA = kSupportHalfPi - 2.0f * (s + s * z * poly(z));
    }
    else
    {
        const float z = a * a;
        asinA = a + a * z * poly(z);
    }
    const float asinX = x < 0.0f ? -asinA : asinA;
    return kSupportHalfPi - asinX;
}

void SupportBuild::Clear()
{
    segments.clear();
    models.clear();
    braceNodes.clear();
    bounds = BoundsTreeBox::Empty();
}

void SupportBuild::AddSegment(int64_t tube, const fVector3& from, const fVector3& to, const fVector3& upHint,
                              const fVector3& startCut, const fVector3& endCut)
{
    const fVector3 d = SupDirection(SupSub(to, from));
    // For coinciding ends SupDirection returns w = 1, so the axis used in the arithmetic is
    // rebuilt with w = 0.
    const fVector3 dAxis = SupV(d.X(), d.Y(), d.Z());
    const fVector3 a1 = fSafeNormalise(SupCross(upHint, dAxis));
    const fVector3 a2 = SupCross(dAxis, a1);
    // A cut moves each axis along the direction into the plane through the end with normal n.
    auto cut = [&](const fVector3& v, const fVector3& n) {
        // A zero normal stands for a square end.
        if (SupIsZero(n))
            return v;
        const float dn = SupDot(dAxis, n);
        // A plane parallel to the tube never crosses it; the axis stays as it is instead of being
        // divided by zero.
        if (dn == 0.0f)
            return v;
        // With direction (0, -1, 0) and n = (1, -1, 0), the axis (1, 0, 0) becomes (1, 1, 0),
        // which is perpendicular to n and so lies in the cut plane.
        return SupSub(v, SupScale(dAxis, SupDot(v, n) / dn));
    };
    SupportSegment s;
    s.tube = tube;
    s.start = {cut(a1, startCut), cut(a2, startCut), d, SupPoint(from)};
    s.end = {cut(a1, endCut), cut(a2, endCut), d, SupPoint(to)};
    segments.push_back(s);
}

void SupportBuild::AddModel(int64_t model, const fQuaternion& orientation, const fVector3& position)
{
    models.push_back({model, orientation, SupPoint(position)});
}

SupportSolver::Lengths SupportSolver::Note() const
{
    return {m_build.segments.size(), m_build.models.size(), m_build.braceNodes.size()};
}

// The lengths must come from an earlier Note on the same build, so that resizing only trims. The
// bounds are not part of the note and keep whatever widening the attempt caused.
void SupportSolver::CutBack(const Lengths& l)
{
    m_build.segments.resize(l.segments);
    m_build.models.resize(l.models);
    m_build.braceNodes.resize(l.nodes);
}

float SupportSolver::FooterLift() const
{
    if (m_set.footerTypes.empty())
        return 0.0f;
    return m_set.footerTypes[0].height + m_set.footerTypes[0].clearance;
}

bool SupportSolver::Solve(const fTransformQ& transform, const fVector3& curvature)
{
    const int32_t defaultColumn = m_set.columnTypes.empty() ? -1 : 0;
    m_support.rotation = SupportRotationOf(transform.orientation);
    m_support.position = SupV(transform.position.X(), transform.position.Y(), transform.position.Z());
    // This is a distance down to the terrain, not a height, and it is measured from the original
    // position before MountTop moves the top.
    const float ground = m_world.RayCastTerrain(m_support.position, SupV(0, -1, 0), kSupportProbeLength);

    // U.Y is the cosine of the tilt from plumb, so the limits of 0.5 and -0.5 lie at 60 and 120
    // degrees; a value exactly on a limit counts as sideways.
    const float u = m_support.rotation.U.Y();
    const float h = SupDot(m_support.rotation.R, curvature);
    uint32_t orientationClass;
    fVector3 wantedUp;
    fVector3 reference;
    if (u > 0.5f)
    {
        // Upright supports split by the curvature along their right axis: class 4 may get a
        // leaning strut, class 0 does not.
        orientationClass = std::fabs(h) > 0.001f ? 4u : 0u;
        wantedUp = SupV(0, 1, 0);
        reference = m_support.rotation.R;
    }
    else if (u < -0.5f)
    {
        orientationClass = 2u;
        wantedUp = SupV(0, -1, 0);
        reference = m_support.rotation.R;
    }
    else
    {
        orientationClass = 1u;
        // Here |U.Y| is at most 0.5, so the horizontal part is at least 0.866 long and can be
        // normalised.
        wantedUp = fSafeNormalise(SupV(m_support.rotation.U.X(), 0.0f, m_support.rotation.U.Z()));
        reference = SupV(0, -1, 0);
    }
    if (!MountTop(wantedUp, reference, ground))
        return false;
    // Turns the frame half round its up axis so that R points to the side the curvature points to;
    // AddLeaningStrut steps along -R. Both axes are negated together to keep the frame's
    // handedness.
    if (orientationClass == 4u && h < 0.0f)
    {
        m_support.rotation.R = SupNeg(m_support.rotation.R);
        m_support.rotation.F = SupNeg(m_support.rotation.F);
    }

    // Noted after MountTop, so cutting back a failed piece type keeps the top's parts.
    const Lengths noted = Note();
    for (uint32_t i = 0; i < m_set.pieceTypes.size(); ++i)
    {
        const SupportPieceType& p = m_set.pieceTypes[i];
        // Both ends of the height band are inclusive. Only the first match is tried: if it cannot
        // be placed, the loop ends and the single column takes over, even if a later type would
        // match too.
        if (p.leastHeight <= ground && p.greatestHeight >= ground && (p.flags & 7u) == orientationClass)
        {
            if (PlacePieceType(i))
                return true;
            CutBack(noted);
            break;
        }
    }
    // This fallback can succeed only for upright supports. MountTop leaves the sideways and
    // upside-down classes with an up axis that DropLeg refuses, so those need a piece type.
    if (!DropLeg(m_support, defaultColumn, 0, SupV(0, 0, 0)))
        return false;
    if (orientationClass == 4u)
    {
        // The strut is optional: when it fails, its parts are removed and the support still counts
        // as solved.
        const Lengths strut = Note();
        if (!AddLeaningStrut())
            CutBack(strut);
    }
    return true;
}

bool SupportSolver::MountTop(const fVector3& wantedUp, const fVector3& reference, float ground)
{
    const fRotation old = m_support.rotation;
    const fVector3 oldPosition = m_support.position;
    if (m_set.hasSwivel)
    {
        const SupportSwivel& sw = m_set.swivel;
        // Rounding could push the cosine above 1 and make the square root's argument negative.
        const float c = std::min(1.0f, SupDot(old.U, wantedUp));
        // The root equals the sine of half the angle between the two up axes. Aligned axes give
        // just the length; at 90 degrees the reach is length + 1.414 * radius.
        const float reach = sw.length + 2.0f * sw.radius * std::sqrt(0.5f * (1.0f - c));
        fVector3 along = SupAdd(old.U, wantedUp);
        // Opposite up axes sum to zero and have no bisector, so the old up axis is used.
        along = SupIsZero(along) ? old.U : fSafeNormalise(along);
        m_support.position = SupSub(oldPosition, SupScale(along, reach));
        m_support.rotation = SupportFromUpAndRight(wantedUp, reference);
        fRotation parts = m_support.rotation;
        // Solve passes exactly this reference for sideways supports, hence the exact comparison.
        if (reference.X() == 0.0f && reference.Y() == -1.0f && reference.Z() == 0.0f)
        {
            const float e = -old.R.Y();
            const float f = -old.F.Y();
            const fVector3 r = parts.R, fw = parts.F;
            // Turns the drawn parts by quarter turns about their up axis until the one nearest to
            // straight down matches the old frame's, which limits the twist in the connecting
            // tube. With e = 0.2 and f = 0.9 the old F points mostly down, so parts.F takes the
            // downward r. m_support.rotation is not turned.
            if (std::fabs(e) < std::fabs(f))
            {
                if (f < 0.0f)
                {
                    parts.R = fw;
                    parts.F = SupNeg(r);
                }
                else
                {
                    parts.R = SupNeg(fw);
                    parts.F = r;
                }
            }
            else if (e < 0.0f)
            {
                parts.R = SupNeg(r);
                parts.F = SupNeg(fw);
            }
        }
        m_build.AddModel(sw.model, SupportQuaternionOf(parts), m_support.position);
        SupportSegment s;
        s.tube = sw.tube;
        // Start and end list the same axes with the same signs; flipping one end alone would twist
        // the tube.
        s.start = {SupNeg(parts.R), parts.F, parts.U, SupPoint(m_support.position)};
        s.end = {SupScale(old.R, -sw.scale1), SupScale(old.F, sw.scale2), old.U, SupPoint(oldPosition)};
        m_build.segments.push_back(s);
        return true;
    }
    // Without a record the flags count as 0, and a top with no fitting bend piece is then
    // accepted.
    const bool mustBend = (m_set.record ? m_set.record->flags : 0u) & 1u;
    bool ok = !mustBend;
    if (!m_set.bendPieces.empty())
    {
        // The bend is in radians, so each runtime piece's angle has to be as well.
        const float bend = SupportArcCos(SupDot(old.F, wantedUp));
        for (const SupportBendPiece& piece : m_set.bendPieces)
        {
            // The first piece with an angle above the bend is the only one tried, because the loop
            // breaks after it whether or not it clears the ground. The table's order therefore
            // decides the choice.
            if (!(piece.angle > bend))
                continue;
            fRotation bendRotation;
            fRotation::FromUpAndForward(bendRotation, wantedUp, old.F);
            // Placed so that the piece's bone lands on the old mounting position.
            const fVector3 end = SupSub(oldPosition, SupportTransformDirection(bendRotation, piece.boneOffset));
            const float clearance = m_set.footerTypes.empty() ? 0.0f : m_set.footerTypes[0].clearance;
            // The piece's end must stay above the terrain by more than the clearance: from height
            // 20 with ground 15 below and clearance 1, it has to be higher than 6.
            if (oldPosition.Y() - ground + clearance < end.Y())
            {
                const fQuaternion q = SupportQuaternionOf(bendRotation);
                m_build.AddModel(piece.model, q, end);
                m_build.AddModel(m_set.columnTypes.empty() ? -1 : m_set.columnTypes[0].capModel2, q, end);
                m_support.position = end;
                ok = true;
            }
            break;
        }
    }
    // The frame is straightened even if no piece was added; the position then stays at the
    // mounting point.
    m_support.rotation = SupportFromUpAndRight(wantedUp, reference);
    return ok;
}

bool SupportSolver::PlacePieceType(uint32_t index)
{
    const SupportPieceType& piece = m_set.pieceTypes[index];
    // Undoing the piece's own orientation first makes that orientation, once carried by the model,
    // coincide with the support's frame.
    const fQuaternion modelQ =
        SupportMultiply(SupportQuaternionOf(m_support.rotation), SupportConjugate(piece.orientation));
    m_build.AddModel(piece.model, modelQ, m_support.position);
    const fRotation model = SupportRotationOf(modelQ);
    for (uint32_t k = 0; k < piece.legCount; ++k)
    {
        const SupportLeg& leg = piece.legs[k];
        Frame start{{SupportTransformDirection(model, leg.start.R), SupportTransformDirection(model, leg.start.U),
                     SupportTransformDirection(model, leg.start.F)},
                    SupportTransformPoint(model, m_support.position, leg.start.P)};
        const fVector3 end = SupportTransformPoint(model, m_support.position, leg.end.P);
        const fVector3 startCut = SupportTransformDirection(model, leg.startCut);
        const fVector3 endCut = SupportTransformDirection(model, leg.endCut);
        // When both flags are set, the second cap wins.
        const int startCap = (leg.flags & kSupportLegStartCap2) ? 2 : (leg.flags & kSupportLegStartCap1) ? 1 : 0;
        const int endCap = (leg.flags & kSupportLegEndCap2) ? 2 : (leg.flags & kSupportLegEndCap1) ? 1 : 0;
        if (leg.flags & kSupportLegDrop)
        {
            // Failure of one leg fails the whole piece; Solve then removes the model and the legs
            // already added.
            if (!DropLeg(start, leg.columnType, startCap, startCut))
                return false;
            // A dropped leg's end cap sits at the end point modelled in the piece, not at the foot
            // on the ground.
            AddCap(leg.columnType, endCap, end, SupSub(end, start.position));
        }
        else if (!AddColumn(leg.columnType, start.position, end, startCap, endCap, startCut, endCut, start.rotation.R,
                            1.0f, 1.0f))
            return false;
    }
    return true;
}

bool SupportSolver::DropLeg(const Frame& from, int32_t columnType, int startCap, const fVector3& startCut)
{
    if (columnType < 0 || uint32_t(columnType) >= m_set.columnTypes.size())
        return false;
    const fVector3 down = SupNeg(from.rotation.U);
    // Legs leaning more than 60 degrees from plumb are refused, which also covers frames lying
    // sideways or upside down.
    if (down.Y() > -0.5f)
        return false;
    const float lift = FooterLift();
    // Starting the ray lower by the lift shortens the hit by that amount and leaves room for the
    // footer. For a plumb leg from height 10 over ground 0, with footer height 0.3 and clearance
    // 0.2, the hit is 9.5, the foot is at 0.5 and the footer's base at 0.2.
    const fVector3 origin = SupSub(from.position, SupV(0, lift, 0));
    const float hit = m_world.RayCastTerrain(origin, down, kSupportProbeLength);
    // A negative distance means that no terrain was hit.
    if (hit < 0.0f)
        return false;
    const fVector3 foot = SupAdd(from.position, SupScale(down, hit));
    // The lower margin is one whole spacing, so no brace node comes closer to the foot than that.
    if (!AddColumn(columnType, from.position, foot, startCap, 0, startCut, SupV(0, 0, 0), from.rotation.R,
                   m_set.columnTypes[columnType].braceSpacing, 1.0f))
        return false;
    if (!m_set.footerTypes.empty())
    {
        const SupportFooterType& footer = m_set.footerTypes[0];
        const fVector3 base = SupSub(foot, SupV(0, footer.height, 0));
        fRotation r;
        fRotation::FromUpAndForward(r, SupV(0, 1, 0), from.rotation.R);
        m_build.AddModel(footer.model, SupportQuaternionOf(r), base);
        m_build.AddSegment(footer.foundationTube, base, SupSub(base, SupV(0, 2, 0)), r.F, SupV(0, 0, 0), SupV(0, 0, 0));
    }
    return true;
}

bool SupportSolver::AddColumn(int32_t columnType, const fVector3& top, const fVector3& bottom, int startCap, int endCap,
                              const fVector3& startCut, const fVector3& endCut, const fVector3& upHint,
                              float lowerMargin, float upperMargin)
{
    if (columnType < 0 || uint32_t(columnType) >= m_set.columnTypes.size())
        return false;
    const SupportColumnType& column = m_set.columnTypes[columnType];
    m_build.bounds.WidenPoint(top.X(), top.Y(), top.Z(), column.radius);
    m_build.bounds.WidenPoint(bottom.X(), bottom.Y(), bottom.Z(), column.radius);
    const fVector3 along = SupSub(bottom, top);
    // The obstacle test starts one unit down the column, so shapes right at its top do not block
    // it. Coinciding ends fall back to straight down.
    const fVector3 queryStart = SupAdd(top, SupScale(fSafeNormalise(along, SupV(0, -1, 0)), 1.0f));
    if (m_world.CapsuleHitsShapes(queryStart, bottom, column.radius, kSupportBlockingShapes))
        return false;
    m_build.AddSegment(column.tube, top, bottom, upHint, startCut, endCut);

    // Nodes sit at whole multiples of the spacing, so neighbours on one spacing share heights; a
    // spacing that is not a finite positive number gives none (it would never end).
    const float s = column.braceSpacing;
    const float low = bottom.Y() + lowerMargin;
    const float high = top.Y() - upperMargin;
    // A spacing so small that one column would carry more than kSupportMaxColumnNodes nodes is
    // data no support set means: it would exhaust memory, so such a column gets none.
    const double first = SupportFinitePositive(s) ? std::ceil(double(low) / double(s)) : 0.0;
    const bool bounded = SupportFinitePositive(s) && std::isfinite(low) && std::isfinite(high) &&
                         (double(high) / double(s)) - first < double(kSupportMaxColumnNodes);
    // Equal end heights would divide by zero when the height is turned into a fraction of the
    // column.
    if (bounded && top.Y() != bottom.Y())
    {
        const fVector3 up = SupDirection(SupSub(top, bottom));
        fRotation r;
        fRotation::FromUpAndForward(r, up, upHint);
        const fQuaternion q = SupportQuaternionOf(r);
        for (double k = first;; k += 1.0)
        {
            // Each height is a fresh product, not a running sum, so the same multiple gives the
            // same value on every column with this spacing.
            const float y = float(k * double(s));
            if (!(y < high))
                break;
            const float t = (y - bottom.Y()) / (top.Y() - bottom.Y());
            fVector3 p = SupAdd(bottom, SupScale(SupSub(top, bottom), t));
            // Interpolation may round the height, so the exact multiple is written back.
            p[1] = y;
            m_build.braceNodes.push_back({columnType, q, SupPoint(p)});
        }
    }
    // Caps come last so that a blocked column gets none, and each faces outward, away from the
    // column.
    AddCap(columnType, startCap, top, SupSub(top, bottom));
    AddCap(columnType, endCap, bottom, SupSub(bottom, top));
    return true;
}

void SupportSolver::AddCap(int32_t columnType, int kind, const fVector3& at, const fVector3& direction)
{
    if (kind == 0 || columnType < 0 || uint32_t(columnType) >= m_set.columnTypes.size())
        return;
    const SupportColumnType& column = m_set.columnTypes[columnType];
    const int32_t model = kind == 2 ? column.capModel2 : column.capModel1;
    if (model == -1)
        return;
    fRotation r;
    fRotation::FromUp(r, direction);
    m_build.AddModel(model, SupportQuaternionOf(r), at);
}

bool SupportSolver::AddLeaningStrut()
{
    // The strut is built from column type 1, so the set needs at least two.
    if (m_set.columnTypes.size() < 2 || !m_set.record)
        return false;
    const SupportSetRecord& record = *m_set.record;
    const fVector3 p = m_support.position;
    const fVector3 probe = SupSub(p, SupScale(m_support.rotation.R, record.probeOffset));
    const float hit = m_world.RayCastTerrain(probe, SupV(0, -1, 0), kSupportProbeLength);
    if (hit < 0.0f)
        return false;
    // The hit is the drop from the probe point, which puts this point on the terrain straight
    // below it.
    const fVector3 groundPoint = SupSub(probe, SupV(0, hit, 0));
    const fVector3 top = SupSub(p, SupV(0, record.topDrop, 0));
    const fRotation strut = SupportFromUpAndRight(SupSub(top, groundPoint), m_support.rotation.R);
    // The lean is measured from plumb: a top 10 above the ground point and 5 to the side leans
    // about 26.6 degrees.
    const float lean = SupportArcCos(strut.U.Y()) * kSupportRadiansToDegrees;
    if (lean > record.greatestLeanDegrees)
        return false;
    // Between the two limits one straight leg along the strut's own axis is enough.
    if (lean >= record.leastLeanDegrees)
        return DropLeg({strut, top}, 1, 0, SupV(0, 0, 0));

    // A dog-leg: a first piece tilted by the least lean, then a plumb drop mitred onto it.
    fRotation tilted = m_support.rotation;
    fRotation::RotateAboutAxis(tilted, fSafeNormalise(m_support.rotation.F), fVector1(-record.leastLeanDegrees * (kSupportPi / 180.0f)));
    const fVector3 a = SupV(tilted.U.X(), tilted.U.Y(), tilted.U.Z());
    const float horizontal = std::sqrt(std::max(0.0f, 1.0f - a.Y() * a.Y()));
    // An axis without a horizontal part would never reach the sideways offset, and the division
    // below would have no finite result.
    if (!(horizontal > 0.0f))
        return false;
    // Walks down the tilted axis until the sideways offset equals probeOffset: with offset 2 and a
    // 30 degree tilt, horizontal is 0.5 and the piece is 4 long.
    const fVector3 knee = SupSub(top, SupScale(a, record.probeOffset / horizontal));
    const fRotation upright = SupportFromUpAndRight(SupV(0, 1, 0), m_support.rotation.R);
    // The sum of the two pieces' up axes is normal to the plane halfway between them. Both pieces
    // are cut with it, so their ends meet at the knee.
    const fVector3 mitre = SupNeg(SupAdd(a, SupV(0, 1, 0)));
    const fVector3 kneeToGround = SupSub(groundPoint, knee);
    // A short lower piece raises the margin at the top of the upper one: spacing 6 with 4 from
    // knee to ground point gives 2, while a distance of 10 gives the minimum of 1.
    const float upper = std::max(1.0f, m_set.columnTypes[1].braceSpacing - std::sqrt(SupDot(kneeToGround, kneeToGround)));
    if (!AddColumn(1, top, knee, 0, 0, SupNeg(a), mitre, upright.R, 1.0f, upper))
        return false;
    return DropLeg({upright, knee}, 1, 0, mitre);
}
} // namespace Game::Supports
