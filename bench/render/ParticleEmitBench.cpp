// The particle emit step on about 10,000 live particles in 100 emitters of three streams (four
// colour keys, frames animated over the lifetime, gravity), 600 steps of 1/60 s on one worker,
// against the same emission and the same record maths on one std::vector per stream (dead
// particles erased, new ones appended). Both sides run the same emitters' clocks, draw their
// samples from the same shape, merge the same bounds, and are prewarmed to the steady state.
#include "common/PairedRatio.h"
#include "kestro/src/core/kestromath/fMathsRandom.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleEffectFixUp.h"
#include "render/particles/ParticleEmitterInstance.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"
#include "render/ParticleIrrlichtPeer.h"
#include "tools/kestro_archive/ParticleContentWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int kBenchEmitters = 100;
constexpr int kBenchStreams = 3;
constexpr int kBenchStepsPerSide = 600;
constexpr float kBenchStep = 1.0f / 60.0f;

// Owns the effect's contents block, which comes from std::aligned_alloc and so goes back through
// std::free. The emitters point into the effect, so it has to outlive them.
struct BenchEffect
{
    ParticleEffectDef header{};
    uint8_t* contents = nullptr;
    ~BenchEffect() { std::free(contents); }
};

bool LoadBenchEffect(BenchEffect& fx)
{
    ParticleEffectDesc desc = ParticleContentWriter::SimpleEffect("bench");
    ParticleEmitterDesc& em = desc.emitters[0];
    em.def.shapeType = 4;
    for (EmitterKeyframe& k : em.keys)
    {
        // 50 particles a second living 2 seconds on average give about 100 per emitter, or 10,000
        // over the 100 emitters.
        k.rate = 50.0f;
        k.force[1] = -9.8f;
        k.drag = 0.1f;
        k.shape[3] = 1.0f;
    }
    em.streams.resize(kBenchStreams);
    for (ParticleStreamDesc& s : em.streams)
        s.speedCurve = {{0, 1, 3, 0}, {1, 1, 3, 0}};
    ParticleTypeDesc& type = desc.types[0];
    type.def.lifetimeMin = 1.8f;
    type.def.lifetimeMax = 2.2f;
    type.def.animateOverLife = 1;
    type.def.orientationMode = 1;
    // Four keys at 0, 0.2, 0.7 and 1, and four frames a quarter apart, make both sides move
    // through several keys and frames in a particle's life.
    type.keys = {{0, 1, 2, 0, {255, 255, 255, 0}, 0, 1, 0},
                 {0.2f, 2, 3, 0, {255, 200, 100, 255}, 0, 1, 0},
                 {0.7f, 2, 3, 0, {200, 100, 50, 255}, 0, 1, 0},
                 {1, 3, 4, 0, {100, 50, 0, 0}, 0, 1, 0}};
    type.frames = {{"a", {0, 0, 0.5f, 0.5f}, 0, 1}, {"b", {0.5f, 0, 1, 0.5f}, 0.25f, 1},
                   {"c", {0, 0.5f, 0.5f, 1}, 0.5f, 1}, {"d", {0.5f, 0.5f, 1, 1}, 0.75f, 1}};
    const ParticleEffectImage image = ParticleContentWriter::Write(desc);
    std::memcpy(&fx.header, image.header.data(), sizeof fx.header);
    // std::aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes are
    // rounded up to 128. The copy and the fix-up still use the unrounded size.
    fx.contents = static_cast<uint8_t*>(std::aligned_alloc(64, (image.contents.size() + 63) & ~size_t(63)));
    std::memcpy(fx.contents, image.contents.data(), image.contents.size());
    return ParticleEffectFixUp(&fx.header, fx.contents, image.contents.size(), nullptr);
}

// One emitter and its streams, bound to the effect and placed apart from the others.
struct BenchEmitter
{
    ParticleStream streams[kBenchStreams];
    ParticleEmitterInstance emitter;

    // The streams get their definitions before the emitter is initialised with them and works out
    // their shares.
    void Bind(const ParticleEffectDef& fx, int index)
    {
        for (int s = 0; s < kBenchStreams; ++s)
            streams[s].def = &fx.Streams()[s];
        emitter.Init(&fx.emitters[0], streams, 0);
        emitter.ComputeStreamShares();
        emitter.state = ParticleEmitterInstance::WaitingForDelay;
        // Lays the emitters out on a 10 x 10 grid with a spacing of 10: index 37 goes to x = 70, z
        // = 30.
        emitter.SetPosition(fVector4(float(index % 10) * 10.0f, 0, float(index / 10) * 10.0f, 0));
    }
};

