// The render job against a brute-force writer of the seven instance vectors over random streams
// and draw records: the bytes, the drawn counts and the nearest point (its argmin, ties to the
// later particle); blocks holding more than an entry's counted share write only that share and
// ones holding fewer draw only what was written. The shared draw record is only read.
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleDrawRecord.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleRenderJob.h"
#include "render/particles/ParticleStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// Each round builds random streams and draw records in a fixture, runs the plain writer and the
// job over the same data, and compares the results. The fixture owns the blocks, entries, frame
// table and output slots, and the job receives pointers to them, so the fixture has to outlive the
// run. The pool must exist before a fixture is built, since its constructor takes blocks, and
// every fixture must be gone before the pool is destroyed. Expected output is packed: an entry
// that writes less than its count leaves no gap before the next one.
constexpr uint32_t kRenderJobFrames = 6;

struct RenderJobFixture
{
    // Five streams match the five bits kept by the mask 31 and the loops over i < 5 below.
    std::vector<ParticleStream> streams = std::vector<ParticleStream>(5);
    ParticleFrameEntry frames[kRenderJobFrames]{};
    std::vector<ParticleDrawEntry> entries;
    ParticleDrawRecord record;
    ParticleNearestPoint seed{};
    ParticleNearestPoint nearestOut{};
    std::vector<uint32_t> drawn;
    float camera[3] = {1.0f, 2.0f, -3.0f};
    float rotation[4] = {0.1f, 0.2f, 0.3f, 0.927f};

    explicit RenderJobFixture(std::mt19937& random)
    {
        std::uniform_real_distribution<float> any(-20.0f, 20.0f);
        for (uint32_t f = 0; f < kRenderJobFrames; ++f)
        {
            for (float& v : frames[f].uv)
                v = any(random);
            frames[f].ratio = any(random);
        }
        for (ParticleStream& s : streams)
        {
            const uint32_t blocks = random() % 4;
            ParticleBlock* previous = nullptr;
            for (uint32_t b = 0; b < blocks; ++b)
            {
                ParticleBlock* block = ParticleBlockPool::Take();
                // Gives 0 to 8 live slots, so empty blocks turn up in the middle of a list too.
                // All the slots are filled whatever the count, so a job that reads past liveCount
                // emits plausible but wrong instances.
                block->liveCount = random() % 9;
                for (uint32_t r = 0; r < ParticleBlock::kRecords; ++r)
                {
                    uint8_t* bytes = reinterpret_cast<uint8_t*>(&block->records[r]);
                    // Random bytes reach the fields that are copied through untouched, and may
                    // form NaNs as floats. That is why instances are compared as bytes; only the
                    // position, frame and next-frame bits are set to chosen values afterwards.
                    for (uint32_t i = 0; i < sizeof(ParticleRecord); ++i)
                        bytes[i] = uint8_t(random());
                    ParticleRecord& rec = block->records[r];
                    // Integral positions make equal distances (ties) likely; one frame index in
                    // seven lies past the table.
                    for (float& p : rec.position)
                        p = float(int(random() % 5) - 2);
                    rec.frame = uint8_t(random() % (kRenderJobFrames + 1));
                    // Only the next-frame bits are replaced, with 0 to 6; the other flag bits stay
                    // random, so a reader that forgets to mask them gets a wrong index.
                    rec.flags = (rec.flags & ~ParticleFlags::kNextFrameMask) | (random() % (kRenderJobFrames + 1));
                }
                // Blocks are appended at the tail and linked both ways, so walking from
                // firstActive gives them in the order they were taken.
                block->previous = previous;
                if (previous)
                    previous->next = block;
                else
                    s.firstActive = block;
                previous = block;
                ++s.blockCount;
            }
        }
        const uint32_t entryCount = 1 + random() % 3;
        for (uint32_t e = 0; e < entryCount; ++e)
        {
            ParticleDrawEntry entry{};
            entry.streamMask = uint32_t(random()) & 31u;
            // The active mask is a subset of streamMask, and the expected writer follows the
            // active one alone. Entries choose their masks independently, so two of them may draw
            // the same stream.
            entry.activeStreamMask = entry.streamMask & uint32_t(random());
            uint32_t live = 0;
            for (uint32_t i = 0; i < 5; ++i)
                if (entry.activeStreamMask & (1u << i))
                    for (const ParticleBlock* b = streams[i].firstActive; b; b = b->next)
                        live += b->liveCount;
            // The gather's count, the streams' now, or one that has moved either way.
            const uint32_t pick = random() % 4;
            // With 10 live particles the count becomes 10, 5, 13 or 0: an exact share, a cut-off
            // one, one that cannot be filled, and nothing at all.
            entry.particleCount = pick == 0 ? live : pick == 1 ? live / 2 : pick == 2 ? live + 3 : 0;
            entry.drawnCount = 12345;  // the record's own field stays as it is
            entries.push_back(entry);
        }
        // The pointer is taken only after the last push_back, because growth of the vector would
        // move the entries.
        record.entries = entries.data();
        record.entryCount = entryCount;
        for (const ParticleDrawEntry& e : entries)
            record.particleTotal += e.particleCount;
        // With the limit 6 a particle counts only within a squared distance of 6 from the camera:
        // (1, 2, -2) is at 1 and replaces the seed, (-2, 2, -2) is at 10 and does not. If none is
        // near enough, the seed point must come back unchanged.
        seed = {0.5f, 0.5f, 0.5f, random() % 2 ? 1e30f : 6.0f};
        // 777 is a marker that the job must overwrite for each entry, even when the entry draws
        // nothing.
        drawn.assign(entryCount, 777u);
    }
    ~RenderJobFixture()
    {
        for (ParticleStream& s : streams)
        {
            for (ParticleBlock* b = s.firstActive; b;)
            {
                // The link is read before the block goes back, since a returned block belongs to
                // the pool again.
                ParticleBlock* next = b->next;
                ParticleBlockPool::Give(b);
                b = next;
            }
            s.firstActive = nullptr;
        }
    }

