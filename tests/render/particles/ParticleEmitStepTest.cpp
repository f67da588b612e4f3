// The emitter's per-step particle pass: deaths, refills in place, spare blocks, unmet requests,
// death and trail records, the shared sample batches, against the Part's cases and a list model.
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleEmitterInstance.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"
#include "tests/render/particles/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
// Samples numbered by their x coordinate, so each new particle can be told apart.
std::vector<uint32_t> g_emitStepBatches;
// Starts well above the ids that tests write by hand (1 to 8), so an id of 1000 or more marks a
// particle born from a sample. Ids remain whole numbers that a float holds exactly, which lets the
// tests compare them with ==.
float g_emitStepNextId = 1000.0f;

// Stands in for the emitter's spawn shape. It ignores the spawn inputs, and it logs the batch size
// n so that tests can see how Emit split its sampling.
void NumberedShape(SpawnSample* out, uint32_t n, const ParticleSpawnInputs&)
{
    g_emitStepBatches.push_back(n);
    for (uint32_t k = 0; k < n; ++k)
        out[k] = SpawnSample{{g_emitStepNextId++, 0, 0}, {0, 1, 0}};
}

// Owns one loaded effect with its streams and drives the emitter by hand. The streams point into
// fx, and fx is declared first, so it is destroyed after them.
class ParticleEmitStep : public ::testing::Test
{
protected:
    LoadedParticleEffect fx;
    std::unique_ptr<ParticleStream[]> streams;
    ParticleEmitterInstance emitter;
    std::vector<ParticleDeathRecord> deaths = std::vector<ParticleDeathRecord>(64);
    std::vector<ParticleTrailRecord> trails = std::vector<ParticleTrailRecord>(64);
    ParticleEmitOutputs out;

    void SetUp() override
    {
        ASSERT_TRUE(ParticleBlockPool::Create());
        // The log and the counter are globals, so without this reset a test would see the batches
        // and ids of the one before it.
        g_emitStepBatches.clear();
        g_emitStepNextId = 1000.0f;
    }
    void TearDown() override
    {
        // The streams must go while the pool still exists, because their blocks come from it. The
        // zero count that follows then proves that no block leaked.
        streams.reset();
        EXPECT_EQ(ParticleBlockPool::InUse(), 0u);
        ParticleBlockPool::Destroy();
    }
    void Load(uint32_t streamCount)
    {
        ParticleEffectDesc desc = ParticleContentWriter::SimpleEffect("step");
        desc.emitters[0].streams.resize(streamCount);
        // Equal minimum and maximum fix the lifetime at 10 s. That is 100 steps of 0.1 s, so new
        // particles outlive the short tests.
        desc.types[0].def.lifetimeMin = desc.types[0].def.lifetimeMax = 10.0f;
        desc.types[0].def.trailVelocityScale = 1.0f;
        LoadParticleImage(fx, ParticleContentWriter::Write(desc));
        ASSERT_TRUE(fx.ok) << fx.error.CStr();
        streams.reset(new ParticleStream[streamCount]);
        for (uint32_t s = 0; s < streamCount; ++s)
            streams[s].def = &fx->Streams()[s];
        emitter.Init(&fx->emitters[0], streams.get(), 0);
        // Swaps in the numbered samples, which the id checks of all these tests depend on.
        emitter.spawnShape = NumberedShape;
        emitter.effectFeatures = 1;
        out = {deaths.data(), 64, trails.data(), 64};
    }
    // A first block holding particles with the given ids; a negative id is a particle about to die.
    ParticleBlock* Fill(ParticleStream& s, std::initializer_list<float> ids)
    {
        // A request of one makes ReserveBlocks provide the spare block taken below. It is cleared
        // again at the end so that it does not count as an owed particle.
        s.spawnRequest = 1;
        s.ReserveBlocks();
        ParticleBlock* b = s.TakeSpareBlock();
        s.firstActive = b;
        for (float id : ids)
        {
            ParticleRecord& r = b->records[b->liveCount++];
            r = ParticleRecord{};
            r.position[0] = id < 0 ? -id : id;
            // Step advances 0.1 s, so 0.05 s runs out within one step while 5 s lasts. The id -1
            // gives a dying particle at position 1.
            r.remaining = id < 0 ? 0.05f : 5.0f;
            r.halves[1] = 0x4900;  // lifetime 10
            r.size = 1.0f;
        }
        s.spawnRequest = 0;
        return b;
    }
    // Blocks are reserved before Emit because Emit places new particles in spare blocks that
    // already exist. The emitter's spawnCount must match the stream's request, since it sets how
    // many samples are owed.
    void Step(uint32_t owed, ParticleStream& s)
    {
        s.spawnRequest = owed;
        s.ReserveBlocks();
        emitter.spawnCount = owed;
        emitter.Emit(0.1f, fx.header, nullptr, 0, false, out);
    }
    static std::vector<float> Ids(const ParticleBlock* b)
    {
        std::vector<float> ids;
        for (uint32_t i = 0; i < b->liveCount; ++i)
            ids.push_back(b->records[i].position[0]);
        return ids;
    }
};

