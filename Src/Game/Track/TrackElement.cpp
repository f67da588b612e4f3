// Element placement conversions: the element's curve is built, sampled at its ends and dropped.
#include "Src/Game/Track/TrackElement.h"

#include "Src/Game/Track/ElementCurve.h"

#include <algorithm>
#include <cmath>

namespace Game::TrackLib::TrackElement
{
namespace
{
fVector3 ElementPlaceRow(const fVector3& v, const fRotation& r)
{
    // Multiplies a row vector by the rotation: x, y and z weight the R, U and F axes. Applied to
    // each axis of another rotation, it chains the two, with r acting second.
    return fVector3(fLane::WithW(_mm_set1_ps(v.X()) * r.R.m + _mm_set1_ps(v.Y()) * r.U.m + _mm_set1_ps(v.Z()) * r.F.m, 0.0f));
}

fTransformQ ElementIdentityPlacement()
{
    fTransformQ q;
    q.orientation = fQuaternion::Identity();
    q.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    return q;
}

// The join point at frame a, with the roll rate measured towards frame b over a thousandth of the
// curve (sign: +1 when b lies ahead of a).
JoinPointData ElementJoinPointAt(const fTransform& a, const fTransform& b, float sign, const ElementCurve& curve)
{
    JoinPointData p;
    p.pos[0] = a.P.X();
    p.pos[1] = a.P.Y();
    p.pos[2] = a.P.Z();
    fVector3 angles;
    fRotation::ToEulerAngles(fRotation{a.R, a.U, a.F}, angles);
    p.heading = angles.X();
    p.slope = angles.Y();
    p.bank = angles.Z();
    // The cross product is taken from the frame with the lower curve parameter to the higher at
    // either end. Swapping the operands for sign -1 keeps a roll in one direction the same sign at
    // the start and the end of an element.
    const fVector3 c = sign > 0.0f ? fVector3(fLane::Cross3(a.R, b.R)) : fVector3(fLane::Cross3(b.R, a.R));
    // The component along the forward axis is the sine of the roll between the frames. Rounding
    // can push it just past 1, where Asin would take the root of a negative number, hence the
    // clamp.
    const float s = std::clamp(fLane::Dot3(c, a.F), -1.0f, 1.0f);
    const float metres = curve.PieceLengthSum() * curve.Scale();
    // The frames lie a thousandth of the length apart, so the angle is divided by metres / 1000. A
    // roll of 0.002 rad on a 20 m element gives 0.002 * 1000 / 20 = 0.1 rad per metre. A curve
    // without length gives zero.
    p.twist = metres > 0.0f ? Asin(s) * 1000.0f / metres : 0.0f;
    return p;
}
} // namespace

float Asin(float x)
{
    const float ax = std::fabs(x);
    auto poly = [](float v) {
        const float z = v * v;
        const float P = (((0.0421632f * z + 0.024181312f) * z + 0.045470025f) * z + 0.074953005f) * z + 0.16666752f;
        return v + v * z * P;
    };
    if (ax <= 0.5f)
        return poly(x);
    // Above 0.5 the identity asin(x) = pi/2 - 2 asin(sqrt((1 - x) / 2)) brings the polynomial's
    // argument back to 0.5 or less: 0.8 becomes about 0.316, and 1 becomes 0, giving pi/2. The
    // sign is put back afterwards.
    const float r = 1.57079632679f - 2.0f * poly(std::sqrt((1.0f - ax) * 0.5f));
    return x < 0.0f ? -r : r;
}

fTransformQ GetTransformForStartPoint(const TrackResourceSource& resources, EntityID trackEntity,
                                      const fStringA& elementName, const JoinPointData& joinPoint, float scale)
{
    // Building the curve at the identity placement yields the start frame S in the element's own
    // space. The result is the placement that carries S onto the join point.
    const ElementCurve curve(resources, trackEntity, elementName, ElementIdentityPlacement(), scale);
    const fTransform S = curve.GetTransform(0.0f);
    const fRotation J = JoinPointData::GetRotation(joinPoint);
    fRotation inverse;
    fRotation::Inverse(inverse, fRotation{S.R, S.U, S.F});
    // inverse(S) first, then the join point's rotation.
    const fRotation combined{ElementPlaceRow(inverse.R, J), ElementPlaceRow(inverse.U, J), ElementPlaceRow(inverse.F, J)};
    // The start's offset is undone in S's own frame, then turned by the join point. With no
    // rotations, S at (0, 0, 2) and a join point at (10, 0, 0), the element is placed at (10, 0,
    // -2).
    const fVector3 back = ElementPlaceRow(fVector3(S.P.m * _mm_set1_ps(-1.0f)), inverse);
    const fVector3 offset = ElementPlaceRow(back, J);
    fTransformQ out;
    fQuaternion::FromRotation(out.orientation, combined);
    out.position = fVector3(joinPoint.pos[0] + offset.X(), joinPoint.pos[1] + offset.Y(), joinPoint.pos[2] + offset.Z(), 0.0f);
    return out;
}

JoinPointData GetStartPointForTransform(const TrackResourceSource& resources, EntityID trackEntity,
                                        const fStringA& elementName, const fTransformQ& placement, float scale)
{
    const ElementCurve curve(resources, trackEntity, elementName, placement, scale);
    // The step of 0.001 must match the factor 1000 in the twist calculation.
    return ElementJoinPointAt(curve.GetTransform(0.0f), curve.GetTransform(0.001f), 1.0f, curve);
}

JoinPointData GetEndPointForTransform(const TrackResourceSource& resources, EntityID trackEntity,
                                      const fStringA& elementName, const fTransformQ& placement, float scale)
{
    const ElementCurve curve(resources, trackEntity, elementName, placement, scale);
    // Nothing lies beyond t = 1, so the second frame is sampled behind the end and the sign is
    // negative.
    return ElementJoinPointAt(curve.GetTransform(1.0f), curve.GetTransform(0.999f), -1.0f, curve);
}
} // namespace Game::TrackLib::TrackElement