    ParticleRenderJob Job(uint8_t* destination, bool localSpace)
    {
        ParticleRenderJob job{};
        job.streams = streams.data();
        job.destination = destination;
        job.frames = frames;
        job.frameCount = kRenderJobFrames;
        job.particleTotal = record.particleTotal;
        std::memcpy(job.camera, camera, sizeof camera);
        job.uniformScale = 1.75f;
        job.localSpace = localSpace ? 1 : 0;
        std::memcpy(job.rotation, rotation, sizeof rotation);
        job.record = &record;
        // The job narrows the point it is given, so it starts from the seed and not from zeros,
        // which would count as distance 0.
        nearestOut = seed;
        job.nearest = &nearestOut;
        job.drawn = drawn.data();
        return job;
    }

    // The plain writer: every entry, its active streams lowest first, blocks in list order,
    // live slots in order, at most the entry's count.
    void Expected(std::vector<uint8_t>& out, std::vector<uint32_t>& drawn, ParticleNearestPoint& nearest, bool localSpace) const
    {
        nearest = seed;
        const float whole[4] = {0, 0, 1, 1};
        for (const ParticleDrawEntry& e : entries)
        {
            uint32_t written = 0;
            for (uint32_t i = 0; i < 5; ++i)
            {
                if (!(e.activeStreamMask & (1u << i)))
                    continue;
                for (const ParticleBlock* b = streams[i].firstActive; b; b = b->next)
                    for (uint32_t s = 0; s < b->liveCount; ++s)
                    {
                        // Once the share is full the loops run on without effect, so particles
                        // beyond it are neither written nor considered for the nearest point.
                        if (written == e.particleCount)
                            continue;
                        const ParticleRecord& r = b->records[s];
                        const double dx = double(r.position[0]) - camera[0], dy = double(r.position[1]) - camera[1],
                                     dz = double(r.position[2]) - camera[2];
                        const float d2 = float(dx * dx + dy * dy + dz * dz);
                        // The <= lets a later particle at an equal distance replace the earlier
                        // one. The small integral positions keep the squares exact, so ties really
                        // are ties.
                        if (d2 <= nearest.distanceSq)
                            nearest = {r.position[0], r.position[1], r.position[2], d2};
                        // 28 floats make the 112 bytes of one instance: 0 to 11 are record bytes
                        // 32 to 79, 12 to 15 are ratio, scale, record bytes 92 to 95 and 1, 16 to
                        // 19 the rotation, then the current and next frame's uv. An index past the
                        // table, here 6, takes ratio 1 and the whole-texture rectangle.
                        float v[28];
                        std::memcpy(v, reinterpret_cast<const uint8_t*>(&r) + 32, 48);
                        const uint32_t cur = r.frame, nxt = r.flags & 0xFFu;
                        v[12] = cur < kRenderJobFrames ? frames[cur].ratio : 1.0f;
                        v[13] = 1.75f;
                        std::memcpy(&v[14], reinterpret_cast<const uint8_t*>(&r) + 92, 4);
                        v[15] = 1.0f;
                        const float identity[4] = {0, 0, 0, 1};
                        std::memcpy(&v[16], localSpace ? rotation : identity, 16);
                        std::memcpy(&v[20], cur < kRenderJobFrames ? frames[cur].uv : whole, 16);
                        std::memcpy(&v[24], nxt < kRenderJobFrames ? frames[nxt].uv : whole, 16);
                        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(v);
                        out.insert(out.end(), bytes, bytes + 112);
                        ++written;
                    }
            }
            drawn.push_back(written);
        }
    }
};

