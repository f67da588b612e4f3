// Path smoothing: the funnel's corners become cubic Bezier curves whose tangents stay inside the
// cone of directions the corridor allows at each kept point, whose handles stop at the lines of
// the local triangle, and whose inner control points lie in that triangle's plane.
#include "simulation/pathfinding/MeshPathGraph.h"

#include "simulation/pathfinding/MeshPathWork.h"
#include "simulation/pathfinding/PathSegmentLanes.h"

#include <cmath>
#include <utility>

#include <emmintrin.h>

namespace
{
constexpr float kTolerance = 0.01f;
constexpr float kToleranceSq = 1e-4f;
constexpr int kFlattenDepth = 100;

[[gnu::always_inline]] inline PathVec2 Dir2D(const PathVec2& v)
{
    const float len = std::sqrt(LengthSq2(v));
    const PathVec2 d{v.x / len, v.z / len};
    if (len == 0.0f || std::isnan(d.x) || std::isnan(d.z))
        return {0.0f, 1.0f};
    return d;
}

// Where Bisect2D(p, q) . p lies against the band [-0.001, 0.001]: 1 above, -1 below, 0 inside.
// For a unit p the product with the unnormalised bisector w, measured against |w|, differs from
// the normalised product by well under 1e-5; outside a margin of 1% of the band's edge the answer
// is therefore settled without the square root and divisions. Near an edge, and for a zero or
// non-finite bisector, the normalised product is formed as written.
int BisectorSide(const PathVec2& p, const PathVec2& q)
{
    const float sigma = Cross2(p, q) > 0.001f ? -1.0f : 1.0f;
    const PathVec2 w = (q + p) * sigma + Perp2(q - p);
    const float lengthSq = LengthSq2(w);
    if (lengthSq > 1e-20f && lengthSq < 1e20f && LengthSq2(p) <= 1.0001f)
    {
        const float s = Dot2(w, p);
        const float s2 = s * s;
        if (s2 < (0.00099f * 0.00099f) * lengthSq)
            return 0;
        if (s2 > (0.00101f * 0.00101f) * lengthSq)
            return s > 0.0f ? 1 : -1;
    }
    const float exact = Dot2(Dir2D(w), p);
    return exact > 0.001f ? 1 : (exact < -0.001f ? -1 : 0);
}
// Four lanes of 2D values, x and z apart.
struct Lanes2
{
    __m128 x, z;
};

inline __m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
inline Lanes2 Select(__m128 mask, const Lanes2& a, const Lanes2& b) { return {Select(mask, a.x, b.x), Select(mask, a.z, b.z)}; }

// Dir2D of four vectors. Packed square roots and divisions round each lane exactly as the scalar
// ones do, and the products and sums are the scalar ones in the same order, so every lane is
// bit for bit Dir2D of its vector.
inline Lanes2 Dir2DPacked(__m128 x, __m128 z)
{
    const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(z, z)));
    const __m128 dx = _mm_div_ps(x, len), dz = _mm_div_ps(z, len);
    const __m128 bad = _mm_or_ps(_mm_cmpeq_ps(len, _mm_setzero_ps()),
                                 _mm_or_ps(_mm_cmpunord_ps(dx, dx), _mm_cmpunord_ps(dz, dz)));
    return {_mm_andnot_ps(bad, dx), Select(bad, _mm_set1_ps(1.0f), dz)};
}

// DirOrZero of each step between neighbouring points, and Dir2D of that, four steps at a time,
// into lane arrays with room for whole groups of four (lanes past the count are filled too).
void StepDirections(const PathVec2* steps, uint64_t count, float* dirX, float* dirZ, float* unitX, float* unitZ)
{
    const __m128 zero = _mm_setzero_ps();
    for (uint64_t i = 0; i < count; i += 4)
    {
        alignas(16) float xs[4] = {}, zs[4] = {};
        const uint64_t lanes = count - i < 4 ? count - i : 4;
        for (uint64_t k = 0; k < lanes; ++k)
        {
            xs[k] = steps[i + k].x;
            zs[k] = steps[i + k].z;
        }
        const __m128 x = _mm_load_ps(xs), z = _mm_load_ps(zs);
        const Lanes2 d = Dir2DPacked(x, z);
        const __m128 still = _mm_cmpeq_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(z, z)), zero);
        const Lanes2 dir{_mm_andnot_ps(still, d.x), _mm_andnot_ps(still, d.z)};
        const Lanes2 unit = Dir2DPacked(dir.x, dir.z);
        _mm_storeu_ps(dirX + i, dir.x);
        _mm_storeu_ps(dirZ + i, dir.z);
        _mm_storeu_ps(unitX + i, unit.x);
        _mm_storeu_ps(unitZ + i, unit.z);
    }
}

