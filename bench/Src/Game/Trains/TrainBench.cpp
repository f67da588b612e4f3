// Trains on track: 48 trains of 6 cars on four 1.5 km circuits (16 straight rails each, climbing
// and falling 2 degrees in turn round a 16-sided plan), 3,600 fixed steps of 1/60 s, against the
// plain way: each car its own speed from the same forces (gravity along its rail, rolling friction,
// air drag), placed by the circuit's cumulative arc-length table at its two track points each step,
// its pose from the rail frames there as the train's cars take theirs.
// Outside the timing: every car on the track, and each train's distance within 1% of the plain
// lead car's.
#include "common/PairedRatio.h"
#include "tests/Src/Game/Trains/TrainTestTrack.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace TrainTest;

namespace
{
constexpr int kCircuits = 4;
constexpr int kTrainsPerCircuit = 12;
constexpr uint32_t kCars = 6;
constexpr int kSteps = 3600;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kRails = 16;
constexpr float kRailLength = 1500.0f / float(kRails);
constexpr float kSlope = 2.0f * 3.14159265f / 180.0f;
constexpr float kStartSpeed = 20.0f;
const TrainShape kShape{kCars, 500.0f, 2.0f, 3.0f};
const TrainTypeSettings kType{0.0f, 0.001f, 0.0003f};

std::vector<RailSpec> TrainBenchCircuit()
{
    std::vector<RailSpec> specs;
    for (int i = 0; i < kRails; ++i)
        specs.push_back({kRailLength, (i % 2 == 0) ? kSlope : -kSlope, 0u, float(i) * 2.0f * 3.14159265f / float(kRails)});
    return specs;
}

float TrainBenchStart(int t)
{
    return 30.0f + float(t) * (1500.0f / float(kTrainsPerCircuit));
}

// The plain side: a car is a distance along its circuit and a speed; its rail comes from the
// cumulative lengths, and its pose, as the train's cars take theirs, from the rail frames at its
// two track points: the midpoint, the forward axis between them and the side of the two frames'
// mean rotation, as a quaternion.
struct PlainRail
{
    const RailCurve* curve;
    float length;
    float sinSlope, cosSlope;
};
struct PlainCar
{
    float s, v;
    fQuaternion orientation;
    float position[3], forward[3];
};

fVector3 PlainSide(const fTransform& front, const fTransform& rear)
{
    fQuaternion qf, qr;
    fQuaternion::FromRotation(qf, fRotation{front.R, front.U, front.F});
    fQuaternion::FromRotation(qr, fRotation{rear.R, rear.U, rear.F});
    const __m128 sum = fLane::Dot4(qf, qr) < 0.0f ? qf.m - qr.m : qf.m + qr.m;
    const fVector4 q(sum);
    const float X = q.X(), Y = q.Y(), Z = q.Z(), W = q.W();
    return fVector3(X * X + W * W - Y * Y - Z * Z, 2.0f * (X * Y + W * Z), 2.0f * (X * Z - W * Y), 0.0f);
}

class PlainCircuit
{
public:
    explicit PlainCircuit(Line& line)
    {
        float sum = 0.0f;
        cumulative.push_back(0.0f);
        for (size_t i = 0; i < line.curves.size(); ++i)
        {
            const fTransform f = line.curves[i]->GetTransform(0.0f);
            rails.push_back({line.curves[i].get(), line.curves[i]->GetLength(), f.F.Y(), std::sqrt(1.0f - f.F.Y() * f.F.Y())});
            sum += line.curves[i]->GetLength();
            cumulative.push_back(sum);
        }
        length = sum;
    }
    // The rail under distance s (wrapped into the circuit) and the distance along it.
    size_t Find(float& s) const
    {
        s = std::fmod(s, length);
        if (s < 0.0f)
            s += length;
        const size_t i = size_t(std::upper_bound(cumulative.begin(), cumulative.end(), s) - cumulative.begin()) - 1;
        const size_t rail = std::min(i, rails.size() - 1);
        s -= cumulative[rail];
        return rail;
    }
    fTransform Frame(float s) const
    {
        const PlainRail& r = rails[Find(s)];
        return r.curve->GetTransform(s / r.length);
    }
    void Step(PlainCar& car, float mass) const
    {
        float local = car.s;
        const PlainRail& r = rails[Find(local)];
        const float g = TrainMotion::kGravity;
        const float sign = car.v >= 0.0f ? 1.0f : -1.0f;
        const float w = car.v - g * r.sinSlope * kStep;
        float friction = std::fabs(car.v) > TrainMotion::kRollingThreshold ? -sign * kType.rollingFriction * g * r.cosSlope : 0.0f;
        friction += -car.v * std::fabs(car.v) * kType.airDrag / mass;
        const float f = friction * kStep;
        car.v = w > 0.0f ? w + std::max(f, -w) : (w < 0.0f ? w + std::min(f, -w) : 0.0f);
        car.s += car.v * kStep;
        const fTransform front = Frame(car.s), rear = Frame(car.s - kShape.wheelBase);
        const fVector3 along(fLane::WithW(front.P.m - rear.P.m, 0.0f));
        fRotation rotation;
        fRotation::FromForwardAndSide(rotation, fLane::Dot3(along, along) > 0.0f ? along : front.F, PlainSide(front, rear));
        fQuaternion::FromRotation(car.orientation, rotation);
        for (int k = 0; k < 3; ++k)
        {
            car.position[k] = 0.5f * (front.P[k] + rear.P[k]);
            car.forward[k] = rotation.F[k];
        }
    }

