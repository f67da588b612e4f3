// The atlas model renderer on the recording device: random submissions, masks and flags against
// a brute-force model of the global numbering, each type's buffer bytes and every view's index
// buffer and buckets; the fill jobs' split; a renderer without a renderer index; draws at the
// levels a view's bias picks, with the bucket walk held to eight buckets.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dBuffer.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/models/frAtlasModelRenderer.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/models/ModelSetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace W = Model2SetWriter;

namespace
{
// The effect's parameters as the renderer last wrote them.
struct AtlasParameterLog final : frAtlasEffectParameters
{
    uint32_t Find(const char* name) override
    {
        names.push_back(name);
        return uint32_t(names.size());
    }
    void SetBuffer(uint32_t p, f3dBuffer* b) override { buffers[p] = b; }
    void SetInt(uint32_t p, int32_t v) override { ints[p] = v; }
    void SetFloat3(uint32_t p, const float* v) override { floats[p] = {v[0], v[1], v[2]}; }
    uint32_t Handle(const std::string& name) const
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return uint32_t(i + 1);
        return 0;
    }
    std::vector<std::string> names;
    std::map<uint32_t, f3dBuffer*> buffers;
    std::map<uint32_t, int32_t> ints;
    std::map<uint32_t, std::vector<float>> floats;
};

const frAtlasStreamTypeDesc kExtrusionType = {"gfrExtrusionInstanceData", "gfrExtrusionInstanceDataEnable", nullptr, 48, 0, nullptr};

class AtlasRenderer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        scope = std::make_unique<RecordingDeviceScope>();
        RegisterModelResourceTypes(scope->device);
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(scope->device));
        for (int v = 0; v < 3; ++v)
        {
            contexts.push_back(std::make_unique<fRenderViewContext>(scene->pipeline.GetContextRegistry()));
            views.push_back(std::make_unique<fRenderView>(&scene->pipeline, 11, contexts.back().get(), scene->main.get()));
        }
        std::mt19937 random(7);
        for (uint32_t& m : viewMasks)
            m = random();
        renderer = std::make_unique<frAtlasModelRenderer>(&scene->pipeline, &parameters, viewMasks);
    }
    void TearDown() override
    {
        renderer.reset();
        views.clear();
        contexts.clear();
        scene.reset();
        models.Unload();
        UnregisterModelResourceTypes();
        scope.reset();
        SymbolTable::ReleaseGlobal();
    }
    frAtlasStreamType* T(uint32_t i) const { return renderer->Type(i); }
    void RunRandomFrames();

    std::unique_ptr<RecordingDeviceScope> scope;
    std::unique_ptr<ScenePipeline> scene;
    std::vector<std::unique_ptr<fRenderViewContext>> contexts;
    std::vector<std::unique_ptr<fRenderView>> views;
    uint32_t viewMasks[512];
    AtlasParameterLog parameters;
    std::unique_ptr<frAtlasModelRenderer> renderer;
    ModelSetStages models;
};

// What one submission brought.
struct AtlasSubmission
{
    const frAtlasStreamSet* set;
    uint32_t lodBucket, flags, count, first;
    std::vector<std::vector<uint8_t>> data;  // per type of the set
    std::vector<uint32_t> masks;             // empty: none
    const uint32_t* flagData = nullptr;
};

// The view's expected output record and index list of one submission's item.
frAtlasOutputRecord ExpectedOutput(const AtlasSubmission& s, uint32_t packed, uint32_t bit, const uint32_t* table,
                                   std::vector<std::pair<uint32_t, uint32_t>>& indices)
{
    frAtlasOutputRecord out{};
    if (s.flagData)
    {
        std::vector<uint32_t> lists[8];
        for (uint32_t k = 0; k < s.count; ++k)
        {
            const uint32_t o = s.flagData[k];
            const uint32_t t = s.masks.empty() ? table[o & 0x1FF] : s.masks[k];
            if ((o & 0xE) && (bit & t))
                lists[(o >> 15) & 7].push_back(s.first + k);
        }
        uint32_t at = s.first;
        for (uint32_t b = 0; b < 8; ++b)
        {
            out.buckets[b] = {at, uint32_t(lists[b].size())};
            for (uint32_t v : lists[b])
                indices.push_back({at++, v});
        }
        return out;
    }
    uint32_t n = 0;
    if (packed & 0xE)
        for (uint32_t l = 0; l < s.count; ++l)
            if (s.masks.empty() ? (bit & table[packed & 0x1FF]) != 0 : (bit & s.masks[l]) != 0)
                indices.push_back({s.first + n++, s.first + l});
    out.buckets[(packed >> 15) & 7] = {s.first, n};
    return out;
}
} // namespace

