// The spawn shapes. Sample k of a batch of n blends f = k / n of the way from the current origin,
// parameters and orientation towards the previous ones, so a moving emitter spreads one step's
// particles along its path. Orientation trigonometry is computed once per call.
#include "render/particles/ParticleSpawnShape.h"

#include "kestro/src/core/kestromath/fMathsRandom.h"
#include "kestro/src/core/time/fRandom.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleMaths.h"

#include <cmath>

// Turns an emitter's shape number, parameters and placement into a batch of start positions and
// directions. ForType picks the function; each shape builds a ShapeBatch from the inputs, then for
// each sample draws random numbers, forms a position and a direction and writes them through Emit
// or EmitLocal. The blend factor lives in the batch, so Next must run once after every sample.
// Between calls the shapes keep nothing of their own but the state of the random generators.
fRandomState g_particleRandom;

namespace
{
using namespace ParticleMaths;

constexpr float kShapePi = 3.14159265f;
constexpr float kShapeTwoPi = 6.2831855f;

const __m128 kShapeX = _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f);
const __m128 kShapeY = _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f);
const __m128 kShapeZ = _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f);

// The shapes use this as a fraction from 0 to 1. It is not passed g_particleRandom, which Coin and
// the face, triangle and edge picks step.
float U() { return fMathsRandomFloat(); }
bool Coin() { return fRandomChance(g_particleRandom, 0.5f); }
// Gives 0 for 0, unlike std::copysign, which always yields a side. Grid relies on the 0; shapes
// that push a point to an edge need copysign.
float SignOf(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

// A quaternion holds the sine and cosine of half the angle: a turn of pi about axis 1 gives about
// (0, 1, 0, 0).
fQuaternion QAxis(int axis, float angle)
{
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    return fQuaternion(axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f, c);
}

// R × Qy(yaw) × Qx(pitch).
fQuaternion ShapeOrientation(const fQuaternion& r, float yaw, float pitch) { return Multiply(Multiply(r, QAxis(1, yaw)), QAxis(0, pitch)); }

// A normalised linear blend: f = 0 gives a, f = 1 gives b's rotation.
fQuaternion BlendOrientation(const fQuaternion& a, const fQuaternion& b, float f)
{
    // q and -q are the same rotation, so b is negated when the two point apart. For a = (0, 0, 0,
    // 1), b = (0, 0, 0, -1) and f = 0.5 the sum would otherwise be zero; with the flip it is a.
    const float s = fLane::Dot4(a.m, b.m) < 0.0f ? -1.0f : 1.0f;
    const __m128 q = a.m * fLane::Splat(1.0f - f) + b.m * fLane::Splat(s * f);
    const float len = std::sqrt(fLane::Dot4(q, q));
    // Written as a negated test so that a NaN length also ends in the identity.
    if (!(len > 0.0f))
        return fQuaternion::Identity();
    return fQuaternion(q * fLane::Splat(1.0f / len));
}

__m128 RandomUnit()
{
    fVector4 v;
    fRandomUnitVector(v);
    return fLane::WithW(v.m, 0.0f);
}

// The per-sample frame: blend factor, base position and blended parameters.
class ShapeBatch
{
public:
    // Keeps a reference to the inputs, so they must outlive the batch. A count of 0 makes the step
    // infinite, but the shapes' loops then never use it.
    ShapeBatch(uint32_t n, const ParticleSpawnInputs& in) : m_in(in), m_step(1.0f / float(n))
    {
        // Parameters 1 and 2 are the yaw and pitch. Both orientations start from the same
        // rotation, so the blend between them covers the change of yaw and pitch, not a turn of
        // the emitter itself.
        m_a = ShapeOrientation(in.rotation, in.currentShape[1], in.currentShape[2]);
        m_aPrev = ShapeOrientation(in.rotation, in.previousShape[1], in.previousShape[2]);
    }
    // For n = 4 the samples see 0, 0.25, 0.5 and 0.75: the previous placement is approached but
    // not reached. The clamp holds rounding in the summed steps inside 0 to 1.
    void Next() { m_f = std::fmin(1.0f, std::fmax(0.0f, m_f + m_step)); }
    float F() const { return m_f; }
    __m128 Base() const
    {
        const __m128 o = fLane::WithW(m_in.currentOrigin.m, 0.0f);
        return o + (fLane::WithW(m_in.previousOrigin.m, 0.0f) - o) * fLane::Splat(m_f);
    }
    float Blend(float current, float previous) const { return current + m_f * (previous - current); }
    float P(int i) const { return Blend(m_in.currentShape[i], m_in.previousShape[i]); }
    fQuaternion Orientation() const { return BlendOrientation(m_a, m_aPrev, m_f); }
    const fQuaternion& Current() const { return m_a; }
    const fQuaternion& Previous() const { return m_aPrev; }
    float Sx() const { return m_in.scale.f[0]; }
    float Sy() const { return m_in.scale.f[1]; }
    float Sz() const { return m_in.scale.f[2]; }
    // Without a definition both modes read as 0, so a shape still works from its parameters alone.
    uint32_t PositionMode() const { return m_in.def ? m_in.def->positionMode : 0; }
    uint32_t DirectionMode() const { return m_in.def ? m_in.def->directionMode : 0; }
    const ParticleSpawnInputs& In() const { return m_in; }

private:
    const ParticleSpawnInputs& m_in;
    float m_step;
    float m_f = 0.0f;
    fQuaternion m_a, m_aPrev;
};

void Emit(SpawnSample& out, __m128 position, __m128 direction)
{
    Store3(out.position, position);
    Store3(out.direction, direction);
}

// {rotate(q, p) + base, rotate(q, d)}: the common placement of a local sample.
void EmitLocal(SpawnSample& out, const ShapeBatch& b, const fQuaternion& q, __m128 p, __m128 d)
{
    Emit(out, Rotate(q, p) + b.Base(), Rotate(q, d));
}
} // namespace

