// The emission clock, the stream shares and the keyframes of an emitter bound to a loaded effect.
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleEmitterInstance.h"
#include "render/particles/ParticleStream.h"
#include "tests/render/particles/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
// Binds an emitter to a loaded effect for tests of timing and shares. Those tests call
// UpdateEmission and never Emit, so they need no block pool; a test that reserves blocks must
// create the pool first.
struct EmitterFixture
{
    LoadedParticleEffect fx;
    std::unique_ptr<ParticleStream[]> streams;
    ParticleEmitterInstance emitter;

    explicit EmitterFixture(const ParticleEffectDesc& desc)
    {
        LoadParticleImage(fx, ParticleContentWriter::Write(desc));
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(fx.ok) << fx.error.CStr();
        streams.reset(new ParticleStream[fx->StreamCount()]);
        for (uint32_t s = 0; s < fx->StreamCount(); ++s)
            streams[s].def = &fx->Streams()[s];
        emitter.Init(&fx->emitters[0], streams.get(), 0);
        // Shares come from the weights in the stream definitions, so the def pointers must be set
        // first.
        emitter.ComputeStreamShares();
        // Puts the clock at the start of its life, so a start delay is served before anything is
        // released.
        emitter.state = ParticleEmitterInstance::WaitingForDelay;
    }
    // Particles released over steps of dt until the time has passed.
    uint32_t Run(float seconds, float dt)
    {
        uint32_t total = 0;
        // Rounds because the quotient of two floats can fall just short of a whole number, and
        // truncating would lose a step. 2.5 s at 1/60 s gives 150 steps.
        const int steps = int(std::lround(seconds / dt));
        for (int i = 0; i < steps; ++i)
        {
            emitter.UpdateEmission(dt);
            // spawnCount holds the release of one step, so it has to be summed after each update.
            total += emitter.spawnCount;
        }
        return total;
    }
};

// Mode 0 emits continuously, mode 1 runs a single period and mode 2 releases bursts spaced by
// repeat. All keyframes get the same rate, so interpolation between them leaves it constant unless
// a test changes a key.
ParticleEffectDesc Emitting(uint32_t mode, float rate, float period, float delay = 0.0f, float repeat = 0.0f)
{
    ParticleEffectDesc desc = ParticleContentWriter::SimpleEffect("e");
    ParticleEmitterDef& d = desc.emitters[0].def;
    d.emissionMode = mode;
    d.periodLength = period;
    d.startDelay = delay;
    for (EmitterKeyframe& k : desc.emitters[0].keys)
    {
        k.rate = rate;
        k.repeatInterval = repeat;
    }
    return desc;
}

TEST(ParticleEmitterClock, ContinuousEmissionReleasesAtTheStartOfEachInterval)
{
    EmitterFixture f(Emitting(0, 10.0f, 1.0f));
    f.emitter.UpdateEmission(0.001f);
    EXPECT_EQ(f.emitter.spawnCount, 1u);
    // The first particle is due at time 0, and its release takes one interval off the clock: 0.001
    // - 1/10 = -0.099. The next is due once the clock rises above zero again.
    EXPECT_NEAR(f.emitter.clock, -0.099f, 1e-6f);
    int firstRelease = 0;
    for (int i = 1; i < 200 && !firstRelease; ++i)
    {
        f.emitter.UpdateEmission(0.001f);
        if (f.emitter.spawnCount)
            firstRelease = i;
    }
    EXPECT_NEAR(firstRelease, 100, 1);  // 0.1 s later, within the float sum of the steps

    // A negative rate releases nothing and must leave the clock at 0, so no debt builds up.
    EmitterFixture none(Emitting(0, -1.0f, 1.0f));
    EXPECT_EQ(none.Run(1.0f, 0.1f), 0u);
    EXPECT_EQ(none.emitter.clock, 0.0f);
}