// Frames of random submissions (some crossing the fill jobs' limit), each checked against the
// brute-force model between Prepare and Finish.
void AtlasRenderer::RunRandomFrames()
{
    std::string error;
    ASSERT_TRUE(models.Take(W::SampleDescription(), &error)) << error;
    ASSERT_TRUE(models.LoadAll());
    frAtlasStreamType* extrusion = renderer->RegisterStreamDataType(kExtrusionType);
    frAtlasStreamType* const tf[2] = {T(0), T(3)};
    frAtlasStreamType* const mft[3] = {T(2), T(3), T(0)};
    const frAtlasStreamSet* sets[] = {renderer->Set(0), renderer->Set(1), renderer->Set(2), renderer->GetStreamDataSet(tf, 2),
                                      renderer->GetStreamDataSet(mft, 3), renderer->GetStreamDataSet(&extrusion, 1)};
    ASSERT_EQ(renderer->ViewNodeCount(), 3u);
    std::mt19937 random(2024);
    for (int frame = 0; frame < 6; ++frame)
    {
        SCOPED_TRACE(frame);
        renderer->Reset();
        std::vector<AtlasSubmission> subs;
        uint32_t total = 0;
        const int n = int(random() % 12);
        for (int i = 0; i < n; ++i)
        {
            AtlasSubmission s;
            s.set = sets[random() % 6];
            s.lodBucket = random() % 8;
            s.flags = random();
            s.count = random() % 4 == 0 ? 9000 + random() % 2000 : random() % 300;
            s.first = total;
            for (frAtlasStreamType* t : s.set->types)
            {
                std::vector<uint8_t> bytes(size_t(s.count) * t->desc.elementSize);
                for (uint8_t& b : bytes)
                    b = uint8_t(random());
                if (t->index == frAtlasModelRenderer::kFlag)
                    for (uint32_t k = 0; k < s.count; ++k)
                    {
                        // Mostly visible, spread over the buckets.
                        uint32_t o = random();
                        if (random() % 8 == 0)
                            o &= ~0xEu;
                        std::memcpy(bytes.data() + 4 * k, &o, 4);
                    }
                s.data.push_back(std::move(bytes));
            }
            if (random() % 2)
                for (uint32_t k = 0; k < s.count; ++k)
                    s.masks.push_back(random());
            subs.push_back(std::move(s));
            total += subs.back().count;
        }
        for (AtlasSubmission& s : subs)
        {
            std::vector<const void*> data;
            for (size_t i = 0; i < s.set->types.size(); ++i)
            {
                data.push_back(s.data[i].data());
                if (s.set->types[i]->index == frAtlasModelRenderer::kFlag)
                    s.flagData = reinterpret_cast<const uint32_t*>(s.data[i].data());
            }
            renderer->AddInstances(s.set, models.Model(random() % 3), s.lodBucket, nullptr, nullptr, data.data(), s.count, nullptr,
                                   s.masks.empty() ? nullptr : s.masks.data(), s.flags);
        }
        renderer->Prepare();
        renderer->WaitForFrameTasks();
        // Every container counts every instance; each type's buffer holds its submissions'
        // elements at their global numbers.
        for (uint32_t c = 0; c < renderer->TypeCount(); ++c)
        {
            const frAtlasContainer& container = renderer->Container(c);
            EXPECT_EQ(container.total, total);
            const uint32_t size = T(c)->desc.elementSize;
            size_t item = 0;
            for (const AtlasSubmission& s : subs)
                for (size_t i = 0; i < s.set->types.size(); ++i)
                {
                    if (s.set->types[i]->index != c || s.count == 0)
                        continue;
                    ASSERT_LT(item, container.items.size());
                    EXPECT_EQ(container.items[item].first, s.first);
                    ASSERT_NE(container.mapped, nullptr);
                    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(container.mapped) + uint64_t(s.first) * size, s.data[i].data(),
                                          s.data[i].size()),
                              0);
                    ++item;
                }
            EXPECT_EQ(item, container.items.size());
        }
        // Every view's output records, in the walk order of the containers' items, and the index
        // values inside each submission's range.
        for (const auto& view : views)
        {
            const frAtlasModelRendererViewNode* node = renderer->ViewNode(view.get());
            ASSERT_NE(node, nullptr);
            ASSERT_NE(node->MappedIndices(), nullptr);
            ASSERT_GE(node->IndexBuffer()->ElementCount(), std::max(total, 0x4000u));
            EXPECT_EQ(node->IndexBuffer()->ElementCount() % 4096, 0u);
            size_t record = 0;
            for (uint32_t c = 0; c < renderer->TypeCount(); ++c)
                for (const AtlasSubmission& s : subs)
                    for (size_t i = 0; i < s.set->types.size(); ++i)
                    {
                        if (s.set->types[i]->index != c || s.count == 0)
                            continue;
                        const uint32_t packed = ((s.lodBucket & 7) << 15) | (s.flags & ~(7u << 15)) | 0xE;
                        std::vector<std::pair<uint32_t, uint32_t>> indices;
                        const frAtlasOutputRecord want = ExpectedOutput(s, packed, view->Bit(), viewMasks, indices);
                        ASSERT_LT(record, node->OutputRecords().size());
                        const frAtlasOutputRecord& got = node->OutputRecords()[record++];
                        for (int b = 0; b < 8; ++b)
                        {
                            EXPECT_EQ(got.buckets[b].start, want.buckets[b].start) << "bucket " << b;
                            EXPECT_EQ(got.buckets[b].count, want.buckets[b].count) << "bucket " << b;
                        }
                        for (const auto& [at, value] : indices)
                            ASSERT_EQ(node->MappedIndices()[at], value) << "at " << at;
                    }
            EXPECT_EQ(record, node->OutputRecords().size());
        }
        renderer->Finish();
        for (uint32_t c = 0; c < renderer->TypeCount(); ++c)
            EXPECT_EQ(renderer->Container(c).mapped, nullptr);
        renderer->ResetLists();
    }
}

