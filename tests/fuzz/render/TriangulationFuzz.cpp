// Arbitrary bytes as a triangulation: points of mixed kinds (a small grid full of repeats and
// collinear runs, raw float bits, far-apart magnitudes, copies of earlier points), closed or
// arbitrary constraints, hole seeds and options. Every call must give a result that is either a
// failure with an empty mesh or a mesh of the input's vertices. Built with KESTRO_FUZZ_SEED_WRITER
// it writes a few outlines in the same encoding.
#include "FuzzSeeds.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Encoding: one flag byte (bit 0 orient, bit 1 remove outside, bit 2 constraints close the
// points into one loop, bit 3 explicit pairs follow the points), a point count byte, then per
// point a kind byte and its payload: 0 two signed bytes; 1 two raw floats; 2 two signed 16-bit
// values and a binary exponent byte; 3 the index byte of an earlier point. Explicit pairs are
// index bytes two at a time; a last odd byte is ignored. The last two points' x and z double
// as hole seeds when bit 4 is set.
enum : uint8_t
{
    kFuzzOrient = 1,
    kFuzzRemoveOutside = 2,
    kFuzzLoop = 4,
    kFuzzPairs = 8,
    kFuzzSeeds = 16
};
} // namespace

#ifndef KESTRO_FUZZ_SEED_WRITER
#include "FuzzEngineMemory.h"

#include "render/trees/triangulation/Triangulator.h"

#include <memory>

namespace
{
struct FuzzReader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Has(size_t n) const { return size - at >= n; }
    uint8_t Byte() { return Has(1) ? data[at++] : 0; }
    float Float()
    {
        float f = 0.0f;
        if (Has(4))
        {
            std::memcpy(&f, data + at, 4);
            at += 4;
        }
        return f;
    }
    int16_t Short()
    {
        const uint16_t lo = Byte();
        return int16_t(lo | uint16_t(Byte()) << 8);
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader in{data, size};
    const uint8_t flags = in.Byte();
    const uint32_t count = in.Byte();
    TriangulationInput input;
    for (uint32_t i = 0; i < count && in.Has(1); ++i)
    {
        float x = 0.0f, z = 0.0f;
        switch (in.Byte() % 4)
        {
        case 0:
            x = float(int8_t(in.Byte()));
            z = float(int8_t(in.Byte()));
            break;
        case 1:
            x = in.Float();
            z = in.Float();
            break;
        case 2:
        {
            const float sx = in.Short(), sz = in.Short();
            const int e = int(int8_t(in.Byte())) / 2;
            x = std::ldexp(sx, e);
            z = std::ldexp(sz, e);
            break;
        }
        default:
        {
            const uint8_t k = in.Byte();
            if (!input.points.IsEmpty())
            {
                const fVector4& p = input.points[k % input.points.Count()];
                x = p.X();
                z = p.Z();
            }
        }
        }
        input.points.PushBack(fVector4(x, float(i), z, 1.0f));
    }
    const uint64_t n = input.points.Count();
    if ((flags & kFuzzLoop) && n >= 2)
        for (uint64_t i = 0; i < n; ++i)
            input.constraints.PushBack({i == 0 ? n - 1 : i - 1, i});
    if ((flags & kFuzzPairs) && n)
        while (in.Has(2))
        {
            const uint64_t a = in.Byte(), b = in.Byte();
            // Out-of-range indices are part of what is refused; keep some of them.
            input.constraints.PushBack({a % (n + 1), b % (n + 1)});
        }

    TriangulationOptions options;
    options.orient = (flags & kFuzzOrient) != 0;
    options.removeOutside = (flags & kFuzzRemoveOutside) != 0;
    if ((flags & kFuzzSeeds) && n >= 2)
        for (uint64_t i = n - 2; i < n; ++i)
            options.holeSeeds.PushBack(input.points[i]);

    std::unique_ptr<TriangulationResult> result(Triangulate(input, options));
    if (!result)
        std::abort();
    if (!result->success)
    {
        if (!result->vertices.IsEmpty() || !result->indices.IsEmpty())
            std::abort();
        return 0;
    }
    if (result->vertices.Count() != n || result->indices.Count() % 3 != 0)
        std::abort();
    for (uint64_t t = 0; t < result->indices.Count(); t += 3)
    {
        const uint64_t a = result->indices[t], b = result->indices[t + 1], c = result->indices[t + 2];
        if (a >= n || b >= n || c >= n || a == b || b == c || a == c)
            std::abort();
    }
    return 0;
}
#else
namespace
{
void PushFloat(std::vector<uint8_t>& out, float f)
{
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::vector<std::vector<uint8_t>> seeds;
    // A square closed into a loop with its outside removed.
    seeds.push_back({kFuzzLoop | kFuzzRemoveOutside | kFuzzOrient, 4, 0, 0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10});
    // A ring of 24 float points with a far excursion crossing it.
    {
        std::vector<uint8_t> s = {kFuzzLoop | kFuzzRemoveOutside | kFuzzOrient, 24};
        for (int i = 0; i < 24; ++i)
        {
            const float a = float(i) * 0.2617994f;
            const float r = (i >= 6 && i <= 10) ? 1.0e8f : 8.0f;
            s.push_back(1);
            PushFloat(s, r * std::cos(a));
            PushFloat(s, r * std::sin(a));
        }
        seeds.push_back(s);
    }
    // A grid of points with repeats, constraints given as pairs, and two hole seeds.
    {
        std::vector<uint8_t> s = {kFuzzPairs | kFuzzSeeds, 40};
        for (int i = 0; i < 40; ++i)
        {
            s.push_back(i % 7 == 6 ? 3 : 0);
            s.push_back(uint8_t(i * 3 % 11));
            if (i % 7 != 6)
                s.push_back(uint8_t(i * 5 % 13));
        }
        for (int i = 0; i < 12; ++i)
            s.push_back(uint8_t(i * 7 % 40));
        seeds.push_back(s);
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