// BisectorSide of four pairs as lanes of 1, -1 or 0: the quick decision of each lane in packed
// form (the same operations in the same order), the exact form for lanes it leaves open.
__m128i BisectorSidePacked(const Lanes2& p, const Lanes2& q)
{
    const __m128 px = p.x, pz = p.z, qx = q.x, qz = q.z;
    const __m128 cross = _mm_sub_ps(_mm_mul_ps(px, qz), _mm_mul_ps(qx, pz));
    const __m128 sigma = Select(_mm_cmpgt_ps(cross, _mm_set1_ps(0.001f)), _mm_set1_ps(-1.0f), _mm_set1_ps(1.0f));
    const __m128 wx = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(qx, px), sigma), _mm_sub_ps(qz, pz));
    const __m128 wz = _mm_add_ps(_mm_mul_ps(_mm_add_ps(qz, pz), sigma), _mm_sub_ps(qx, px));
    const __m128 lengthSq = _mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wz, wz));
    const __m128 usable = _mm_and_ps(
        _mm_and_ps(_mm_cmpgt_ps(lengthSq, _mm_set1_ps(1e-20f)), _mm_cmplt_ps(lengthSq, _mm_set1_ps(1e20f))),
        _mm_cmple_ps(_mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(pz, pz)), _mm_set1_ps(1.0001f)));
    const __m128 dot = _mm_add_ps(_mm_mul_ps(wx, px), _mm_mul_ps(wz, pz));
    const __m128 dot2 = _mm_mul_ps(dot, dot);
    const __m128 inside = _mm_cmplt_ps(dot2, _mm_mul_ps(_mm_set1_ps(0.00099f * 0.00099f), lengthSq));
    const __m128 outside = _mm_cmpgt_ps(dot2, _mm_mul_ps(_mm_set1_ps(0.00101f * 0.00101f), lengthSq));
    const __m128 positive = _mm_cmpgt_ps(dot, _mm_setzero_ps());
    // Settled lanes: 0 inside, 1 or -1 outside (the masks are all ones, -1 as an integer).
    const __m128 settledOutside = _mm_and_ps(usable, outside);
    const __m128i above = _mm_castps_si128(_mm_and_ps(settledOutside, positive));
    const __m128i below = _mm_castps_si128(_mm_andnot_ps(positive, settledOutside));
    __m128i side = _mm_or_si128(_mm_srli_epi32(above, 31), below);
    // Lanes the quick test leaves open take the exact form; they are rare.
    int open = ~_mm_movemask_ps(_mm_and_ps(usable, _mm_or_ps(inside, outside))) & 0xF;
    if (open)
    {
        alignas(16) float v[4][4];
        alignas(16) int sides[4];
        _mm_store_ps(v[0], px);
        _mm_store_ps(v[1], pz);
        _mm_store_ps(v[2], qx);
        _mm_store_ps(v[3], qz);
        _mm_store_si128(reinterpret_cast<__m128i*>(sides), side);
        while (open)
        {
            const int i = __builtin_ctz(unsigned(open));
            sides[i] = BisectorSide(PathVec2{v[0][i], v[1][i]}, PathVec2{v[2][i], v[3][i]});
            open &= open - 1;
        }
        side = _mm_load_si128(reinterpret_cast<const __m128i*>(sides));
    }
    return side;
}

inline __m128 CounterClockwise(__m128i side) { return _mm_castsi128_ps(_mm_cmplt_epi32(side, _mm_setzero_si128())); }
inline __m128 Clockwise(__m128i side) { return _mm_castsi128_ps(_mm_cmpgt_epi32(side, _mm_setzero_si128())); }

// Bisect2D of four pairs, lane by lane the scalar operations.
inline Lanes2 Bisect2DPacked(const Lanes2& p, const Lanes2& q)
{
    const __m128 cross = _mm_sub_ps(_mm_mul_ps(p.x, q.z), _mm_mul_ps(q.x, p.z));
    const __m128 sigma = Select(_mm_cmpgt_ps(cross, _mm_set1_ps(0.001f)), _mm_set1_ps(-1.0f), _mm_set1_ps(1.0f));
    const __m128 wx = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(q.x, p.x), sigma), _mm_sub_ps(q.z, p.z));
    const __m128 wz = _mm_add_ps(_mm_mul_ps(_mm_add_ps(q.z, p.z), sigma), _mm_sub_ps(q.x, p.x));
    return Dir2DPacked(wx, wz);
}

