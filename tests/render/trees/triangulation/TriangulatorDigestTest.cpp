// Triangulate's whole result checked against digests recorded from the plain implementation
// (quadtree point location, cavity insertion), so that a faster path can never change a vertex or
// a triangle. The triangles are compared as a set: the order in which they come out follows the
// triangle index's layout, which depends on the order records were made and freed, not on the
// triangulation. Each triangle keeps its winding (its corners rotated to start at the least index)
// where the winding is defined: with the orient option, and for unconstrained points, whose
// triangles are wound from the insertion order. Without orient, the ear cutting of a forced
// constraint winds its triangles by the addresses of their edge records, so constrained inputs
// without orient compare their triangles as corner sets.
#include "fuzz/render/TriangulationFuzzInput.h"
#include "render/trees/triangulation/Triangulator.h"
#include "tests/render/trees/triangulation/TriangulationTestShapes.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
using TriangulationTest::CanonicalTriangles;

// A generator of our own, so that the inputs (and the digests) do not depend on the standard
// library's distributions.
struct DigestRng
{
    uint64_t state;
    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
};

void AddDigestLoop(TriangulationInput& in, const std::vector<std::pair<double, double>>& loop)
{
    const uint64_t base = in.points.Count();
    for (const auto& [x, z] : loop)
        in.points.PushBack(fVector4(float(x), float(x + z), float(z), 1.0f));
    for (uint64_t i = 0; i < loop.size(); ++i)
        in.constraints.PushBack({base + i, base + (i + 1) % loop.size()});
}

std::vector<std::pair<double, double>> DigestStar(DigestRng& rng, int n, double cx, double cz, double r0, double r1)
{
    std::vector<std::pair<double, double>> loop;
    for (int i = 0; i < n; ++i)
    {
        const double a = (i + 0.1 + 0.8 * rng.Unit()) * 2.0 * M_PI / n;
        const double r = r0 + (r1 - r0) * rng.Unit();
        loop.emplace_back(cx + r * std::cos(a), cz + r * std::sin(a));
    }
    return loop;
}

struct DigestCase
{
    TriangulationInput input;
    TriangulationOptions options;
};

DigestCase RandomCloud(DigestRng& rng, int n, double side, bool grid)
{
    DigestCase c;
    for (int i = 0; i < n; ++i)
    {
        double x = side * rng.Unit(), z = side * rng.Unit();
        if (grid)  // collinear and cocircular points, repeated points
            x = std::floor(x), z = std::floor(z);
        c.input.points.PushBack(fVector4(float(x), float(i), float(z), 0.0f));
    }
    return c;
}

DigestCase PathStrip(DigestRng& rng, int points)
{
    std::vector<std::pair<double, double>> left, right;
    double x = 0.0, z = 0.0, heading = 0.0;
    for (int i = 0; i < points / 2; ++i)
    {
        const double nx = -std::sin(heading), nz = std::cos(heading);
        left.emplace_back(x + 1.5 * nx, z + 1.5 * nz);
        right.emplace_back(x - 1.5 * nx, z - 1.5 * nz);
        heading += 0.5 * rng.Unit() - 0.25;
        x += 2.0 * std::cos(heading);
        z += 2.0 * std::sin(heading);
    }
    std::vector<std::pair<double, double>> loop(right.begin(), right.end());
    loop.insert(loop.end(), left.rbegin(), left.rend());
    DigestCase c;
    AddDigestLoop(c.input, loop);
    c.options.removeOutside = true;
    return c;
}

DigestCase Plaza(DigestRng& rng, int points, int holes, bool removeOutside)
{
    const int holePoints = std::max(6, points / (4 * holes));
    DigestCase c;
    AddDigestLoop(c.input, DigestStar(rng, points - holes * holePoints, 0.0, 0.0, 20.0, 25.0));
    for (int h = 0; h < holes; ++h)
    {
        const double a = 2.0 * M_PI * h / holes, cx = 11.0 * std::cos(a), cz = 11.0 * std::sin(a);
        AddDigestLoop(c.input, DigestStar(rng, holePoints, cx, cz, 1.5, 3.0));
        c.options.holeSeeds.PushBack(fVector4(float(cx), 0.0f, float(cz), 0.0f));
    }
    c.options.removeOutside = removeOutside;
    return c;
}

