// A station section's edit token: the ride station's gates (the shared station token), the end
// join point's frame, the path join id and the platform's two "StationBase" join shapes, which
// the token offers to the path network as a join part.
#pragma once

#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "Src/Game/Rides/RideEditTokens.h"
#include "scripting/game/JoinPointData.h"

#include <cstdint>

namespace Game::TrackLib
{
class StationEditToken;

// The token as a join part: its join id as owner, the platform entity, and its shape records.
class StationJoinPart final : public PathsLib::PathJoinPartSource
{
public:
    static constexpr uint32_t kTypeId = 0x54534A50u;
    explicit StationJoinPart(StationEditToken& token) : m_token(&token) {}
    uint32_t* GetTypeID(uint32_t& out) const override
    {
        out = kTypeId;
        return &out;
    }
    EntityID* GetOwnerEntity(EntityID& out) const override;
    EntityID* GetShapeEntity(EntityID& out) const override;
    int32_t GetShapeSourceKind() const override { return kShapeRecords; }
    const fArray<PathsLib::ShapeRecord>* GetShapeRecords() const override;
    void Detach() { m_token = nullptr; }

private:
    StationEditToken* m_token;
};

class StationEditToken final : public Rides::RideStationEditToken
{
public:
    static constexpr float kMargin = 0.05f;

    // The shapes follow from the section's two join points (start facing in, end facing out).
    StationEditToken(const JoinPointData& start, const JoinPointData& end);
    ~StationEditToken() override;

    // The join-part group of the station's gates (taken when they are first placed in a run), apart
    // from the platform's own join id.
    int64_t Id() const override { return gateGroupId; }
    void SetId(int64_t value) override { gateGroupId = value; }

    // Forgets every entity id it holds (the station's and its gates').
    void ForgetEntities();
    void SetPlatform(EntityID platform);

    fQuaternion rotation;
    fVector3 position;
    int64_t joinId = -1;
    int64_t gateGroupId = -1;
    EntityID platformEntity = kNoEntity;
    fArray<PathsLib::ShapeRecord> shapes;
    // Support points along each shape's outer side, in the end join point's frame.
    std::vector<std::vector<fVector3>> supports;
    fRefHandle<StationJoinPart> joinPart;
};
using StationEditTokenRef = fRefHandle<StationEditToken>;
} // namespace Game::TrackLib
