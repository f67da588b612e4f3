// Four-lane approximations against glibc's scalar functions and its four-lane libmvec on the same
// inputs (with each side's largest error in ulps against a double-precision reference), and box
// overlap tests and box contact generation against plain scalar references written here. One
// paired-ratio line per pair (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "kestro/src/core/kestromath/fContact.h"
#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/kestromath/fMathsRandom.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Must stay a multiple of four, because the four-lane loops step by four and have no tail for
// leftover values.
constexpr int kCount = 4096;

// Maps random floats linearly onto the range from lo to hi. The callers choose ranges that suit
// the function under test.
std::vector<float> Inputs(float lo, float hi)
{
    std::vector<float> v(kCount);
    for (float& x : v)
        x = lo + (hi - lo) * fMathsRandomFloat();
    return v;
}

// glibc's four-lane SSE2 entry points (libmvec).
extern "C" __m128 _ZGVbN4v_sinf(__m128);
extern "C" __m128 _ZGVbN4v_cosf(__m128);
// The names follow the x86 vector function ABI: b selects SSE, N means unmasked, 4 is the lane
// count, and there is one v per vector argument, hence two for atan2f.
extern "C" __m128 _ZGVbN4vv_atan2f(__m128, __m128);
extern "C" __m128 _ZGVbN4v_exp2f(__m128);
extern "C" __m128 _ZGVbN4v_log2f(__m128);

// Distance in units in the last place between a float and the correctly rounded reference.
double UlpError(float got, double reference)
{
    const float want = float(reference);
    // Two NaNs count as equal. A NaN on one side only gives 1e9, large enough to stand out in the
    // reported maximum.
    if (std::isnan(got) || std::isnan(want))
        return std::isnan(got) == std::isnan(want) ? 0 : 1e9;
    auto ordered = [](float f) {
        int32_t i;
        std::memcpy(&i, &f, 4);
        // Float bits are sign and magnitude, so negative values are mirrored to make neighbouring
        // floats differ by one across zero. The bits of -0.0f equal INT32_MIN and map to 0, the
        // same as +0.0f, and the smallest negative denormal maps to -1. The 64-bit type keeps the
        // later subtraction from overflowing.
        return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
    };
    return double(std::llabs(ordered(got) - ordered(want)));
}

// Scalar reference for box overlap: the 15-axis separating test on plain floats.
struct ScalarBox
{
    // The centre, three unit axes with a[i] holding axis i, and the half extent along each of
    // them.
    float c[3], a[3][3], h[3];
};
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
bool ScalarOverlap(const ScalarBox& A, const ScalarBox& B)
{
    float d[3] = {B.c[0] - A.c[0], B.c[1] - A.c[1], B.c[2] - A.c[2]};
    // Projects both boxes onto ax and compares the distance of the centres with the sum of the
    // projected half sizes. The axis need not have unit length, since both sides of the comparison
    // scale with it, so the cross products below are used unnormalised.
    auto test = [&](const float* ax) {
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i)
        {
            ra += A.h[i] * std::fabs(Dot(A.a[i], ax));
            rb += B.h[i] * std::fabs(Dot(B.a[i], ax));
        }
        return std::fabs(Dot(d, ax)) <= ra + rb;
    };
    // The six face axes come first and are the cheapest, and the first axis that separates the
    // boxes settles the answer.
    for (int i = 0; i < 3; ++i)
        if (!test(A.a[i]) || !test(B.a[i]))
            return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const float* u = A.a[i];
            const float* v = B.a[j];
            float x[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            // Nearly parallel edges give a cross product close to zero, which holds only rounding
            // noise as a direction. Skipping it loses nothing, because the face axes cover that
            // case.
            if (Dot(x, x) > 1e-12f && !test(x))
                return false;
        }
    return true;
}