TEST(ParticleEmitterClock, PeriodsBurstsAndDelays)
{
    EmitterFixture single(Emitting(1, 5.0f, 2.0f));
    // At 5 per second over 2 s, releases fall at 0, 0.2 and so on up to 2.0, both ends included,
    // which makes 11. The run goes on to 2.5 s to pass the end of the period.
    EXPECT_EQ(single.Run(2.5f, 1.0f / 60.0f), 11u);
    EXPECT_EQ(single.emitter.state, uint32_t(ParticleEmitterInstance::Finished));
    EXPECT_EQ(single.Run(2.0f, 1.0f / 60.0f), 0u);

    // A burst size is the rate cut down to a whole number, so 7.9 releases 7. Bursts repeat each
    // 0.5 s, and 60 steps of 0.05 s cover 3 s, enough for the four asked for below.
    EmitterFixture burst(Emitting(2, 7.9f, 0.0f, 0.0f, 0.5f));
    std::vector<uint32_t> releases;
    for (int i = 0; i < 60; ++i)
    {
        burst.emitter.UpdateEmission(0.05f);
        if (burst.emitter.spawnCount)
            releases.push_back(burst.emitter.spawnCount);
    }
    ASSERT_GE(releases.size(), 4u);
    for (uint32_t r : releases)
        EXPECT_EQ(r, 7u);

    EmitterFixture delayed(Emitting(0, 10.0f, 1.0f, 1.0f));
    EXPECT_EQ(delayed.Run(0.9f, 0.1f), 0u);
    // Time reaches 1.05 s, so the delay ends inside this step. The 0.05 s left over releases one
    // particle, which costs an interval of 0.1 s.
    delayed.emitter.UpdateEmission(0.15f);  // 0.05 s past the delay carries into emission
    EXPECT_EQ(delayed.emitter.spawnCount, 1u);
    EXPECT_NEAR(delayed.emitter.clock, 0.05f - 0.1f, 1e-5f);
}

TEST(ParticleEmitterClock, RatesThatAreNoCountReleaseNothingAndRecover)
{
    // 1e30 is finite, but 10 times it is far beyond what a 32-bit count can hold, so it must be
    // refused like NaN and infinity.
    for (float scale : {NAN, INFINITY, 1e30f})
    {
        SCOPED_TRACE(scale);
        for (uint32_t mode : {0u, 2u})
        {
            EmitterFixture f(Emitting(mode, 10.0f, mode ? 0.0f : 1.0f, 0.0f, 0.2f));
            f.emitter.rateScale = scale;
            EXPECT_EQ(f.Run(1.0f, 0.1f), 0u);
            // A NaN or infinity that reached a clock would stay there through later additions.
            // Finite clocks are what allow emission to resume below when the scale returns to 1.
            EXPECT_TRUE(std::isfinite(f.emitter.clock));
            EXPECT_TRUE(std::isfinite(f.emitter.emitClock));
            f.emitter.rateScale = 1.0f;
            EXPECT_GT(f.Run(1.0f, 0.1f), 0u);
        }
    }
}

// A brute-force model of continuous emission: one release at the start of every 1/r interval.
TEST(ParticleEmitterClock, ContinuousCountsMatchAModelOfIntervals)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> rate(0.5f, 400.0f), step(0.001f, 0.2f), delay(0.0f, 0.5f);
    for (int run = 0; run < 50; ++run)
    {
        const float r = rate(gen), dt = step(gen), d = delay(gen);
        EmitterFixture f(Emitting(0, r, 1.0f, d));
        // The model adds time in double so that the drift measured is the emitter's own.
        double t = 0.0;
        uint64_t released = 0;
        for (int i = 0; i < 100; ++i)
        {
            f.emitter.UpdateEmission(dt);
            released += f.emitter.spawnCount;
            t += dt;
        }
        // Releases at d, d + 1/r, ...: floor((t - d) r) + 1 of them by time t, within float drift.
        const double expect = t > d ? std::floor((t - d) * r) + 1.0 : 0.0;
        EXPECT_NEAR(double(released), expect, 1.0 + expect * 1e-4) << r << " " << dt << " " << d;
    }
}