ParticleSpawnShapeFn ParticleSpawnShape::ForType(uint32_t shapeType)
{
    // The position in this table is the shape type's number, so 3 is Box and 9 is Line; reordering
    // it would change what existing type numbers draw. Entry 0 only fills the gap that lets types
    // index directly.
    static const ParticleSpawnShapeFn kShapes[13] = {Point, Cone, Rectangle, Box, Sphere, Ellipsoid, Grid, PlanarFan, Arc, Line, Disc, OutlineRectangle, Polygon};
    return shapeType >= 1 && shapeType <= 12 ? kShapes[shapeType] : Point;
}

void ParticleSpawnShape::Point(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        // The polar angle is uniform, not its cosine, so directions gather towards +Z and -Z. The
        // emitter's rotation is not applied to them.
        const float theta = U() * kShapePi, phi = U() * kShapeTwoPi;
        Emit(out[k], b.Base(), _mm_setr_ps(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta), 0.0f));
    }
}

void ParticleSpawnShape::Cone(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        // Parameter 0 is the full opening angle: a value of 1.0 tilts a direction by up to 0.5
        // radians from the axis.
        const float t = U() * in.currentShape[0] * 0.5f;
        const float tPrev = U() * in.previousShape[0] * 0.5f;
        const float phi = U() * kShapeTwoPi;
        // Read right to left, +Y is tilted about X, spun about Y and then oriented; without the
        // spin all directions would lie in one plane. Both ends of the blend share the spin, which
        // keeps them on the same side of the cone, though their tilts are drawn separately.
        const fQuaternion spin = QAxis(1, phi);
        const fQuaternion a = Multiply(Multiply(b.Current(), spin), QAxis(0, t));
        const fQuaternion aPrev = Multiply(Multiply(b.Previous(), spin), QAxis(0, tPrev));
        Emit(out[k], b.Base(), Rotate(BlendOrientation(a, aPrev, b.F()), kShapeY));
    }
}

