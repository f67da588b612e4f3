// Straight rails of given slopes and behaviour flags joined end to end (optionally round into a
// circuit through a last rail), and trains placed on them at a distance from the first rail's start.
#pragma once

#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Trains/TrackedRideTrain.h"

#include <cmath>
#include <memory>
#include <vector>

namespace TrainTest
{
using namespace Game::TrackLib;
using namespace TrackedRides;

// A straight centre line climbing at a fixed slope along its heading (0: +z, turning towards +x).
class StraightRail final : public RailCurve
{
public:
    StraightRail(fVector3 start, float slope, float length, float heading = 0.0f)
        : m_start(start), m_length(length), m_cos(std::cos(slope)), m_sin(std::sin(slope)), m_cosHeading(std::cos(heading)),
          m_sinHeading(std::sin(heading))
    {
    }
    float GetLength() const override { return m_length; }
    fTransform GetTransform(float t) const override
    {
        const float c = m_cos, s = m_sin, ch = m_cosHeading, sh = m_sinHeading;
        fTransform f;
        f.R = fVector3(ch, 0.0f, -sh, 0.0f);
        f.U = fVector3(-s * sh, c, -s * ch, 0.0f);
        f.F = fVector3(c * sh, s, c * ch, 0.0f);
        const float d = t * m_length;
        f.P = fVector3(m_start.X() + c * sh * d, m_start.Y() + s * d, m_start.Z() + c * ch * d, 1.0f);
        return f;
    }
    fVector3 End() const { return GetTransform(1.0f).P; }

private:
    fVector3 m_start;
    float m_length;
    // The slope's and heading's sines and cosines, made once as a built rail keeps its frame data.
    float m_cos, m_sin, m_cosHeading, m_sinHeading;
};

struct RailSpec
{
    float length;
    float slope = 0.0f;  // radians
    uint32_t flags = 0;
    float heading = 0.0f;  // radians
};

class Line
{
public:
    explicit Line(const std::vector<RailSpec>& specs, bool closed = false)
    {
        fVector3 at(0.0f, 0.0f, 0.0f, 1.0f);
        for (size_t i = 0; i < specs.size(); ++i)
        {
            curves.push_back(std::make_unique<StraightRail>(at, specs[i].slope, specs[i].length, specs[i].heading));
            at = curves.back()->End();
            auto rail = std::make_unique<RailRecord>(EntityID(700 + i));
            rail->curve = curves.back().get();
            rail->flags = specs[i].flags;
            rail->nearEnd.owner = rail->farEnd.owner = rail.get();
            rail->farEnd.endFlag = 1;
            rails.push_back(std::move(rail));
        }
        for (size_t i = 0; i + 1 < rails.size(); ++i)
            Join(*rails[i], *rails[i + 1]);
        if (closed)
            Join(*rails.back(), *rails.front());
    }
    ~Line()
    {
        for (auto& r : rails)
            while (TrackLocation* l = r->First())
                Detach(*l);
    }
    static void Join(RailRecord& a, RailRecord& b)
    {
        a.farEnd.joined = &b.nearEnd;
        b.nearEnd.joined = &a.farEnd;
    }
    // A location distance metres along the line from the first rail's start, facing on.
    void Locate(TrackLocationObject& object, float distance)
    {
        PlaceAtRailEnd(*rails[0], object.Location(), 0, false);
        object.Move(distance);
    }
    // Distance along the line of a location on it.
    double S(const TrackLocation& l) const
    {
        double s = 0.0;
        for (const auto& r : rails)
        {
            if (r.get() == l.rail)
                return s + double(l.t) * double(r->curve->GetLength());
            s += double(r->curve->GetLength());
        }
        return -1.0;
    }
    RailRecord& Rail(size_t i) { return *rails[i]; }

    std::vector<std::unique_ptr<StraightRail>> curves;
    std::vector<std::unique_ptr<RailRecord>> rails;
};

struct TrainShape
{
    uint32_t cars = 1;
    float mass = 500.0f;
    float wheelBase = 2.0f;  // front to rear track point of a car
    float spacing = 3.0f;    // front point to front point of neighbours
};

// Cars placed nose first at frontDistance, their connectors meeting between neighbours on a
// straight rail (rest and measured gaps 0).
inline std::unique_ptr<TrackedRideTrain> PlaceTrain(Line& line, float frontDistance, const TrainShape& shape,
                                                    TrackedRideTrain::Setup setup = {})
{
    setup.carCount = shape.cars;
    if (setup.train == kNoEntity)
        setup.train = 90;
    auto train = std::make_unique<TrackedRideTrain>(setup);
    const float half = 0.5f * shape.wheelBase;
    const float gap = shape.spacing - shape.wheelBase;
    for (uint32_t i = 0; i < shape.cars; ++i)
    {
        TrainCar& car = train->Car(i);
        car.entity = 100 + i;
        car.mass = shape.mass;
        car.hasRear = 1;
        TrackLocationObject at;
        line.Locate(at, frontDistance - float(i) * shape.spacing);
        car.front.PlaceAt(at.Location());
        line.Locate(at, frontDistance - float(i) * shape.spacing - shape.wheelBase);
        car.rear.PlaceAt(at.Location());
        car.frontConnector = fVector3(0.0f, 0.0f, i > 0 ? half + 0.25f * gap : 0.0f, 0.0f);
        car.rearConnector = fVector3(0.0f, 0.0f, i + 1 < shape.cars ? -(half + 0.75f * gap) : 0.0f, 0.0f);
        car.SetPhysicsPose(car.ComputePose(false));
    }
    return train;
}

inline void SetTravelling(TrackedRideTrain& train, float speed)
{
    train.Sub(0).SetState(TrainState::TravellingOnTrack);
    train.Sub(0).SetSpeed(speed);
    train.Sub(0).SetStationCounter(1);
}
} // namespace TrainTest
