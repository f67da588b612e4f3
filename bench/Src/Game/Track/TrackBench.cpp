// Track geometry: frames at arc-length-uniform parameters of join point curves through the
// curve's 16-entry parameter table, against the same frames with the parameter found by a linear
// search of the 257-sample arc-length array (the same frame code on both sides); and random
// moves and distance scans of track locations on a 2 km circuit of 100 rails holding 1,000
// locations, against the same walk with each rail's locations in a std::multimap and the owners
// told through std::function, and, reported only, against the same moves on arc tables alone
// (rail lengths and arc-length frames, no other locations) and against marching each curve in
// 1/256 steps summing chords. Positions, distances and passes are cross-checked outside the
// timing (1 cm).
#include "common/PairedRatio.h"
#include "Src/Game/Track/RailCurve.h"
#include "tests/Src/Game/Track/TrackLocationFixture.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace Game::TrackLib;

namespace
{
// The 257 cumulative chord lengths of a curve's Bezier, as its build samples them.
std::vector<float> TrackBenchSamples(const JoinPointCurve& c)
{
    const fVector4* P = c.ControlPoints();
    std::vector<float> cumulative(257);
    float sum = 0.0f;
    fVector4 previous = P[0];
    cumulative[0] = 0.0f;
    for (int i = 1; i <= 256; ++i)
    {
        const float u = float(i) / 256.0f, v = 1.0f - u;
        const fVector4 p(_mm_set1_ps(v * v * v) * P[0].m + _mm_set1_ps(3.0f * u * v * v) * P[1].m +
                         _mm_set1_ps(3.0f * u * u * v) * P[2].m + _mm_set1_ps(u * u * u) * P[3].m);
        sum += std::sqrt(fLane::LengthSq3(p.m - previous.m));
        cumulative[i] = sum;
        previous = p;
    }
    return cumulative;
}

// The plain way to an arc-length parameter: walk the samples to the one that reaches the length.
// Kept out of line on a 64-byte boundary, so its loop sits the same way in every link: builds of the
// same sources linked beside unrelated changes measured 1.6x and 1.9-2.5x, the search's loop
// placed inside one cache line in the first and across one in the second.
__attribute__((noinline, aligned(64))) float TrackBenchSearch(const std::vector<float>& cumulative, float t)
{
    const float x = t * cumulative[256];
    int i = 1;
    while (i < 256 && cumulative[i] < x)
        ++i;
    const float a = cumulative[i - 1], b = cumulative[i];
    const float f = b > a ? (x - a) / (b - a) : 0.0f;
    return (float(i - 1) + f) / 256.0f;
}

void TrackCurveFrames()
{
    std::mt19937 rng(19126);
    std::uniform_real_distribution<float> pos(-60.0f, 60.0f), angle(-3.0f, 3.0f), small(-0.5f, 0.5f);
    std::vector<std::unique_ptr<JoinPointCurve>> curves;
    std::vector<std::vector<float>> samples;
    for (int i = 0; i < 200; ++i)
    {
        auto c = std::make_unique<JoinPointCurve>(TrackTest::Point(pos(rng), pos(rng) * 0.2f, pos(rng), angle(rng), small(rng), small(rng)),
                                                  TrackTest::Point(pos(rng), pos(rng) * 0.2f, pos(rng), angle(rng), small(rng), small(rng)));
        c->Build();
        samples.push_back(TrackBenchSamples(*c));
        curves.push_back(std::move(c));
    }
    constexpr int kFrames = 1000000;
    std::vector<float> params(kFrames);
    std::vector<uint8_t> which(kFrames);
    std::uniform_real_distribution<float> unit(0.001f, 0.999f);
    for (int i = 0; i < kFrames; ++i)
    {
        params[i] = unit(rng);
        which[i] = uint8_t(rng() % 200);
    }
    double oursSum = 0.0, peerSum = 0.0;
    // Both sides evaluate the same frame (position, the twist-faded start and end frames and their
    // roll) once the parameter is found; that evaluation is most of a frame's cost on either side,
    // so the table's lead is what the search costs beside it.
    if (Bench::Pair("Join point curve frames: 16-entry table vs 257-sample search (10^6 on 200 curves)", 1.0,
                    [&] {
                        return Bench::Time([&] {
                            float s = 0.0f;
                            for (int i = 0; i < kFrames; ++i)
                                s += curves[which[i]]->GetTransform(params[i]).P.X();
                            oursSum = s;
                        });
                    },
                    [&] {
                        return Bench::Time([&] {
                            float s = 0.0f;
                            for (int i = 0; i < kFrames; ++i)
                            {
                                const JoinPointCurve& c = *curves[which[i]];
                                s += c.TransformAt(params[i], TrackBenchSearch(samples[which[i]], params[i])).P.X();
                            }
                            peerSum = s;
                        });
                    }))
    {
        // The table's parameter lands on the asked arc length to within 2% of the curve (its
        // linear pieces between 16 entries), the search's on it to within a sample.
        auto arcAt = [](const std::vector<float>& cumulative, float u) {
            const float x = u * 256.0f;
            const int i = std::min(255, int(x));
            return cumulative[i] + (x - float(i)) * (cumulative[i + 1] - cumulative[i]);
        };
        double worstTable = 0.0, worstSearch = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            const std::vector<float>& cumulative = samples[which[i]];
            const float L = cumulative[256];
            const float wanted = params[i] * L;
            worstTable = std::max(worstTable, double(std::fabs(arcAt(cumulative, curves[which[i]]->TableParameter(params[i])) - wanted) / L));
            worstSearch = std::max(worstSearch, double(std::fabs(arcAt(cumulative, TrackBenchSearch(cumulative, params[i])) - wanted) / L));
        }
        Bench::Check(worstTable < 0.02, "the table keeps frames within 2% of their arc length (" + std::to_string(worstTable) + ")");
        Bench::Check(worstSearch < 1e-4, "the search finds the asked arc length (" + std::to_string(worstSearch) + ")");
        Bench::Check(std::isfinite(oursSum) && std::isfinite(peerSum), "both sides evaluated finite frames");
    }
}

