// Four-lane approximations against glibc on the same inputs, and box contact generation and box
// overlap tests against a plain scalar separating-axis reference. Each pair prints its ratio.
#include "kestro/src/core/kestromath/fContact.h"
#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/kestromath/fMathsRandom.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr int kCount = 4096;

std::vector<float> Inputs(float lo, float hi)
{
    std::vector<float> v(kCount);
    for (float& x : v)
        x = lo + (hi - lo) * fMathsRandomFloat();
    return v;
}

template <typename F>
double ValuesPerSecond(F&& body)
{
    const int reps = 400;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r)
        body();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(reps) * kCount / s;
}

void Ratio(const char* name, double ours, double peer)
{
    std::fprintf(stderr, "%-28s kestro %8.1f M/s  peer %8.1f M/s  ratio %.2fx\n", name, ours / 1e6, peer / 1e6, ours / peer);
}

// Scalar reference for box overlap: the 15-axis separating test on plain floats.
struct ScalarBox
{
    float c[3], a[3][3], h[3];
};
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
bool ScalarOverlap(const ScalarBox& A, const ScalarBox& B)
{
    float d[3] = {B.c[0] - A.c[0], B.c[1] - A.c[1], B.c[2] - A.c[2]};
    auto test = [&](const float* ax) {
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i)
        {
            ra += A.h[i] * std::fabs(Dot(A.a[i], ax));
            rb += B.h[i] * std::fabs(Dot(B.a[i], ax));
        }
        return std::fabs(Dot(d, ax)) <= ra + rb;
    };
    for (int i = 0; i < 3; ++i)
        if (!test(A.a[i]) || !test(B.a[i]))
            return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const float* u = A.a[i];
            const float* v = B.a[j];
            float x[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            if (Dot(x, x) > 1e-12f && !test(x))
                return false;
        }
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
    return {fVector3(rnd() * 2 - 1, rnd() * 2 - 1, rnd() * 2 - 1, 0), r, fVector3(0.3f + rnd(), 0.3f + rnd(), 0.3f + rnd(), 0)};
}
ScalarBox ToScalar(const fOBB& b)
{
    ScalarBox s;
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

void CompareApproximations()
{
    std::vector<float> angles = Inputs(-10, 10), ys = Inputs(-5, 5), xs = Inputs(-5, 5), pos = Inputs(1e-3f, 1e3f), exps = Inputs(-20, 20);
    std::vector<float> out(kCount), out2(kCount);
    struct Case
    {
        const char* name;
        std::function<void()> ours, peer;
    };
    Case cases[] = {
        {"sin (fSinV vs sinf)",
         [&] { for (int i = 0; i < kCount; i += 4) _mm_storeu_ps(&out[i], fSinV(fVector4(_mm_loadu_ps(&angles[i])))); },
         [&] { for (int i = 0; i < kCount; ++i) out[i] = sinf(angles[i]); }},
        {"sin+cos (fSinCosV vs sinf+cosf)",
         [&] {
             for (int i = 0; i < kCount; i += 4)
             {
                 fVector4 c;
                 _mm_storeu_ps(&out[i], fSinCosV(c, fVector4(_mm_loadu_ps(&angles[i]))));
                 _mm_storeu_ps(&out2[i], c);
             }
         },
         [&] { for (int i = 0; i < kCount; ++i) { out[i] = sinf(angles[i]); out2[i] = cosf(angles[i]); } }},
        {"atan2 (fAtan2V vs atan2f)",
         [&] { for (int i = 0; i < kCount; i += 4) _mm_storeu_ps(&out[i], fAtan2V(fVector4(_mm_loadu_ps(&ys[i])), fVector4(_mm_loadu_ps(&xs[i])))); },
         [&] { for (int i = 0; i < kCount; ++i) out[i] = atan2f(ys[i], xs[i]); }},
        {"exp2 (fExp2V vs exp2f)",
         [&] { for (int i = 0; i < kCount; i += 4) _mm_storeu_ps(&out[i], fExp2V(fVector4(_mm_loadu_ps(&exps[i])))); },
         [&] { for (int i = 0; i < kCount; ++i) out[i] = exp2f(exps[i]); }},
        {"log2 (fLog2V vs log2f)",
         [&] { for (int i = 0; i < kCount; i += 4) _mm_storeu_ps(&out[i], fLog2V(fVector4(_mm_loadu_ps(&pos[i])))); },
         [&] { for (int i = 0; i < kCount; ++i) out[i] = log2f(pos[i]); }},
    };
    for (Case& c : cases)
    {
        c.ours();
        c.peer();
        const double ours = ValuesPerSecond([&] { c.ours(); benchmark::DoNotOptimize(out.data()); benchmark::ClobberMemory(); });
        const double peer = ValuesPerSecond([&] { c.peer(); benchmark::DoNotOptimize(out.data()); benchmark::ClobberMemory(); });
        Ratio(c.name, ours, peer);
    }

    std::vector<fOBB> boxes(kCount);
    std::vector<ScalarBox> scalar(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        boxes[i] = RandomBox();
        scalar[i] = ToScalar(boxes[i]);
    }
    int sink = 0;
    const double overlapOurs = ValuesPerSecond([&] {
        for (int i = 0; i + 1 < kCount; ++i)
            sink += fOBB::IntersectsOBB(boxes[i], boxes[i + 1], nullptr);
    });
    const double overlapPeer = ValuesPerSecond([&] {
        for (int i = 0; i + 1 < kCount; ++i)
            sink += ScalarOverlap(scalar[i], scalar[i + 1]);
    });
    Ratio("OBB overlap test", overlapOurs, overlapPeer);
    fVector3 points[9];
    const double contactOurs = ValuesPerSecond([&] {
        for (int i = 0; i + 1 < kCount; ++i)
        {
            fContact c;
            c.points = points;
            sink += fOBB::IntersectsOBB(boxes[i], boxes[i + 1], &c);
        }
    });
    Ratio("box-box contact (vs scalar SAT)", contactOurs, overlapPeer);
    benchmark::DoNotOptimize(sink);
}

void BM_SinV(benchmark::State& state)
{
    std::vector<float> angles = Inputs(-10, 10);
    for (auto _ : state)
        for (int i = 0; i < kCount; i += 4)
            benchmark::DoNotOptimize(fSinV(fVector4(_mm_loadu_ps(&angles[i]))));
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SinV);

void BM_GlibcSinf(benchmark::State& state)
{
    std::vector<float> angles = Inputs(-10, 10);
    for (auto _ : state)
        for (int i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(sinf(angles[i]));
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GlibcSinf);

struct RatioPrinter
{
    RatioPrinter() { CompareApproximations(); }
} g_ratios;
} // namespace
