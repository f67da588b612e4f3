// The bridge of the script class "core.dynamics.ParticleSystem": a movie hands over a container
// of display objects and an emitter clip; the program emits the container's children from the
// clip (a uniform or random share of the spread each), moves the live ones every "enterFrame"
// with velocity, gravity, air resistance and a random wobble, and takes back those the script
// marks "dead". Per-particle state lives on the particles as script members ("vx", "vy", "vz",
// "dead", "wobbleTargetX", "wobbleTargetY", "wobbleEase", "wobbleDamping"). Emitters live until
// the movie unloads. Everything runs inside the kit movie, under its wrapper's lock; the draws
// come from the bridge's own generator, so a movie's particles do not depend on other movies.
#pragma once

#include "interface/kit/KitValue.h"
#include "interface/movies/UIEnterFrameHub.h"
#include "interface/movies/UIScriptBridge.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/time/fRandom.h"

#include <atomic>
#include <cstdint>

namespace movies
{
class MovieInstance;

class UIParticleEmitter
{
public:
    struct Parameters
    {
        double gravity = 0.0, airResistance = 0.99;
        double speedMin = 0.5, speedMax = 1.0;
        double direction = 0.0, spread = 45.0;  // degrees
        double rate = 0.5;                      // particles per update
        double emitDistanceMin = 0.0, emitDistanceMax = 0.0;
        double scaleMin = 100.0, scaleMax = 100.0;  // percent
        double wobbleMin = 0.0, wobbleMax = 0.0;
        double wobbleEaseMin = 0.6, wobbleEaseMax = 0.8;
        double wobbleDampingMin = 0.9, wobbleDampingMax = 0.95;
        bool uniform = true;
    };

    // Hides the clip and every child of the container but one named "emitter", which stays as
    // the script placed it; those hidden are the particles, all free.
    UIParticleEmitter(MovieInstance* instance, const uikit::Value& clip, const uikit::Value& container, fRandomState& random);
    ~UIParticleEmitter();
    UIParticleEmitter(const UIParticleEmitter&) = delete;
    UIParticleEmitter& operator=(const UIParticleEmitter&) = delete;

    // One particle, when one is free.
    void Emit();
    // Emits rate's whole part (carrying the fraction), then moves or takes back each live one.
    void Update();
    // Every live particle hidden and free again; the uniform share starts over.
    void Reset();

    Parameters& Params() { return m_params; }
    uint32_t FreeCount() const { return uint32_t(m_free.Count()); }
    uint32_t LiveCount() const { return uint32_t(m_live.Count()); }
    double Total() const { return m_total; }
    // The share the last emission used (0 to 1).
    double LastFraction() const { return m_lastFraction; }

    static void Hide(const uikit::Value& object);

private:
    float Draw() { return fRandomFloat(m_random); }

    MovieInstance* m_instance;
    uikit::Value m_clip;
    uikit::Value m_container;
    fArray<uikit::Value> m_free;
    fArray<uikit::Value> m_live;
    Parameters m_params;
    double m_accumulator = 0.0;
    double m_uniformIndex = 0.0;
    double m_total = 0.0;
    double m_reciprocal = 0.0;
    double m_lastFraction = 0.0;
    fRandomState& m_random;
};

class UIParticleBridge final : public UIScriptBridge, private UIFrameCallback
{
public:
    enum Method : uint32_t
    {
        kFactory,
        kSetGravity,
        kSetAirResistance,
        kSetSpeedMin,
        kSetSpeedMax,
        kSetDirection,
        kSetSpread,
        kSetRate,
        kSetEmitDistanceMin,
        kSetEmitDistanceMax,
        kSetScaleMin,
        kSetScaleMax,
        kSetWobbleMin,
        kSetWobbleMax,
        kSetWobbleEaseMin,
        kSetWobbleEaseMax,
        kSetWobbleDampingMin,
        kSetWobbleDampingMax,
        kSetUniformMode,
        kPlay,
        kStop,
        kReset,
        kBurst,
        kForceAdvance,
        kMethodCount,
    };
    static const char* const kMethodNames[kMethodCount];

    explicit UIParticleBridge(UIScriptBridgeRegistry& registry);
    ~UIParticleBridge() override;

    bool Register() override;
    void Shutdown() override;
    void Call(const uikit::FunctionCall& call) override;

    UIParticleEmitter* Emitter(int32_t tag) const;
    uint32_t EmitterCount() const { return uint32_t(m_emitters.Size()); }
    uint32_t PlayingCount() const { return uint32_t(m_playing.Size()); }
    // Over every movie of the process, for the run's lines.
    static int64_t LiveEmitters() { return s_emitters.load(std::memory_order_relaxed); }
    static int64_t LiveParticles() { return s_particles.load(std::memory_order_relaxed); }

private:
    friend class UIParticleEmitter;
    bool OnFrame() override;
    void DestroyAll();

    fTreeMap<int32_t, UIParticleEmitter*> m_emitters;
    fTreeSet<UIParticleEmitter*> m_playing;
    int32_t m_nextTag = 0;
    fRandomState m_random;
    static std::atomic<int64_t> s_emitters;
    static std::atomic<int64_t> s_particles;
};
}  // namespace movies
