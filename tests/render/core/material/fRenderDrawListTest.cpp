/*
 * Checks the order in which render draw lists sort and draw, comparing the results with simple
 * models built on std::stable_sort. The first two tests call the radix sort and the depth key
 * directly. The scene tests append items to the records that the renderers keep for a view, let
 * CollectDraws turn the records into lists, combine the returned masks in the view, and then
 * execute a pass node. Items and binders write to a shared DrawLog, so the tests can see what was
 * drawn and bound.
 */
#include "MaterialTestSupport.h"

#include "render/core/material/fRenderDrawList.h"
#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderer.h"
#include "render/views/ThreadSlot.h"
#include "render/views/frCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
// RadixSort is a template over its node type, so this bare node stands in for a draw item. The
// sort relinks nodes through next and reads key; id only records the position in the input.
struct SortNode
{
    SortNode* next;
    uint64_t key;
    uint32_t id;
};
} // namespace

TEST(RenderDrawListSort, EqualsStableSortForKeysOfOneTo24Bits)
{
    std::mt19937_64 rng(77);
    // The widths and counts include an empty list, a single node, and far more nodes than distinct
    // keys: 50000 nodes with 1-bit keys give long ties, where only a stable sort matches.
    for (uint32_t bits : {1u, 2u, 5u, 6u, 7u, 12u, 13u, 18u, 24u})
        for (uint32_t n : {0u, 1u, 2u, 63u, 1000u, 50000u})
        {
            // Sized once and never grown, because the sort state and both result lists hold
            // pointers into it.
            std::vector<SortNode> nodes(n);
            // Half the cases nearly sorted (long runs of one digit), half random.
            const bool runs = (bits + n) % 2 == 0;
            // In the run case the keys rise evenly and stay below 2^bits. With 5 bits and 63
            // items, item 62 gets 62 * 32 / 63 = 31, the largest key of that width.
            for (uint32_t i = 0; i < n; ++i)
                nodes[i] = {nullptr, runs ? (uint64_t(i) * (1ull << bits) / (n ? n : 1)) : rng() & ((1ull << bits) - 1), i};
            fRenderDrawList::SortState<SortNode> s;
            s.Begin(bits);
            for (SortNode& node : nodes)
                s.Append(&node);
            SortNode* head = fRenderDrawList::RadixSort(s);
            std::vector<SortNode*> expected;
            for (SortNode& node : nodes)
                expected.push_back(&node);
            std::stable_sort(expected.begin(), expected.end(), [](SortNode* a, SortNode* b) { return a->key < b->key; });
            std::vector<SortNode*> got;
            // The size check ends the walk after n + 1 nodes, so a list wrongly linked into a loop
            // fails the comparison instead of hanging the test.
            for (SortNode* p = head; p && got.size() <= n; p = p->next)
                got.push_back(p);
            // Pointers are compared, not keys, so two nodes of equal key in swapped order count as
            // a failure.
            ASSERT_EQ(got, expected) << bits << " bits, " << n << " items";
        }
}

TEST(RenderDrawListSort, DepthKeysClampAtNearAndFar)
{
    // A range of exactly 100 units keeps the expected keys easy to work out.
    frCamera camera;
    camera.ZNear = 1.0f;
    camera.ZFar = 101.0f;
    const fMatrix44& view = *camera.GetViewMatrix();
    // The camera looks down the view matrix's third column.
    const float forward = view.row[2].f[2] >= 0.0f ? 1.0f : -1.0f;
    // Places a point z units in front of the camera, whichever sign the view direction has.
    auto key = [&](float z, float radius = 0.0f, float bias = 0.0f) {
        const float p[3] = {0.0f, 0.0f, forward * z};
        return fRenderDrawItem::ComputeDepthKey(camera, p, radius, bias);
    };
    EXPECT_EQ(key(0.5f), 4095u);   // before the near plane
    EXPECT_EQ(key(1.0f), 4095u);
    EXPECT_EQ(key(500.0f), 0u);    // beyond the far plane
    // The key falls from 4095 at the near plane to 0 at the far plane: (101 - 51) / 100 * 4095 =
    // 2047.5, cut to 2047. Ascending keys therefore draw back to front.
    EXPECT_EQ(key(51.0f), 2047u);  // half way
    EXPECT_EQ(key(51.0f, 50.0f), 4095u);  // its radius reaches the near plane
    // A positive bias at the near end and a negative one at the far end must leave the key at its
    // limit instead of wrapping round.
    EXPECT_EQ(key(0.5f, 0.0f, 100.0f), 4095u);
    EXPECT_EQ(key(500.0f, 0.0f, -5.0f), 0u);
}