TEST_F(ParticleEmitStep, DeadSlotsCloseUpOrTakeTheOwedParticles)
{
    Load(1);
    ParticleStream& s = streams[0];
    s.trailEffect = &fx.header;
    ParticleBlock* b = Fill(s, {-1.0f, 2.0f, 3.0f});
    Step(0, s);
    EXPECT_EQ(Ids(b), std::vector<float>({2.0f, 3.0f}));
    EXPECT_EQ(s.liveCount, 2u);
    // The dead particle's record comes first because the walk meets slot 0 before the two
    // survivors.
    ASSERT_EQ(s.trailRecords, 3u);  // kind 2 for the dead one, kind 0 for the two that moved
    EXPECT_EQ(trails[0].kind, 2u);
    EXPECT_FLOAT_EQ(trails[0].position[0], 1.0f);
    EXPECT_EQ(trails[1].kind, 0u);
    // Particle 2 moved from slot 1 to slot 0, so its record must point at the link in the new
    // slot. A pointer to the old slot would refer to a particle that is no longer there.
    EXPECT_EQ(trails[1].trailLink, &b->records[0].trailLink);
    s.Destroy();

    ParticleBlock* c = Fill(s, {-1.0f, 2.0f, 3.0f});
    // Starts the output arrays over, so that trails[0] and trails[1] below belong to this step.
    // Entry 1 was kind 0 before, and kind 1 now shows the newborn's record.
    out = {deaths.data(), 64, trails.data(), 64};
    Step(1, s);
    EXPECT_EQ(Ids(c), std::vector<float>({1000.0f, 2.0f, 3.0f}));
    EXPECT_EQ(trails[0].kind, 2u);
    EXPECT_EQ(trails[1].kind, 1u);
}

TEST_F(ParticleEmitStep, SpareBlocksTakeWhatTheFullBlocksCannot)
{
    Load(1);
    ParticleStream& s = streams[0];
    Step(3, s);
    ASSERT_NE(s.firstActive, nullptr);
    EXPECT_EQ(s.firstActive->liveCount, 3u);
    EXPECT_EQ(s.liveCount, 3u);
    s.Destroy();

    ParticleBlock* b = Fill(s, {1, 2, 3, 4, 5, 6, 7, 8});
    s.spawnRequest = 8;
    // Fill did not touch the stream's count, so the 8 particles are entered here before blocks are
    // reserved for 8 more.
    s.liveCount = 8;
    s.ReserveBlocks();  // one spare block
    ASSERT_EQ(s.blockCount, 2u);
    // The request grows after the reservation. The full block takes none, the spare takes 8, and
    // 10 - 8 = 2 stay in spawnRequest as unmet.
    s.spawnRequest = 10;
    emitter.spawnCount = 10;
    emitter.Emit(0.1f, fx.header, nullptr, 0, false, out);
    ASSERT_NE(b->next, nullptr);
    EXPECT_EQ(b->next->previous, b);
    EXPECT_EQ(b->liveCount, 8u);
    EXPECT_EQ(b->next->liveCount, 8u);
    EXPECT_EQ(s.spawnRequest, 2u);
    EXPECT_EQ(s.liveCount, 16u);
    EXPECT_EQ(emitter.liveCount, 16u);
}

