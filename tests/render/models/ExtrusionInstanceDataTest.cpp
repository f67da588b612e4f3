// Extrusion instance data: the records of points and segments for every stride, the full
// transform index past 65,535, the mesh entry's level lists and record bound, and the bounds of
// a placed piece over its filled runs, and a fill whose inputs stood keeping the last records.
#include "render/models/ExtrusionInstanceData.h"
#include "tests/render/models/ExtrusionTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
// The objects' owner and context, as a manager is for them.
class InstanceDataTestOwner final : public ExtrusionOwner, public ExtrusionContext
{
public:
    // The waiting pass runs in the destructor body, before any member is destroyed, so objects
    // still pending are processed while the registries, the level table and the transform count
    // exist.
    ~InstanceDataTestOwner() override { ProcessPending(true); }
    void ProcessPending(bool wait) override
    {
        // Users come before what they use: a piece refers to mesh entries and blocks, and a block
        // refers to its transforms. The count passed below has to match the length of this array.
        ExtrusionRegistry* all[] = {&pieces, &entries, &blocks, &transforms};
        ExtrusionRegistry::ProcessAll(all, 4, wait);
    }
    const fArray<ExtrusionLodLevel>& LodLevels() const override { return levels; }
    std::atomic<uint64_t>& TransformCount() override { return transformCount; }
    void MarkTransformsDirty() override { dirty = true; }
    void* SubmitContext() const override { return nullptr; }

    ExtrusionRef<ExtrusionTransformBlock> Transforms(const std::vector<ExtrusionTransform>& t)
    {
        // The block gets the owner as its context. Nothing in this helper adds to transformCount,
        // yet a test reads 3 from it after a block of three transforms, so the count moves with
        // the block's own lifetime.
        auto* block = new ExtrusionTransformBlock(transforms, *this, t.data(), t.size());
        transforms.Add(block);
        MarkTransformsDirty();
        return ExtrusionRef<ExtrusionTransformBlock>(block);
    }
    ExtrusionRef<ExtrusionInstanceBlock> Block(ExtrusionTransformBlock* t, uint64_t runs, uint64_t samples)
    {
        auto* block = new ExtrusionInstanceBlock(blocks, t, runs, samples);
        blocks.Add(block);
        return ExtrusionRef<ExtrusionInstanceBlock>(block);
    }
    ExtrusionRef<ExtrusionMeshEntry> Entry(const ExtrusionTestModel& model, uint8_t pointMode)
    {
        auto* entry = new ExtrusionMeshEntry(entries, *this, model.bytes.data());
        // The point mode is set before the entry enters the registry. The entry is given a pointer
        // into the model's bytes, so the tests declare the model ahead of the handle and it
        // outlives that handle.
        entry->SetPointMode(pointMode);
        entries.Add(entry);
        return ExtrusionRef<ExtrusionMeshEntry>(entry);
    }
    ExtrusionRef<ExtrusionMeshInstances> Piece()
    {
        auto* piece = new ExtrusionMeshInstances(pieces, *this);
        pieces.Add(piece);
        return ExtrusionRef<ExtrusionMeshInstances>(piece);
    }

    // The table is public because tests replace its levels before they add pieces. LodLevels hands
    // out a reference to this array, so a change shows to whoever reads it next.
    fArray<ExtrusionLodLevel> levels;
    std::atomic<uint64_t> transformCount{0};
    bool dirty = false;
    // These are declared last and so are destroyed first, in reverse order: pieces, entries,
    // blocks, transforms. That is the same order as in ProcessPending, and the count and levels
    // above outlive them all.
    ExtrusionRegistry transforms{this}, blocks{this}, entries{this}, pieces{this};
};

