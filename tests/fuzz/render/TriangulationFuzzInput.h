// The byte encoding of a triangulation call that the triangulation fuzz target reads and its seed
// writer writes; the triangulation tests replay the same encoding, so a corpus input means one
// thing everywhere.
#pragma once

#include "render/trees/triangulation/Triangulator.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace TriangulationFuzzInput
{
// Encoding: one flag byte (bit 0 orient, bit 1 remove outside, bit 2 constraints close the
// points into one loop, bit 3 explicit pairs follow the points), a point count byte, then per
// point a kind byte and its payload: 0 two signed bytes; 1 two raw floats; 2 two signed 16-bit
// values and a binary exponent byte; 3 the index byte of an earlier point. Explicit pairs are
// index bytes two at a time; a last odd byte is ignored. The last two points' x and z double
// as hole seeds when bit 4 is set.
enum : uint8_t
{
    kOrient = 1,
    kRemoveOutside = 2,
    kLoop = 4,
    kPairs = 8,
    kSeeds = 16
};

struct Reader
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

inline void Decode(const uint8_t* data, size_t size, TriangulationInput& input, TriangulationOptions& options)
{
    Reader in{data, size};
    const uint8_t flags = in.Byte();
    const uint32_t count = in.Byte();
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
    if ((flags & kLoop) && n >= 2)
        for (uint64_t i = 0; i < n; ++i)
            input.constraints.PushBack({i == 0 ? n - 1 : i - 1, i});
    if ((flags & kPairs) && n)
        while (in.Has(2))
        {
            const uint64_t a = in.Byte(), b = in.Byte();
            // Out-of-range indices are part of what is refused; keep some of them.
            input.constraints.PushBack({a % (n + 1), b % (n + 1)});
        }

    options.orient = (flags & kOrient) != 0;
    options.removeOutside = (flags & kRemoveOutside) != 0;
    if ((flags & kSeeds) && n >= 2)
        for (uint64_t i = n - 2; i < n; ++i)
            options.holeSeeds.PushBack(input.points[i]);
}

inline void PushFloat(std::vector<uint8_t>& out, float f)
{
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
}

// The seed corpus: a closed square, a ring with a far excursion crossing it, a grid with repeats.
inline std::vector<std::vector<uint8_t>> Seeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    // A square closed into a loop with its outside removed.
    seeds.push_back({kLoop | kRemoveOutside | kOrient, 4, 0, 0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10});
    // A ring of 24 float points with a far excursion crossing it.
    {
        std::vector<uint8_t> s = {kLoop | kRemoveOutside | kOrient, 24};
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
        std::vector<uint8_t> s = {kPairs | kSeeds, 40};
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
    return seeds;
}
} // namespace TriangulationFuzzInput