// The tangents of four kept points at once (lanes are kept points): the cone sides o, B (from
// the incoming limits) and J, P (outgoing), each kept inside the path's own turn, then either a
// kink (an empty cone) or the bisector of the cone side pair that the path's directions allow.
// Both outcomes are formed for every lane and the lane's own is picked.
void CornerTangentsPacked(const Lanes2 (&toLimits)[4], const Lanes2& inDir, const Lanes2& outDir, const Lanes2& inUnit,
                          const Lanes2& outUnit, Lanes2& incoming, Lanes2& outgoing)
{
    const Lanes2 cone0 = Dir2DPacked(toLimits[0].x, toLimits[0].z);
    const Lanes2 cone1 = Dir2DPacked(toLimits[1].x, toLimits[1].z);
    const Lanes2 cone2 = Dir2DPacked(toLimits[2].x, toLimits[2].z);
    const Lanes2 cone3 = Dir2DPacked(toLimits[3].x, toLimits[3].z);
    const Lanes2 o = Select(CounterClockwise(BisectorSidePacked(cone0, inDir)), inDir, cone0);
    const Lanes2 B = Select(Clockwise(BisectorSidePacked(cone1, inDir)), inDir, cone1);
    const Lanes2 J = Select(CounterClockwise(BisectorSidePacked(cone2, outDir)), outDir, cone2);
    const Lanes2 P = Select(Clockwise(BisectorSidePacked(cone3, outDir)), outDir, cone3);
    Lanes2 Q = Select(CounterClockwise(BisectorSidePacked(J, o)), J, o);
    Lanes2 R = Select(Clockwise(BisectorSidePacked(P, B)), P, B);
    const __m128 swapYZ = CounterClockwise(BisectorSidePacked(inUnit, outUnit));
    Lanes2 Y = Select(swapYZ, outUnit, inUnit), Z = Select(swapYZ, inUnit, outUnit);
    const __m128 kink = CounterClockwise(BisectorSidePacked(Q, R));
    // A kink: the side pair whose bisectors lean further into the cone.
    const Lanes2 w1 = Bisect2DPacked(J, B), w2 = Bisect2DPacked(P, o);
    const __m128 dot1 = _mm_add_ps(_mm_mul_ps(w1.x, J.x), _mm_mul_ps(w1.z, J.z));
    const __m128 dot2 = _mm_add_ps(_mm_mul_ps(w2.x, P.x), _mm_mul_ps(w2.z, P.z));
    const __m128 firstPair = _mm_cmpgt_ps(dot1, dot2);
    const Lanes2 kinkIn = Select(firstPair, B, o), kinkOut = Select(firstPair, J, P);
    // Otherwise one tangent: the path's directions narrowed to the cone, if they still open.
    Y = Select(Clockwise(BisectorSidePacked(Y, Q)), Q, Y);
    Z = Select(CounterClockwise(BisectorSidePacked(Z, R)), R, Z);
    const __m128 open = _mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_castps_si128(CounterClockwise(BisectorSidePacked(Y, Z))), _mm_setzero_si128()));
    Q = Select(open, Y, Q);
    R = Select(open, Z, R);
    const Lanes2 both = Bisect2DPacked(Q, R);
    incoming = Select(kink, kinkIn, both);
    outgoing = Select(kink, kinkOut, both);
}

// A curve whose flatness is not finite (a control point at infinity or NaN) counts as flat, so a
// bad point cannot split it to the depth limit. The four distances of the flatness are measured
// in packed form: each lane is Distance's sum of squares in its order and its square root, so bit
// for bit the scalar value.
void FlattenBezier(const PathVec3& p0, const PathVec3& p1, const PathVec3& p2, const PathVec3& p3, float tolerance,
                   int depth, PathWorkArray<PathVec3>& out)
{
    // Lanes: p1 - p0, p2 - p1, p3 - p2, p3 - p0.
    const __m128 dx = _mm_sub_ps(_mm_setr_ps(p1.x, p2.x, p3.x, p3.x), _mm_setr_ps(p0.x, p1.x, p2.x, p0.x));
    const __m128 dy = _mm_sub_ps(_mm_setr_ps(p1.y, p2.y, p3.y, p3.y), _mm_setr_ps(p0.y, p1.y, p2.y, p0.y));
    const __m128 dz = _mm_sub_ps(_mm_setr_ps(p1.z, p2.z, p3.z, p3.z), _mm_setr_ps(p0.z, p1.z, p2.z, p0.z));
    const __m128 length =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
    alignas(16) float d[4];
    _mm_store_ps(d, length);
    const float flatness = d[0] + d[1] + d[2] - d[3];
    if (depth == 0 || !std::isfinite(flatness) || flatness <= tolerance)
    {
        out.PushBack(p0);
        out.PushBack(p3);
        return;
    }
    const PathVec3 a = Mid(p0, p1), c = Mid(p2, p3), h = Mid(p1, p2);
    const PathVec3 a2 = Mid(a, h), c2 = Mid(h, c), w = Mid(a2, c2);
    FlattenBezier(p0, a, a2, w, tolerance, depth - 1, out);
    FlattenBezier(w, c2, c, p3, tolerance, depth - 1, out);
}