struct InstanceDataTestScope
{
    // The owner lives on the heap under the list and one handle. A test declares this scope before
    // its own references, so those are gone by the time the scope is torn down.
    InstanceDataTestScope()
    {
        owner = new InstanceDataTestOwner;
        list.RegisterGlobal(owner);
        handle.Assign(owner);
        // The last number of a level is a squared distance: 2500, 40000 and 160000 stand for 50,
        // 200 and 400 units. The strides of 1, 2 and 4 give the same runs a different record count
        // at each level.
        for (const ExtrusionLodLevel& level : {ExtrusionLodLevel{0, 1, 1, 2500.0f}, ExtrusionLodLevel{1, 2, 2, 40000.0f},
                                               ExtrusionLodLevel{2, 4, 4, 160000.0f}})
            owner->levels.PushBack(level);
    }
    ~InstanceDataTestScope()
    {
        // The scope's own reference has to go first, or the owner would still be held during the
        // collection. Collecting may take several passes, so up to eight are tried before the list
        // is expected to be empty.
        handle.Reset();
        for (int frame = 0; frame < 8 && !list.Owners().IsEmpty(); ++frame)
            list.CollectDead();
        EXPECT_TRUE(list.Owners().IsEmpty()) << "every reference was released";
    }
    ExtrusionOwnerList list;
    InstanceDataTestOwner* owner;
    ExtrusionRef<InstanceDataTestOwner> handle;
};

ExtrusionTransform TranslationTransform(float x, float y, float z)
{
    // The twelve floats are three rows of four, with the translation at the end of each row, in
    // elements 3, 7 and 11.
    return ExtrusionTransform{{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}};
}

ExtrusionSample NumberedSample(uint64_t transform, float paramA = 0.5f)
{
    // The values are derived from the index so that a record shows which sample it came from:
    // transform 3 gives 0.75 and 3.5. Quarters and halves of small integers are exact in a float,
    // so the tests can compare with plain equality.
    return ExtrusionSample{transform, float(transform) * 0.25f, paramA, float(transform) + 0.5f, 0xFFFFFFFFu};
}

// Fills runs of the given sample counts; sample k of the block names transform k.
void FillRuns(ExtrusionInstanceBlock& block, const std::vector<uint64_t>& runs)
{
    // The counter runs on across the runs: counts of 5 and 3 give transforms 0 to 4 and then 5 to
    // 7. A failed ASSERT in here leaves this helper alone, and the calling test goes on with a
    // partly filled block.
    uint64_t next = 0;
    for (uint64_t n : runs)
    {
        ASSERT_NE(block.BeginRun(), nullptr);
        for (uint64_t k = 0; k < n; ++k)
            ASSERT_TRUE(block.AppendSample(NumberedSample(next++)));
    }
}

// The brute-force reading of the record rules: the points a run draws, or its segments' ends.
std::vector<std::pair<uint64_t, uint64_t>> ExpectedPieces(bool pointMode, uint64_t n, uint64_t stride)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    std::vector<uint64_t> marks;
    // The stride must be at least 1, or this loop would not advance. For 6 samples at stride 2 the
    // marks are 0, 2 and 4.
    for (uint64_t k = 0; k < n; k += stride)
        marks.push_back(k);
    if (pointMode)
    {
        for (uint64_t k : marks)
            out.emplace_back(k, k);
        return out;
    }
    // A run without samples has no marks, so it has to return before marks.back() is read.
    if (n == 0)
        return out;
    // A segment list must reach the run's last sample even when the stride steps over it. With 6
    // samples at stride 2, mark 5 is added and the segments are 0-2, 2-4 and 4-5; with 5 samples,
    // mark 4 is the end already. A single sample leaves one mark and no segment.
    if (marks.back() != n - 1)
        marks.push_back(n - 1);
    for (size_t i = 1; i < marks.size(); ++i)
        out.emplace_back(marks[i - 1], marks[i]);
    return out;
}
} // namespace