namespace
{
struct DrawLog
{
    std::vector<int> draws;
    int binds = 0;
};

// Does no binding of its own; it only counts how often the pass asks for one.
class CountingPassBinder final : public fRenderPassBinder
{
public:
    CountingPassBinder(fRenderPass* pass, DrawLog* log) : fRenderPassBinder(pass), log(log) {}
    void Bind(fRenderContext*) override { ++log->binds; }
    DrawLog* log;
};

// Draws nothing and logs its id instead, so the log is the draw order.
class LoggedItem final : public fRenderDrawItem
{
public:
    LoggedItem(fMaterialRenderer* r, fMaterial* m, int id, DrawLog* log) : fRenderDrawItem(r, m), id(id), log(log) {}
    void Draw(fRenderContext*) override { log->draws.push_back(id); }
    int id;
    DrawLog* log;
};
} // namespace

class RenderDrawListScene : public MaterialFixture
{
};

TEST_F(RenderDrawListScene, RandomScenesOfThreeRenderersDrawInTheModelsOrder)
{
    AddPassEffect("SurfaceMain");
    constexpr int kMaterials = 6;
    std::vector<fMaterial*> materials;
    for (int i = 0; i < kMaterials; ++i)
    {
        FragmentMaterialWriter::Material m;
        m.effect = "Surface";
        m.tag = "m" + std::to_string(i);
        // Each material differs in texture colour and tint as well as in tag. The layer is i % 3,
        // so materials 0 and 3, 1 and 4, and 2 and 5 share a layer, and a bucket can hold more
        // than one material.
        m.textures = {{"t_image", 7, 0xFF000000u + uint32_t(i), 0}};
        m.constants = {{"g_tint", 3, FragmentMaterialWriter::FloatBytes({float(i), 0, 0, 1})},
                       {"pRenderLayer", 5, FragmentMaterialWriter::IntBytes(i % 3)}};
        provider->Add(m.tag, m);
        materials.push_back(library->GetMaterialByName(m.tag.c_str(), provider.get(), nullptr));
        ASSERT_TRUE(materials.back() && materials.back()->passes[0]) << i;
    }
    fRenderPass* pass = scene->main.get();
    DrawLog log;
    auto* binderA = new CountingPassBinder(pass, &log);
    auto* binderB = new CountingPassBinder(pass, &log);
    // Two tables with different binders in slot 0 give items of the same material a second reason
    // to need their effect applied again.
    fRenderPassBinderTable* tables[2] = {new fRenderPassBinderTable(scene->pipeline.GetPassTable()),
                                         new fRenderPassBinderTable(scene->pipeline.GetPassTable())};
    tables[0]->Set(0, binderA);
    tables[1]->Set(0, binderB);
    fRenderViewContext viewContext(scene->pipeline.GetContextRegistry());
    fRenderView view(&scene->pipeline, scene->pipeline.GetRendererTable()->count, &viewContext, pass);
    view.camera.ZNear = 1.0f, view.camera.ZFar = 1001.0f;
    const float forward = view.camera.GetViewMatrix()->row[2].f[2] >= 0.0f ? 1.0f : -1.0f;
    std::vector<std::unique_ptr<fMaterialRenderer>> renderers;
    for (int r = 0; r < 3; ++r)
        renderers.push_back(std::make_unique<fMaterialRenderer>(&scene->pipeline, device));
    fRenderContext* context = scene->pipeline.GetRenderContext();
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round)
    {
        // The mark spans collection and drawing, so frame memory taken in a round stays valid
        // until its draws are checked and is then given back by PopMark.
        scene->pipeline.FrameAllocator(0)->PushMark();
        std::vector<std::unique_ptr<LoggedItem>> items;
        // What the test expects of one item that belongs to the pass. The two state pointers are
        // the binder and the material pass, and a change in either costs an effect application.
        struct Model
        {
            int id;
            uint32_t renderer;
            uint64_t key;
            uint32_t bucket;
            const void* state[2];
        };
        std::vector<Model> model;
        for (int r = 0; r < 3; ++r)
        {
            fMaterialRenderer::ViewRecord* record = renderers[size_t(r)]->FindRecord(&view);
            ASSERT_NE(record, nullptr);
            // The renderers outlive a round but the items do not, so the record must be emptied
            // before it is filled again, or it would still list destroyed items.
            record->count = 0;
            // Zero items is a possible draw, so some rounds can include a renderer with nothing to
            // contribute.
            const int n = int(rng() % 40);
            for (int i = 0; i < n; ++i)
            {
                fMaterial* m = materials[rng() % kMaterials];
                // The id equals the item's index in items, which holds for items outside the pass
                // too, so items[m.id] finds the right one later.
                auto item = std::make_unique<LoggedItem>(renderers[size_t(r)].get(), m, int(items.size()), &log);
                item->binder = tables[rng() % 2];
                // The test drops its own table references once at the end, so each item needs a
                // reference of its own.
                item->binder->AddRef();
                // Depths run from 0 to 1199 against planes at 1 and 1001, so some items are
                // clamped at either end and share a key.
                item->position[2] = forward * float(rng() % 1200);
                // About one item in eight is appended with another pass's bit. It is left out of
                // the model and must not be drawn.
                const bool inPass = rng() % 8 != 0;
                record->Append(item.get(), inPass ? pass->Bit() : 0x2u);
                if (inPass)
                    model.push_back({item->id, uint32_t(r), 0, m->passes[0]->bucket->Index(),
                                     {item->binder->Get(0), m->passes[0]}});
                items.push_back(std::move(item));
            }
        }
        uint32_t mask = 0;
        for (auto& r : renderers)
        {
            r->masks[0] = r->CollectDraws(&view, pass, context);
            mask |= r->masks[0];
        }
        // The node runs after this, so the view has to know by then which renderers have draws for
        // the pass.
        view.rendererMask = mask;
        // The model: per bucket, sorted items renderer by renderer (stable by binder index, then
        // material pass index), then the depth-sorted items back to front across renderers.
        for (Model& m : model)
        {
            LoggedItem* item = items[size_t(m.id)].get();
            // Bucket 2 is the depth-sorted one, and its key is computed afresh here. The other
            // buckets use the key stored in the item, so for them the test checks the ordering and
            // not the key's value.
            m.key = m.bucket == 2 ? fRenderDrawItem::ComputeDepthKey(view.camera, item->position, 0.0f, 0.0f) : item->key;
        }
        std::vector<Model> expected;
        for (uint32_t b = 0; b < 3; ++b)
        {
            std::vector<Model> bucket;
            for (const Model& m : model)
                if (m.bucket == b)
                    bucket.push_back(m);
            // Renderers are kept apart only outside bucket 2. There, items with equal depth keys
            // from renderers 0 and 2 keep the model's filling order, so renderer 0 comes first.
            std::stable_sort(bucket.begin(), bucket.end(), [b](const Model& x, const Model& y) {
                if (b != 2 && x.renderer != y.renderer)
                    return x.renderer < y.renderer;
                return x.key < y.key;
            });
            expected.insert(expected.end(), bucket.begin(), bucket.end());
        }
        // Effects apply once per change of binder or material pass within a run; a run is one
        // renderer's items of a bucket, or consecutive depth-sorted records of one renderer.
        uint64_t expectedApplies = 0;
        // If a bucket holds states A, A, B from renderer 0 and then B from renderer 1, the count
        // is 3: the first A, the change to B, and the new renderer although its state is the same.
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const bool newRun = i == 0 || expected[i].bucket != expected[i - 1].bucket ||
                                expected[i].renderer != expected[i - 1].renderer;
            if (newRun || expected[i].state[0] != expected[i - 1].state[0] || expected[i].state[1] != expected[i - 1].state[1])
                ++expectedApplies;
        }
        // effectApplications keeps growing over the rounds, so only the difference across Execute
        // is compared.
        uint64_t appliesBefore = 0;
        for (auto& r : renderers)
            appliesBefore += r->effectApplications;
        log.draws.clear();
        fRenderPassNode node(&scene->pipeline, pass, &view, 0, 2);
        node.Execute(context);
        uint64_t applies = 0;
        for (auto& r : renderers)
            applies += r->effectApplications;
        std::vector<int> expectedIds;
        for (const Model& m : expected)
            expectedIds.push_back(m.id);
        ASSERT_EQ(log.draws, expectedIds) << "round " << round;
        EXPECT_EQ(applies - appliesBefore, expectedApplies) << "round " << round;
        scene->pipeline.FrameAllocator(0)->PopMark();
    }
    renderers.clear();
    tables[0]->Release(), tables[1]->Release();
    binderA->Release(), binderB->Release();
    for (fMaterial* m : materials)
        m->Release();
}