// SegmentDistanceSq(t, a[i], b[i]) < limitSq for three segments at once, as bits 0 to 2; every
// lane is the scalar answer.
int SegmentsWithin(const PathVec3& t, const PathVec3 (&a)[3], const PathVec3 (&b)[3], float limitSq)
{
    const __m128 ax = _mm_setr_ps(a[0].x, a[1].x, a[2].x, a[2].x), ay = _mm_setr_ps(a[0].y, a[1].y, a[2].y, a[2].y),
                 az = _mm_setr_ps(a[0].z, a[1].z, a[2].z, a[2].z);
    const __m128 bx = _mm_setr_ps(b[0].x, b[1].x, b[2].x, b[2].x), by = _mm_setr_ps(b[0].y, b[1].y, b[2].y, b[2].y),
                 bz = _mm_setr_ps(b[0].z, b[1].z, b[2].z, b[2].z);
    const __m128 distance =
        SegmentDistanceSqLanes(_mm_set1_ps(t.x), _mm_set1_ps(t.y), _mm_set1_ps(t.z), ax, ay, az, bx, by, bz);
    return _mm_movemask_ps(_mm_cmplt_ps(distance, _mm_set1_ps(limitSq))) & 7;
}

// The corner limits at t from the near edge's ends (l, m) and the crossed midpoints (u, v) of a
// PathCornerPair; the pair read from the other side passes (f, g) and (v, u). The three segment
// tests go together and the answers are picked without branches: they follow the geometry.
PathCornerLimits LimitsOf(const PathVec3& l, const PathVec3& m, const PathVec3& u, const PathVec3& v,
                          const PathVec3& t)
{
    const float tiny = 0.001f * 0.001f;
    const int within = SegmentsWithin(t, {u, m, l}, {v, u, v}, kToleranceSq);
    const int acrossUV = within & 1, alongMU = (within >> 1) & 1, alongLV = (within >> 2) & 1;
    const int firstShort = LengthSq(u - m) < tiny, secondShort = LengthSq(v - l) < tiny;
    // The picks as indices into (v, u, m, l), formed by arithmetic so that no jump follows them:
    // first = short ? (acrossUV ? v : u) : (alongMU ? u : m),
    // second = short ? (acrossUV ? u : v) : (alongLV ? v : l).
    const PathVec3* const candidates[4] = {&v, &u, &m, &l};
    const int first = firstShort * (1 - acrossUV) + (1 - firstShort) * (2 - alongMU);
    const int second = secondShort * acrossUV + (1 - secondShort) * 3 * (1 - alongLV);
    return PathCornerLimits{*candidates[first], *candidates[second]};
}
// Three lanes of 3D values.
struct Lanes3
{
    __m128 x, y, z;
};

inline __m128 Dot3(const Lanes3& a, const Lanes3& b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}
inline Lanes3 Sub3(const Lanes3& a, const Lanes3& b)
{
    return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}

// SegmentDistanceSq(t, a, b) < limitSq, lane by lane in SegmentsWithin's steps.
__m128 SegmentWithinPacked(const Lanes3& t, const Lanes3& a, const Lanes3& b, __m128 limitSq)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    const Lanes3 d = Sub3(b, a), c = Sub3(t, a), e = Sub3(t, b);
    const Lanes3 minusD{_mm_xor_ps(d.x, sign), _mm_xor_ps(d.y, sign), _mm_xor_ps(d.z, sign)};
    const __m128 beforeA = _mm_cmplt_ps(Dot3(d, c), _mm_setzero_ps());
    const __m128 pastB = _mm_cmplt_ps(Dot3(minusD, e), _mm_setzero_ps());
    const Lanes3 n{_mm_sub_ps(_mm_mul_ps(d.y, c.z), _mm_mul_ps(d.z, c.y)),
                   _mm_sub_ps(_mm_mul_ps(d.z, c.x), _mm_mul_ps(d.x, c.z)),
                   _mm_sub_ps(_mm_mul_ps(d.x, c.y), _mm_mul_ps(d.y, c.x))};
    const __m128 across = _mm_div_ps(Dot3(n, n), Dot3(d, d));
    const __m128 distance = Select(beforeA, Dot3(c, c), Select(pastB, Dot3(e, e), across));
    return _mm_cmplt_ps(distance, limitSq);
}

// LimitsOf for four lanes, answering the (x, z) of both limit points: the same tests and picks.
void LimitsPacked(const Lanes3& l, const Lanes3& m, const Lanes3& u, const Lanes3& v, const Lanes3& t, Lanes2& first,
                  Lanes2& second)
{
    const __m128 limitSq = _mm_set1_ps(kToleranceSq), tiny = _mm_set1_ps(0.001f * 0.001f);
    const __m128 acrossUV = SegmentWithinPacked(t, u, v, limitSq);
    const __m128 alongMU = SegmentWithinPacked(t, m, u, limitSq);
    const __m128 alongLV = SegmentWithinPacked(t, l, v, limitSq);
    const Lanes3 um = Sub3(u, m), vl = Sub3(v, l);
    const __m128 firstShort = _mm_cmplt_ps(Dot3(um, um), tiny), secondShort = _mm_cmplt_ps(Dot3(vl, vl), tiny);
    const Lanes2 L{l.x, l.z}, M{m.x, m.z}, U{u.x, u.z}, V{v.x, v.z};
    first = Select(firstShort, Select(acrossUV, V, U), Select(alongMU, U, M));
    second = Select(secondShort, Select(acrossUV, U, V), Select(alongLV, V, L));
}