void ParticleSpawnShape::Rectangle(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        // Parameters 4 and 5 are full sizes, halved here so that the rectangle is centred on the
        // base.
        const float hx = b.P(4) * b.Sx() * 0.5f, hy = b.P(5) * b.Sy() * 0.5f;
        const float x = -hx + U() * 2.0f * hx, y = -hy + U() * 2.0f * hy;
        float ex = x, ey = y;
        // The coin picks which pair of sides to use, and the point moves straight to the nearer
        // one: with hx = 2, x = -0.5 becomes ex = -2 while ey stays y.
        if (Coin())
            ex = std::copysign(hx, x);
        else
            ey = std::copysign(hy, y);
        const uint32_t m = b.PositionMode();
        const __m128 p = m == 0 ? _mm_setr_ps(x, y, 0, 0) : (m == 1 ? _mm_setr_ps(ex, ey, 0, 0) : _mm_setzero_ps());
        __m128 d = kShapeZ;
        switch (b.DirectionMode())
        {
        // The nearest corner minus the edge point: one component is 0, so the direction runs along
        // the side towards that corner.
        case 1: d = Unit3(_mm_setr_ps(std::copysign(hx, x) - ex, std::copysign(hy, y) - ey, 0, 0), kShapeY); break;
        case 2: d = Unit3(_mm_setr_ps(x, y, 0, 0), kShapeY); break;
        case 3:
        {
            d = RandomUnit();
            // Mirrors the direction into the +Z half, so none starts behind the rectangle's plane.
            if (!(fLaneValue(d).f[2] > 0.0f))
                d = _mm_setzero_ps() - d;
            break;
        }
        default: break;
        }
        EmitLocal(out[k], b, b.Orientation(), p, d);
    }
}

void ParticleSpawnShape::Box(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        const float h[3] = {b.P(3) * b.Sx() * 0.5f, b.P(4) * b.Sy() * 0.5f, b.P(5) * b.Sz() * 0.5f};
        float p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = -h[i] + U() * 2.0f * h[i];
        // Faces 0 to 2 are +X, +Y and +Z, and 3 to 5 their opposites: face 4 gives axis 1 and side
        // -1, the -Y face. The pick takes no account of face area. Directions 0 and 1 use this
        // face even when the position is not on it.
        const uint32_t face = fRandomRange(g_particleRandom, 0, 5);
        const uint32_t axis = face % 3;
        const float side = face < 3 ? 1.0f : -1.0f;
        float normal[3] = {0, 0, 0};
        normal[axis] = side;
        const __m128 nrm = Load3(normal);
        const __m128 randomDir = RandomUnit();
        __m128 local = Load3(p);
        if (b.PositionMode() == 1)
        {
            p[axis] = side * h[axis];
            local = Load3(p);
        }
        else if (b.PositionMode() == 2)
            local = _mm_setzero_ps();
        __m128 d = nrm;
        switch (b.DirectionMode())
        {
        case 1:
        {
            // Shifting the normal's components round gives a vector lying in the face: for (1, 0,
            // 0) it is (0, 1, 0) or (0, 0, 1). The second coin picks its sign, making four
            // possible directions.
            d = Coin() ? _mm_setr_ps(normal[2], normal[0], normal[1], 0) : _mm_setr_ps(normal[1], normal[2], normal[0], 0);
            if (!Coin())
                d = _mm_setzero_ps() - d;
            break;
        }
        // In position mode 2 the point is zero and has no direction of its own, hence the random
        // one handed over with it.
        case 2: d = Unit3(local, randomDir); break;
        case 3: d = randomDir; break;
        default: break;
        }
        EmitLocal(out[k], b, b.Orientation(), local, d);
    }
}

void ParticleSpawnShape::Sphere(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    // One unit vector serves both the position and the direction of a sample, which makes the
    // default direction point outwards. It is redrawn at the loop's end, so the last draw goes
    // unused.
    __m128 w = RandomUnit();
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        const float radius = b.P(3) * b.Sx();
        const uint32_t m = b.PositionMode();
        // The distance is a plain fraction of the radius, so inside samples are denser near the
        // centre.
        const __m128 p = m == 0 ? w * fLane::Splat(U() * radius) : (m == 1 ? w * fLane::Splat(radius) : _mm_setzero_ps());
        const fLaneValue wl(w);
        __m128 d = w;
        // (-z, 0, x) is at right angles to w and level, so particles set off around the Y axis. It
        // is zero when w points along Y.
        if (b.DirectionMode() == 1)
            d = Unit3(_mm_setr_ps(-wl.f[2], 0, wl.f[0], 0), kShapeZ);
        else if (b.DirectionMode() == 3)
            d = RandomUnit();
        Emit(out[k], b.Base() + p, d);
        w = RandomUnit();
    }
}