TEST_F(AtlasRenderer, RandomSubmissionsMatchABruteForceNumberingBuffersAndViewIndices) { RunRandomFrames(); }

// The same frames with the fill jobs and the views' index tasks on four workers (frames with little
// stream data run them on the calling thread): Finish waits for every one of them before the
// buffers are unmapped.
TEST_F(AtlasRenderer, RandomSubmissionsMatchTheModelWithJobsOnWorkers)
{
    ASSERT_TRUE(TaskScheduler::Init(4));
    TaskScheduler::SetAffinityMask(0);
    RunRandomFrames();
    TaskScheduler::Shutdown();
}

TEST_F(AtlasRenderer, NumberingSetsAndFillJobsFollowTheFrameRules)
{
    std::string error;
    ASSERT_TRUE(models.Take(W::SampleDescription(), &error)) << error;
    ASSERT_TRUE(models.LoadAll());
    frAtlasStreamType* extrusion = renderer->RegisterStreamDataType(kExtrusionType);
    frAtlasStreamSet* extrusionSet = renderer->GetStreamDataSet(&extrusion, 1);
    // The same types in another order are the same set.
    frAtlasStreamType* const ta[2] = {T(1), T(0)};
    EXPECT_EQ(renderer->GetStreamDataSet(ta, 2), renderer->Set(2));
    EXPECT_EQ(extrusionSet->id, 3u);

    // No submissions: no buffer mapped, no job, but every view gets its index buffer.
    renderer->Prepare();
    EXPECT_TRUE(renderer->FillJobs().empty());
    for (uint32_t c = 0; c < renderer->TypeCount(); ++c)
        EXPECT_EQ(renderer->Container(c).mapped, nullptr);
    for (const auto& view : views)
        EXPECT_GE(renderer->ViewNode(view.get())->IndexBuffer()->ElementCount(), 0x4000u);
    renderer->Finish();
    renderer->ResetLists();

    // 10 transforms then 5 extrusions: instances 0-9 and 10-14, every total 15; a count of 0
    // adds nothing.
    std::vector<uint8_t> transforms(28 * 10000), extrusions(48 * 5);
    const void* td[1] = {transforms.data()};
    const void* ed[1] = {extrusions.data()};
    renderer->AddInstances(renderer->Set(0), models.Model(0), 0, nullptr, nullptr, td, 10, nullptr, nullptr, 0x1BF);
    renderer->AddInstances(renderer->Set(0), models.Model(0), 0, nullptr, nullptr, td, 0, nullptr, nullptr, 0x1BF);
    renderer->AddInstances(extrusionSet, models.Model(1), 0, nullptr, nullptr, ed, 5, nullptr, nullptr, 0x1BF);
    EXPECT_EQ(renderer->Container(0).items.size(), 1u);
    EXPECT_EQ(renderer->Container(0).items[0].first, 0u);
    EXPECT_EQ(renderer->Container(extrusion->index).items[0].first, 10u);
    for (uint32_t c = 0; c < renderer->TypeCount(); ++c)
        EXPECT_EQ(renderer->Container(c).total, 15u);
    renderer->ResetLists();

    // 28-byte elements: 5000 alone is 140000 bytes, the second 5000 bring 280000 > 0x40000 and
    // close the job with both; the last item makes a job of its own.
    for (uint32_t count : {5000u, 5000u, 100u})
        renderer->AddInstances(renderer->Set(0), models.Model(0), 0, nullptr, nullptr, td, count, nullptr, nullptr, 0x1BF);
    renderer->Prepare();
    ASSERT_EQ(renderer->FillJobs().size(), 2u);
    EXPECT_EQ(renderer->FillJobs()[0].firstItem, 0u);
    EXPECT_EQ(renderer->FillJobs()[0].itemCount, 2u);
    EXPECT_EQ(renderer->FillJobs()[1].firstItem, 2u);
    EXPECT_EQ(renderer->FillJobs()[1].itemCount, 1u);
    renderer->Finish();
    renderer->ResetLists();
}