// Scalar reference for box contacts: the 15-axis test keeping the axis of least overlap, then
// either the incident face clipped against the reference face's side planes (up to 8 points) or
// the closest points of the two supporting edges (1 point).
struct ScalarContact
{
    float normal[3];
    float depth;
    float points[8][3];
    int count;
};
// The result is written while u and v are still being read, so x must not overlap either of them.
void Cross(const float* u, const float* v, float* x)
{
    x[0] = u[1] * v[2] - u[2] * v[1];
    x[1] = u[2] * v[0] - u[0] * v[2];
    x[2] = u[0] * v[1] - u[1] * v[0];
}
// Face of box X along signed axis i: centre, the two in-plane axes and their half extents.
void FaceCorners(const ScalarBox& X, int axis, float sign, float out[4][3])
{
    // The other two axes follow cyclically: axis 1 gives u = 2 and v = 0. The sign tables walk
    // round the face, so consecutive corners share an edge, which ClipByPlane needs.
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const float su[4] = {1, -1, -1, 1}, sv[4] = {1, 1, -1, -1};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            out[k][c] = X.c[c] + sign * X.h[axis] * X.a[axis][c] + su[k] * X.h[u] * X.a[u][c] + sv[k] * X.h[v] * X.a[v][c];
}
// Keeps the part of a closed polygon where Dot(planeN, p) is at most planeD and returns the new
// point count. The input must list its points in order round the outline, and out must be a
// different array. An empty input gives 0.
int ClipByPlane(const float (*in)[3], int n, const float* planeN, float planeD, float (*out)[3])
{
    int m = 0;
    for (int i = 0; i < n; ++i)
    {
        const float* p = in[i];
        const float* q = in[(i + 1) % n];
        float dp = Dot(planeN, p) - planeD, dq = Dot(planeN, q) - planeD;
        if (dp <= 0)
        {
            for (int c = 0; c < 3; ++c)
                out[m][c] = p[c];
            ++m;
        }
        // The edge from p to q crosses the plane, so the crossing point is added. One distance is
        // negative and the other is not, so the divisor cannot be zero. With dp = -1 and dq = 3, t
        // is 0.25, a quarter of the way to q.
        if ((dp < 0) != (dq < 0))
        {
            float t = dp / (dp - dq);
            for (int c = 0; c < 3; ++c)
                out[m][c] = p[c] + t * (q[c] - p[c]);
            ++m;
        }
    }
    return m;
}
// Returns false without touching out as soon as an axis separates the boxes. Otherwise the normal
// points from A towards B, and depth is the smallest overlap found on the tested axes.
bool ScalarBoxContact(const ScalarBox& A, const ScalarBox& B, ScalarContact& out)
{
    float d[3] = {B.c[0] - A.c[0], B.c[1] - A.c[1], B.c[2] - A.c[2]};
    float best = 1e30f, bestAxis[3] = {0, 0, 1};
    int bestKind = -1;
    // kind records which axis won: 0 to 2 are A's faces, 3 to 5 B's faces, and from 6 on the edge
    // pairs. A's axis 1 with B's axis 2 is 6 + 3 + 2 = 11, decoded later as 5 / 3 = 1 and 5 % 3 =
    // 2. Here ax must be a unit vector, because overlaps from different axes are compared as
    // lengths.
    auto test = [&](const float* ax, int kind) {
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i)
        {
            ra += A.h[i] * std::fabs(Dot(A.a[i], ax));
            rb += B.h[i] * std::fabs(Dot(B.a[i], ax));
        }
        float dist = Dot(d, ax);
        float overlap = ra + rb - std::fabs(dist);
        if (overlap < 0)
            return false;
        // The strict comparison leaves a tie with the axis tested earlier, so a face axis wins
        // over an edge pair of equal overlap.
        if (overlap < best)
        {
            best = overlap;
            bestKind = kind;
            // Turns the axis to point from A to B, whichever way it was passed in.
            float s = dist < 0 ? -1.0f : 1.0f;
            for (int c = 0; c < 3; ++c)
                bestAxis[c] = s * ax[c];
        }
        return true;
    };
    for (int i = 0; i < 3; ++i)
        if (!test(A.a[i], i) || !test(B.a[i], 3 + i))
            return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            float x[3];
            Cross(A.a[i], B.a[j], x);
            float len2 = Dot(x, x);
            if (len2 <= 1e-12f)
                continue;
            // Without this a short cross product would shrink its overlap and wrongly win as the
            // least one.
            float inv = 1.0f / std::sqrt(len2);
            for (float& c : x)
                c *= inv;
            if (!test(x, 6 + i * 3 + j))
                return false;
        }
    out.depth = best;
    for (int c = 0; c < 3; ++c)
        out.normal[c] = bestAxis[c];
    if (bestKind < 6)
    {
        // Reference face on the box that owns the axis, incident face on the other one: the face
        // most opposed to the normal (as seen from the reference box).
        bool refIsA = bestKind < 3;
        const ScalarBox& R = refIsA ? A : B;
        const ScalarBox& I = refIsA ? B : A;
        float n[3];
        // From here on n points out of the reference box towards the other one. bestAxis always
        // runs from A to B, so it is negated when B is the reference.
        for (int c = 0; c < 3; ++c)
            n[c] = refIsA ? bestAxis[c] : -bestAxis[c];
        int refAxis = bestKind % 3;
        float refSign = Dot(R.a[refAxis], n) < 0 ? -1.0f : 1.0f;
        int incAxis = 0;
        // Starts below any absolute value, so the first axis is always taken.
        float most = -1;
        for (int i = 0; i < 3; ++i)
        {
            float a = std::fabs(Dot(I.a[i], n));
            if (a > most)
            {
                most = a;
                incAxis = i;
            }
        }
        // The incident face must look back at the reference box, so its outward direction is the
        // one that runs against n.
        float incSign = Dot(I.a[incAxis], n) > 0 ? -1.0f : 1.0f;
        float poly[16][3], tmp[16][3];
        FaceCorners(I, incAxis, incSign, poly);
        int count = 4;
        // The two axes in the reference face, each with both signs, give the four side planes. If
        // one of them removes every point, the remaining clips of that axis see an empty polygon
        // and the outer loop stops.
        for (int side = 1; side <= 2 && count > 0; ++side)
        {
            int ax = (refAxis + side) % 3;
            for (float sgn : {1.0f, -1.0f})
            {
                float pn[3] = {sgn * R.a[ax][0], sgn * R.a[ax][1], sgn * R.a[ax][2]};
                // The plane lies one half extent from the centre of the reference box along pn,
                // which is the distance passed here.
                count = ClipByPlane(poly, count, pn, Dot(pn, R.c) + R.h[ax], tmp);
                // Copies the result back because ClipByPlane cannot work in place, so each plane
                // cuts what the previous one left.
                std::copy(&tmp[0][0], &tmp[0][0] + count * 3, &poly[0][0]);
            }
        }
        float faceN[3] = {refSign * R.a[refAxis][0], refSign * R.a[refAxis][1], refSign * R.a[refAxis][2]};
        float faceD = Dot(faceN, R.c) + R.h[refAxis];
        out.count = 0;
        for (int k = 0; k < count && out.count < 8; ++k)
        {
            // Negative means below the reference face, that is, inside the reference box's side of
            // it. Such points are kept and moved up onto the face: with sep = -0.2 the point
            // shifts by 0.2 along faceN. Points above the face are dropped.
            float sep = Dot(faceN, poly[k]) - faceD;
            if (sep <= 0)
            {
                for (int c = 0; c < 3; ++c)
                    out.points[out.count][c] = poly[k][c] - sep * faceN[c];
                ++out.count;
            }
        }
        return true;
    }
    // Edge against edge: each box's edge along its axis that lies furthest towards the other box.
    int ia = (bestKind - 6) / 3, ib = (bestKind - 6) % 3;
    float pa[3], pb[3];
    for (int c = 0; c < 3; ++c)
    {
        pa[c] = A.c[c];
        pb[c] = B.c[c];
    }
    for (int i = 0; i < 3; ++i)
    {
        // The winning axis gets 0, which leaves pa at the middle of the edge. The other two axes
        // go to the side facing B, and for pb, with the opposite signs, to the side facing A.
        float sa = i == ia ? 0.0f : (Dot(A.a[i], bestAxis) > 0 ? 1.0f : -1.0f);
        float sb = i == ib ? 0.0f : (Dot(B.a[i], bestAxis) > 0 ? -1.0f : 1.0f);
        for (int c = 0; c < 3; ++c)
        {
            pa[c] += sa * A.h[i] * A.a[i][c];
            pb[c] += sb * B.h[i] * B.a[i][c];
        }
    }
    const float* ua = A.a[ia];
    const float* ub = B.a[ib];
    float r[3] = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
    // Closest points of two lines with unit directions ua and ub, where r joins the two midpoints.
    // denom is the squared sine of the angle between them, so for nearly parallel edges the
    // division is avoided and the midpoint of A's edge is used.
    float b = Dot(ua, ub), dd = Dot(ua, r), e = Dot(ub, r);
    float denom = 1.0f - b * b;
    float ta = denom > 1e-6f ? (b * e - dd) / denom : 0.0f;
    // The formula treats the edges as endless lines, so the parameter is limited to the half
    // length of A's edge on either side of its middle.
    ta = std::fmax(-A.h[ia], std::fmin(A.h[ia], ta));
    for (int c = 0; c < 3; ++c)
        out.points[0][c] = pa[c] + ta * ua[c];
    out.count = 1;
    return true;
}

