// One emitter of a live particle effect: its emission clock (start delay, continuous emission,
// single and repeating periods, bursts), the split of each step's count over its streams, its
// keyframes and events, and the per-step particle pass over its streams. Touched only by the one
// advance job that owns its instance.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleSpawnShape.h"

#include <cstdint>

class fStringA;
class ParticleDrawParameters;
struct fRotation;
struct ParticleStream;
struct ParticleForceField;
struct ParticleDeathRecord;
struct ParticleTrailRecord;
class ParticleEmitterInstance;

// Receives the emitter's events {name, value, emitter}; runs on the advance job's worker.
class ParticleEmitterEventListener
{
public:
    virtual ~ParticleEmitterEventListener() = default;
    virtual void OnEmitterEvent(const fStringA& name, float value, ParticleEmitterInstance& emitter) = 0;
};

// A point force of the instance (circular list, sentinel in the emitter).
struct EmitterPointForce
{
    EmitterPointForce* next;
    EmitterPointForce* previous;
    fVector4 position;
    float radius;
    float range;
    float strength;
    float strengthScale;
};

struct ParticleDeathRecord
{
    float position[3];
    float velocity[3];
};

// The record buffers of one step: cursors advance and capacities fall as records are written.
struct ParticleEmitOutputs
{
    ParticleDeathRecord* deaths = nullptr;
    uint32_t deathCapacity = 0;
    ParticleTrailRecord* trails = nullptr;
    uint32_t trailCapacity = 0;
};

class ParticleEmitterInstance
{
public:
    enum State : uint32_t { WaitingForDelay, InPeriod, BetweenPeriods, Finished };
    static constexpr uint32_t kMaxRequestPerStream = 10000;

    ParticleEmitterInstance();
    ~ParticleEmitterInstance();
    ParticleEmitterInstance(const ParticleEmitterInstance&) = delete;
    ParticleEmitterInstance& operator=(const ParticleEmitterInstance&) = delete;

    // Binds to a definition; streams: the instance's stream array, of which this emitter owns
    // firstStream.. firstStream + def stream count - 1.
    void Init(const ParticleEmitterDef* def, ParticleStream* streams, uint32_t firstStream);
    void ComputeStreamShares();
    void UpdateEmission(float step);
    int32_t ComputeSpawnCount(float step, float& remainder);
    void RestartPeriod();
    void EvaluateKeyframes();
    void ResetEvents();
    void KillAllParticles();
    // The streams' bounds into the emitter's, and each model stream's instances (one per live
    // particle, in block order). localRows and localPosition: the instance's world transform when
    // it keeps its particles in local space (null otherwise), which the model instances are put
    // through.
    void GatherBounds(const fRotation* localRows = nullptr, const fVector4* localPosition = nullptr);
    // The model streams' instances of the last gather to the world's model draws, one submission
    // per stream with live particles and a model.
    void SubmitModelParticles(ParticleDrawParameters& draws);
    // The step's particle pass over the emitter's streams; see the source for its order.
    void Emit(float step, const ParticleEffectDef& effect, ParticleForceField* fields, uint32_t fieldCount, bool localSpace,
              ParticleEmitOutputs& outputs);

    // A new placement: the old position becomes the previous one (or p itself the first time).
    void SetPosition(const fVector4& p);
    void AddPointForce(EmitterPointForce& node);
    ParticleStream& Stream(uint32_t i);

    const ParticleEmitterDef* def = nullptr;
    void* instance = nullptr;
    uint32_t liveCount = 0;
    fVector4 extentMin, extentMax, positionMin, positionMax;
    fVector4 position, previousPosition, velocity;
    fQuaternion rotation;
    fVector4 scale;
    ParticleSpawnShapeFn spawnShape = nullptr;
    uint32_t state = Finished;
    float clock = 0.0f;
    float speedScale = 1.0f;
    float rateScale = 1.0f;
    float unusedScale = 1.0f;
    float emitClock = 0.0f;
    float periodTime = 0.0f;
    EmitterKeyframe current{};
    float previousShape[8] = {};
    uint32_t spriteCount = 0;
    uint32_t firstStream = 0;
    uint32_t streamCount = 0;
    uint32_t streamMask = 0;
    uint32_t spawnCount = 0;
    uint32_t eventCount = 0;
    uint8_t* eventFired = nullptr;
    uint8_t effectFeatures = 0;
    uint8_t emitting = 0;
    fVector4 extraForce;
    EmitterPointForce pointForces;  // sentinel of the circular list
    ParticleEmitterEventListener* eventListener = nullptr;

private:
    const EmitterKeyframe& Key(uint32_t i) const;
    void SampleSpeed(ParticleStream& stream) const;

    ParticleStream* m_streams = nullptr;
};