TEST(ExtrusionInstanceData, RecordsOfPointsAndSegmentsFollowTheStrides)
{
    struct Case
    {
        bool pointMode;
        int32_t stride;
        uint64_t samples;
        // These are sample indices within the run. The records hold them with the block's base
        // index added.
        std::vector<std::pair<uint64_t, uint64_t>> expected;
    };
    const Case cases[] = {
        {false, 2, 5, {{0, 2}, {2, 4}}},
        {false, 2, 6, {{0, 2}, {2, 4}, {4, 5}}},
        {false, 1, 4, {{0, 1}, {1, 2}, {2, 3}}},
        {false, 1, 1, {}},
        {false, 4, 3, {{0, 2}}},
        {true, 2, 5, {{0, 0}, {2, 2}, {4, 4}}},
        {true, 3, 1, {{0, 0}}},
        {false, 0, 3, {{0, 1}, {1, 2}}},  // a stride below one steps by one
    };
    InstanceDataTestScope scope;
    std::vector<ExtrusionTransform> transforms(8, TranslationTransform(0, 0, 0));
    ExtrusionRef<ExtrusionTransformBlock> t = scope.owner->Transforms(transforms);
    // Past 65,535 in the manager's buffer: the records keep the whole index.
    t->SetBaseIndex(65530);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.pointMode ? "point" : "segment") << " stride " << c.stride << " over "
                                        << c.samples);
        ExtrusionRef<ExtrusionInstanceBlock> block = scope.owner->Block(t.Get(), 1, c.samples);
        FillRuns(*block, {c.samples});
        ExtrusionLodInstance lod;
        lod.block = block;
        // Both strides get the case's value, so the same setup serves points and segments,
        // whichever of the two the generator reads.
        lod.pointStride = lod.segmentStride = c.stride;
        lod.visibleMask = 0x5;
        // A run of n samples gives at most n points or n - 1 segments. One slot more than that
        // means the capacity does not cut any case short.
        std::vector<ExtrusionInstanceRecord> records(c.samples + 1);
        std::vector<uint32_t> masks(c.samples + 1, 0);
        const uint64_t n = ExtrusionGenerateRecords(lod, c.pointMode, records.data(), masks.data(), records.size());
        // This stops the test on a mismatch, because the loop below indexes the expected list by
        // the number of records returned.
        ASSERT_EQ(n, c.expected.size());
        for (uint64_t i = 0; i < n; ++i)
        {
            const ExtrusionInstanceRecord& r = records[i];
            const auto [a, b] = c.expected[i];
            EXPECT_EQ(r.firstTransform, 65530 + a) << i;
            EXPECT_EQ(r.lastTransform, 65530 + b) << i;
            EXPECT_EQ(masks[i], 0x5u);
            EXPECT_EQ(r.ones[0] + r.ones[1] + r.ones[2] + r.ones[3], 4.0f);
            if (c.pointMode)
            {
                // A point has no second end: V is 0, and ParamA arrives negated in both slots, 0.5
                // as -0.5. The sample's own ParamB is looked for in the last slot.
                EXPECT_EQ(r.firstV, 0.0f);
                EXPECT_EQ(r.firstParamA, -0.5f);
                EXPECT_EQ(r.lastParamA, -0.5f);
                EXPECT_EQ(r.lastParamB, float(a) + 0.5f);
            }
            else
            {
                // The two ends carry the values of their own samples. For the segment 2-4, V goes
                // from 0.5 to 1.0 and ParamB from 2.5 to 4.5.
                EXPECT_EQ(r.firstV, float(a) * 0.25f);
                EXPECT_EQ(r.lastV, float(b) * 0.25f);
                EXPECT_EQ(r.firstParamB, float(a) + 0.5f);
                EXPECT_EQ(r.lastParamB, float(b) + 0.5f);
            }
        }
    }
    // A point whose ParamA is 0 hands the shader -1.0001 in both of its slots.
    ExtrusionRef<ExtrusionInstanceBlock> block = scope.owner->Block(t.Get(), 1, 1);
    block->BeginRun();
    // Plain negation would turn 0 into -0, which compares equal to 0, so a negative value could
    // not be told from it. The strides stay at their defaults here, as one sample gives one point
    // at any stride.
    block->AppendSample(NumberedSample(3, 0.0f));
    ExtrusionLodInstance lod;
    lod.block = block;
    lod.visibleMask = 1;
    ExtrusionInstanceRecord record{};
    uint32_t mask = 0;
    ASSERT_EQ(ExtrusionGenerateRecords(lod, true, &record, &mask, 1), 1u);
    EXPECT_EQ(record.firstParamA, -1.0001f);
    EXPECT_EQ(record.lastParamA, -1.0001f);
    EXPECT_EQ(record.firstTransform, 65533u);
}