TEST_F(ParticleEmitStep, DeathsAreRecordedOnceAndStayOneStep)
{
    Load(1);
    ParticleStream& s = streams[0];
    s.deathEffect = &fx.header;
    ParticleBlock* b = Fill(s, {-1.0f, 2.0f});
    Step(0, s);
    EXPECT_EQ(s.deathRecords, 1u);
    EXPECT_FLOAT_EQ(deaths[0].position[0], 1.0f);
    EXPECT_EQ(s.liveCount, 2u);
    // With a death effect set, the dead particle keeps its slot for one more step, flagged kDead,
    // and still counts as live. That is why liveCount is 2 above.
    EXPECT_NE(b->records[0].flags & ParticleFlags::kDead, 0u);
    Step(1, s);  // gone without a second record, its slot refilled
    EXPECT_EQ(s.deathRecords, 0u);
    EXPECT_EQ(Ids(b), std::vector<float>({1000.0f, 2.0f}));

    s.Destroy();
    Fill(s, {-4.0f});
    // With no room for records the death is still counted, so deathRecords tells how many were
    // wanted, not how many were written.
    out.deathCapacity = 0;
    Step(0, s);
    EXPECT_EQ(s.deathRecords, 1u);
    // A life that ends exactly with the step is over.
    s.Destroy();
    ParticleBlock* c = Fill(s, {5.0f});
    // Remaining time equals the step exactly, leaving 0, which counts as dead. Without a death
    // effect the slot is freed in the same step.
    c->records[0].remaining = 0.1f;
    s.deathEffect = nullptr;
    Step(0, s);
    EXPECT_EQ(c->liveCount, 0u);
}

TEST_F(ParticleEmitStep, SampleBatchesRunAcrossStreams)
{
    Load(1);
    Step(40, streams[0]);
    // A batch holds at most 32 samples, so 40 owed particles take 32 + 8.
    EXPECT_EQ(g_emitStepBatches, std::vector<uint32_t>({32, 8}));
    EXPECT_EQ(streams[0].liveCount, 40u);
}

TEST_F(ParticleEmitStep, OneBatchServesTwoStreams)
{
    Load(2);
    streams[0].spawnRequest = 20;
    streams[1].spawnRequest = 12;
    streams[0].ReserveBlocks();
    streams[1].ReserveBlocks();
    emitter.spawnCount = 32;
    emitter.Emit(0.1f, fx.header, nullptr, 0, false, out);
    // Stream 0 uses 20 samples and stream 1 the 12 left over. Sampling per stream would log 20 and
    // 12 instead.
    EXPECT_EQ(g_emitStepBatches, std::vector<uint32_t>({32}));
    EXPECT_EQ(streams[0].liveCount, 20u);
    EXPECT_EQ(streams[1].liveCount, 12u);
}