TEST(AtlasRendererTable, ARendererLeftWithoutAnIndexMakesNoViewNodesAndTakesNoInstances)
{
    SymbolTable::CreateGlobal();
    {
        RecordingDeviceScope scope;
        fRenderSettings settings = SceneTestSettings(scope.device);
        settings.rendererCapacity = 0;
        ScenePipeline scene(settings);
        fRenderViewContext context(scene.pipeline.GetContextRegistry());
        fRenderView view(&scene.pipeline, 11, &context, scene.main.get());
        uint32_t masks[512] = {};
        frAtlasModelRenderer renderer(&scene.pipeline, nullptr, masks);
        EXPECT_EQ(renderer.Slot(), -1);
        EXPECT_EQ(renderer.ViewNodeCount(), 0u);
        renderer.CreateViewNode(&view);
        EXPECT_EQ(renderer.ViewNodeCount(), 0u);
        std::vector<uint8_t> transforms(28 * 4);
        const void* td[1] = {transforms.data()};
        alignas(16) uint8_t model[frModelLayout::kModelBytes] = {};
        renderer.AddInstances(renderer.Set(0), model, 0, nullptr, nullptr, td, 4, nullptr, nullptr, 0x1BF);
        EXPECT_EQ(renderer.Container(0).total, 0u);
        renderer.Prepare();
        EXPECT_TRUE(renderer.FillJobs().empty());
        renderer.Finish();
        f3dObject::DrainDeferred();
    }
    SymbolTable::ReleaseGlobal();
}