// A move walks its rail's sorted list location by location, relinking and telling both owners at
// every pass, and a scan is a move that finds its target by those passes. The target is set on the
// same walk written the plain way (a std::multimap per rail, std::function owners); against arc
// tables that know of no other location the pair is reported, since over half of ours's time
// there is that walk (MoveLocation and the scan's OnPass).
constexpr double kPlainWalkTarget = 1.0;

// The marching baseline's place: a rail and a Bezier parameter.
struct MarchPlace
{
    int rail;
    float u;
};

fVector4 TrackBenchBezier(const JoinPointCurve& c, float u)
{
    const fVector4* P = c.ControlPoints();
    const float v = 1.0f - u;
    return fVector4(_mm_set1_ps(v * v * v) * P[0].m + _mm_set1_ps(3.0f * u * v * v) * P[1].m +
                    _mm_set1_ps(3.0f * u * u * v) * P[2].m + _mm_set1_ps(u * u * u) * P[3].m);
}

// Marches dist metres (dir +1 or -1 along the circuit) in steps of 1/256 of each curve, summing
// chords; returns the distance marched (less than dist only at a stop place).
float TrackBenchMarch(const TrackTest::Circuit& c, MarchPlace& at, float dist, int dir, const MarchPlace* stop)
{
    float done = 0.0f;
    const int n = int(c.curves.size());
    for (;;)
    {
        const JoinPointCurve& curve = *c.curves[at.rail];
        fVector4 p = TrackBenchBezier(curve, at.u);
        for (;;)
        {
            float next = dir > 0 ? std::floor(at.u * 256.0f + 1e-4f) / 256.0f + 1.0f / 256.0f
                                 : std::ceil(at.u * 256.0f - 1e-4f) / 256.0f - 1.0f / 256.0f;
            if (stop && stop->rail == at.rail && (dir > 0 ? stop->u > at.u && stop->u <= next : stop->u < at.u && stop->u >= next))
                next = stop->u;
            if (next > 1.0f || next < 0.0f)
                break;
            const fVector4 q = TrackBenchBezier(curve, next);
            const float chord = std::sqrt(fLane::LengthSq3(q.m - p.m));
            if (done + chord >= dist)
            {
                const float f = chord > 0.0f ? (dist - done) / chord : 0.0f;
                at.u = at.u + f * (next - at.u);
                return dist;
            }
            done += chord;
            at.u = next;
            p = q;
            if (stop && stop->rail == at.rail && stop->u == at.u)
                return done;
        }
        at.rail = (at.rail + (dir > 0 ? 1 : n - 1)) % n;
        at.u = dir > 0 ? 0.0f : 1.0f;
    }
}