void ParticleSpawnShape::Ellipsoid(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    __m128 w = RandomUnit();
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        // The parameters are not in axis order: 4 is the X radius, 5 the Y and 3 the Z. Only the
        // emitter's rotation turns the result; yaw and pitch are not used.
        const __m128 radii = _mm_setr_ps(b.P(4) * b.Sx(), b.P(5) * b.Sy(), b.P(3) * b.Sz(), 0);
        const __m128 q = Rotate(in.rotation, radii * w);
        const uint32_t m = b.PositionMode();
        const __m128 p = m == 0 ? q * fLane::Splat(U()) : (m == 1 ? q : _mm_setzero_ps());
        const fLaneValue wl(w);
        __m128 d = Rotate(in.rotation, w);
        switch (b.DirectionMode())
        {
        case 1: d = Unit3(Rotate(in.rotation, _mm_setr_ps(-wl.f[2], 0, wl.f[0], 0)), kShapeZ); break;
        // Direction 0 is the unit vector before stretching, this one the line through the
        // stretched point. With no rotation, radii (2, 1, 1) and w = (0.6, 0.8, 0), mode 0 gives w
        // and mode 2 about (0.83, 0.55, 0).
        case 2: d = Unit3(q, kShapeZ); break;
        case 3: d = RandomUnit(); break;
        default: break;
        }
        Emit(out[k], b.Base() + p, d);
        w = RandomUnit();
    }
}

void ParticleSpawnShape::Grid(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    // The floor of 0.01 applies before the scale, so a scaled cell may be smaller, or 0, which
    // snap handles.
    const float cellX = std::fmax(0.01f, in.currentShape[6]) * b.Sx(), cellXPrev = std::fmax(0.01f, in.previousShape[6]) * b.Sx();
    const float cellY = std::fmax(0.01f, in.currentShape[7]) * b.Sy(), cellYPrev = std::fmax(0.01f, in.previousShape[7]) * b.Sy();
    // A cell of size 0 (an emitter scale of 0) has no centre to move to: that coordinate stays.
    auto snap = [](float v, float cell) { return cell != 0.0f ? (std::trunc(v / cell) + 0.5f * SignOf(v)) * cell : v; };
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        const float hx = b.P(4) * b.Sx() * 0.5f, hy = b.P(5) * b.Sy() * 0.5f;
        const float x = -hx + U() * 2.0f * hx, y = -hy + U() * 2.0f * hy;
        const float cx = b.Blend(cellX, cellXPrev), cy = b.Blend(cellY, cellYPrev);
        // Snapping moves a point to its cell's centre, with cells counted outwards from 0: at cell
        // 0.5, 1.3 becomes 1.25 and -0.2 becomes -0.25. A centre may lie past the rectangle's
        // edge: with hx = 0.6, 0.55 becomes 0.75. Position and direction modes play no part.
        EmitLocal(out[k], b, b.Orientation(), _mm_setr_ps(snap(x, cx), snap(y, cy), 0, 0), kShapeZ);
    }
}

void ParticleSpawnShape::PlanarFan(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        const float a = U() * kShapeTwoPi;
        Emit(out[k], b.Base(), Rotate(in.rotation, _mm_setr_ps(std::cos(a), std::sin(a), 0, 0)));
    }
}

void ParticleSpawnShape::Arc(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        // Parameter 2 is the middle of the arc and parameter 0 its full width: 0.5 and 1.0 give
        // angles from 0 to 1 radian.
        const float a = b.P(2) + (2.0f * U() - 1.0f) * b.P(0) * 0.5f;
        Emit(out[k], b.Base(), Rotate(in.rotation, _mm_setr_ps(std::cos(a), std::sin(a), 0, 0)));
    }
}

