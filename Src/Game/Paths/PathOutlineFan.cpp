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
    const __m128 vcx = _mm_set1_ps(cx), vcz = _mm_set1_ps(cz);
    const __m128 vdz = _mm_set1_ps(dz), vdx = _mm_set1_ps(dx);
    const __m128 zero = _mm_setzero_ps();
    // The outline is read from its start to its end in one sweep: the first side (from the last
    // point to the first) is tested after the sweep, once the last point's ray is known. The
    // answer is whether any side admits the point, so the order does not change it.
    float prevAfter = -1.0f;  // masks the first side until then
    float firstAfter = 0.0f;
    // The point lies in the wedge of side (a, b) and on its inner side: only wedges that hold the
    // point (one or two on a star) reach the side test, which runs as the plain form runs it.
    auto admits = [&](uint64_t i) {
        const fVector3& a = outline[i == 0 ? count - 1 : i - 1];
        const fVector3& b = outline[i];
        return (b.X() - a.X()) * (pz - a.Z()) - (b.Z() - a.Z()) * (px - a.X()) >= 0.0f && AwayFromSideStart(point, a);
    };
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
        if (i == 0)
            firstAfter = _mm_cvtss_f32(after);
        const int wedges = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(before, zero), _mm_cmple_ps(after, zero)));
        if (wedges)
            for (int k = 0; k < 4; ++k)
                if (((wedges >> k) & 1) && admits(i + uint64_t(k)))
                    return true;
        prevAfter = _mm_cvtss_f32(_mm_shuffle_ps(after, after, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    for (; i < count; ++i)
    {
        const fVector3& b = outline[i];
        const float after = (b.X() - cx) * dz - (b.Z() - cz) * dx;
        if (i == 0)
            firstAfter = after;
        else if (prevAfter >= 0.0f && after <= 0.0f && admits(i))
            return true;
        prevAfter = after;
    }
    return prevAfter >= 0.0f && firstAfter <= 0.0f && admits(0);
}
bool PointInOutlineWide(const fVector3& point, const PathOutline& polygon)
{
    const uint64_t n = polygon.Count();
    if (n == 0)
        return false;
    const float ax = point.X(), az = point.Z();
    // Sides whose z range holds the point's z are few; each is then taken as PointInOutline takes
    // it. A side near the point makes it outside wherever it comes in the walk, and the other
    // crossings only count, so the walk's order does not change the answer: the side into the
    // first point is taken after the sweep, as in the fan test.
    // 1 a crossing, 0 none, -1 the point lies on the side.
    auto crossing = [&](uint64_t i) {
        const fVector3& e = polygon[i == 0 ? n - 1 : i - 1];
        const fVector3& c = polygon[i];
        const float xAt = e.X() + (az - e.Z()) * (c.X() - e.X()) / (c.Z() - e.Z());
        if (!(xAt > ax))
            return 0;
        const fVector3 dir = fSafeNormalise(fVector3(c.m - e.m), fVector3(0.0f, 0.0f, 1.0f, 0.0f));
        const __m128 rel = point.m - e.m;
        const __m128 foot = e.m + dir.m * fLane::Splat(fLane::Dot3(dir.m, rel));
        return fLane::LengthSq3(point.m - foot) < 0.0001f ? -1 : 1;
    };
    auto spans = [&](float cz, float ez) { return (cz <= az && az < ez) || (ez <= az && az < cz); };
    const __m128 vaz = _mm_set1_ps(az);
    bool inside = false;
    float prevZ = 0.0f;
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 t0 = _mm_shuffle_ps(polygon[i].m, polygon[i + 1].m, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 t1 = _mm_shuffle_ps(polygon[i + 2].m, polygon[i + 3].m, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 cz = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 ez = _mm_move_ss(_mm_shuffle_ps(cz, cz, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(prevZ));
        const __m128 span = _mm_or_ps(_mm_and_ps(_mm_cmple_ps(cz, vaz), _mm_cmplt_ps(vaz, ez)),
                                      _mm_and_ps(_mm_cmple_ps(ez, vaz), _mm_cmplt_ps(vaz, cz)));
        int lanes = _mm_movemask_ps(span) & (i == 0 ? ~1 : ~0);
        for (int k = 0; lanes; ++k, lanes >>= 1)
            if (lanes & 1)
            {
                const int r = crossing(i + uint64_t(k));
                if (r < 0)
                    return false;
                inside = inside != (r > 0);
            }
        prevZ = polygon[i + 3].Z();
    }
    for (; i < n; ++i)
    {
        const float cz = polygon[i].Z();
        if (i != 0 && spans(cz, prevZ))
        {
            const int r = crossing(i);
            if (r < 0)
                return false;
            inside = inside != (r > 0);
        }
        prevZ = cz;
    }
    if (spans(polygon[0].Z(), polygon[n - 1].Z()))
    {
        const int r = crossing(0);
        if (r < 0)
            return false;
        inside = inside != (r > 0);
    }
    return inside;
}
} // namespace Game::PathsLib::PathEdit