namespace
{
// One model of `levels` levels; level l has one list mesh of 3 * (levels - l) triangles (level 0
// the most).
W::Description AtlasLevelsDescription(uint32_t levels)
{
    W::Description d;
    W::Model m;
    m.name = "Stack";
    m.materials = {{"Paint", 0}};
    for (uint32_t l = 0; l < levels; ++l)
    {
        W::Geometry g;
        const uint32_t triangles = 3 * (levels - l);
        for (uint32_t t = 0; t < triangles; ++t)
        {
            const float z = float(t);
            g.positions.insert(g.positions.end(), {0, 0, z, 1, 0, z, 0, 1, z});
            g.indices.insert(g.indices.end(), {uint16_t(3 * t), uint16_t(3 * t + 1), uint16_t(3 * t + 2)});
        }
        m.meshes.push_back(W::AddGeometry(d, 0, g));
        m.meshRefs.push_back({0, uint16_t(l)});
        m.levels.push_back({float(l * l), uint16_t(l), uint16_t(l + 1), 0, 0});
    }
    d.models.push_back(m);
    return d;
}

} // namespace

// A view's node takes its level-of-detail bias from the view's context (capture views ask for
// coarser models); views made before keep theirs.
TEST_F(AtlasRenderer, AViewsNodeTakesTheBiasOfItsContext)
{
    fRenderViewContext coarse(scene->pipeline.GetContextRegistry());
    coarse.modelLodBias = 8;
    fRenderView view(&scene->pipeline, 11, &coarse, scene->main.get());
    ASSERT_NE(renderer->ViewNode(&view), nullptr);
    EXPECT_EQ(renderer->ViewNode(&view)->levelBias, 8u);
    EXPECT_EQ(renderer->ViewNode(views[0].get())->levelBias, 0u);
}

TEST_F(AtlasRenderer, BucketsDrawAtTheLevelTheViewsBiasGivesAndTheWalkStopsAtEightBuckets)
{
    const frAtlasProgram program{1, 0, 0x1, nullptr, nullptr};
    frAtlasMaterial material;
    material.programs[0] = &program;
    const frAtlasMaterial* materials[1] = {&material};
    const frAtlasPass pass{0, 1, 0, 1, 2, 1};
    for (const uint32_t levels : {3u, 12u})
    {
        SCOPED_TRACE(levels);
        models.Take(AtlasLevelsDescription(levels));
        ASSERT_TRUE(models.LoadAll());
        fRenderView* view = views[0].get();
        renderer->ViewNode(view)->levelBias = 1;
        for (uint32_t& m : viewMasks)
            m = ~0u;
        // An empty frame: nothing to sort, nothing drawn.
        renderer->Reset();
        renderer->Prepare();
        renderer->Finish();
        EXPECT_EQ(renderer->BuildDrawList(view, pass, nullptr), 0u);
        const uint64_t drawsBefore = renderer->DrawCalls();
        renderer->DrawPass(view, pass, scope->device->ImmediateContext());
        EXPECT_EQ(renderer->DrawCalls(), drawsBefore);
        renderer->ResetLists();

        // One instance in each of buckets 0, 1, 2 and 7.
        renderer->Reset();
        std::vector<uint8_t> transforms(28 * 4);
        const void* td[1] = {transforms.data()};
        for (uint32_t bucket : {0u, 1u, 2u, 7u})
            renderer->AddInstances(renderer->Set(0), models.Model(0), bucket, materials, nullptr, td, 1, nullptr, nullptr, 0x1BF);
        renderer->Prepare();
        renderer->Finish();
        EXPECT_EQ(renderer->BuildDrawList(view, pass, nullptr), 0x1u);
        std::vector<uint32_t> drawnLevels;
        for (const frAtlasDrawRecord& r : renderer->ViewNode(view)->Records())
            drawnLevels.push_back(r.level);
        // Bucket k draws level min(1 + k, levels - 1); a three-level model has no bucket 7 to walk.
        const std::vector<uint32_t> want = levels == 3 ? std::vector<uint32_t>{1, 2, 2} : std::vector<uint32_t>{1, 2, 3, 8};
        std::sort(drawnLevels.begin(), drawnLevels.end());
        EXPECT_EQ(drawnLevels, want);
        scope->platform.ClearLog();
        renderer->DrawPass(view, pass, scope->device->ImmediateContext());
        EXPECT_EQ(renderer->DrawCalls(), drawsBefore + want.size());
        renderer->EndView(scope->device->ImmediateContext());
        renderer->ResetLists();
        models.Unload();
    }
}