TEST(ExtrusionInstanceData, FilledListsMatchABruteForceWithinTheRecordCapacity)
{
    InstanceDataTestScope scope;
    // The seed is fixed and the numbers come from the raw generator by modulo, not through a
    // library distribution, so the sequence is the same on each run and platform.
    std::mt19937 random(1234);
    const ExtrusionTestModel model(3, 1.0f);
    for (uint8_t pointMode : {uint8_t(0), uint8_t(1)})
    {
        SCOPED_TRACE(int(pointMode));
        scope.owner->levels.Clear();
        // The mesh index falls in -1 to 3 and the strides in 1 to 4. Index -1 draws nothing, and 3
        // lies past the last mesh of this three-mesh model, so both ends of the range are covered.
        for (int i = 0; i < 4; ++i)
            scope.owner->levels.PushBack(ExtrusionLodLevel{int32_t(random() % 5) - 1, int32_t(random() % 4) + 1,
                                                           int32_t(random() % 4) + 1, float(i + 1) * 100.0f});
        ExtrusionRef<ExtrusionMeshEntry> entry = scope.owner->Entry(model, pointMode);
        std::vector<ExtrusionRef<ExtrusionMeshInstances>> pieces;
        std::vector<ExtrusionRef<ExtrusionTransformBlock>> keep;
        for (int p = 0; p < 12; ++p)
        {
            // At most three runs of eight samples are made below, 24 in all, so 40 transforms
            // cover every index. The base indices step by the same 40, which keeps the pieces'
            // ranges apart and ties a wrong index to its piece.
            std::vector<ExtrusionTransform> transforms(40, TranslationTransform(float(p), 0, 0));
            ExtrusionRef<ExtrusionTransformBlock> t = scope.owner->Transforms(transforms);
            t->SetBaseIndex(uint64_t(p) * 40);
            std::vector<uint64_t> runs;
            uint64_t total = 0;
            // The random count is drawn once, when the loop starts. Blocks without runs and runs
            // without samples both occur, and neither may produce a record.
            for (uint64_t r = random() % 4; r > 0; --r)
            {
                runs.push_back(random() % 9);
                total += runs.back();
            }
            // One run and two samples are left unused, so the record capacity lies above the
            // filled count and the test can tell the two apart.
            ExtrusionRef<ExtrusionInstanceBlock> block = scope.owner->Block(t.Get(), runs.size() + 1, total + 2);
            FillRuns(*block, runs);
            ExtrusionRef<ExtrusionMeshInstances> piece = scope.owner->Piece();
            piece->Add(entry.Get(), block.Get());
            // One level of each piece is seen, as the instance fill chooses.
            const uint32_t seen = uint32_t(random() % 4);
            // If the chosen level draws nothing, the piece has no instance with that index and
            // stays hidden altogether. The mask p + 1 is nonzero and differs from piece to piece,
            // so a record can be traced back to its piece.
            for (const ExtrusionMeshInstances::Entry& e : piece->Entries())
                e.lodInstance->visibleMask = e.lodInstance->lodIndex == int32_t(seen) ? uint32_t(p + 1) : 0u;
            pieces.push_back(piece);
            keep.push_back(t);
        }
        // The arrays are sized to the full capacity here, before the fill writes to them.
        // FilledCount, not the array size, then tells how many records are valid.
        entry->PrepareFill();
        ASSERT_EQ(entry->Records().Count(), entry->RecordCapacity());
        entry->FillRecords();

        // The running total checks that the lists are packed one after another: each has to start
        // where the previous one ended, with no gap for hidden instances.
        uint64_t total = 0;
        for (uint32_t list = 0; list < entry->LodMeshCount(); ++list)
        {
            const ExtrusionLodList& l = entry->LodLists()[list];
            EXPECT_EQ(l.firstRecord, total) << list;
            for (const ExtrusionLodInstance* lod : l.lodInstances)
            {
                EXPECT_LE(lod->lodMesh, 2);
                if (lod->visibleMask == 0)
                    continue;
                const ExtrusionInstanceBlock& b = *lod->block;
                const uint64_t base = b.TransformBlock()->BaseIndex();
                for (uint64_t r = 0; r < b.RunCount(); ++r)
                {
                    const ExtrusionRun& run = b.Runs()[r];
                    // FillRuns numbers samples in sequence, so sample a of the run names transform
                    // first + a. A run without samples has no expected pieces, so this value goes
                    // unused for it.
                    const uint64_t first = run.firstSample->transformIndex;
                    const int32_t stride = pointMode ? lod->pointStride : lod->segmentStride;
                    for (const auto& [a, z] : ExpectedPieces(pointMode, run.sampleCount, uint64_t(stride)))
                    {
                        // The index is checked against the filled part before the arrays are read,
                        // since slots past it hold no result of this fill.
                        ASSERT_LT(total, entry->FilledCount());
                        EXPECT_EQ(entry->Records()[total].firstTransform, base + first + a);
                        EXPECT_EQ(entry->Records()[total].lastTransform, base + first + z);
                        EXPECT_EQ(entry->Masks()[total], lod->visibleMask);
                        ++total;
                    }
                }
            }
            EXPECT_EQ(l.firstRecord + l.recordCount, total) << list;
        }
        EXPECT_EQ(entry->FilledCount(), total);
        // Clearing the pieces takes their share back out of the entry, which the test's own handle
        // keeps alive. The capacity has to return to exactly 0, or it would grow with each piece
        // that comes and goes.
        for (ExtrusionRef<ExtrusionMeshInstances>& piece : pieces)
            ExtrusionMeshInstances::Clear(piece);
        EXPECT_EQ(entry->RecordCapacity(), 0u);
    }
}