TEST(ParticleEmitterShares, WeightsSplitCountsWithCarriedRemainders)
{
    ParticleEffectDesc desc = Emitting(0, 3.0f, 1.0f);
    desc.emitters[0].streams.resize(3);
    desc.emitters[0].streams[2].spawnWeight = 2.0f;
    EmitterFixture f(desc);
    // The third stream's weight of 2 is half of the total, so the shares are 25, 25 and 50
    // percent, stored as running sums.
    EXPECT_EQ(f.streams[0].cumulativePercent, 25u);
    EXPECT_EQ(f.streams[1].cumulativePercent, 50u);
    EXPECT_EQ(f.streams[2].cumulativePercent, 100u);
    // n = 3: shares 0, 0, 1 with remainders 75, 75, 50; the two left over are dropped.
    f.emitter.state = ParticleEmitterInstance::InPeriod;
    // The state and clock are set directly to get a known count: 0.9 + 0.1 makes 1 s, which at 3
    // per second owes 3.
    f.emitter.clock = 0.9f;
    f.emitter.UpdateEmission(0.1f);
    ASSERT_EQ(f.emitter.spawnCount, 3u);
    EXPECT_EQ(f.streams[0].spawnRequest, 0u);
    EXPECT_EQ(f.streams[1].spawnRequest, 0u);
    EXPECT_EQ(f.streams[2].spawnRequest, 1u);
    EXPECT_EQ(f.streams[0].spawnRemainder, 75u);
    EXPECT_EQ(f.streams[2].spawnRemainder, 50u);
    // The next step of 3: remainders reach 150, 150, 100 and each receives one left-over particle.
    f.emitter.clock = 0.9f;
    f.emitter.UpdateEmission(0.1f);
    // Streams 0 and 1 each add 3 x 25 = 75 to the 75 they carried. The 150 pays for one particle
    // and leaves 50.
    EXPECT_EQ(f.streams[0].spawnRequest, 1u);
    EXPECT_EQ(f.streams[1].spawnRequest, 1u);
    EXPECT_EQ(f.streams[2].spawnRequest, 1u);
    EXPECT_EQ(f.streams[0].spawnRemainder, 50u);

    // A disabled stream's share leaves the emitter's count.
    f.streams[2].enabled = 0;
    f.emitter.clock = 0.9f;
    f.emitter.UpdateEmission(0.1f);
    // 3 particles are due, and the one that falls to the disabled stream is taken off, leaving 2.
    // The emitter's count thus matches what the enabled streams can place.
    EXPECT_EQ(f.emitter.spawnCount, 2u);
    EXPECT_EQ(f.streams[2].spawnRequest, 0u);
}

TEST(ParticleEmitterKeys, KeyframesSpeedCurvesAndEventsFollowThePeriod)
{
    struct Listener : ParticleEmitterEventListener
    {
        std::vector<float> values;
        void OnEmitterEvent(const fStringA&, float value, ParticleEmitterInstance&) override { values.push_back(value); }
    } listener;
    ParticleEffectDesc desc = Emitting(1, 10.0f, 1.0f);
    desc.emitters[0].keys[1].rate = 30.0f;
    desc.emitters[0].keys[1].shape[3] = 4.0f;
    desc.emitters[0].streams[0].speedCurve = {{0, 0, 10, 0}, {0.5f, 10, 20, 0}, {1, 0, 0, 0}};
    // Listed out of time order on purpose: the early event must fire first all the same.
    desc.emitters[0].events = {{"late", 0.75f, 2.0f}, {"early", 0.25f, 1.0f}};
    EmitterFixture f(desc);
    f.emitter.effectFeatures = 1;
    f.emitter.eventListener = &listener;
    f.emitter.UpdateEmission(0.5f);
    // Half of the 1 s period has passed, so values lie midway between the keys: 10 and 30 give 20,
    // and the shape's 0 and 4 give 2. previousShape keeps the value from before the step.
    EXPECT_FLOAT_EQ(f.emitter.current.rate, 20.0f);
    EXPECT_FLOAT_EQ(f.emitter.current.shape[3], 2.0f);
    EXPECT_FLOAT_EQ(f.emitter.previousShape[3], 0.0f);
    EXPECT_FLOAT_EQ(f.streams[0].speedMin, 10.0f);
    EXPECT_FLOAT_EQ(f.streams[0].speedMax, 20.0f);
    // The step from 0 to 0.5 s passes the event at 0.25 but not the one at 0.75. The next step
    // ends at 0.8 and adds the second without repeating the first.
    EXPECT_EQ(listener.values, std::vector<float>({1.0f}));
    f.emitter.UpdateEmission(0.3f);
    EXPECT_EQ(listener.values, std::vector<float>({1.0f, 2.0f}));
}

TEST(ParticleEmitterKeys, KillingReturnsEveryBlock)
{
    ASSERT_TRUE(ParticleBlockPool::Create());
    {
        // The inner scope destroys the fixture's streams before the pool they draw from.
        EmitterFixture f(Emitting(0, 10.0f, 1.0f));
        // 20 particles at 8 to a block need 3 blocks. One is made active and two stay spare, so
        // the kill has to return blocks from both lists.
        f.streams[0].spawnRequest = 20;
        f.streams[0].ReserveBlocks();
        f.streams[0].firstActive = f.streams[0].TakeSpareBlock();
        // No particles were emitted; the count is planted so that its reset to 0 can be seen.
        f.emitter.liveCount = 5;
        EXPECT_EQ(ParticleBlockPool::InUse(), 3u);
        f.emitter.KillAllParticles();
        EXPECT_EQ(ParticleBlockPool::InUse(), 0u);
        EXPECT_EQ(f.streams[0].blockCount, 0u);
        EXPECT_EQ(f.emitter.liveCount, 0u);
    }
    ParticleBlockPool::Destroy();
}
} // namespace