// A record's pass state (the submitter's per-pass render state, the world lighting's binder for the
// pass) is applied with the pass's draw context when it differs from the run before's, never
// without a context.
TEST_F(AtlasRenderer, ARunAppliesItsPassStateWhenItDiffersFromThePreviousRuns)
{
    // Two programs, so that one state's draws make two runs (the program digit ranks above the
    // state's).
    const frAtlasProgram programs[2] = {{0, 0, 0x1, nullptr, nullptr}, {1, 0, 0x1, nullptr, nullptr}};
    frAtlasMaterial material[2];
    material[0].programs[0] = &programs[0];
    material[1].programs[0] = &programs[1];
    const frAtlasMaterial* first[1] = {&material[0]};
    const frAtlasMaterial* second[1] = {&material[1]};
    const frAtlasPass pass{0, 1, 0, 2, 2, 1};
    models.Take(AtlasLevelsDescription(1));
    ASSERT_TRUE(models.LoadAll());
    fRenderView* view = views[0].get();
    for (uint32_t& m : viewMasks)
        m = ~0u;
    // Each state is its letter and the log it writes to.
    struct Logged
    {
        char letter;
        std::vector<char>* log;
    };
    std::vector<char> applied;
    Logged stateA{'A', &applied}, stateB{'B', &applied};
    auto unpack = [](void* state, fRenderContext* context) {
        if (context)
            static_cast<Logged*>(state)->log->push_back(static_cast<Logged*>(state)->letter);
    };
    const frAtlasPassState passA{0, &stateA, unpack}, passB{1, &stateB, unpack};
    const frAtlasPassState* tableA[frAtlasMaterial::kMaxPasses] = {&passA};
    const frAtlasPassState* tableB[frAtlasMaterial::kMaxPasses] = {&passB};
    std::vector<uint8_t> transforms(28 * 4);
    const void* td[1] = {transforms.data()};
    for (fRenderContext* context : {scene->pipeline.GetRenderContext(), static_cast<fRenderContext*>(nullptr)})
    {
        SCOPED_TRACE(context ? "with a draw context" : "without one");
        applied.clear();
        renderer->Reset();
        // Drawn as A (first program), A then B (second program).
        renderer->AddInstances(renderer->Set(0), models.Model(0), 0, second, tableB, td, 1, nullptr, nullptr, 0x1BF);
        renderer->AddInstances(renderer->Set(0), models.Model(0), 0, second, tableA, td, 1, nullptr, nullptr, 0x1BF);
        renderer->AddInstances(renderer->Set(0), models.Model(0), 0, first, tableA, td, 1, nullptr, nullptr, 0x1BF);
        renderer->Prepare();
        renderer->Finish();
        ASSERT_EQ(renderer->BuildDrawList(view, pass, nullptr), 0x1u);
        renderer->DrawPass(view, pass, scope->device->ImmediateContext(), context);
        EXPECT_EQ(renderer->ViewNode(view)->Records().size(), 3u);
        EXPECT_EQ(applied, context ? (std::vector<char>{'A', 'B'}) : std::vector<char>{}) << "by key order, once a state";
        renderer->EndView(scope->device->ImmediateContext());
        renderer->ResetLists();
    }
    models.Unload();
}