TEST(ExtrusionInstanceData, PiecesTakeOneInstancePerDrawnLevelAndBoundTheirFilledRuns)
{
    InstanceDataTestScope scope;
    // Levels: mesh 0, nothing drawn, mesh 5 of a two-mesh model (goes to the last list).
    scope.owner->levels.Clear();
    // Adding a block makes instances for levels 0 and 2 and none for level 1. Mesh 5 does not
    // exist in the two-mesh model, so level 2 goes to list 1, the last.
    for (const ExtrusionLodLevel& level : {ExtrusionLodLevel{0, 1, 1, 100.0f}, ExtrusionLodLevel{-1, 1, 1, 200.0f},
                                           ExtrusionLodLevel{5, 2, 2, 300.0f}})
        scope.owner->levels.PushBack(level);
    const ExtrusionTestModel model(2, 0.5f);
    ExtrusionRef<ExtrusionMeshEntry> entry = scope.owner->Entry(model, 0);
    ExtrusionRef<ExtrusionTransformBlock> t = scope.owner->Transforms(
        {TranslationTransform(1, 2, 3), TranslationTransform(-4, 0, 9), TranslationTransform(100, 100, 100)});
    EXPECT_EQ(scope.owner->transformCount.load(), 3u);
    EXPECT_TRUE(scope.owner->dirty);

    ExtrusionRef<ExtrusionMeshInstances> piece = scope.owner->Piece();
    // Clear resets the handle it is given. This second handle lets the test clear the piece and
    // still use the object through the first.
    ExtrusionRef<ExtrusionMeshInstances> clearing = piece;
    // No entries, then entries whose runs are empty: the box stays empty.
    ExtrusionRef<ExtrusionInstanceBlock> empty = scope.owner->Block(t.Get(), 2, 4);
    empty->BeginRun();
    empty->BeginRun();
    for (int pass = 0; pass < 2; ++pass)
    {
        // FLT_MAX as the minimum and -FLT_MAX as the maximum mark an empty box, which any point
        // would replace. The first pass sees a piece with no entries, the second a piece whose
        // block has begun runs but no samples.
        EXPECT_EQ(piece->boundsMin.X(), FLT_MAX);
        EXPECT_EQ(piece->boundsMax.Z(), -FLT_MAX);
        piece->Add(entry.Get(), empty.Get());
    }
    ASSERT_EQ(piece->Entries().Count(), 4u) << "two drawn levels per Add; earlier entries stay";
    EXPECT_EQ(entry->LodLists()[0].lodInstances.Count(), 2u);
    EXPECT_EQ(entry->LodLists()[1].lodInstances.Count(), 2u);
    // lodIndex keeps the position in the level table, 2, although this is the second instance
    // made. lodMesh holds the list after clamping, 1.
    EXPECT_EQ(piece->Entries()[1].lodInstance->lodIndex, 2);
    EXPECT_EQ(piece->Entries()[1].lodInstance->lodMesh, 1);
    EXPECT_EQ(piece->Entries()[1].lodInstance->segmentStride, 2);
    // The size is the block's capacity, 2 runs plus 4 samples. A piece is drawn at one level at a
    // time, so counting the block once per Add is enough, and the other levels count 0.
    EXPECT_EQ(piece->Entries()[0].lodInstance->size, 6u) << "the first level of an Add counts the block";
    EXPECT_EQ(piece->Entries()[1].lodInstance->size, 0u);
    // Two Adds of the same block count it twice: 2 x 6.
    EXPECT_EQ(entry->RecordCapacity(), 12u);

    // Clear, then new content: bounds of samples 0 and 1 only, over the one filled run of three.
    ExtrusionMeshInstances::Clear(clearing);
    EXPECT_FALSE(clearing);
    EXPECT_EQ(entry->RecordCapacity(), 0u);
    EXPECT_TRUE(entry->LodLists()[0].lodInstances.IsEmpty());
    ExtrusionRef<ExtrusionInstanceBlock> block = scope.owner->Block(t.Get(), 3, 8);
    block->BeginRun();
    block->AppendSample(NumberedSample(0));
    block->AppendSample(NumberedSample(1));
    piece->Add(entry.Get(), block.Get());
    // The samples name translations (1, 2, 3) and (-4, 0, 9), and the model adds 0.5 on every
    // side. The smallest x is -4 - 0.5 = -4.5 and the largest z is 9 + 0.5 = 9.5. The transform at
    // 100 belongs to the block but no sample names it, so it must not widen the box.
    EXPECT_EQ(piece->boundsMin.X(), -4.5f);
    EXPECT_EQ(piece->boundsMin.Y(), -0.5f);
    EXPECT_EQ(piece->boundsMin.Z(), 2.5f);
    EXPECT_EQ(piece->boundsMax.X(), 1.5f);
    EXPECT_EQ(piece->boundsMax.Y(), 2.5f);
    EXPECT_EQ(piece->boundsMax.Z(), 9.5f);
    EXPECT_EQ(piece->boundsMin.W(), 0.0f);

    // A dropped piece leaves its mesh entry's lists; the transforms' count goes with their block.
    ExtrusionMeshInstances::Clear(piece);
    block.Reset();
    empty.Reset();
    t.Reset();
    // Releasing the references is not relied on to destroy the blocks at once. The waiting pass
    // settles what is pending, and the count is read after it.
    scope.owner->ProcessPending(true);
    EXPECT_EQ(scope.owner->transformCount.load(), 0u);
}