// The arc-table peer's place: a rail and the fraction of its arc length, as a track location holds.
struct ArcPlace
{
    int rail;
    float t;
};

// Moves s metres along the circuit (negative: towards the rails' starts) on the rails' lengths alone.
void TrackBenchArcMove(const std::vector<float>& lengths, ArcPlace& at, float s)
{
    const int n = int(lengths.size());
    for (;;)
    {
        const float length = lengths[size_t(at.rail)];
        const float t = at.t + s / length;
        if (t > 1.0f)
        {
            s -= (1.0f - at.t) * length;
            at.rail = (at.rail + 1) % n;
            at.t = 0.0f;
        }
        else if (t < 0.0f)
        {
            s += at.t * length;
            at.rail = (at.rail + n - 1) % n;
            at.t = 1.0f;
        }
        else
        {
            at.t = t;
            return;
        }
    }
}

// The distance from `from` to `to` walking the circuit in direction dir (+1 or -1), rail by rail.
float TrackBenchArcScan(const std::vector<float>& lengths, const ArcPlace& from, const ArcPlace& to, int dir)
{
    const int n = int(lengths.size());
    if (from.rail == to.rail && (dir > 0 ? to.t > from.t : to.t < from.t))
        return std::fabs(to.t - from.t) * lengths[size_t(from.rail)];
    float d = (dir > 0 ? 1.0f - from.t : from.t) * lengths[size_t(from.rail)];
    for (int r = (from.rail + (dir > 0 ? 1 : n - 1)) % n; r != to.rail; r = (r + (dir > 0 ? 1 : n - 1)) % n)
        d += lengths[size_t(r)];
    return d + (dir > 0 ? to.t : 1.0f - to.t) * lengths[size_t(to.rail)];
}

// Passes told to the owners of track locations, on either side, for the cross-check.
struct TrackBenchPasses
{
    uint64_t passes = 0;
    uint64_t passedBy = 0;
};

// A held location whose owner counts what it is told.
class TrackBenchHeld final : public TrackLocationObject
{
public:
    explicit TrackBenchHeld(TrackBenchPasses& counts) : m_counts(counts) {}
    void OnPass(TrackLocationObject*, bool, bool) override { ++m_counts.passes; }
    void OnPassedBy(TrackLocationObject*, bool, bool) override { ++m_counts.passedBy; }

private:
    TrackBenchPasses& m_counts;
};

// The plain form of the same locations: each rail's locations in a std::multimap by t (their
// fraction of its arc length), each owner told through std::function.
struct PlainTrackPlace;
using PlainTrackRail = std::multimap<float, PlainTrackPlace*>;

struct PlainTrackPlace
{
    int rail = -1;  // -1: off the track
    float t = 0.0f;
    bool reversed = false;
    bool leave = false;  // set by an owner told of a pass: the place leaves the track there
    PlainTrackRail::iterator at;
    std::function<void(PlainTrackPlace* other, bool backwards, bool sameDirection)> onPass;
    std::function<void(PlainTrackPlace* mover, bool moverBackwards, bool sameDirection)> onPassedBy;
    std::function<void(int rail, bool towardsEnd, bool backwards)> onLeaveRail;
    std::function<void(int rail, bool atEnd, bool backwards)> onEnterRail;
};