// The alpha path over a view's transparent list: entries of one record at consecutive positions
// draw as one run, another renderer's entry ends the run, and a part mask other than 255 draws
// only the marked sub-parts of a mesh that has them.
TEST_F(AtlasRenderer, TheAlphaRunDrawsConsecutiveInstancesTogetherAndOnlyTheMarkedSubParts)
{
    std::string error;
    ASSERT_TRUE(models.Take(W::SampleDescription(), &error)) << error;
    ASSERT_TRUE(models.LoadAll());
    const frAtlasProgram program{1, 0, 0x1, nullptr, nullptr};
    frAtlasMaterial material;
    material.programs[0] = &program;
    const frAtlasMaterial* materials[2] = {&material, &material};
    const frAtlasPass pass{0, 1, 0, 1, 2, 1};
    for (uint32_t& m : viewMasks)
        m = ~0u;
    fRenderView* view = views[0].get();
    // The crate's third mesh has two sub-parts of one triangle each, part indices 3 and 4.
    const uint8_t* partsMesh = frModelLayout::Pointer(models.Model(0), frModelLayout::kModelMeshes) + 2 * frModelLayout::kMeshBytes;
    const struct
    {
        uint8_t partMask;
        std::vector<uint32_t> positions;
        uint64_t draws, triangles;
    } cases[] = {
        {255, {0, 1, 2}, 1, 6},
        {1u << 3, {0, 1, 2}, 1, 3},
        {(1u << 3) | (1u << 4), {0, 1, 2}, 2, 6},
        {255, {0, 2}, 2, 4},
        {1u << 5, {0, 1, 2}, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.partMask));
        renderer->Reset();
        std::vector<uint8_t> transforms(28 * 3);
        const void* td[1] = {transforms.data()};
        renderer->AddInstances(renderer->Set(0), models.Model(0), 0, materials, nullptr, td, 3, nullptr, nullptr, 0x1BF);
        renderer->SetPartMask(c.partMask);
        renderer->Prepare();
        renderer->Finish();
        ASSERT_EQ(renderer->BuildDrawList(view, pass, nullptr), 0x1u);
        const auto& records = renderer->ViewNode(view)->Records();
        uint32_t record = ~0u;
        for (uint32_t i = 0; i < records.size(); ++i)
            if (records[i].mesh == partsMesh)
                record = i;
        ASSERT_NE(record, ~0u);
        std::vector<frAtlasTransparentEntry> list;
        for (uint32_t p : c.positions)
            list.push_back({renderer.get(), record, p});
        // Another renderer's entry ends the run.
        list.push_back({nullptr, 0, 0});
        const uint64_t draws = renderer->DrawCalls(), triangles = renderer->DrawnTriangles();
        EXPECT_EQ(renderer->DrawAlphaRun(view, list.data(), list.size(), 0, nullptr), c.positions.size());
        EXPECT_EQ(renderer->DrawCalls() - draws, c.draws);
        EXPECT_EQ(renderer->DrawnTriangles() - triangles, c.triangles);
        renderer->ResetLists();
    }
}

namespace
{
// Submits one instance of the model in the scene renderer's update step, as the model and
// extrusion managers do.
struct AtlasUpdateSubmitter final : fRenderFrameListener
{
    void OnBeginFrame(float, float) override {}
    void OnFrameSetup() override {}
    void OnViewsGathered(const fRenderFrameViews&) override {}
    void OnViewsReady(const fRenderFrameViews&) override {}
    void OnUpdate() override
    {
        const void* data[1] = {transform};
        for (const frAtlasMaterial* const* m : materials)
            renderer->AddInstances(renderer->Set(0), model, 0, m, nullptr, data, 1, nullptr, nullptr, 0x1BF);
        preparedAtUpdate = renderer->Prepared();
    }
    void OnPresent() override
    {
        preparedAtPresent = renderer->Prepared();
        if (fRenderView* v = renderer->ViewNode(view) ? view : nullptr)
            outputsAtPresent = renderer->ViewNode(v)->OutputRecords().size();
    }
    frAtlasModelRenderer* renderer = nullptr;
    const uint8_t* model = nullptr;
    std::vector<const frAtlasMaterial* const*> materials;
    fRenderView* view = nullptr;
    float transform[7] = {0, 0, 0, 0, 0, 0, 1};
    bool preparedAtUpdate = true, preparedAtPresent = true;
    size_t outputsAtPresent = 0;
};
} // namespace