struct BenchBlockWorld
{
    std::unique_ptr<BenchEmitter[]> emitters{new BenchEmitter[kBenchEmitters]};
    const ParticleEffectDef* effect = nullptr;

    // Per emitter, the clock runs first and settles what the streams owe, then the streams reserve
    // blocks, and only then does Emit run.
    void Step()
    {
        ParticleEmitOutputs none;
        for (int e = 0; e < kBenchEmitters; ++e)
        {
            BenchEmitter& b = emitters[e];
            b.emitter.UpdateEmission(kBenchStep);
            for (ParticleStream& s : b.streams)
                s.ReserveBlocks();
            b.emitter.Emit(kBenchStep, *effect, nullptr, 0, false, none);
        }
    }
    uint64_t Live() const
    {
        uint64_t n = 0;
        for (int e = 0; e < kBenchEmitters; ++e)
            n += emitters[e].emitter.liveCount;
        return n;
    }
};

// The same emitters' clocks; particles in one vector per stream.
struct BenchVectorWorld
{
    std::unique_ptr<BenchEmitter[]> emitters{new BenchEmitter[kBenchEmitters]};
    std::vector<ParticleRecord> particles[kBenchEmitters][kBenchStreams];
    const ParticleEffectDef* effect = nullptr;
    // Scratch for the stream being stepped, reset for each stream and copied into it at the end.
    __m128 boundsMin, boundsMax, positionMin, positionMax;

    // The stream's two bounds, as ours gathers them: the particles' extents and their positions.
    void Merge(const ParticleRecord& p)
    {
        const __m128 pos = _mm_setr_ps(p.position[0], p.position[1], p.position[2], 0);
        // A square's corner lies sqrt(2) times its half side from the centre, so this extent holds
        // however the particle is turned: a size of 2 gives about 2.83.
        const __m128 half = _mm_set1_ps(p.size * 1.4142135f);
        // Comparing both ends keeps the bounds right even if the size, and with it half, is
        // negative.
        boundsMin = _mm_min_ps(boundsMin, _mm_min_ps(pos - half, pos + half));
        boundsMax = _mm_max_ps(boundsMax, _mm_max_ps(pos - half, pos + half));
        positionMin = _mm_min_ps(positionMin, pos);
        positionMax = _mm_max_ps(positionMax, pos);
    }

    // For each stream the dead are erased, the survivors advanced and the owed particles appended,
    // in that order. New particles therefore miss the update loop, and Spawn receives the step
    // length itself.
    void Step()
    {
        const ParticleTypeDef& type = effect->types[0];
        for (int e = 0; e < kBenchEmitters; ++e)
        {
            ParticleEmitterInstance& em = emitters[e].emitter;
            em.UpdateEmission(kBenchStep);
            const fVector4 force(em.current.force[0], em.current.force[1], em.current.force[2], 0);
            ParticleSpawnInputs in{};
            in.def = em.def;
            in.previousShape = em.previousShape;
            in.currentShape = em.current.shape;
            in.currentOrigin = em.position;
            in.previousOrigin = em.previousPosition;
            in.rotation = em.rotation;
            in.scale = em.scale;
            SpawnSample samples[ParticleSpawnShape::kMaxBatch];
            ParticleSpawnFrame frame;
            for (int s = 0; s < kBenchStreams; ++s)
            {
                std::vector<ParticleRecord>& list = particles[e][s];
                ParticleStream& stream = emitters[e].streams[s];
                // The bounds start inverted, so the first particle merged replaces both ends. A
                // stream without particles keeps its minimum above its maximum.
                boundsMin = positionMin = _mm_set1_ps(3.402823e38f);
                boundsMax = positionMax = _mm_set1_ps(-3.402823e38f);
                // Drops particles whose life would end within this step, before any work is spent
                // on them: with 0.01 s left and a step of about 0.0167 s, a particle goes now.
                list.erase(std::remove_if(list.begin(), list.end(), [](const ParticleRecord& p) { return p.remaining - kBenchStep <= 0.0f; }),
                           list.end());
                for (ParticleRecord& p : list)
                {
                    ParticleRecord::Update(p, p, kBenchStep, force, em.current.drag, false, type, effect->Keys(), effect->Frames());
                    Merge(p);
                }
                // UpdateEmission above has set the request. It is met in batches no larger than
                // the sample array: if the limit were 16, a request of 40 would go as 16, 16 and
                // 8.
                uint32_t owed = stream.spawnRequest;
                while (owed > 0)
                {
                    const uint32_t batch = std::min<uint32_t>(owed, ParticleSpawnShape::kMaxBatch);
                    em.spawnShape(samples, batch, in);
                    for (uint32_t k = 0; k < batch; ++k)
                    {
                        const float speed = stream.speedMin + fMathsRandomFloat() * (stream.speedMax - stream.speedMin);
                        list.emplace_back();
                        // The record is reached through back() each time, because emplace_back may
                        // have moved the whole list.
                        ParticleRecord::Spawn(list.back(), samples[k], kBenchStep, force, em.current.drag, speed, false, type, effect->Keys(),
                                              effect->Frames(), stream, frame);
                        Merge(list.back());
                    }
                    owed -= batch;
                }
                // Cleared once met, so that the same request is not served again.
                stream.spawnRequest = 0;
                // Kept with the stream, where ours keeps them.
                stream.extentMin = fVector4(boundsMin);
                stream.extentMax = fVector4(boundsMax);
                stream.positionMin = fVector4(positionMin);
                stream.positionMax = fVector4(positionMax);
                stream.liveCount = uint32_t(list.size());
            }
        }
    }
    uint64_t Live() const
    {
        uint64_t n = 0;
        for (const auto& e : particles)
            for (const auto& s : e)
                n += s.size();
        return n;
    }
};
} // namespace