namespace
{
// What a fill leaves for the draws: the filled records and masks and each list's range.
struct FilledRecords
{
    std::vector<ExtrusionInstanceRecord> records;
    std::vector<uint32_t> masks;
    std::vector<std::pair<uint64_t, uint64_t>> lists;

    bool operator==(const FilledRecords& o) const
    {
        // The sizes are compared before the bytes, so memcmp stays within both arrays, and empty
        // lists skip it because their data pointers may be null. Comparing bytes is stricter than
        // comparing floats: 0 and -0 count as different.
        return records.size() == o.records.size() && masks == o.masks && lists == o.lists &&
               (records.empty() ||
                std::memcmp(records.data(), o.records.data(), records.size() * sizeof(ExtrusionInstanceRecord)) == 0);
    }
};

FilledRecords FilledOutput(const ExtrusionMeshEntry& entry)
{
    FilledRecords out;
    // The entry's arrays are as long as the capacity, so the copy ends at the filled count. It has
    // to be a copy, as a later fill writes to the same arrays.
    out.records.assign(entry.Records().Data(), entry.Records().Data() + entry.FilledCount());
    out.masks.assign(entry.Masks().Data(), entry.Masks().Data() + entry.FilledCount());
    for (const ExtrusionLodList& list : entry.LodLists())
        out.lists.emplace_back(list.firstRecord, list.recordCount);
    return out;
}

// The records of the entry's current inputs, generated afresh.
FilledRecords FreshRecords(const ExtrusionMeshEntry& entry)
{
    FilledRecords out;
    const uint64_t capacity = entry.RecordCapacity();
    // The capacity counts runs and samples and so bounds what the generator can return. The arrays
    // start at that size and are cut to the real total at the end.
    out.records.resize(capacity);
    out.masks.resize(capacity);
    uint64_t total = 0;
    for (const ExtrusionLodList& list : entry.LodLists())
    {
        const uint64_t first = total;
        // This goes through the instances in list order and calls the generator directly. It does
        // not depend on what the entry decided to keep, which makes it a reference for a fill that
        // was skipped.
        for (const ExtrusionLodInstance* lod : list.lodInstances)
            if (lod->visibleMask)
                total += ExtrusionGenerateRecords(*lod, entry.PointMode() != 0, out.records.data() + total,
                                                  out.masks.data() + total, capacity - total);
        out.lists.emplace_back(first, total - first);
    }
    out.records.resize(total);
    out.masks.resize(total);
    return out;
}

// Two pieces over their own transform blocks, the first seen at level 0, the second at level 1.
struct QuietFrameFixture
{
    explicit QuietFrameFixture(InstanceDataTestOwner& owner) : owner(owner), model(3, 1.0f)
    {
        entry = owner.Entry(model, 0);
        for (int p = 0; p < 2; ++p)
        {
            transforms.push_back(owner.Transforms(std::vector<ExtrusionTransform>(16, TranslationTransform(0, 0, 0))));
            // With 16 transforms per block, the pieces cover indices 0 to 15 and 16 to 31.
            transforms.back()->SetBaseIndex(uint64_t(p) * 16);
            // The block has room for three runs and twelve samples, but two runs and eight samples
            // are filled. The cases use the spare run and samples to change a block after its
            // first fill.
            blocks.push_back(owner.Block(transforms.back().Get(), 3, 12));
            FillRuns(*blocks.back(), {5, 3});
            pieces.push_back(owner.Piece());
            pieces.back()->Add(entry.Get(), blocks.back().Get());
            // Piece 0 at stride 1 gives 4 + 2 segments and piece 1 at stride 2 gives 2 + 1, nine
            // records over two lists.
            Show(p, p, uint32_t(p) + 1);
        }
    }
    ~QuietFrameFixture()
    {
        for (ExtrusionRef<ExtrusionMeshInstances>& piece : pieces)
            ExtrusionMeshInstances::Clear(piece);
    }
    // The piece is seen at one level with the mask, hidden at the others, as the instance fill
    // writes it.
    void Show(int piece, int level, uint32_t mask)
    {
        for (const ExtrusionMeshInstances::Entry& e : pieces[size_t(piece)]->Entries())
            e.lodInstance->visibleMask = e.lodInstance->lodIndex == level ? mask : 0u;
    }
    void Frame()
    {
        // PrepareFill has to run first in every frame, also when nothing changed. FillRecords
        // relies on the arrays and ranges it sets up.
        entry->PrepareFill();
        entry->FillRecords();
    }

