// SegmentDistanceSq for four segments at once, one per SSE lane, for the placement scan and the
// smoothing's corner tests.
#pragma once

#include <xmmintrin.h>

// SegmentDistanceSq(t, a, b) per lane. Each lane takes the scalar steps in their order (the nearer
// end's squared distance outside the segment, the squared cross product over the squared length
// beside it), so every lane is the scalar answer; all three forms are measured and the lane's own
// is picked.
inline __m128 SegmentDistanceSqLanes(__m128 tx, __m128 ty, __m128 tz, __m128 ax, __m128 ay, __m128 az, __m128 bx,
                                     __m128 by, __m128 bz)
{
    auto dot = [](__m128 x0, __m128 y0, __m128 z0, __m128 x1, __m128 y1, __m128 z1) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x0, x1), _mm_mul_ps(y0, y1)), _mm_mul_ps(z0, z1));
    };
    const __m128 dx = _mm_sub_ps(bx, ax), dy = _mm_sub_ps(by, ay), dz = _mm_sub_ps(bz, az);
    const __m128 cx = _mm_sub_ps(tx, ax), cy = _mm_sub_ps(ty, ay), cz = _mm_sub_ps(tz, az);
    const __m128 ex = _mm_sub_ps(tx, bx), ey = _mm_sub_ps(ty, by), ez = _mm_sub_ps(tz, bz);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 beforeA = _mm_cmplt_ps(dot(dx, dy, dz, cx, cy, cz), _mm_setzero_ps());
    const __m128 pastB = _mm_cmplt_ps(
        dot(_mm_xor_ps(dx, sign), _mm_xor_ps(dy, sign), _mm_xor_ps(dz, sign), ex, ey, ez), _mm_setzero_ps());
    const __m128 toA = dot(cx, cy, cz, cx, cy, cz), toB = dot(ex, ey, ez, ex, ey, ez);
    const __m128 nx = _mm_sub_ps(_mm_mul_ps(dy, cz), _mm_mul_ps(dz, cy));
    const __m128 ny = _mm_sub_ps(_mm_mul_ps(dz, cx), _mm_mul_ps(dx, cz));
    const __m128 nz = _mm_sub_ps(_mm_mul_ps(dx, cy), _mm_mul_ps(dy, cx));
    const __m128 across = _mm_div_ps(dot(nx, ny, nz, nx, ny, nz), dot(dx, dy, dz, dx, dy, dz));
    return _mm_or_ps(_mm_and_ps(beforeA, toA),
                     _mm_andnot_ps(beforeA, _mm_or_ps(_mm_and_ps(pastB, toB), _mm_andnot_ps(pastB, across))));
}