// Four lanes of xyz gathered from four points.
inline Lanes3 Gather3(const PathVec3& a, const PathVec3& b, const PathVec3& c, const PathVec3& d)
{
    return {_mm_setr_ps(a.x, b.x, c.x, d.x), _mm_setr_ps(a.y, b.y, c.y, d.y), _mm_setr_ps(a.z, b.z, c.z, d.z)};
}

using HandleInput = MeshPathHandleInput;

// One line's handle limit in each lane. Lane by lane the scalar steps: n = perp(second - first);
// no limit when n is tiny or meets the direction at a grazing angle; s = -n . (origin - first) / (n . d);
// a limit of 0 when the origin is on the line and the direction runs into it, of s unless the line
// lies behind. A lane without a limit, or whose limit is not a number, reads as the largest float,
// so the smallest of the three lines' lanes is the limit a line by line minimum finds.
inline __m128 LineLimitPacked(const Lanes2& first, const Lanes2& second, const Lanes2& origin, const Lanes2& d)
{
    const __m128 sign = _mm_set1_ps(-0.0f), tiny = _mm_set1_ps(0.001f), largest = _mm_set1_ps(kPathFloatMax);
    const __m128 nx = _mm_xor_ps(_mm_sub_ps(second.z, first.z), sign), nz = _mm_sub_ps(second.x, first.x);
    const __m128 nd = _mm_add_ps(_mm_mul_ps(nx, d.x), _mm_mul_ps(nz, d.z));
    const __m128 none = _mm_or_ps(
        _mm_cmplt_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(nz, nz)), _mm_set1_ps(0.001f * 0.001f)),
        _mm_cmplt_ps(_mm_andnot_ps(sign, nd), tiny));
    const __m128 toOrigin =
        _mm_add_ps(_mm_mul_ps(nx, _mm_sub_ps(origin.x, first.x)), _mm_mul_ps(nz, _mm_sub_ps(origin.z, first.z)));
    const __m128 s = _mm_div_ps(_mm_xor_ps(toOrigin, sign), nd);
    const __m128 atOrigin = _mm_cmplt_ps(_mm_andnot_ps(sign, s), tiny);
    const __m128 zeroOrNone = _mm_andnot_ps(_mm_cmplt_ps(nd, _mm_set1_ps(-0.001f)), largest);
    const __m128 behind = _mm_or_ps(_mm_cmpunord_ps(s, s), _mm_cmplt_ps(s, _mm_set1_ps(-0.001f)));
    const __m128 ahead = Select(behind, largest, s);
    return Select(none, largest, Select(atOrigin, zeroOrNone, ahead));
}