fOBB RandomBox()
{
    fVector4 a, b;
    fRandomUnitVector(a);
    fRandomUnitVector(b);
    fRotation r;
    fRotation::FromForwardAndUp(r, fVector3(a.m), fVector3(b.m));
    auto rnd = [] { return fMathsRandomFloat(); };
    // Centres between -1 and 1 and half extents between 0.3 and 1.3 put the boxes close enough
    // together for neighbours in the array to overlap often, so both outcomes of the tests get
    // exercised.
    return {fVector3(rnd() * 2 - 1, rnd() * 2 - 1, rnd() * 2 - 1, 0), r, fVector3(0.3f + rnd(), 0.3f + rnd(), 0.3f + rnd(), 0)};
}
ScalarBox ToScalar(const fOBB& b)
{
    ScalarBox s;
    // Reads the three axes as an array that starts at R, so they must lie next to each other in
    // memory in the order the scalar code is to use.
    const fVector3* axes = &b.axes.R;
    for (int i = 0; i < 3; ++i)
    {
        s.c[i] = b.centre[i];
        s.h[i] = b.halfExtents[i];
        for (int k = 0; k < 3; ++k)
            s.a[i][k] = axes[i][k];
    }
    return s;
}

// Wraps a body as one side of a pair: each timing runs it 20 times. The body is copied into the
// returned callable, so whatever it captures by reference has to outlive the Pair call.
template <typename Body>
Bench::Side Pass(Body body)
{
    return [body] {
        return Bench::Time([&] {
            for (int r = 0; r < 20; ++r)
            {
                body();
                // Makes the compiler assume that the written arrays are read after each pass, so
                // that repeated passes over the same inputs are not merged into one.
                benchmark::ClobberMemory();
            }
        });
    };
}