namespace
{
class ScriptedItem final : public fRenderDrawItem
{
public:
    ScriptedItem(fMaterialRenderer* r, fMaterial* m, int id, uint32_t preDraw, DrawLog* log)
        : fRenderDrawItem(r, m), id(id), preDraw(preDraw), log(log)
    {
    }
    // Returns a fixed answer, so each reaction of the draw loop can be provoked in turn.
    uint32_t PreDraw(fRenderContext*, uint32_t) override { return preDraw; }
    void Draw(fRenderContext*) override { log->draws.push_back(id); }
    int id;
    uint32_t preDraw;
    DrawLog* log;
};
} // namespace

TEST_F(RenderDrawListScene, PreDrawAnswersAndPassesWithoutTheirCopy)
{
    AddPassEffect("SurfaceMain");
    FragmentMaterialWriter::Material m;
    m.effect = "Surface";
    m.textures = {{"t_image", 7, 0xFF000000u, 0}};
    provider->Add("plain", m);
    fMaterial* plain = library->GetMaterialByName("plain", provider.get(), nullptr);
    // A specialised material whose pass copy could not be made: its pass has no effect.
    fMaterialParameterBlockBuilder builder;
    builder.AddFloats("g_offset", std::array<float, 4>{1, 2, 3, 4}.data(), 4);
    fMaterialParameterBlock* offset = builder.Build();
    // Armed only after the plain material has loaded, so that the one failure hits the specialised
    // copy. The assertion below confirms that the pass exists but has no effect.
    fMaterialFailNextClones(1);
    auto ref = Ref("plain");
    fMaterial* broken = library->GetMaterial(*ref, offset, nullptr);
    ASSERT_TRUE(plain && broken && plain->passes[0] && broken->passes[0] && !broken->passes[0]->effect);
    fRenderPass* pass = scene->main.get();
    DrawLog log;
    auto* binder = new CountingPassBinder(pass, &log);
    auto* table = new fRenderPassBinderTable(scene->pipeline.GetPassTable());
    table->Set(0, binder);
    fRenderViewContext viewContext(scene->pipeline.GetContextRegistry());
    fRenderView view(&scene->pipeline, scene->pipeline.GetRendererTable()->count, &viewContext, pass);
    fMaterialRenderer renderer(&scene->pipeline, device);
    fRenderContext* context = scene->pipeline.GetRenderContext();
    std::vector<std::unique_ptr<ScriptedItem>> items;
    // Draw, draw and apply again, skip, draw, and the broken pass.
    const uint32_t answers[5] = {0, 1, 2, 0, 0};
    // The first four items share binder and material pass, so without PreDraw's answers they would
    // need a single application.
    for (int i = 0; i < 5; ++i)
    {
        items.push_back(std::make_unique<ScriptedItem>(&renderer, i == 4 ? broken : plain, i, answers[i], &log));
        items.back()->binder = table;
        table->AddRef();
        renderer.FindRecord(&view)->Append(items.back().get(), pass->Bit());
    }
    scene->pipeline.FrameAllocator(0)->PushMark();
    renderer.masks[0] = renderer.CollectDraws(&view, pass, context);
    view.rendererMask = renderer.masks[0];
    fRenderPassNode node(&scene->pipeline, pass, &view, 0, 2);
    node.Execute(context);
    scene->pipeline.FrameAllocator(0)->PopMark();
    // Item 2 is skipped by its answer and item 4 because its pass has no effect; neither may stop
    // the rest from drawing.
    EXPECT_EQ(log.draws, (std::vector<int>{0, 1, 3}));
    // Item 0 causes the first application and item 1's answer the second. Item 3 continues with
    // the same state and adds none.
    EXPECT_EQ(renderer.effectApplications, 2u) << "once for the run, once more asked by PreDraw";
    EXPECT_EQ(log.binds, 1);
    // The items go first, since they point to the table and the materials released below.
    items.clear();
    table->Release();
    binder->Release();
    plain->Release(), broken->Release(), offset->Release();
}
