// Plain three-float positions of the path finder's graphs and paths (x, y, z; y up). "2D" helpers
// work on (x, z). Scalar on purpose: the funnel and smoothing tests compare exact products.
#pragma once

#include <cmath>

struct PathVec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;

    PathVec3 operator+(const PathVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    PathVec3 operator-(const PathVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    PathVec3 operator-() const { return {-x, -y, -z}; }
    PathVec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    bool operator==(const PathVec3& o) const { return x == o.x && y == o.y && z == o.z; }
};

inline float Dot(const PathVec3& a, const PathVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline PathVec3 Cross(const PathVec3& a, const PathVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSq(const PathVec3& a) { return Dot(a, a); }
inline float Length(const PathVec3& a) { return std::sqrt(LengthSq(a)); }
inline float Distance(const PathVec3& a, const PathVec3& b) { return Length(b - a); }
inline PathVec3 Mid(const PathVec3& a, const PathVec3& b) { return (a + b) * 0.5f; }

// Squared distance from p to the segment [a, b], in three dimensions.
inline float SegmentDistanceSq(const PathVec3& p, const PathVec3& a, const PathVec3& b)
{
    const PathVec3 d = b - a, c = p - a;
    if (Dot(d, c) < 0.0f)
        return LengthSq(c);
    if (Dot(-d, p - b) < 0.0f)
        return LengthSq(p - b);
    return LengthSq(Cross(d, c)) / LengthSq(d);
}

// Two-dimensional (x, z) values.
struct PathVec2
{
    float x = 0.0f, z = 0.0f;

    PathVec2 operator+(const PathVec2& o) const { return {x + o.x, z + o.z}; }
    PathVec2 operator-(const PathVec2& o) const { return {x - o.x, z - o.z}; }
    PathVec2 operator-() const { return {-x, -z}; }
    PathVec2 operator*(float s) const { return {x * s, z * s}; }
};

inline PathVec2 Flat(const PathVec3& v) { return {v.x, v.z}; }
inline float Dot2(const PathVec2& a, const PathVec2& b) { return a.x * b.x + a.z * b.z; }
// cross(u, v) = u.x * v.z - v.x * u.z
inline float Cross2(const PathVec2& a, const PathVec2& b) { return a.x * b.z - b.x * a.z; }
inline float LengthSq2(const PathVec2& a) { return Dot2(a, a); }
inline PathVec2 Perp2(const PathVec2& v) { return {-v.z, v.x}; }

constexpr float kPathFloatMax = 3.4028235e38f;