KESTRO_BENCH_GROUP(FourLaneMaths)
{
    // The range for pos stays above zero because it feeds the logarithm, and exponents from -20 to
    // 20 keep the results of exp2 well inside the range of a float.
    std::vector<float> angles = Inputs(-10, 10), ys = Inputs(-5, 5), xs = Inputs(-5, 5), pos = Inputs(1e-3f, 1e3f),
                       exps = Inputs(-20, 20);
    std::vector<float> out(kCount), out2(kCount);
    float* o = out.data();
    float* o2 = out2.data();
    const float* an = angles.data();
    const float* y = ys.data();
    const float* x = xs.data();
    const float* ps = pos.data();
    const float* ex = exps.data();

    // One function: ours four lanes at a time, glibc's scalar call per value, libmvec four lanes;
    // errors measured on the same inputs outside the timing.
    auto compare = [&](const char* name, auto ours, auto scalar, auto mvec, auto reference) {
        double errOurs = 0, errScalar = 0, errMvec = 0;
        // All three variants write to o, so each one's error has to be measured before the next
        // variant overwrites it.
        ours();
        for (int i = 0; i < kCount; ++i)
            errOurs = std::max(errOurs, UlpError(o[i], reference(i)));
        scalar();
        for (int i = 0; i < kCount; ++i)
            errScalar = std::max(errScalar, UlpError(o[i], reference(i)));
        mvec();
        for (int i = 0; i < kCount; ++i)
            errMvec = std::max(errMvec, UlpError(o[i], reference(i)));
        char errors[160];
        std::snprintf(errors, sizeof errors, " (max error: ours %.0f ulp, glibc %.0f ulp, libmvec %.0f ulp)", errOurs,
                      errScalar, errMvec);
        Bench::Pair(std::string(name) + " vs glibc scalar" + errors, 0, Pass(ours), Pass(scalar));
        Bench::Pair(std::string(name) + " vs libmvec four-lane" + errors, 0, Pass(ours), Pass(mvec));
    };
    compare(
        "fSinV", [=] { for (int i = 0; i < kCount; i += 4) _mm_storeu_ps(o + i, fSinV(fVector4(_mm_loadu_ps(an + i)))); },
        [=] { for (int i = 0; i < kCount; ++i) o[i] = sinf(an[i]); },
        [=] { for (int i = 0; i < kCount; i += 4) _mm_storeu_ps(o + i, _ZGVbN4v_sinf(_mm_loadu_ps(an + i))); },
        [=](int i) { return std::sin(double(an[i])); });
    // Both results are computed, but compare looks only at o, so the cosines go there and the
    // sines go to o2. The peers also produce both, which keeps the amount of work alike.
    compare(
        "fSinCosV (cosine lanes)",
        [=] {
            for (int i = 0; i < kCount; i += 4)
            {
                fVector4 c;
                // The sine is the return value and the cosine comes back through c.
                _mm_storeu_ps(o2 + i, fSinCosV(c, fVector4(_mm_loadu_ps(an + i))));
                _mm_storeu_ps(o + i, c);
            }
        },
        [=] {
            for (int i = 0; i < kCount; ++i)
            {
                o2[i] = sinf(an[i]);
                o[i] = cosf(an[i]);
            }
        },
        [=] {
            for (int i = 0; i < kCount; i += 4)
            {
                const __m128 v = _mm_loadu_ps(an + i);
                _mm_storeu_ps(o2 + i, _ZGVbN4v_sinf(v));
                _mm_storeu_ps(o + i, _ZGVbN4v_cosf(v));
            }
        },
        [=](int i) { return std::cos(double(an[i])); });
    compare(
        "fAtan2V",
        [=] {
            for (int i = 0; i < kCount; i += 4)
                _mm_storeu_ps(o + i, fAtan2V(fVector4(_mm_loadu_ps(y + i)), fVector4(_mm_loadu_ps(x + i))));
        },
        [=] { for (int i = 0; i < kCount; ++i) o[i] = atan2f(y[i], x[i]); },
        [=] {
            for (int i = 0; i < kCount; i += 4)
                _mm_storeu_ps(o + i, _ZGVbN4vv_atan2f(_mm_loadu_ps(y + i), _mm_loadu_ps(x + i)));
        },
        [=](int i) { return std::atan2(double(y[i]), double(x[i])); });
    compare(
        "fExp2V", [=] { for (int i = 0; i < kCount; i += 4) _mm_storeu_ps(o + i, fExp2V(fVector4(_mm_loadu_ps(ex + i)))); },
        [=] { for (int i = 0; i < kCount; ++i) o[i] = exp2f(ex[i]); },
        [=] { for (int i = 0; i < kCount; i += 4) _mm_storeu_ps(o + i, _ZGVbN4v_exp2f(_mm_loadu_ps(ex + i))); },
        [=](int i) { return std::exp2(double(ex[i])); });
    compare(
        "fLog2V", [=] { for (int i = 0; i < kCount; i += 4) _mm_storeu_ps(o + i, fLog2V(fVector4(_mm_loadu_ps(ps + i)))); },
        [=] { for (int i = 0; i < kCount; ++i) o[i] = log2f(ps[i]); },
        [=] { for (int i = 0; i < kCount; i += 4) _mm_storeu_ps(o + i, _ZGVbN4v_log2f(_mm_loadu_ps(ps + i))); },
        [=](int i) { return std::log2(double(ps[i])); });
}