    std::vector<PlainRail> rails;
    std::vector<float> cumulative;
    float length = 0.0f;
};

struct TrainBenchWorld
{
    std::vector<std::unique_ptr<Line>> circuits;
    std::vector<std::unique_ptr<TrackedRideTrain>> trains;
    std::vector<int> circuitOf;

    void Reset()
    {
        trains.clear();
        circuitOf.clear();
        if (circuits.empty())
            for (int c = 0; c < kCircuits; ++c)
                circuits.push_back(std::make_unique<Line>(TrainBenchCircuit(), true));
        for (int c = 0; c < kCircuits; ++c)
            for (int t = 0; t < kTrainsPerCircuit; ++t)
            {
                TrackedRideTrain::Setup setup;
                setup.train = EntityID(1 + c * kTrainsPerCircuit + t);
                setup.type = kType;
                trains.push_back(PlaceTrain(*circuits[c], TrainBenchStart(t), kShape, setup));
                SetTravelling(*trains.back(), kStartSpeed);
                circuitOf.push_back(c);
            }
    }
};

void TrainSteps()
{
    TrainBenchWorld ours;
    ours.Reset();
    PlainCircuit plain(*ours.circuits[0]);
    std::vector<PlainCar> cars;
    auto resetPlain = [&] {
        cars.clear();
        for (int c = 0; c < kCircuits; ++c)
            for (int t = 0; t < kTrainsPerCircuit; ++t)
                for (uint32_t i = 0; i < kCars; ++i)
                    cars.push_back({TrainBenchStart(t) - float(i) * kShape.spacing, kStartSpeed, fQuaternion::Identity(), {}, {}});
    };
    resetPlain();
    float plainSum = 0.0f;
    if (Bench::Pair("Trains on track: 48 trains of 6 cars, 3,600 fixed steps vs per-car integration by arc-length table, each car's pose from its rail frames", 1.0,
                    [&] {
                        ours.Reset();
                        return Bench::Time([&] {
                            for (int step = 0; step < kSteps; ++step)
                                for (auto& train : ours.trains)
                                    train->FixedStep(kStep, 0.0f, true);
                        });
                    },
                    [&] {
                        resetPlain();
                        return Bench::Time([&] {
                            for (int step = 0; step < kSteps; ++step)
                                for (PlainCar& car : cars)
                                    plain.Step(car, kShape.mass);
                            float sum = 0.0f;
                            for (const PlainCar& car : cars)
                                sum += car.position[1] + car.forward[2] + car.orientation.W();
                            plainSum = sum;
                        });
                    }))
    {
        bool onTrack = true;
        double worst = 0.0;
        for (size_t n = 0; n < ours.trains.size(); ++n)
        {
            TrackedRideTrain& train = *ours.trains[n];
            for (uint32_t i = 0; i < train.CarCount(); ++i)
                onTrack = onTrack && train.Car(i).CurrentOnTrack();
            const Line& line = *ours.circuits[size_t(ours.circuitOf[n])];
            const double start = double(TrainBenchStart(int(n % kTrainsPerCircuit)));
            double moved = std::fmod(line.S(train.Car(0).front.current.Location()) - start + 3000.0, 1500.0);
            const double plainMoved = double(cars[n * kCars].s) - start;
            worst = std::max(worst, std::fabs(moved - plainMoved) / plainMoved);
        }
        Bench::Check(onTrack, "every car of every train is on the track");
        Bench::Check(worst < 0.01, "each train's distance is within 1% of the plain lead car's (" + std::to_string(worst) + ")");
        Bench::Check(std::isfinite(plainSum), "the plain cars' poses are finite");
    }
}
} // namespace

KESTRO_BENCH_GROUP(TrainSimulation)
{
    TrainSteps();
}