// A list model of one stream: survivors keep their order and close up within their block, owed
// particles take dead slots in order, then the free slots of each block, then spare blocks.
TEST_F(ParticleEmitStep, BlocksMatchAListModelOverRandomDeathsAndRequests)
{
    Load(1);
    ParticleStream& s = streams[0];
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 gen(11);
    for (int round = 0; round < 200; ++round)
    {
        // Each step: some particles are set to die, a random count is owed.
        std::vector<std::vector<float>> model;
        for (ParticleBlock* b = s.firstActive; b; b = b->next)
        {
            model.emplace_back();
            for (uint32_t i = 0; i < b->liveCount; ++i)
            {
                if (gen() % 4 == 0)
                    b->records[i].remaining = 0.05f;
                // Taken before Emit changes the blocks. The test for survival is the same as the
                // emitter's: more than one step must remain, so a particle that dies of age is
                // modelled too. The value -1 marks a slot that will fall free.
                model.back().push_back(b->records[i].remaining > 0.1f ? b->records[i].position[0] : -1.0f);
            }
        }
        uint32_t owed = gen() % 30;
        const float firstId = g_emitStepNextId;
        float nextId = firstId;
        s.spawnRequest = owed;
        s.ReserveBlocks();
        // Counts the spares actually reserved, so the model checks where particles go without
        // predicting how many blocks ReserveBlocks adds.
        const uint32_t spares = [&] {
            uint32_t n = 0;
            for (ParticleBlock* b = s.firstFree; b; b = b->freeLink)
                ++n;
            return n;
        }();
        // The model's own walk.
        std::vector<std::vector<float>> expect;
        for (const std::vector<float>& block : model)
        {
            expect.emplace_back();
            for (float id : block)
                if (id >= 0.0f)
                    expect.back().push_back(id);
                else if (owed > 0)
                {
                    expect.back().push_back(nextId++);
                    --owed;
                }
            while (owed > 0 && expect.back().size() < 8)
            {
                expect.back().push_back(nextId++);
                --owed;
            }
        }
        // A spare joins only while particles are owed, so none is added empty. With 12 owed and
        // two spares, they get 8 and 4.
        for (uint32_t i = 0; i < spares && owed > 0; ++i)
        {
            expect.emplace_back();
            while (owed > 0 && expect.back().size() < 8)
            {
                expect.back().push_back(nextId++);
                --owed;
            }
        }
        // Uses the stream's request because the model has already counted its own owed down.
        emitter.spawnCount = s.spawnRequest;
        // Odd rounds walk without the effect's features (the plain walk), even rounds with them.
        emitter.effectFeatures = round % 2 == 0;
        g_emitStepBatches.clear();
        emitter.Emit(0.1f, fx.header, nullptr, 0, false, out);
        // Sample ids within a batch are handed out last first.
        std::vector<std::vector<float>> got;
        for (ParticleBlock* b = s.firstActive; b; b = b->next)
        {
            got.emplace_back();
            for (uint32_t i = 0; i < b->liveCount; ++i)
            {
                float id = b->records[i].position[0];
                if (id >= firstId)
                {
                    // Map the batch order back to the order of use.
                    float base = firstId;
                    for (uint32_t n : g_emitStepBatches)
                    {
                        if (id < base + float(n))
                        {
                            // Mirrors the id within its batch. For a batch of 20 starting at 1000,
                            // the first particle placed holds 1019 and maps to 1000 + (20 - 1 -
                            // 19) = 1000. Survivors of earlier rounds lie below firstId and keep
                            // their raw ids, as in the model.
                            id = base + (float(n) - 1.0f - (id - base));
                            break;
                        }
                        base += float(n);
                    }
                }
                got.back().push_back(id);
            }
        }
        // Blocks emptied by deaths at the end of the list may be gone from the stream while the
        // model still lists them. Empty blocks elsewhere must still match.
        while (!expect.empty() && expect.back().empty() && got.size() < expect.size())
            expect.pop_back();
        ASSERT_EQ(got, expect) << "round " << round;
        // What the model could not place must equal the request the stream still holds.
        EXPECT_EQ(s.spawnRequest, owed);
        uint32_t expectLive = 0;
        for (const std::vector<float>& block : expect)
            expectLive += uint32_t(block.size());
        EXPECT_EQ(s.liveCount, expectLive) << "round " << round;
        s.ReleaseFreeBlocks();
    }
}
} // namespace