void ParticleSpawnShape::Line(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    // Angle and length come from the current parameters alone; over a batch only the base position
    // blends.
    const float angle = in.currentShape[1];
    const float length = in.currentShape[3] * b.Sx();
    const __m128 axis = _mm_setr_ps(std::cos(angle), std::sin(angle), 0, 0);
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        const __m128 end = axis * fLane::Splat(Coin() ? -length * 0.5f : length * 0.5f);
        const uint32_t m = b.PositionMode();
        // The coin has chosen a half and U the distance along it, so mode 0 covers the whole line:
        // a length of 4 and U = 0.25 give 0.5 to either side.
        const __m128 p = m == 1 ? end : (m == 2 ? _mm_setzero_ps() : end * fLane::Splat(U()));
        __m128 d = _mm_setr_ps(std::sin(angle), -std::cos(angle), 0, 0);
        const uint32_t dm = b.DirectionMode();
        if (dm == 1 || dm == 2)
            d = axis;
        else if (dm == 3)
        {
            const float a = U() * kShapeTwoPi;
            d = _mm_setr_ps(std::cos(a), std::sin(a), 0, 0);
        }
        // Parameter 1 has already turned the line within its plane. The batch's orientation would
        // apply it again as a yaw, so the plain rotation is used.
        EmitLocal(out[k], b, in.rotation, p, d);
    }
}

void ParticleSpawnShape::Disc(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    // Direction mode 3 sends each particle along the angle of the sample before it; this draw
    // stands in for the first one.
    float previousAngle = U() * kShapeTwoPi;
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        const float radius = b.P(3) * b.Sx();
        const float a = U() * kShapeTwoPi;
        const __m128 c = _mm_setr_ps(std::cos(a), std::sin(a), 0, 0);
        const uint32_t m = b.PositionMode();
        const __m128 p = m == 0 ? c * fLane::Splat(U() * radius) : (m == 1 ? c * fLane::Splat(radius) : _mm_setzero_ps());
        __m128 d = c;
        if (b.DirectionMode() == 1)
            d = _mm_setr_ps(std::sin(a), -std::cos(a), 0, 0);
        else if (b.DirectionMode() == 3)
            d = _mm_setr_ps(std::cos(previousAngle), std::sin(previousAngle), 0, 0);
        // Must follow the direction choice, or mode 3 would match the sample's own outward
        // direction.
        previousAngle = a;
        EmitLocal(out[k], b, b.Orientation(), p, d);
    }
}

void ParticleSpawnShape::OutlineRectangle(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    const float hx = in.currentShape[4] * b.Sx() * 0.5f, hy = in.currentShape[5] * b.Sy() * 0.5f;
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        const float x = (2.0f * U() - 1.0f) * hx, y = (2.0f * U() - 1.0f) * hy;
        // Drawn once and shared, so that the direction in modes 0 and 1 belongs to the same side
        // the position was moved to.
        const bool coin = Coin();
        const uint32_t m = b.PositionMode();
        __m128 p = _mm_setr_ps(x, y, 0, 0);
        if (m == 1)
            p = coin ? _mm_setr_ps(std::copysign(hx, x), y, 0, 0) : _mm_setr_ps(x, std::copysign(hy, y), 0, 0);
        else if (m == 2)
            p = _mm_setzero_ps();
        // copysign never gives 0, so these directions keep unit length even for x or y of 0.
        const float sx = std::copysign(1.0f, x), sy = std::copysign(1.0f, y);
        __m128 d = kShapeZ;
        switch (b.DirectionMode())
        {
        case 0: d = coin ? _mm_setr_ps(sx, 0, 0, 0) : _mm_setr_ps(0, sy, 0, 0); break;
        // Runs counter-clockwise round the outline: up the right side, left along the top, down
        // the left side and right along the bottom.
        case 1: d = coin ? _mm_setr_ps(0, sx, 0, 0) : _mm_setr_ps(-sy, 0, 0, 0); break;
        // Negated, so particles head from their position in towards the centre.
        case 2: d = _mm_setzero_ps() - Unit3(p, _mm_setr_ps(0, 0, 1, 0)); break;
        case 3:
        {
            const float a = U() * kShapeTwoPi;
            d = _mm_setr_ps(std::cos(a), std::sin(a), 0, 0);
            break;
        }
        default: break;
        }
        EmitLocal(out[k], b, b.Orientation(), p, d);
    }
}