// The control points of four handles, each lane taking the scalar steps in their order.
void ControlPointsPacked(const HandleInput* const (&in)[4], PathVec3 (&out)[4])
{
    auto flat = [&](const PathVec3* HandleInput::*field) {
        return Lanes2{_mm_setr_ps((in[0]->*field)->x, (in[1]->*field)->x, (in[2]->*field)->x, (in[3]->*field)->x),
                      _mm_setr_ps((in[0]->*field)->z, (in[1]->*field)->z, (in[2]->*field)->z, (in[3]->*field)->z)};
    };
    auto full = [&](const PathVec3* HandleInput::*field) {
        return Gather3(*(in[0]->*field), *(in[1]->*field), *(in[2]->*field), *(in[3]->*field));
    };
    const Lanes3 C = full(&HandleInput::C);
    const Lanes2 t{_mm_setr_ps(in[0]->t.x, in[1]->t.x, in[2]->t.x, in[3]->t.x),
                   _mm_setr_ps(in[0]->t.z, in[1]->t.z, in[2]->t.z, in[3]->t.z)};
    const __m128 distance = _mm_setr_ps(in[0]->distance, in[1]->distance, in[2]->distance, in[3]->distance);
    const Lanes2 F = flat(&HandleInput::F), G = flat(&HandleInput::G), mid1 = flat(&HandleInput::lineMid1),
                 mid2 = flat(&HandleInput::lineMid2), origin{C.x, C.z};
    const __m128 limit = _mm_min_ps(_mm_min_ps(LineLimitPacked(F, mid1, origin, t), LineLimitPacked(mid1, mid2, origin, t)),
                                    LineLimitPacked(mid2, G, origin, t));
    const __m128 reach = _mm_mul_ps(_mm_set1_ps(0.75f), distance);
    const __m128 h = Select(_mm_cmplt_ps(reach, limit), reach, limit);
    const __m128 x = _mm_add_ps(C.x, _mm_mul_ps(h, t.x)), z = _mm_add_ps(C.z, _mm_mul_ps(h, t.z));
    // The plane of the triangle between the edges: n = (f + 0.25 (e - f) - K) x (f + 0.75 (e - f) - K).
    const Lanes3 f = full(&HandleInput::f), e = full(&HandleInput::e), K = full(&HandleInput::K);
    const Lanes3 ef = Sub3(e, f);
    const __m128 quarter = _mm_set1_ps(0.25f), threeQuarters = _mm_set1_ps(0.75f);
    const Lanes3 a = Sub3({_mm_add_ps(f.x, _mm_mul_ps(ef.x, quarter)), _mm_add_ps(f.y, _mm_mul_ps(ef.y, quarter)),
                           _mm_add_ps(f.z, _mm_mul_ps(ef.z, quarter))},
                          K);
    const Lanes3 b = Sub3({_mm_add_ps(f.x, _mm_mul_ps(ef.x, threeQuarters)), _mm_add_ps(f.y, _mm_mul_ps(ef.y, threeQuarters)),
                           _mm_add_ps(f.z, _mm_mul_ps(ef.z, threeQuarters))},
                          K);
    const Lanes3 n{_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)),
                   _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
                   _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
    const __m128 y = _mm_div_ps(
        _mm_sub_ps(_mm_sub_ps(Dot3(n, C), _mm_mul_ps(n.x, x)), _mm_mul_ps(n.z, z)), n.y);
    // A vertical or degenerate triangle has no height to give: the point keeps C's.
    const __m128 useY = _mm_and_ps(_mm_cmpneq_ps(n.y, _mm_setzero_ps()),
                                   _mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), y), _mm_set1_ps(kPathFloatMax)));
    alignas(16) float xs[4], ys[4], zs[4];
    _mm_store_ps(xs, x);
    _mm_store_ps(ys, Select(useY, y, C.y));
    _mm_store_ps(zs, z);
    for (int i = 0; i < 4; ++i)
        out[i] = PathVec3{xs[i], ys[i], zs[i]};
}
} // namespace

PathCornerPair MeshPathGraph::CornerPair(uint64_t edge1, uint64_t edge2) const
{
    PathCornerPair c;
    c.mid1 = EdgeMid(edge1);
    c.mid2 = EdgeMid(edge2);
    c.f = EdgeA(edge2);
    c.g = EdgeB(edge2);
    if (Cross2(Flat(c.f) - Flat(c.mid1), Flat(c.g) - Flat(c.mid1)) > 0.0f)
        std::swap(c.f, c.g);
    c.l = EdgeA(edge1);
    c.m = EdgeB(edge1);
    if (Cross2(Flat(c.l) - Flat(c.mid2), Flat(c.m) - Flat(c.mid2)) > 0.0f)
        std::swap(c.l, c.m);
    c.u = Mid(c.m, c.f);
    c.v = Mid(c.l, c.g);
    return c;
}

PathCornerLimits MeshPathGraph::CornerLimits(uint64_t edge1, uint64_t edge2, const PathVec3& t) const
{
    const PathCornerPair c = CornerPair(edge1, edge2);
    return LimitsOf(c.l, c.m, c.u, c.v, t);
}

PathSmoothing MeshPathGraph::SmoothPath(const fArray<uint64_t>& corridor, const fArray<PathVec3>& points) const
{
    MeshPathWorkLease work;
    work->corridor.Clear();
    work->corridor.Append(corridor.Data(), corridor.Count());
    work->points.Clear();
    work->points.Append(points.Data(), points.Count());
    SmoothPath(*work);
    PathSmoothing result;
    result.points.Reserve(work->smoothed.Count());
    for (const PathVec3& v : work->smoothed)
        result.points.PushBack(v);
    result.curves.Reserve(work->curves.Count());
    for (const PathVec3& v : work->curves)
        result.curves.PushBack(v);
    return result;
}

