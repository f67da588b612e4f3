// Rails for location tests: a closed circuit (or an open run) of join point curves on a circle,
// joined through an end registry, and location owners that record their notifications.
#pragma once

#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/RailEndRegistry.h"
#include "Src/Game/Track/RailRecord.h"
#include "tests/Src/Game/Track/TrackTestResources.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace TrackTest
{
using namespace Game::TrackLib;

struct LocationEvent
{
    std::string kind;
    const TrackLocationObject* self;
    const TrackLocationObject* other;
    bool backwards;
    bool same;
};

class Circuit
{
public:
    // count rails on a circle of the given circumference; open leaves the last rail's end free.
    Circuit(int count, float circumference, bool closed = true)
    {
        const float radius = circumference / (2.0f * 3.14159265f);
        std::vector<JoinPointData> points;
        for (int i = 0; i <= count; ++i)
        {
            const float a = 2.0f * 3.14159265f * float(i % count) / float(count);
            // Heading along the tangent of the circle at angle a (positions (r sin a, 0, r cos a)).
            points.push_back(Point(radius * std::sin(a), 0.0f, radius * std::cos(a), a + 1.5707964f));
        }
        if (!closed)
            points.back().pos[1] = 100.0f;
        for (int i = 0; i < count; ++i)
        {
            auto curve = std::make_unique<JoinPointCurve>(points[i], points[i + 1]);
            curve->Build();
            auto rail = std::make_unique<RailRecord>(EntityID(500 + i));
            rail->curve = curve.get();
            std::memcpy(rail->nearEnd.position, points[i].pos, 12);
            std::memcpy(rail->farEnd.position, points[i + 1].pos, 12);
            rail->nearEnd.owner = rail->farEnd.owner = rail.get();
            rail->farEnd.endFlag = 1;
            registry.Join(rail->farEnd);
            registry.Join(rail->nearEnd);
            curves.push_back(std::move(curve));
            rails.push_back(std::move(rail));
        }
        float s = 0.0f;
        for (auto& c : curves)
        {
            starts.push_back(s);
            s += c->GetLength();
        }
        length = s;
    }
    ~Circuit()
    {
        for (auto& r : rails)
            while (TrackLocation* l = r->First())
                Detach(*l);
    }
    // The location's distance along the circuit from the first rail's start.
    double S(const TrackLocation& l) const
    {
        const int i = int(l.rail->entity - 500);
        return double(starts[i]) + double(l.t) * double(curves[i]->GetLength());
    }
    RailRecord& Rail(int i) { return *rails[i]; }
    // Every rail's list holds its locations in ascending t, each pointing back at the rail.
    bool Sorted() const
    {
        for (const auto& r : rails)
        {
            float last = -1.0f;
            for (const TrackLocation* l = r->head.next; l != &r->tail; l = l->next)
            {
                if (l->t < last || l->rail != r.get() || l->next->prev != l)
                    return false;
                last = l->t;
            }
        }
        return true;
    }

    RailEndRegistry registry;
    std::vector<std::unique_ptr<JoinPointCurve>> curves;
    std::vector<std::unique_ptr<RailRecord>> rails;
    std::vector<float> starts;
    float length = 0.0f;
};

class Recorder
{
public:
    std::vector<LocationEvent> events;
};

template <typename Base>
class RecordingLocation : public Base
{
public:
    explicit RecordingLocation(Recorder& r) : m_recorder(r) {}
    void OnLeaveRail(RailRecord* rail, bool towardsEnd, bool backwards) override
    {
        m_recorder.events.push_back({"leave", this, nullptr, backwards, towardsEnd});
        Base::OnLeaveRail(rail, towardsEnd, backwards);
    }
    void OnEnterRail(RailRecord* rail, uint8_t end, bool backwards) override
    {
        m_recorder.events.push_back({"enter", this, nullptr, backwards, end != 0});
        Base::OnEnterRail(rail, end, backwards);
    }
    void OnPass(TrackLocationObject* other, bool backwards, bool same) override
    {
        m_recorder.events.push_back({"pass", this, other, backwards, same});
        Base::OnPass(other, backwards, same);
    }
    void OnPassedBy(TrackLocationObject* mover, bool moverBackwards, bool same) override
    {
        m_recorder.events.push_back({"passedBy", this, mover, moverBackwards, same});
        Base::OnPassedBy(mover, moverBackwards, same);
    }

private:
    Recorder& m_recorder;
};
} // namespace TrackTest
