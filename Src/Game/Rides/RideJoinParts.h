// A station's join parts as the path network sees them: one source per station token, registered
// under the token's join-part group id, whose shapes are its placed gates' join shapes in the
// station's frame and whose shape entity is the station, so the path system's queue messages name
// the station. Main game thread (gate placement, the path system's world task, scripts).
#pragma once

#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "Src/Game/Rides/RideEditTokens.h"

namespace Game::Rides
{
class StationJoinPartSource final : public Game::PathsLib::PathJoinPartSource
{
public:
    static const uint32_t kTypeId;

    StationJoinPartSource(EntityID group, EntityID station, fArray<Game::PathsLib::ShapeRecord>&& shapes)
        : m_group(group), m_station(station), m_shapes(std::move(shapes))
    {
    }

    uint32_t* GetTypeID(uint32_t& out) const override
    {
        out = kTypeId;
        return &out;
    }
    EntityID* GetOwnerEntity(EntityID& out) const override
    {
        out = m_group;
        return &out;
    }
    EntityID* GetShapeEntity(EntityID& out) const override
    {
        out = m_station;
        return &out;
    }
    int32_t GetShapeSourceKind() const override { return kShapeRecords; }
    const fArray<Game::PathsLib::ShapeRecord>* GetShapeRecords() const override { return &m_shapes; }

private:
    ~StationJoinPartSource() override = default;

    EntityID m_group;
    EntityID m_station;
    fArray<Game::PathsLib::ShapeRecord> m_shapes;
};

// The join shapes of the station's placed gates (those whose entity carries shapes), each moved
// from its gate's frame into the station's.
fArray<Game::PathsLib::ShapeRecord> StationGateJoinShapes(const Game::PathsLib::PathJoinPartRegistry& registry,
                                                          const RideStationEditToken& station);
// Registers the station's source under its token's group id, giving the token one from the
// registry's counter when it has none (a saved id is reserved). Nothing when no gate has shapes.
void RegisterStationJoinParts(Game::PathsLib::PathJoinPartRegistry& registry, RideStationEditToken& station);
} // namespace Game::Rides