// The same moves as the rail lists make, on a closed circuit whose rail r ends where r + 1 starts:
// every location passed tells the mover, then the passed location's owner; a move crosses at most
// one rail end a step.
class PlainTrack
{
public:
    explicit PlainTrack(const std::vector<float>& lengths) : m_lengths(lengths), m_rails(lengths.size()) {}

    void Place(PlainTrackPlace& p, int rail, float t, bool reversed)
    {
        p.rail = rail;
        p.t = t;
        p.reversed = reversed;
        p.at = m_rails[size_t(rail)].insert({t, &p});
    }

    void Move(PlainTrackPlace& p, float distance)
    {
        float remaining = distance;
        while (p.rail >= 0 && remaining != 0.0f)
            remaining -= Step(p, remaining);
    }

    // Runs from origin in its facing until it passes target (the distance), or comes round to origin
    // again (-1).
    float Scan(PlainTrackPlace& origin, const PlainTrackPlace* target)
    {
        PlainTrackPlace scan;
        bool found = false;
        scan.onPass = [&](PlainTrackPlace* other, bool, bool) {
            if (other == target)
                found = scan.leave = true;
            else if (other == &origin)
                scan.leave = true;
        };
        scan.onPassedBy = [](PlainTrackPlace*, bool, bool) {};
        scan.onLeaveRail = [](int, bool, bool) {};
        scan.onEnterRail = [](int, bool, bool) {};
        scan.rail = origin.rail;
        scan.t = origin.t;
        scan.reversed = origin.reversed;
        // Ahead of the origin in its facing.
        scan.at = m_rails[size_t(scan.rail)].insert(origin.reversed ? origin.at : std::next(origin.at), {scan.t, &scan});
        float distance = 0.0f;
        while (scan.rail >= 0)
            distance += Step(scan, 2.0f * m_lengths[size_t(scan.rail)]);
        return found ? distance : -1.0f;
    }

private:
    float Step(PlainTrackPlace& p, float distance)
    {
        const bool backwards = distance < 0.0f;
        const bool reversed = p.reversed;
        const float d = reversed ? -distance : distance;
        const float length = m_lengths[size_t(p.rail)];
        const float t0 = p.t;
        const float target = t0 + d / length;
        PlainTrackRail& list = m_rails[size_t(p.rail)];
        auto pass = [&](PlainTrackPlace& other) {
            const bool same = p.reversed == other.reversed;
            p.onPass(&other, backwards, same);
            other.onPassedBy(&p, backwards == same, same);
        };
        // Walks past every location strictly between t0 and the target; the place goes in before
        // hint once the walk ends.
        PlainTrackRail::iterator hint;
        if (d < 0.0f)
        {
            auto last = p.at;
            while (last != list.begin())
            {
                const auto before = std::prev(last);
                if (!(target < before->first))
                    break;
                const float m = before->first;
                pass(*before->second);
                last = before;
                if (p.leave)
                    return LeaveAt(p, m, t0, length, reversed);
            }
            hint = last == p.at ? std::next(p.at) : last;
        }
        else
        {
            auto last = p.at;
            for (;;)
            {
                const auto after = std::next(last);
                if (after == list.end() || !(after->first < target))
                    break;
                const float m = after->first;
                pass(*after->second);
                last = after;
                if (p.leave)
                    return LeaveAt(p, m, t0, length, reversed);
            }
            hint = std::next(last);
        }
        list.erase(p.at);
        if (target >= 0.0f && target <= 1.0f)
        {
            p.t = target;
            p.at = list.insert(hint, {target, &p});
            return distance;
        }
        // Off an end onto the joined rail's end.
        const bool atEnd = target > 0.0f;
        const float travelled = ((atEnd ? 1.0f : 0.0f) - t0) * length;
        const int n = int(m_rails.size());
        p.onLeaveRail(p.rail, backwards == reversed, backwards);
        p.rail = atEnd ? (p.rail + 1) % n : (p.rail + n - 1) % n;
        p.reversed = backwards != !atEnd;
        p.t = atEnd ? 0.0f : 1.0f;
        PlainTrackRail& next = m_rails[size_t(p.rail)];
        p.at = next.insert(atEnd ? next.begin() : next.end(), {p.t, &p});
        p.onEnterRail(p.rail, !atEnd, backwards);
        return reversed ? -travelled : travelled;
    }