TEST(ParticleRenderJob, InstancesEqualABruteForceWriterOverRandomStreamsAndRecords)
{
    ASSERT_TRUE(ParticleBlockPool::Create());
    // The fixed seed repeats the same sequence on every run, so a round number reported by the
    // trace can be reproduced.
    std::mt19937 random(143);
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE(round);
        RenderJobFixture f(random);
        // Odd rounds expect the job's rotation in every instance, even rounds the identity.
        const bool localSpace = round % 2 == 1;
        std::vector<uint8_t> expected;
        std::vector<uint32_t> expectedDrawn;
        ParticleNearestPoint nearest{};
        f.Expected(expected, expectedDrawn, nearest, localSpace);
        // The span the issue reserved, and a guard after it that no write may touch.
        std::vector<uint8_t> buffer(size_t(f.record.particleTotal) * 112 + 112, 0xcd);
        ParticleRenderJob job = f.Job(buffer.data(), localSpace);
        ParticleRenderJob::Execute(job);
        ASSERT_LE(expected.size(), size_t(f.record.particleTotal) * 112);
        // An empty vector's data() may be null, which memcmp must not be given even for zero
        // bytes.
        if (!expected.empty())
        {
            EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0);
        }
        for (size_t i = expected.size(); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xcd) << "a write past what the entries counted, at " << i;
        for (size_t e = 0; e < expectedDrawn.size(); ++e)
        {
            EXPECT_EQ(f.drawn[e], expectedDrawn[e]) << e;
            EXPECT_EQ(f.entries[e].drawnCount, 12345u) << e;
        }
        // The coordinates are copies of a record's position or of the seed and must match exactly;
        // the distance is computed, so it is allowed a few units of rounding.
        EXPECT_EQ(f.nearestOut.x, nearest.x);
        EXPECT_EQ(f.nearestOut.y, nearest.y);
        EXPECT_EQ(f.nearestOut.z, nearest.z);
        EXPECT_FLOAT_EQ(f.nearestOut.distanceSq, nearest.distanceSq);
    }
    EXPECT_EQ(ParticleBlockPool::InUse(), 0u);
    ParticleBlockPool::Destroy();
}
} // namespace