void ParticleSpawnShape::Polygon(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in)
{
    ShapeBatch b(n, in);
    const EmitterPolygon* poly = in.def ? in.def->polygon : nullptr;
    const uint32_t m = b.PositionMode(), dm = b.DirectionMode();
    const bool triangles = poly && poly->triangleCount > 0;
    const bool edges = poly && poly->edgeCount > 0;
    // The first rule of the table that matches: which point the sample takes.
    enum { kOrigin, kTriangle, kEdge } source = kOrigin;
    // Position mode 0 samples triangles, except with direction mode 1, which needs an edge to
    // follow; position mode 1 samples edges. If the wanted list is empty the samples fall back to
    // the origin with direction +Z, not to the other list.
    if (m == 0 && (dm == 0 || dm == 2 || dm == 3))
        source = triangles ? kTriangle : kOrigin;
    else if ((m == 1 && dm <= 3) || (m == 0 && dm == 1))
        source = edges ? kEdge : kOrigin;
    const float sx = in.currentShape[4] * b.Sx(), sy = in.currentShape[5] * b.Sy();
    // Called only when a triangle or edge source was chosen, which implies that poly is not null.
    auto vertex = [&](uint16_t i) { return _mm_setr_ps(poly->vertices[i].x * sx, poly->vertices[i].y * sy, 0, 0); };
    for (uint32_t k = 0; k < n; ++k, b.Next())
    {
        __m128 p = _mm_setzero_ps(), d = kShapeZ;
        if (source == kTriangle)
        {
            // The range includes both ends, and the count is above 0 here, so subtracting 1 cannot
            // wrap. Triangles are picked by number, not by area.
            const EmitterPolygonTriangle& t = poly->triangles[fRandomRange(g_particleRandom, 0, poly->triangleCount - 1u)];
            const __m128 v0 = vertex(t.index[0]), v1 = vertex(t.index[1]), v2 = vertex(t.index[2]);
            // Limiting c to what a leaves keeps the point inside the triangle: a = 0.5 and a
            // second draw of 0.5 give c = 0.25, leaving 0.25 for v0.
            const float a = U(), c = U() * (1.0f - a);
            p = v0 + (v1 - v0) * fLane::Splat(a) + (v2 - v0) * fLane::Splat(c);
            if (dm == 0)
                d = Unit3(fLane::Cross3(v1 - v0, v2 - v0), kShapeZ);
            else if (dm == 2)
                d = Unit3(p, kShapeZ);
            else
            {
                fVector4 r;
                fRandomVectorInRange(r, fVector4(-1, -1, -1, 0), fVector4(1, 1, 1, 0));
                d = Unit3(fLane::WithW(r.m, 0.0f), kShapeZ);
            }
        }
        else if (source == kEdge)
        {
            const EmitterPolygonEdge& e = poly->edges[fRandomRange(g_particleRandom, 0, poly->edgeCount - 1u)];
            const __m128 e0 = vertex(e.index[0]), e1 = vertex(e.index[1]);
            const __m128 along = e1 - e0;
            p = e0 + along * fLane::Splat(U());
            const fLaneValue al(along);
            // Position mode 0 reaches the edges only with direction mode 1, so no further test is
            // needed. In position mode 1, direction 0 keeps +Z.
            if (m == 0)
                d = Unit3(along, kShapeZ);
            else if (dm == 1)
                d = Unit3(_mm_setr_ps(-al.f[1], al.f[0], 0, 0), kShapeZ);
            else if (dm == 2)
            {
                // +Z turned about the edge by a random angle (Rodrigues' rotation).
                const __m128 axis = Unit3(along, kShapeX);
                const float angle = U() * kShapeTwoPi;
                const float c = std::cos(angle), s = std::sin(angle);
                // The edge lies in the XY plane, so the result stays at right angles to it and the
                // directions fan out all round the edge. For an edge along +X, a quarter turn
                // takes +Z to -Y.
                d = kShapeZ * fLane::Splat(c) + fLane::Cross3(axis, kShapeZ) * fLane::Splat(s) +
                    axis * fLane::Splat(fLane::Dot3(axis, kShapeZ) * (1.0f - c));
            }
            else if (dm == 3)
            {
                fVector4 r;
                fRandomVectorInRange(r, fVector4(-1, -1, -1, 0), fVector4(1, 1, 1, 0));
                d = Unit3(fLane::WithW(r.m, 0.0f), kShapeZ);
            }
        }
        // Uses the current orientation for the whole batch, not the blended one; only the base
        // position moves between samples.
        EmitLocal(out[k], b, b.Current(), p, d);
    }
}