    // The place leaves the track at the location passed at m.
    float LeaveAt(PlainTrackPlace& p, float m, float t0, float length, bool reversed)
    {
        m_rails[size_t(p.rail)].erase(p.at);
        p.rail = -1;
        p.leave = false;
        const float travelled = (m - t0) * length;
        return reversed ? -travelled : travelled;
    }

    const std::vector<float>& m_lengths;
    std::vector<PlainTrackRail> m_rails;
};

void TrackLocationMoves()
{
    TrackTest::Circuit circuit(100, 2000.0f);
    std::mt19937 rng(19116);
    constexpr int kHeld = 1000;
    constexpr int kMoves = 10000;
    std::vector<std::unique_ptr<TrackLocationObject>> held;
    std::vector<MarchPlace> start;
    std::vector<uint8_t> reversed;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < kHeld; ++i)
    {
        held.push_back(std::make_unique<TrackLocationObject>());
        const int r = int(rng() % 100);
        const float t = unit(rng);
        const bool rev = (i % 5) == 0;
        TrackLocation& l = held.back()->Location();
        PlaceAtRailEnd(circuit.Rail(r), l, 0, false);
        l.t = t;
        l.reversed = rev;
        InsertSorted(l);
        start.push_back({r, circuit.curves[r]->TableParameter(t)});
        reversed.push_back(rev);
    }
    struct Op
    {
        int who;
        float distance;
        int target;  // >= 0: a distance scan from who to target after the move
    };
    std::vector<Op> ops;
    std::uniform_real_distribution<float> move(-30.0f, 30.0f);
    for (int i = 0; i < kMoves; ++i)
        ops.push_back({int(rng() % kHeld), move(rng), i % 10 == 0 ? int(rng() % kHeld) : -1});

    // Both sides start every run from the same places.
    std::vector<std::pair<RailRecord*, float>> initial;
    for (auto& h : held)
        initial.push_back({h->Location().rail, h->Location().t});
    // The same locations with owners that count their passes, for the cross-check only: the timed
    // owners, as the plain walk's, are told and do nothing. One of the two sets is on the track at a time.
    TrackBenchPasses oursPasses;
    std::vector<std::unique_ptr<TrackLocationObject>> counted;
    for (int i = 0; i < kHeld; ++i)
        counted.push_back(std::make_unique<TrackBenchHeld>(oursPasses));
    std::vector<std::unique_ptr<TrackLocationObject>>* onTrack = &held;
    auto reset = [&] {
        for (auto& other : onTrack == &held ? counted : held)
            other->SetOffTrack();
        for (int i = 0; i < kHeld; ++i)
        {
            TrackLocation& l = (*onTrack)[i]->Location();
            PlaceAtRailEnd(*initial[i].first, l, 0, false);
            l.t = initial[i].second;
            l.reversed = reversed[i];
            InsertSorted(l);
        }
    };
    std::vector<fVector4> oursEnd(kMoves), peerEnd(kMoves), arcEnd(kMoves);
    std::vector<float> oursScan(kMoves, -1.0f), peerScan(kMoves, -1.0f), arcScan(kMoves, -1.0f);
    auto ourMoves = [&] {
        reset();
        const std::vector<std::unique_ptr<TrackLocationObject>>& objects = *onTrack;
        return Bench::Time([&] {
            for (int i = 0; i < kMoves; ++i)
            {
                TrackLocationObject& o = *objects[ops[i].who];
                o.Move(ops[i].distance);
                const TrackLocation& l = o.Location();
                oursEnd[i] = fVector4(l.rail->curve->GetTransform(l.t).P);
                if (ops[i].target >= 0 && ops[i].target != ops[i].who)
                {
                    const TrackDistanceScan scan(&o, objects[ops[i].target].get(), 0);
                    oursScan[i] = scan.Found() ? scan.Distance() : -1.0f;
                }
            }
        });
    };
    // The fair peer has what ours has: each rail's arc length and arc-length frame table. A place is
    // a rail and an arc fraction, a move adds metres over rail lengths, a scan sums the lengths
    // between two places, and the end frame comes from the same curve call. What it lacks is ours's
    // per-rail sorted lists with the passes they report (which the scan finds its target by).
    std::vector<float> lengths;
    for (const auto& c : circuit.curves)
        lengths.push_back(c->GetLength());
    std::vector<ArcPlace> arcStart;
    for (const auto& h : held)
        arcStart.push_back({int(h->Location().rail->entity - 500), h->Location().t});
    if (Bench::Pair("Track location moves and scans: rail lists vs the same arc tables (2 km, 100 rails, 1,000 held)",
                    0.0, ourMoves,
                    [&] {
                        std::vector<ArcPlace> places = arcStart;
                        return Bench::Time([&] {
                            for (int i = 0; i < kMoves; ++i)
                            {
                                const int who = ops[i].who;
                                const int facing = reversed[who] ? -1 : 1;
                                ArcPlace& at = places[size_t(who)];
                                TrackBenchArcMove(lengths, at, float(facing) * ops[i].distance);
                                arcEnd[i] = fVector4(circuit.curves[size_t(at.rail)]->GetTransform(at.t).P);
                                if (ops[i].target >= 0 && ops[i].target != who)
                                    arcScan[i] = TrackBenchArcScan(lengths, at, places[size_t(ops[i].target)], facing);
                            }
                        });
                    }))
    {
        double worst = 0.0, worstScan = 0.0;
        for (int i = 0; i < kMoves; ++i)
        {
            worst = std::max(worst, double(std::sqrt(fLane::LengthSq3(oursEnd[i].m - arcEnd[i].m))));
            if (oursScan[i] >= 0.0f)
                worstScan = std::max(worstScan, double(std::fabs(oursScan[i] - arcScan[i])));
        }
        Bench::Check(worst < 0.01, "moved locations stand within 1 cm of the arc-table places (" + std::to_string(worst) + " m)");
        Bench::Check(worstScan < 0.01, "scan distances agree with the arc tables' within 1 cm (" + std::to_string(worstScan) + " m)");
    }
    // The plain form of the same walk: each rail's locations in a std::multimap by t, every pass
    // told through std::function; the same moves and scans on the same lengths and frames.
    std::vector<float> plainScan(kMoves, -1.0f);
    std::vector<fVector4> plainEnd(kMoves);
    auto plainMoves = [&](TrackBenchPasses* counts) {
        PlainTrack track(lengths);
        std::vector<PlainTrackPlace> places(kHeld);
        for (int i = 0; i < kHeld; ++i)
        {
            PlainTrackPlace& p = places[size_t(i)];
            if (counts)
            {
                p.onPass = [counts](PlainTrackPlace*, bool, bool) { ++counts->passes; };
                p.onPassedBy = [counts](PlainTrackPlace*, bool, bool) { ++counts->passedBy; };
            }
            else
            {
                p.onPass = [](PlainTrackPlace*, bool, bool) {};
                p.onPassedBy = [](PlainTrackPlace*, bool, bool) {};
            }
            p.onLeaveRail = [](int, bool, bool) {};
            p.onEnterRail = [](int, bool, bool) {};
            track.Place(p, arcStart[size_t(i)].rail, arcStart[size_t(i)].t, reversed[size_t(i)] != 0);
        }
        return Bench::Time([&] {
            for (int i = 0; i < kMoves; ++i)
            {
                PlainTrackPlace& p = places[size_t(ops[i].who)];
                track.Move(p, ops[i].distance);
                plainEnd[i] = fVector4(circuit.curves[size_t(p.rail)]->GetTransform(p.t).P);
                if (ops[i].target >= 0 && ops[i].target != ops[i].who)
                    plainScan[i] = track.Scan(p, &places[size_t(ops[i].target)]);
            }
        });
    };
    if (Bench::Pair("Track location moves and scans: rail lists vs the same walk with a std::multimap per rail and std::function owners (2 km, 100 rails, 1,000 held)",
                    kPlainWalkTarget, ourMoves, [&] { return plainMoves(nullptr); }))
    {
        TrackBenchPasses plainPasses;
        oursPasses = TrackBenchPasses();
        onTrack = &counted;
        ourMoves();
        plainMoves(&plainPasses);
        onTrack = &held;
        double worst = 0.0, worstScan = 0.0;
        bool sameScans = true;
        for (int i = 0; i < kMoves; ++i)
        {
            worst = std::max(worst, double(std::sqrt(fLane::LengthSq3(oursEnd[i].m - plainEnd[i].m))));
            sameScans = sameScans && (oursScan[i] < 0.0f) == (plainScan[i] < 0.0f);
            if (oursScan[i] >= 0.0f)
                worstScan = std::max(worstScan, double(std::fabs(oursScan[i] - plainScan[i])));
        }
        Bench::Check(worst < 0.01, "moved locations stand within 1 cm of the plain walk's (" + std::to_string(worst) + " m)");
        Bench::Check(sameScans && worstScan < 0.01,
                     "scans find the same targets as the plain walk's, within 1 cm (" + std::to_string(worstScan) + " m)");
        Bench::Check(oursPasses.passes == plainPasses.passes && oursPasses.passedBy == plainPasses.passedBy &&
                         oursPasses.passes > 0,
                     "the owners are told of the same passes (" + std::to_string(oursPasses.passes) + " and " +
                         std::to_string(plainPasses.passes) + ")");
    }
    // Marching chords knows nothing of the arc tables: reported only, it flatters ours.
    if (Bench::Pair("Track location moves and scans: rail lists vs marching chords without arc tables (unfair; 2 km, 100 rails, 1,000 held)", 0.0,
                    ourMoves,
                    [&] {
                        std::vector<MarchPlace> places = start;
                        return Bench::Time([&] {
                            for (int i = 0; i < kMoves; ++i)
                            {
                                const int who = ops[i].who;
                                const int dir = (reversed[who] ? -1 : 1) * (ops[i].distance < 0.0f ? -1 : 1);
                                MarchPlace& at = places[who];
                                TrackBenchMarch(circuit, at, std::fabs(ops[i].distance), dir, nullptr);
                                peerEnd[i] = TrackBenchBezier(*circuit.curves[at.rail], at.u);
                                if (ops[i].target >= 0 && ops[i].target != who)
                                {
                                    MarchPlace scan = at;
                                    const int facing = reversed[who] ? -1 : 1;
                                    peerScan[i] = TrackBenchMarch(circuit, scan, 1e9f, facing, &places[ops[i].target]);
                                }
                            }
                        });
                    }))
    {
        double worst = 0.0, worstScan = 0.0;
        for (int i = 0; i < kMoves; ++i)
        {
            worst = std::max(worst, double(std::sqrt(fLane::LengthSq3(oursEnd[i].m - peerEnd[i].m))));
            if (oursScan[i] >= 0.0f)
                worstScan = std::max(worstScan, double(std::fabs(oursScan[i] - peerScan[i])));
        }
        Bench::Check(worst < 0.01, "moved locations stand within 1 cm of the marched places (" + std::to_string(worst) + " m)");
        Bench::Check(worstScan < 0.01, "scan distances agree within 1 cm (" + std::to_string(worstScan) + " m)");
    }
    for (auto& h : held)
        h->SetOffTrack();
    for (auto& h : counted)
        h->SetOffTrack();
}
} // namespace

KESTRO_BENCH_GROUP(TrackGeometry)
{
    TrackCurveFrames();
    TrackLocationMoves();
}