KESTRO_BENCH_GROUP(Boxes)
{
    // Each scalar box is converted from its engine counterpart, so both sides test the same
    // geometry. Neighbours in the array form the pairs, 4095 in all.
    std::vector<fOBB> boxes(kCount);
    std::vector<ScalarBox> scalar(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        boxes[i] = RandomBox();
        scalar[i] = ToScalar(boxes[i]);
    }
    int oursOverlap = 0, peerOverlap = 0;
    for (int i = 0; i + 1 < kCount; ++i)
    {
        oursOverlap += fOBB::IntersectsOBB(boxes[i], boxes[i + 1], nullptr);
        peerOverlap += ScalarOverlap(scalar[i], scalar[i + 1]);
    }
    // Both sides must find overlaps on (nearly) the same pairs for the comparison to mean anything.
    Bench::Check(std::abs(oursOverlap - peerOverlap) <= kCount / 100, "box overlap tests disagree");
    // Collects results from the timed loops so that the calls cannot be optimised away. Its value
    // is never compared.
    int sink = 0;
    Bench::Pair(
        "fOBB::IntersectsOBB overlap test vs scalar 15-axis test", 0,
        Pass([&] {
            for (int i = 0; i + 1 < kCount; ++i)
                sink += fOBB::IntersectsOBB(boxes[i], boxes[i + 1], nullptr);
        }),
        Pass([&] {
            for (int i = 0; i + 1 < kCount; ++i)
                sink += ScalarOverlap(scalar[i], scalar[i + 1]);
        }));
    fVector3 points[9];
    ScalarContact scalarContact;
    Bench::Pair(
        "fOBB::IntersectsOBB box-box contact vs scalar clipping reference", 0,
        Pass([&] {
            for (int i = 0; i + 1 < kCount; ++i)
            {
                fContact c;
                // The contact writes its points into storage supplied by the caller, so the
                // pointer has to be set before the call. The array is reused from pair to pair,
                // since the points themselves are not read here.
                c.points = points;
                sink += fOBB::IntersectsOBB(boxes[i], boxes[i + 1], &c) ? c.lastPoint + 1 : 0;
            }
        }),
        Pass([&] {
            for (int i = 0; i + 1 < kCount; ++i)
                sink += ScalarBoxContact(scalar[i], scalar[i + 1], scalarContact) ? scalarContact.count + 1 : 0;
        }));
    benchmark::DoNotOptimize(sink);
}
} // namespace