uint64_t Digest(const TriangulationResult& r, const DigestCase& c)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    const uint8_t ok = r.success;
    mix(&ok, 1);
    const uint64_t counts[2] = {r.vertices.Count(), r.indices.Count()};
    mix(counts, sizeof(counts));
    for (const fVector4& v : r.vertices)
    {
        const float f[4] = {v.X(), v.Y(), v.Z(), v.W()};
        mix(f, sizeof(f));
    }
    const bool keepWinding = c.options.orient || c.input.constraints.IsEmpty();
    for (const std::array<uint64_t, 3>& t : CanonicalTriangles(r, keepWinding))
        mix(t.data(), sizeof(t));
    return h;
}
} // namespace

TEST(TriangulatorDigest, ResultsMatchTheRecordedMeshes)
{
    DigestRng rng{57};
    std::vector<DigestCase> cases;
    for (int n : {3, 7, 40, 300, 2500})
    {
        cases.push_back(RandomCloud(rng, n, 10.0 * std::sqrt(double(n)), false));
        cases.back().options.orient = true;
        cases.back().options.up = fVector4(0.0f, 1.0f, 0.0f, 0.0f);
    }
    for (int n : {30, 400})
        cases.push_back(RandomCloud(rng, n, 12.0, true));
    for (int n : {20, 100, 500, 1500})
        cases.push_back(PathStrip(rng, n));
    for (int n : {100, 500})
        for (int holes : {1, 3})
            cases.push_back(Plaza(rng, n, holes, holes == 1));

    const uint64_t expected[] = {
    0xf73a91bc60dede58ull,
    0x11d60a274a2538e0ull,
    0x45d8d87327122294ull,
    0x2b5a67489d2d9fdbull,
    0x4572a4707ce2d6a6ull,
    0x267f2647115c09c0ull,
    0x45d9e611f46b57a9ull,
    0x642839edf07fd7c5ull,
    0x52ced11ea13ba4e4ull,
    0x094e18317b47b3b5ull,
    0x1d68be8548ce35d9ull,
    0xb02e4af3f8b0ad71ull,
    0xcc18a044b783d7bcull,
    0x6c81c9f6e1348e1eull,
    0x2d1dcd86ed285877ull,
    };
    ASSERT_EQ(cases.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < cases.size(); ++i)
    {
        std::unique_ptr<TriangulationResult> r(Triangulate(cases[i].input, cases[i].options));
        const uint64_t d = Digest(*r, cases[i]);
        if (std::getenv("KESTRO_PRINT_DIGESTS"))
            std::printf("    0x%016llxull,\n", static_cast<unsigned long long>(d));
        EXPECT_EQ(d, expected[i]) << "case " << i << " (" << cases[i].input.points.Count() << " points, success "
                                  << r->success << ")";
    }
}

namespace
{
// Byte strings in the fuzz target's encoding, leaning towards the kinds that make structure
// (small grid points, scaled integers, copies) over raw float bits.
std::vector<uint8_t> FuzzLikeBytes(DigestRng& rng)
{
    std::vector<uint8_t> b;
    // Random pairs and loops through random points mostly cross: keep them to a quarter.
    const uint64_t flags = rng.Next();
    b.push_back(uint8_t(flags % 4 == 0 ? flags >> 8 : (flags >> 8) & ~(TriangulationFuzzInput::kPairs | TriangulationFuzzInput::kLoop)));
    const int count = int(rng.Next() % 64);
    b.push_back(uint8_t(count));
    for (int i = 0; i < count; ++i)
    {
        const uint64_t r = rng.Next();
        const uint8_t kind = uint8_t(r % 64 < 32 ? 0 : r % 64 < 52 ? 2 : r % 64 < 63 ? 3 : 1);
        b.push_back(kind);
        const int payload = kind == 0 ? 2 : kind == 1 ? 8 : kind == 2 ? 5 : 1;
        for (int k = 0; k < payload; ++k)
        {
            uint8_t v = uint8_t(rng.Next());
            if (kind == 0)
                v = uint8_t(int8_t(v % 21) - 10);
            else if (kind == 2 && k == 4)
                v = uint8_t(int8_t(v % 41) - 20);
            b.push_back(v);
        }
    }
    const int pairs = int(rng.Next() % 24);
    for (int i = 0; i < 2 * pairs; ++i)
        b.push_back(uint8_t(rng.Next()));
    return b;
}

struct ReferenceFamily
{
    const char* name;
    std::vector<DigestCase> cases;
};

DigestCase FromFuzzBytes(const std::vector<uint8_t>& bytes)
{
    DigestCase c;
    TriangulationFuzzInput::Decode(bytes.data(), bytes.size(), c.input, c.options);
    return c;
}
} // namespace