// The scene renderer's frame drives the atlas: the update step's submissions are prepared and
// finished at the present step (their arrays copied, every view's index task done); a main-pass
// view collects the buckets its programs draw in (other passes collect nothing), each bucket draws
// the records of its class even when an earlier class went undrawn, and the end of rendering
// resets the lists. A frame never rendered has its lists reset at the next frame set-up, and a
// renderer prepared by hand is finished when rendering begins.
TEST_F(AtlasRenderer, TheSceneFrameDrivesTheAtlasThroughItsMainPassBuckets)
{
    std::string error;
    ASSERT_TRUE(models.Take(AtlasLevelsDescription(1), &error)) << error;
    ASSERT_TRUE(models.LoadAll());
    for (uint32_t& m : viewMasks)
        m = ~0u;
    fRenderPass* main = scene->main.get();
    fRenderPassBucket* early = scene->buckets[1].get();
    fRenderPassBucket* late = scene->buckets[2].get();
    static uint32_t applied = 0;
    applied = 0;
    const auto count = [](void*) { return ++applied != 0; };
    const frAtlasProgram inEarly{1, early->Index(), early->Bit(), nullptr, count};
    const frAtlasProgram inLate{2, late->Index(), late->Bit(), nullptr, count};
    frAtlasMaterial earlyMaterial, lateMaterial;
    earlyMaterial.programs[main->Id()] = &inEarly;
    lateMaterial.programs[main->Id()] = &inLate;
    const frAtlasMaterial* earlyList[1] = {&earlyMaterial};
    const frAtlasMaterial* lateList[1] = {&lateMaterial};

    AtlasUpdateSubmitter submitter;
    submitter.renderer = renderer.get();
    submitter.model = models.Model(0);
    submitter.materials = {earlyList, lateList};
    fRenderView* view = views[0].get();
    submitter.view = view;
    scene->pipeline.AddFrameListener(&submitter);
    scene->pipeline.BeginFrame(0.02f, 1.0f, false);
    EXPECT_FALSE(submitter.preparedAtUpdate);
    EXPECT_FALSE(submitter.preparedAtPresent) << "finished within the present step";
    EXPECT_EQ(submitter.outputsAtPresent, 2u) << "the view's index task ran";
    EXPECT_EQ(renderer->Container(frAtlasModelRenderer::kTransform).total, 2u);
    scene->pipeline.BeginRender();
    EXPECT_FALSE(renderer->Prepared());

    fRenderPass* depth = scene->pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kDepthPass);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(renderer->CollectDraws(view, depth, nullptr), 0u);
    EXPECT_EQ(renderer->CollectDraws(view, main, nullptr), early->Bit() | late->Bit());
    ASSERT_EQ(renderer->ViewNode(view)->Records().size(), 2u);
    const uint64_t before = renderer->DrawCalls();
    // Only the later bucket is drawn: the earlier class's record is passed over.
    renderer->DrawBucket(view, main, late, nullptr);
    EXPECT_EQ(renderer->DrawCalls(), before + 1);
    EXPECT_EQ(applied, 1u);
    renderer->DrawBucket(view, main, early, nullptr);
    EXPECT_EQ(renderer->DrawCalls(), before + 1) << "the earlier bucket's records were passed";
    scene->pipeline.EndRender();
    EXPECT_TRUE(renderer->ViewNode(view)->Records().empty());
    EXPECT_EQ(renderer->Container(frAtlasModelRenderer::kTransform).total, 0u);

    // Never rendered: the next frame starts from empty lists.
    scene->pipeline.BeginFrame(0.02f, 1.0f, false);
    EXPECT_EQ(renderer->Container(frAtlasModelRenderer::kTransform).total, 2u);
    submitter.materials.clear();
    scene->pipeline.BeginFrame(0.02f, 1.0f, false);
    EXPECT_EQ(renderer->Container(frAtlasModelRenderer::kTransform).total, 0u);
    scene->pipeline.EndRender();
    scene->pipeline.RemoveFrameListener(&submitter);

    // Prepared by hand: rendering finishes it.
    renderer->Reset();
    renderer->Prepare();
    EXPECT_TRUE(renderer->Prepared());
    scene->pipeline.BeginRender();
    EXPECT_FALSE(renderer->Prepared());
    scene->pipeline.EndRender();
}
