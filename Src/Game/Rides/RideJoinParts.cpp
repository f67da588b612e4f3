// A station's join-part source built from its placed gates' join shapes.
#include "Src/Game/Rides/RideJoinParts.h"

#include "Src/Game/Rides/RideTransforms.h"

#include <new>

namespace Game::Rides
{
const uint32_t StationJoinPartSource::kTypeId = 0x52534A50u;  // "RSJP"

namespace
{
// Points are rotated and then translated, while directions are only rotated, since a direction has
// no position. With an unrotated gate at (10, 0, 0), an end at (1, 0, 2) moves to (11, 0, 2) and
// its direction stays as it was.
void MoveShape(Game::PathsLib::ShapeRecord& shape, const fTransformQ& t)
{
    for (uint64_t i = 0; i < shape.endPositions.Count(); ++i)
        shape.endPositions[i] = AddVectors(t.position, RotateVector(t.orientation, shape.endPositions[i]));
    for (uint64_t i = 0; i < shape.endDirections.Count(); ++i)
        shape.endDirections[i] = RotateVector(t.orientation, shape.endDirections[i]);
    for (uint64_t i = 0; i < shape.outline.Count(); ++i)
        shape.outline[i] = AddVectors(t.position, RotateVector(t.orientation, shape.outline[i]));
    // Ready elements and snap points are the gate's own: a moved gate builds from ends and outline.
    shape.elementPoints.Clear();
    shape.snapPoints.Clear();
}
} // namespace

fArray<Game::PathsLib::ShapeRecord> StationGateJoinShapes(const Game::PathsLib::PathJoinPartRegistry& registry,
                                                          const RideStationEditToken& station)
{
    fArray<Game::PathsLib::ShapeRecord> out;
    const RideEntranceExitEditToken* gates[2] = {station.entrance.Get(), station.exit.Get()};
    for (int g = 0; g < 2; ++g)
    {
        const RideEntranceExitEditToken* gate = gates[g];
        // A token stored as both entrance and exit contributes its shapes once. A gate that is not
        // placed or has no entity is skipped.
        if (!gate || (g == 1 && gate == gates[0]) || !gate->placed || gate->gateEntity == kNoEntity)
            continue;
        const fArray<Game::PathsLib::ShapeRecord>* shapes = registry.JoinShapes(gate->gateEntity);
        if (!shapes)
            continue;
        for (uint64_t i = 0; i < shapes->Count(); ++i)
        {
            // Works on a copy, so the registry's shapes stay in the gate's own frame and can be
            // moved again on the next call.
            Game::PathsLib::ShapeRecord shape = (*shapes)[i];
            MoveShape(shape, gate->transform);
            out.PushBack(std::move(shape));
        }
    }
    return out;
}

void RegisterStationJoinParts(Game::PathsLib::PathJoinPartRegistry& registry, RideStationEditToken& station)
{
    // Shapes are gathered before any id is taken, so a station with nothing to register uses up no
    // group id.
    fArray<Game::PathsLib::ShapeRecord> shapes = StationGateJoinShapes(registry, station);
    if (shapes.IsEmpty() || station.stationEntity == kNoEntity)
        return;
    // A token that already has an id, such as one read from a save, reserves it so the registry's
    // counter won't hand it to another station.
    if (station.Id() == -1)
        station.SetId(int64_t(registry.TakeGroupID()));
    else
        registry.ReserveGroupIDsUpTo(EntityID(station.Id()));
    // The base station token ignores SetId and still reports -1 here. It has no group to register
    // under, so it stops.
    if (station.Id() == -1)
        return;
    const EntityID group = EntityID(station.Id());
    // A failed nothrow allocation leaves the handle null, and the station is then simply not
    // registered.
    Game::PathsLib::PathJoinPartSourceRef source(
        new (std::nothrow) StationJoinPartSource(group, station.stationEntity, std::move(shapes)));
    if (source)
        registry.SetJoinPart(source, group);
}
} // namespace Game::Rides