// Many more inputs than the case-by-case digests above, each family folded into one digest:
// clouds of every size from one point up, integer grids full of repeats, collinear runs and
// cocircular points (which take the splitting fallback), outlines with and without their outside
// and holes, and the fuzz target's seeds, regressions and inputs in its encoding.
TEST(TriangulatorDigest, FamiliesOfInputsMatchTheRecordedResults)
{
    DigestRng rng{3210457};
    std::vector<ReferenceFamily> families;

    families.push_back({"clouds", {}});
    for (int n : {1, 2, 3, 4, 5, 6, 8, 12, 20, 50, 200, 1000, 3000})
        for (int k = 0; k < 4; ++k)
        {
            DigestCase c = RandomCloud(rng, n, (k % 2 ? 1.0 : 10.0) * std::sqrt(double(n)) + 1e-3 * k, false);
            c.options.orient = (k & 1) != 0;
            c.options.up = fVector4(0.0f, k == 3 ? -1.0f : 1.0f, 0.0f, 0.0f);
            c.options.removeOutside = k == 2;
            if (k == 1 && n > 2)
                c.options.holeSeeds.PushBack(c.input.points[n / 2]);
            families.back().cases.push_back(std::move(c));
        }

    families.push_back({"grids", {}});
    for (int n : {4, 5, 10, 30, 100, 400, 1200})
        for (int k = 0; k < 4; ++k)
            families.back().cases.push_back(RandomCloud(rng, n, 3.0 + std::sqrt(double(n)) * (1 + k), true));

    families.push_back({"outlines", {}});
    for (int n : {8, 20, 100, 500, 1500})
        for (int k = 0; k < 3; ++k)
        {
            families.back().cases.push_back(PathStrip(rng, n));
            families.back().cases.back().options.orient = k == 1;
        }
    for (int n : {40, 100, 500, 1200})
        for (int holes : {1, 2, 3})
            for (bool removeOutside : {true, false})
                families.back().cases.push_back(Plaza(rng, n, holes, removeOutside));

    families.push_back({"fuzz", {}});
    for (const std::vector<uint8_t>& seed : TriangulationFuzzInput::Seeds())
        families.back().cases.push_back(FromFuzzBytes(seed));
    std::vector<std::filesystem::path> regressions;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(KESTRO_TESTS_DIR) + "/fuzz/regressions/fuzz_triangulation"))
        regressions.push_back(entry.path());
    std::sort(regressions.begin(), regressions.end());
    ASSERT_FALSE(regressions.empty());
    for (const std::filesystem::path& path : regressions)
    {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        families.back().cases.push_back(FromFuzzBytes(bytes));
    }
    for (int i = 0; i < 3000; ++i)
        families.back().cases.push_back(FromFuzzBytes(FuzzLikeBytes(rng)));

    // Inputs where float rounding decides: points on circles, grids moved by a few units in the
    // last place, clouds far from the origin; bare and as outlines with holes, every option.
    families.push_back({"rounding", {}});
    DigestRng near{9100};
    for (int n : {6, 12, 40, 150, 600})
        for (int k = 0; k < 6; ++k)
        {
            DigestCase c;
            const double cx = k >= 3 ? 3000.0 : 0.0, radius = 1.0 + 50.0 * near.Unit();
            std::vector<std::pair<double, double>> ring;
            for (int i = 0; i < n; ++i)
            {
                const double a = 2.0 * M_PI * (i + 0.3 * near.Unit()) / n;
                ring.emplace_back(cx + radius * std::cos(a), radius * std::sin(a));
            }
            if (k % 3 == 2)
            {
                AddDigestLoop(c.input, ring);
                c.options.holeSeeds.PushBack(fVector4(float(cx + 0.5 * radius), 0.0f, 0.0f, 0.0f));
            }
            else
                for (const auto& [x, z] : ring)
                    c.input.points.PushBack(fVector4(float(x), 0.0f, float(z), 0.0f));
            // The circle's centre and a few points inside it.
            // The draws are sequenced (z first): arguments of one call may be evaluated in any
            // order, and the recorded digests must not depend on the compiler.
            for (int i = 0; i < 1 + n / 10; ++i)
            {
                const double dz = near.Unit();
                const double dx = near.Unit();
                c.input.points.PushBack(fVector4(float(cx + 0.3 * radius * (dx - 0.5)), 0.0f,
                                                 float(0.3 * radius * (dz - 0.5)), 0.0f));
            }
            c.options.orient = k % 2 == 1;
            c.options.removeOutside = k == 2 || k == 4;
            families.back().cases.push_back(std::move(c));
        }
    for (int n : {30, 200, 1500})
        for (int k = 0; k < 4; ++k)
        {
            DigestCase c;
            const double offset = k >= 2 ? 1.0e4 : 0.0, side = std::sqrt(double(n));
            for (int i = 0; i < n; ++i)
            {
                // Grid points moved by about one unit in the last place of their float.
                const double xCell = std::floor(side * near.Unit());
                const double x = offset + xCell * (1.0 + 1e-7 * (near.Unit() - 0.5));
                const double zCell = std::floor(side * near.Unit());
                const double z = zCell * (1.0 + 1e-7 * (near.Unit() - 0.5));
                c.input.points.PushBack(fVector4(float(x), float(i), float(z), 0.0f));
            }
            c.options.orient = k % 2 == 1;
            families.back().cases.push_back(std::move(c));
        }
    for (int n : {100, 500})
        for (int holes : {1, 2})
            for (int k = 0; k < 2; ++k)
            {
                DigestCase c = Plaza(near, n, holes, k == 0);
                for (fVector4& p : c.input.points)
                    p = fVector4(p.X() + 5000.0f, p.Y(), p.Z() - 7000.0f, p.W());
                for (fVector4& h : c.options.holeSeeds)
                    h = fVector4(h.X() + 5000.0f, h.Y(), h.Z() - 7000.0f, h.W());
                c.options.orient = k == 1;
                families.back().cases.push_back(std::move(c));
            }

    const uint64_t expected[] = {
        0xba68415cab28edb4ull,  // clouds: 48 of 52 succeed
        0x98c9f289781d6678ull,  // grids: 28 of 28 succeed
        0xac9ce464a469a057ull,  // outlines: 37 of 39 succeed
        0x3f31b1d3328a5835ull,  // fuzz: 1818 of 3004 succeed
        0xf471bef41219c567ull,  // rounding: 50 of 50 succeed
    };
    ASSERT_EQ(families.size(), sizeof(expected) / sizeof(expected[0]));
    const char* print = std::getenv("KESTRO_PRINT_DIGESTS");
    for (size_t f = 0; f < families.size(); ++f)
    {
        uint64_t h = 1469598103934665603ull;
        uint64_t successes = 0;
        for (size_t i = 0; i < families[f].cases.size(); ++i)
        {
            const DigestCase& c = families[f].cases[i];
            std::unique_ptr<TriangulationResult> r(Triangulate(c.input, c.options));
            successes += r->success;
            const uint64_t d = Digest(*r, c);
            if (print && std::strcmp(print, "cases") == 0)
                std::printf("%s %zu %016llx\n", families[f].name, i, static_cast<unsigned long long>(d));
            for (int b = 0; b < 8; ++b)
                h = (h ^ ((d >> (8 * b)) & 0xFF)) * 1099511628211ull;
        }
        if (print)
            std::printf("        0x%016llxull,  // %s: %llu of %zu succeed\n", static_cast<unsigned long long>(h),
                        families[f].name, static_cast<unsigned long long>(successes), families[f].cases.size());
        EXPECT_EQ(h, expected[f]) << families[f].name;
    }
}
