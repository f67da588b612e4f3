// Join point orientation maths: one four-lane sine and cosine of the half angles, the Hamilton
// product Y X Z written out per component, and the rotation rows of that quaternion.
#include "scripting/game/JoinPointData.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/kestromath/fMathApprox.h"

#include <cmath>

namespace Game::TrackLib
{
namespace
{
fRotation JoinPointRowsOf(const fQuaternion& q)
{
    const float X = q.X(), Y = q.Y(), Z = q.Z(), W = q.W();
    // Lane-wise: the squared terms of each row's diagonal, then the cross terms.
    const fLaneValue twice(2.0f * X, 2.0f * Y, 2.0f * Z, 2.0f * W);
    const fLaneValue sq(twice.m * _mm_setr_ps(X, Y, Z, W));
    const float ww = sq.f[3];
    fRotation r;
    r.R = fVector3(sq.f[0] + ww - 1.0f, twice.f[0] * Y + twice.f[3] * Z, twice.f[0] * Z - twice.f[3] * Y, 0.0f);
    r.U = fVector3(twice.f[0] * Y - twice.f[3] * Z, sq.f[1] + ww - 1.0f, twice.f[1] * Z + twice.f[3] * X, 0.0f);
    r.F = fVector3(twice.f[0] * Z + twice.f[3] * Y, twice.f[1] * Z - twice.f[3] * X, sq.f[2] + ww - 1.0f, 0.0f);
    return r;
}
} // namespace

fQuaternion JoinPointData::GetQuaternion(const JoinPointData& point)
{
    fVector4 c;
    const fVector4 s = fSinCosV(c, fVector4(0.5f * point.heading, 0.5f * point.slope, 0.5f * point.bank, 0.0f));
    const float sh = s.X(), ss = s.Y(), sb = s.Z();
    const float ch = c.X(), cs = c.Y(), cb = c.Z();
    // X = cs sb sh + ss cb ch, Y = cs cb sh - ss sb ch, Z = cs sb ch - ss cb sh,
    // W = cs cb ch + ss sb sh.
    const __m128 left = _mm_set1_ps(cs) * _mm_setr_ps(sb, cb, sb, cb) * _mm_setr_ps(sh, sh, ch, ch);
    const __m128 right = _mm_set1_ps(ss) * _mm_setr_ps(cb, sb, cb, sb) * _mm_setr_ps(ch, ch, sh, sh);
    return fQuaternion(left + right * _mm_setr_ps(1.0f, -1.0f, -1.0f, 1.0f));
}

fRotation JoinPointData::GetRotation(const JoinPointData& point) { return JoinPointRowsOf(GetQuaternion(point)); }

fTransform JoinPointData::GetTransform(const JoinPointData& point)
{
    const fRotation r = GetRotation(point);
    fTransform t;
    t.R = r.R;
    t.U = r.U;
    t.F = r.F;
    t.P = fVector3(point.pos[0], point.pos[1], point.pos[2], 0.0f);
    return t;
}

fStringA JoinPointData::ToString(const JoinPointData& point)
{
    return String::Format("Game::TrackLib::JoinPointData: pos=(%.2f,%.2f,%.2f) heading=%f, slope=%f, bank=%f, twist=%f",
                          double(point.pos[0]), double(point.pos[1]), double(point.pos[2]), double(point.heading),
                          double(point.slope), double(point.bank), double(point.twist));
}
JoinPointData JoinPointData::Reversed(const JoinPointData& point)
{
    JoinPointData r = point;
    r.heading = point.heading + 3.14159265358979f;
    r.slope = -point.slope;
    r.bank = -point.bank;
    return r;
}

bool JoinPointData::IsSlopeBankCompatable(const JoinPointData& a, const JoinPointData& b)
{
    if (!(std::fabs(a.slope - b.slope) < 0.01f))
        return false;
    constexpr float kTurn = 6.28318530717959f;
    const float d = a.bank - b.bank;
    // Single precision throughout: a quotient of 2^23 or more is already whole, floor keeps it.
    const float k = std::floor(d / kTurn + 0.5f);
    return std::fabs(d - kTurn * k) < 0.01f;
}

void JoinPointData::Write(const JoinPointData& point, Serialisation::Writer& writer)
{
    for (float v : point.pos)
        writer.WriteFloat(v);
    writer.WriteFloat(point.heading);
    writer.WriteFloat(point.slope);
    writer.WriteFloat(point.bank);
    writer.WriteFloat(point.twist);
}

JoinPointData JoinPointData::Read(Serialisation::Reader& reader)
{
    JoinPointData p;
    for (float& v : p.pos)
        v = reader.ReadFloat();
    p.heading = reader.ReadFloat();
    p.slope = reader.ReadFloat();
    p.bank = reader.ReadFloat();
    p.twist = reader.ReadFloat();
    return p;
}
} // namespace Game::TrackLib
