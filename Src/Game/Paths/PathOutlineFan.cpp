// Fan point tests. Both forms compute every product and difference in the same order with the
// same single-precision operations (no contraction), so their answers are identical.
#include "Src/Game/Paths/PathOutlineFan.h"

#include "Src/Game/Paths/PathCurves.h"

namespace Game::PathsLib::PathEdit
{
namespace
{
// The point is not the start of the side that admitted it.
bool AwayFromSideStart(const fVector3& point, const fVector3& a)
{
    const fVector3 flatA(a.X(), 0.0f, a.Z(), 0.0f);
    return !(fLane::LengthSq3(point.m - flatA.m) < kPathEqualPointDistanceSq);
}
} // namespace

bool PointInOutlineFanPlain(const fVector3& point, const fVector3& centre, const PathOutline& outline)
{
    const uint64_t count = outline.Count();
    if (count == 0)
        return false;
    const float px = point.X(), pz = point.Z();
    const float cx = centre.X(), cz = centre.Z();
    // The ray from the centre to each outline point is shared by two fan triangles: the point's
    // side of it is computed once (the second triangle reads it negated).
    auto rayCross = [&](const fVector3& v) { return (v.X() - cx) * (pz - cz) - (v.Z() - cz) * (px - cx); };
    float before = rayCross(outline[count - 1]);
    for (uint64_t i = 0; i < count; ++i)
    {
        const fVector3& a = outline[i == 0 ? count - 1 : i - 1];
        const fVector3& b = outline[i];
        const float after = rayCross(b);
        if (before >= 0.0f && after <= 0.0f &&
            (b.X() - a.X()) * (pz - a.Z()) - (b.Z() - a.Z()) * (px - a.X()) >= 0.0f && AwayFromSideStart(point, a))
            return true;
        before = after;
    }
    return false;
}

bool PointInOutlineFan(const fVector3& point, const fVector3& centre, const PathOutline& outline)
{
    const uint64_t count = outline.Count();
    if (count == 0)
        return false;
    const float px = point.X(), pz = point.Z();
    const float cx = centre.X(), cz = centre.Z();
    const float dz = pz - cz, dx = px - cx;
    const __m128 vpx = _mm_set1_ps(px), vpz = _mm_set1_ps(pz);
    const __m128 vcx = _mm_set1_ps(cx), vcz = _mm_set1_ps(cz);
    const __m128 vdz = _mm_set1_ps(dz), vdx = _mm_set1_ps(dx);
    const __m128 zero = _mm_setzero_ps();
    const fVector3& last = outline[count - 1];
    // Lane 0 of the carries holds the previous point's values for the first lane of a step.
    float prevAfter = (last.X() - cx) * dz - (last.Z() - cz) * dx;
    float prevX = last.X(), prevZ = last.Z();
    uint64_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 t0 = _mm_shuffle_ps(outline[i].m, outline[i + 1].m, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 t1 = _mm_shuffle_ps(outline[i + 2].m, outline[i + 3].m, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 bx = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 bz = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 after = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(bx, vcx), vdz), _mm_mul_ps(_mm_sub_ps(bz, vcz), vdx));
        // The same values one point back: {carry, lane 0, lane 1, lane 2}.
        const __m128 before = _mm_move_ss(_mm_shuffle_ps(after, after, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(prevAfter));
        const __m128 ax = _mm_move_ss(_mm_shuffle_ps(bx, bx, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(prevX));
        const __m128 az = _mm_move_ss(_mm_shuffle_ps(bz, bz, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(prevZ));
        const __m128 side = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(bx, ax), _mm_sub_ps(vpz, az)),
                                       _mm_mul_ps(_mm_sub_ps(bz, az), _mm_sub_ps(vpx, ax)));
        const __m128 hit = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(before, zero), _mm_cmple_ps(after, zero)),
                                      _mm_cmpge_ps(side, zero));
        if (int lanes = _mm_movemask_ps(hit))
            for (int k = 0; k < 4; ++k)
                if ((lanes >> k) & 1)
                {
                    const uint64_t at = i + uint64_t(k);
                    if (AwayFromSideStart(point, outline[at == 0 ? count - 1 : at - 1]))
                        return true;
                }
        prevAfter = _mm_cvtss_f32(_mm_shuffle_ps(after, after, _MM_SHUFFLE(3, 3, 3, 3)));
        prevX = outline[i + 3].X();
        prevZ = outline[i + 3].Z();
    }
    for (; i < count; ++i)
    {
        const fVector3& a = outline[i == 0 ? count - 1 : i - 1];
        const fVector3& b = outline[i];
        const float after = (b.X() - cx) * dz - (b.Z() - cz) * dx;
        if (prevAfter >= 0.0f && after <= 0.0f &&
            (b.X() - a.X()) * (pz - a.Z()) - (b.Z() - a.Z()) * (px - a.X()) >= 0.0f && AwayFromSideStart(point, a))
            return true;
        prevAfter = after;
    }
    return false;
}
} // namespace Game::PathsLib::PathEdit