    InstanceDataTestOwner& owner;
    ExtrusionTestModel model;
    ExtrusionRef<ExtrusionMeshEntry> entry;
    std::vector<ExtrusionRef<ExtrusionTransformBlock>> transforms;
    std::vector<ExtrusionRef<ExtrusionInstanceBlock>> blocks;
    std::vector<ExtrusionRef<ExtrusionMeshInstances>> pieces;
};
} // namespace

TEST(ExtrusionInstanceData, AFillAfterAQuietFrameMatchesAFreshFillWhicheverInputChanged)
{
    struct Case
    {
        const char* name;
        std::function<void(QuietFrameFixture&)> change;
        // The flag keeps a case honest: a change that left the records alike would pass even if
        // the entry had missed it.
        bool recordsChange;  // false: the change leaves the records as they were
    };
    const Case cases[] = {
        {"nothing", [](QuietFrameFixture&) {}, false},
        {"a seen mask takes other bits", [](QuietFrameFixture& f) { f.Show(1, 1, 6); }, true},
        {"a piece is hidden", [](QuietFrameFixture& f) { f.Show(0, 0, 0); }, true},
        {"a piece is seen at another level", [](QuietFrameFixture& f) { f.Show(0, 2, 1); }, true},
        {"a seen block gains a sample", [](QuietFrameFixture& f) { ASSERT_TRUE(f.blocks[1]->AppendSample(NumberedSample(9))); }, true},
        {"a seen block begins a run",
         [](QuietFrameFixture& f) {
             // This uses the block's last free run. Its two samples add the single segment from
             // transform 12 to 13.
             ASSERT_NE(f.blocks[0]->BeginRun(), nullptr);
             ASSERT_TRUE(f.blocks[0]->AppendSample(NumberedSample(12)));
             ASSERT_TRUE(f.blocks[0]->AppendSample(NumberedSample(13)));
         },
         true},
        {"a seen block's base index moves", [](QuietFrameFixture& f) { f.transforms[1]->SetBaseIndex(40); }, true},
        {"a hidden level's block changes",
         [](QuietFrameFixture& f) {
             // The block changes while no instance of it is seen, after a frame that was filled
             // without it. Showing it again restores the first mask, so the entry has to notice
             // the new sample and base index and cannot go by the mask alone.
             f.Show(0, 0, 0);
             f.Frame();
             ASSERT_TRUE(f.blocks[0]->AppendSample(NumberedSample(9)));
             f.transforms[0]->SetBaseIndex(7);
             f.Show(0, 0, 1);
         },
         true},
        {"a piece is added",
         [](QuietFrameFixture& f) {
             // The new piece shares block 0 with the first one, so the same segments appear twice,
             // the second time with mask 8.
             f.pieces.push_back(f.owner.Piece());
             f.pieces.back()->Add(f.entry.Get(), f.blocks[0].Get());
             f.Show(2, 0, 8);
         },
         true},
        {"a piece is cleared", [](QuietFrameFixture& f) { ExtrusionMeshInstances::Clear(f.pieces[0]); f.pieces.erase(f.pieces.begin()); }, true},
        {"the point mode changes", [](QuietFrameFixture& f) { f.entry->SetPointMode(1); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstanceDataTestScope scope;
        QuietFrameFixture f(*scope.owner);
        f.Frame();
        const FilledRecords first = FilledOutput(*f.entry);
        ASSERT_EQ(first, FreshRecords(*f.entry));
        ASSERT_GT(first.records.size(), 0u);
        // The counter tells a kept result from one that was written again with the same values,
        // which comparing the records could not show.
        const uint64_t fills = f.entry->RecordFills();
        f.Frame();
        EXPECT_EQ(f.entry->RecordFills(), fills) << "a quiet frame keeps the records";
        EXPECT_EQ(FilledOutput(*f.entry), first);

        c.change(f);
        f.Frame();
        // The reference is generated after the frame, from the inputs the frame has just used.
        const FilledRecords fresh = FreshRecords(*f.entry);
        EXPECT_EQ(FilledOutput(*f.entry), fresh);
        EXPECT_EQ(!(fresh == first), c.recordsChange) << "the case changes what is drawn";
        // And the frame after the change is quiet again.
        const uint64_t changed = f.entry->RecordFills();
        // A second frame with the same inputs shows that the entry took note of the change.
        // Without that, it would fill again every frame and still give correct records.
        f.Frame();
        EXPECT_EQ(f.entry->RecordFills(), changed);
        EXPECT_EQ(FilledOutput(*f.entry), fresh);
    }
}
