// The per-kind boid simulations: the fish step is the base, birds and insects override the flock
// step, obstacle avoidance and motion. Everything is in the flock entity's space; a boid's local
// transform is read and written through the transform manager. One object per kind, used only by
// that kind's task.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "simulation/boids/BoidFlockData.h"

#include <cstdint>

class BakedAnimationPlayer;
class FleeSphereManager;
class TransformManager;

class BoidSimulation
{
public:
    explicit BoidSimulation(BoidFlockType kind) : m_kind(kind) {}
    virtual ~BoidSimulation() = default;

    void SetServices(TransformManager* transforms, BakedAnimationPlayer* animations, FleeSphereManager* flee)
    {
        m_transforms = transforms;
        m_animations = animations;
        m_flee = flee;
    }

    virtual void Advance(float dt, BoidFlockData& flock);
    virtual fVector4 Contain(const fTransformQ& t, float speed, const BoidFlockData& flock) const;
    virtual fVector4 AvoidObstacle(uint32_t boid, const fTransformQ& t, BoidFlockData& flock,
                                   const fPhysics::ProbeResult& hit) = 0;
    virtual fVector4 Flock(const fTransformQ& t, const BoidFlockData& flock) const;
    virtual fVector4 Separate(const fTransformQ& own, const fTransformQ& other, float strength) const;
    virtual void Integrate(fTransformQ& t, Boid& boid, const BoidFlockData& flock, const fVector4& steering, float dt) = 0;

    // C-library-style 15-bit generator of this object (0..32767).
    uint32_t Rand15()
    {
        m_random = m_random * 1103515245u + 12345u;
        return (m_random >> 16) & 0x7FFFu;
    }

protected:
    // Positions and forwards of the flock's boids at the start of its step, kept current as boids
    // are written; `present` is 0 for boids without a transform (skipped).
    struct Frame
    {
        fArray<fVector4> positions;
        fArray<fVector4> forwards;
        fArray<uint8_t> present;
    };

    // Reads the boid's transform into `t`; false when it has none.
    bool Read(const BoidFlockData& flock, uint32_t boid, fTransformQ& t) const;
    void Write(BoidFlockData& flock, uint32_t boid, const fTransformQ& t);
    void PrepareFrame(BoidFlockData& flock);
    void FindNeighbours(BoidFlockData& flock, uint32_t boid);
    // The fish and insect step of one boid; `hit` is this frame's probe result or null.
    void StepSwimmerOrInsect(BoidFlockData& flock, uint32_t boid, const fPhysics::ProbeResult* hit, fVector4& avoidance,
                             float dt);
    // The probe pass shared by the kinds: `step` runs for each boid that `steps` accepts.
    template <typename Accept, typename Step>
    void ProbePass(BoidFlockData& flock, Accept&& steps, Step&& step);
    fVector4 FleeFrom(const BoidFlockData& flock, const fTransformQ& t, float speed, float dt);
    void Play(BoidFlockData& flock, uint32_t boid, const fStringA& name);
    float Proportion(BoidFlockData& flock, uint32_t boid);
    // Obstacle target for birds and fish: the hit's normal made sideways or vertical.
    fVector4 SteerFromHit(const fTransformQ& t, float speed, const BoidFlockData& flock, const fPhysics::ProbeResult& hit,
                          bool insect) const;
    bool TryLanding(uint32_t boid, BoidFlockData& flock, const fPhysics::ProbeResult& hit);
    void ProcessLandingList(BoidFlockData& flock, float dt, bool withProbes);
    // Arrival: Landed, with a ground time of 8 s plus up to 4 s.
    void Perch(BoidFlockData& flock, uint32_t boid);
    // On the ground: the timer runs down; its end or a flee force takes the boid off.
    void WhileLanded(BoidFlockData& flock, uint32_t boid, const fTransformQ& t, float dt);
    virtual void RunLandingState(BoidFlockData& flock, uint32_t boid, float dt) {}
    virtual void TakeOffAtOnce(BoidFlockData& flock, uint32_t boid) {}

    BoidFlockType m_kind;
    TransformManager* m_transforms = nullptr;
    BakedAnimationPlayer* m_animations = nullptr;
    FleeSphereManager* m_flee = nullptr;
    Frame m_frame;
    uint32_t m_random = 1;
};

class FishSimulation final : public BoidSimulation
{
public:
    FishSimulation() : BoidSimulation(Fish) {}
    fVector4 AvoidObstacle(uint32_t boid, const fTransformQ& t, BoidFlockData& flock, const fPhysics::ProbeResult& hit) override;
    void Integrate(fTransformQ& t, Boid& boid, const BoidFlockData& flock, const fVector4& steering, float dt) override;
};

class InsectSimulation final : public BoidSimulation
{
public:
    InsectSimulation() : BoidSimulation(Insect) {}
    void Advance(float dt, BoidFlockData& flock) override;
    fVector4 AvoidObstacle(uint32_t boid, const fTransformQ& t, BoidFlockData& flock, const fPhysics::ProbeResult& hit) override;
    void Integrate(fTransformQ& t, Boid& boid, const BoidFlockData& flock, const fVector4& steering, float dt) override;

protected:
    void RunLandingState(BoidFlockData& flock, uint32_t boid, float dt) override;
    void TakeOffAtOnce(BoidFlockData& flock, uint32_t boid) override;
};

class BirdSimulation final : public BoidSimulation
{
public:
    BirdSimulation() : BoidSimulation(Bird) {}
    void Advance(float dt, BoidFlockData& flock) override;
    fVector4 AvoidObstacle(uint32_t boid, const fTransformQ& t, BoidFlockData& flock, const fPhysics::ProbeResult& hit) override;
    void Integrate(fTransformQ& t, Boid& boid, const BoidFlockData& flock, const fVector4& steering, float dt) override;

    float LandingSlowRadius = 3.0f;

protected:
    void RunLandingState(BoidFlockData& flock, uint32_t boid, float dt) override;
    void TakeOffAtOnce(BoidFlockData& flock, uint32_t boid) override;

private:
    void StepBird(BoidFlockData& flock, uint32_t boid, const fPhysics::ProbeResult* hit, fVector4& avoidance, float dt);
};