void MeshPathGraph::SmoothPath(MeshPathWork& work) const
{
    const PathWorkArray<uint64_t>& corridor = work.corridor;
    const PathWorkArray<PathVec3>& p = work.points;
    PathWorkArray<PathVec3>& output = work.smoothed;
    PathWorkArray<PathVec3>& curves = work.curves;
    output.Clear();
    curves.Clear();
    const uint64_t n = p.Count();
    if (n == 0)
        return;
    if (n < 3)
    {
        output.PushBack(p[0]);
        output.PushBack(p[n - 1]);
        return;
    }
    PathWorkArray<PathVec3>& kept = work.kept;
    PathWorkArray<uint64_t>& position = work.keptPosition;
    kept.Clear();
    position.Clear();
    PathVec3 last = p[0];
    for (uint64_t i = 1; i + 1 < n; ++i)
        if (LengthSq2(Flat(p[i]) - Flat(last)) > kToleranceSq)
        {
            kept.PushBack(p[i]);
            position.PushBack(i - 1);
            last = p[i];
        }
    while (!kept.IsEmpty() && LengthSq2(Flat(kept.Back()) - Flat(p[n - 1])) <= kToleranceSq)
    {
        kept.Resize(kept.Count() - 1);
        position.Resize(position.Count() - 1);
    }
    const uint64_t count = kept.Count();
    if (count < 2)
    {
        output.PushBack(p[0]);
        if (count)
            output.PushBack(kept[0]);
        output.PushBack(p[n - 1]);
        return;
    }

    // Each corner between neighbouring kept points is measured once for both of them.
    PathWorkArray<PathCornerPair>& pairs = work.pairs;
    pairs.Resize(count + 1);
    for (uint64_t k = 1; k < count; ++k)
        pairs[k] = CornerPair(corridor[position[k] - 1], corridor[position[k]]);

    PathWorkArray<PathVec2>& incoming = work.incoming;
    PathWorkArray<PathVec2>& outgoing = work.outgoing;
    incoming.Resize(count);
    outgoing.Resize(count);
    // A point's incoming direction is its predecessor's outgoing one, so each is made once.
    // Step j ends at kept point j (the last step at the path's end): point k comes in along step
    // k and leaves along step k + 1. The lane arrays hold the step directions and their units, x
    // and z apart, in whole groups of four.
    PathWorkArray<PathVec2>& steps = work.steps;
    steps.Resize(count + 1);
    steps[0] = Flat(kept[0]) - Flat(p[0]);
    for (uint64_t k = 1; k < count; ++k)
        steps[k] = Flat(kept[k]) - Flat(kept[k - 1]);
    steps[count] = Flat(p[n - 1]) - Flat(kept[count - 1]);
    const uint64_t stride = ((count + 1 + 3) & ~uint64_t(3)) + 4;
    PathWorkArray<float>& laneBlock = work.lanes;
    laneBlock.Resize(4 * stride);
    float* const lanes = laneBlock.Data();
    float* const dirX = lanes;
    float* const dirZ = lanes + stride;
    float* const unitX = lanes + 2 * stride;
    float* const unitZ = lanes + 3 * stride;
    StepDirections(steps.Data(), count + 1, dirX, dirZ, unitX, unitZ);
    for (uint64_t i = (count + 1 + 3) & ~uint64_t(3); i < stride; ++i)
        dirX[i] = dirZ[i] = unitX[i] = unitZ[i] = 0.0f;
    // Kept point k's limits come from corner k behind it and corner k + 1 ahead; the first point
    // has none behind and the last none ahead (their limits are the path's ends), and lanes past
    // the last point repeat it. Entries 0 and count stand in so that every lane reads a corner.
    pairs[0] = pairs[1];
    pairs[count] = pairs[count - 1];
    const __m128 startX = _mm_set1_ps(p[0].x), startZ = _mm_set1_ps(p[0].z);
    const __m128 endX = _mm_set1_ps(p[n - 1].x), endZ = _mm_set1_ps(p[n - 1].z);
    for (uint64_t k = 0; k < count; k += 4)
    {
        uint64_t at[4];
        for (uint64_t i = 0; i < 4; ++i)
            at[i] = k + i < count ? k + i : count - 1;
        const PathCornerPair& b0 = pairs[at[0]];
        const PathCornerPair& b1 = pairs[at[1]];
        const PathCornerPair& b2 = pairs[at[2]];
        const PathCornerPair& b3 = pairs[at[3]];
        const PathCornerPair& a0 = pairs[at[0] + 1];
        const PathCornerPair& a1 = pairs[at[1] + 1];
        const PathCornerPair& a2 = pairs[at[2] + 1];
        const PathCornerPair& a3 = pairs[at[3] + 1];
        const Lanes3 t = Gather3(kept[at[0]], kept[at[1]], kept[at[2]], kept[at[3]]);
        // Behind: the corner read from its second edge, LimitsOf(f, g, v, u, b) = (c, d).
        Lanes2 c, d;
        LimitsPacked(Gather3(b0.f, b1.f, b2.f, b3.f), Gather3(b0.g, b1.g, b2.g, b3.g), Gather3(b0.v, b1.v, b2.v, b3.v),
                     Gather3(b0.u, b1.u, b2.u, b3.u), t, c, d);
        // Ahead: LimitsOf(l, m, u, v, b) = (D, C).
        Lanes2 D, C;
        LimitsPacked(Gather3(a0.l, a1.l, a2.l, a3.l), Gather3(a0.m, a1.m, a2.m, a3.m), Gather3(a0.u, a1.u, a2.u, a3.u),
                     Gather3(a0.v, a1.v, a2.v, a3.v), t, D, C);
        const __m128 index = _mm_setr_ps(float(at[0]), float(at[1]), float(at[2]), float(at[3]));
        const __m128 firstPoint = _mm_cmpeq_ps(index, _mm_setzero_ps());
        const __m128 lastPoint = _mm_cmpeq_ps(index, _mm_set1_ps(float(count - 1)));
        c = Select(firstPoint, Lanes2{startX, startZ}, c);
        d = Select(firstPoint, Lanes2{startX, startZ}, d);
        C = Select(lastPoint, Lanes2{endX, endZ}, C);
        D = Select(lastPoint, Lanes2{endX, endZ}, D);
        const Lanes2 toLimits[4] = {
            {_mm_sub_ps(t.x, c.x), _mm_sub_ps(t.z, c.z)},
            {_mm_sub_ps(t.x, d.x), _mm_sub_ps(t.z, d.z)},
            {_mm_sub_ps(D.x, t.x), _mm_sub_ps(D.z, t.z)},
            {_mm_sub_ps(C.x, t.x), _mm_sub_ps(C.z, t.z)},
        };
        const Lanes2 inDir{_mm_loadu_ps(dirX + k), _mm_loadu_ps(dirZ + k)};
        const Lanes2 outDir{_mm_loadu_ps(dirX + k + 1), _mm_loadu_ps(dirZ + k + 1)};
        const Lanes2 inUnit{_mm_loadu_ps(unitX + k), _mm_loadu_ps(unitZ + k)};
        const Lanes2 outUnit{_mm_loadu_ps(unitX + k + 1), _mm_loadu_ps(unitZ + k + 1)};
        Lanes2 in, out;
        CornerTangentsPacked(toLimits, inDir, outDir, inUnit, outUnit, in, out);
        alignas(16) float v[4][4];
        _mm_store_ps(v[0], in.x);
        _mm_store_ps(v[1], in.z);
        _mm_store_ps(v[2], out.x);
        _mm_store_ps(v[3], out.z);
        const uint64_t valid = count - k < 4 ? count - k : 4;
        for (uint64_t i = 0; i < valid; ++i)
        {
            incoming[k + i] = PathVec2{v[0][i], v[1][i]};
            outgoing[k + i] = PathVec2{v[2][i], v[3][i]};
        }
    }

    // The distance between neighbouring kept points serves both handles between them (a distance
    // is the same measured either way).
    PathWorkArray<float>& spans = work.spans;
    spans.Resize(count);
    for (uint64_t k = 1; k < count; ++k)
        spans[k] = Distance(kept[k - 1], kept[k]);
    // Handle h = 2k - 1 is kept point k's incoming one (k > 0), h = 2k its outgoing one
    // (k < count - 1). The near edge's ends (F, G) face the far edge, whose ends (f, e) run the
    // other way; the pair's crossed midpoints and the near edge's midpoint K complete the inputs.
    // An incoming handle's near edge is corridor[position[k]], read from the pair's second edge.
    const uint64_t handleCount = 2 * (count - 1);
    PathWorkArray<HandleInput>& handles = work.handleInputs;
    PathWorkArray<PathVec3>& handlePoints = work.handlePoints;
    handles.Resize(handleCount);
    handlePoints.Resize(handleCount + 3);
    for (uint64_t k = 0; k + 1 < count; ++k)
    {
        const PathCornerPair& c = pairs[k + 1];
        handles[2 * k] = HandleInput{&kept[k], outgoing[k], spans[k + 1], &c.l, &c.m, &c.g, &c.f, &c.mid1, &c.v, &c.u};
        const PathVec2 back = -incoming[k + 1];
        handles[2 * k + 1] = HandleInput{&kept[k + 1], back, spans[k + 1], &c.f, &c.g, &c.m, &c.l, &c.mid2, &c.u, &c.v};
    }
    for (uint64_t h = 0; h < handleCount; h += 4)
    {
        const HandleInput* group[4];
        for (uint64_t i = 0; i < 4; ++i)
            group[i] = &handles[h + i < handleCount ? h + i : handleCount - 1];
        PathVec3 points[4];
        ControlPointsPacked(group, points);
        for (uint64_t i = 0; i < 4; ++i)
            handlePoints[h + i] = points[i];
    }
    curves.Reserve(4 * (count - 1));
    for (uint64_t k = 0; k < count; ++k)
    {
        if (k > 0)
            curves.PushBack(handlePoints[2 * k - 1]);
        curves.PushBack(kept[k]);
        if (k > 0 && k + 1 < count)
            curves.PushBack(kept[k]);
        if (k + 1 < count)
            curves.PushBack(handlePoints[2 * k]);
    }
    output.PushBack(p[0]);
    for (uint64_t i = 0; i + 3 < curves.Count(); i += 4)
        FlattenBezier(curves[i], curves[i + 1], curves[i + 2], curves[i + 3], kTolerance, kFlattenDepth, output);
    output.PushBack(p[n - 1]);
}