KESTRO_BENCH_GROUP(ParticleEmit)
{
    const std::string pair = "particle emit step vs std::vector per stream, 10000 particles, 600 steps";
    // Irrlicht steps its own emitter and affectors (no colour keys, size keys or frames, a gravity
    // that blends the velocity towards a fixed one) and builds its vertices later, in render.
    const std::string irrlicht = "particle emit step vs Irrlicht 1.8 particle systems (null driver; its own sphere emitter, gravity and "
                                 "fade-out affectors; vertices built in its render, not timed), 10000 particles, 600 steps";
    // Asked before any setup, so a run that wants neither pair loads no effect and starts no pool.
    const bool vectorWanted = Bench::Wanted(pair), irrlichtWanted = Bench::Wanted(irrlicht);
    if (!vectorWanted && !irrlichtWanted)
        return;
    BenchEffect fx;
    Bench::Check(LoadBenchEffect(fx), "the benchmark effect loads");
    Bench::Check(ParticleBlockPool::Create(), "the particle block pool starts");
    {
        // Both worlds live in this inner scope so that their streams are gone before the block
        // pool is destroyed.
        BenchBlockWorld ours;
        BenchVectorWorld peer;
        ours.effect = peer.effect = &fx.header;
        for (int e = 0; e < kBenchEmitters; ++e)
        {
            ours.emitters[e].Bind(fx.header, e);
            peer.emitters[e].Bind(fx.header, e);
        }
        // 300 steps are 5 simulated seconds, more than twice the longest lifetime of 2.2 s, so
        // deaths already balance births when the timing starts.
        for (int i = 0; i < 300; ++i)
        {
            ours.Step();
            peer.Step();
        }
        // The world is captured by reference, so each timed run carries on from the state the last
        // one left and stays at the steady count.
        auto side = [](auto& world) {
            return [&world] {
                return Bench::Time([&] {
                    for (int i = 0; i < kBenchStepsPerSide; ++i)
                        world.Step();
                });
            };
        };
        if (vectorWanted)
        {
            Bench::Pair(pair, 1.0, side(ours), side(peer));
            const double a = double(ours.Live()), b = double(peer.Live());
            // The lower limit shows that the load was really there, and the tolerance that both
            // sides carried the same one: 10,000 particles allow a difference of 100.
            Bench::Check(a > 9000.0 && std::fabs(a - b) <= 0.01 * b, "live counts of the two sides within 1 %");
        }
        if (irrlichtWanted && !ParticleIrrlichtPeer::Available())
            std::printf("%s: skipped (Irrlicht not found when configured; scripts/setup.sh installs it)\n", irrlicht.c_str());
        else if (irrlichtWanted)
        {
            ParticleIrrlichtPeer other;
            Bench::Check(other.Start(kBenchEmitters), "Irrlicht's null device starts");
            // The same prewarming as the other two worlds had, done only when this pair is wanted.
            for (int i = 0; i < 300; ++i)
                other.Step();
            Bench::Pair(irrlicht, 0.0, side(ours), side(other));
            const double a = double(ours.Live()), b = double(other.StepAndCountLive());
            // The tolerance is wider here because Irrlicht runs its own emitter rather than the
            // shared clocks: 10,000 particles allow a difference of 500.
            Bench::Check(a > 9000.0 && std::fabs(a - b) <= 0.05 * a, "live counts of ours and Irrlicht's within 5 %");
            std::printf("particle emit step live particles: ours %.0f, Irrlicht %.0f\n", a, b);
        }
    }
    ParticleBlockPool::Destroy();
}
