// Station edit tokens and their platform join shapes.
#include "Src/Game/Track/StationEditToken.h"

#include "Src/Game/Paths/PathJoinPartBuilding.h"

#include <cmath>

namespace Game::TrackLib
{
namespace
{
// A straight edge as a cubic element: inner control points at 1/3 and 2/3.
void StationAppendStraightEdge(fArray<fVector3>& out, const fVector3& a, const fVector3& b, bool edge)
{
    // Nine vectors go out per edge, in a fixed order: four control points, the end point again,
    // then four more of which only the third can be non-zero. Its Z carries the edge flag, so the
    // four edges of a base fill 36 entries.
    const fVector3 d(b.m - a.m);
    out.PushBack(a);
    out.PushBack(fVector3(a.m + d.m * _mm_set1_ps(1.0f / 3.0f)));
    out.PushBack(fVector3(a.m + d.m * _mm_set1_ps(2.0f / 3.0f)));
    out.PushBack(b);
    out.PushBack(b);
    out.PushBack(fVector3(0, 0, 0, 0));
    out.PushBack(fVector3(0, 0, 0, 0));
    out.PushBack(fVector3(0, 0, edge ? 1.0f : 0.0f, 0));
    out.PushBack(fVector3(0, 0, 0, 0));
}

// A rectangle from o running back by length along z, width along x; the long side away from the
// track (o's own when flagOrigin, else the far one at flaggedX) carries the edge flag and the
// support points every 4 m.
void StationBuildBase(PathsLib::ShapeRecord& shape, std::vector<fVector3>& supports, const fVector3& o, float width, float length,
               bool flagOrigin, float flaggedX)
{
    shape.typeName = fStringA("StationBase");
    shape.joinKind = 4;
    shape.drawAsPath = true;
    // The corners run a, b, c, d and back to a, which closes the outline. Side a-b lies at o's own
    // x and side c-d at o.X() + width, so flagOrigin picks exactly one of the two long sides.
    const fVector3 a = o;
    const fVector3 b(o.X(), o.Y(), o.Z() - length, 0);
    const fVector3 c(o.X() + width, o.Y(), o.Z() - length, 0);
    const fVector3 d(o.X() + width, o.Y(), o.Z(), 0);
    StationAppendStraightEdge(shape.elementPoints, a, b, flagOrigin);
    StationAppendStraightEdge(shape.elementPoints, b, c, false);
    StationAppendStraightEdge(shape.elementPoints, c, d, !flagOrigin);
    StationAppendStraightEdge(shape.elementPoints, d, a, false);
    // Rounding up gives a part length its own point: 9.9 gives ceil(2.475) = 3 points, at z -2, -6
    // and -10. They are measured from z = 0 of the frame, not from o, and a zero length gives
    // none.
    const uint32_t n = length > 0.0f ? uint32_t(std::ceil(length / 4.0f)) : 0u;
    for (uint32_t k = 0; k < n; ++k)
    {
        const fVector3 p(flaggedX, o.Y(), -2.0f - 4.0f * float(k), 0);
        supports.push_back(p);
        shape.snapPoints.PushBack(p);
    }
}
} // namespace

EntityID* StationJoinPart::GetOwnerEntity(EntityID& out) const
{
    // A negative join id, the token's initial state, reads as no group, and so does a part that
    // has been detached.
    out = m_token && m_token->joinId >= 0 ? EntityID(m_token->joinId) : PathsLib::kNoJoinGroup;
    return &out;
}

EntityID* StationJoinPart::GetShapeEntity(EntityID& out) const
{
    out = m_token ? m_token->platformEntity : kNoEntity;
    return &out;
}

// The records belong to the token, so the pointer must not be kept beyond the token's life. After
// Detach the answer is null.
const fArray<PathsLib::ShapeRecord>* StationJoinPart::GetShapeRecords() const { return m_token ? &m_token->shapes : nullptr; }

StationEditToken::StationEditToken(const JoinPointData& start, const JoinPointData& end)
{
    // The end join point is the origin of the shapes' frame, and the platform runs back from it
    // towards the start along negative z.
    rotation = JoinPointData::GetQuaternion(end);
    position = fVector3(end.pos[0], end.pos[1], end.pos[2], 0);
    const float dx = end.pos[0] - start.pos[0], dy = end.pos[1] - start.pos[1], dz = end.pos[2] - start.pos[2];
    // The margin comes off both ends of the straight distance between the join points: 10 apart
    // leaves 9.9. Points closer than two margins give zero, not a negative length.
    const float length = std::max(0.0f, std::sqrt(dx * dx + dy * dy + dz * dz) - 2.0f * kMargin);
    shapes.PushBack(PathsLib::ShapeRecord());
    shapes.PushBack(PathsLib::ShapeRecord());
    supports.resize(2);
    // The bases cover x from 1 to 1.95 and from -5.95 to -1, leaving two units clear around the
    // track. Each flaggedX has to match the outer side chosen by its flagOrigin: 1.95 is the far
    // side of the first, -5.95 the origin side of the second.
    StationBuildBase(shapes[0], supports[0], fVector3(1.0f, 0, -kMargin, 0), 0.95f, length, false, 1.95f);
    StationBuildBase(shapes[1], supports[1], fVector3(-5.95f, 0, -kMargin, 0), 4.95f, length, true, -5.95f);
    joinPart.Reset(new StationJoinPart(*this));
}

StationEditToken::~StationEditToken()
{
    // The part is reference counted and points back with a raw pointer, so another holder may keep
    // it longer than the token. Detaching makes its later answers empty instead of reading a
    // destroyed token.
    if (joinPart)
        joinPart->Detach();
}

void StationEditToken::SetPlatform(EntityID platform)
{
    // Both ids take the same entity, and the gates present now get it as owner. A gate set on the
    // token afterwards is not updated until this is called again.
    platformEntity = platform;
    stationEntity = platform;
    if (entrance)
        entrance->owner = platform;
    if (exit)
        exit->owner = platform;
}

void StationEditToken::ForgetEntities()
{
    // Only entity ids are cleared. The join id, the gate group id and the shapes stay, so the
    // token can be given a new platform through SetPlatform.
    platformEntity = kNoEntity;
    stationEntity = kNoEntity;
    if (entrance)
    {
        entrance->gateEntity = kNoEntity;
        entrance->owner = kNoEntity;
    }
    if (exit)
    {
        exit->gateEntity = kNoEntity;
        exit->owner = kNoEntity;
    }
}
} // namespace Game::TrackLib
