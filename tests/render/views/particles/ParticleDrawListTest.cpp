// The particle renderer's draws over fake instances on the recording device: a view's draw items
// keyed and sorted as the material renderer's (depth-sorted buckets back to front by each item's
// nearest particle), one instanced draw per entry with its drawn count, and the materials the
// instances resolve: their slots, the "ParticleNone" layer defaults and the shared texture blocks.
#include "tests/render/core/material/MaterialTestSupport.h"

#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/TextureResource.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleJobQueue.h"
#include "render/particles/ParticleMaterials.h"
#include "render/particles/renderer/frParticleRenderer.h"
#include "tests/render/particles/FakeParticleInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace
{
class ParticleDrawScene : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        ASSERT_TRUE(ParticleBlockPool::Create());
        AddPassEffect("SurfaceMain");
        // Materials of the test effect in the three buckets (2 is depth-sorted).
        for (int i = 0; i < 3; ++i)
        {
            FragmentMaterialWriter::Material m;
            m.effect = "Surface";
            m.tag = "p" + std::to_string(i);
            m.textures = {{"t_image", 7, 0xFF000000u + uint32_t(i), 0}};
            m.constants = {{"pRenderLayer", 5, FragmentMaterialWriter::IntBytes(i)}};
            provider->Add(m.tag, m);
        }
        FragmentMaterialWriter::Material none;
        none.effect = "Surface";
        none.tag = "None";
        none.constants = {{"pRenderLayer", 5, FragmentMaterialWriter::IntBytes(2)}};
        provider->Add("particlenone", none);  // the provider's lookups come lower-cased
    }
    void TearDown() override
    {
        ParticleMaterials::DestroyLayerDefaults();
        ParticleJobQueues::ReleaseAll();
        EXPECT_EQ(ParticleBlockPool::InUse(), 0u);
        ParticleBlockPool::Destroy();
        MaterialFixture::TearDown();
    }
    // The first instance of each indexed draw the device recorded, in order.
    std::vector<uint32_t> DrawnFirsts(std::vector<uint32_t>* counts = nullptr)
    {
        std::vector<uint32_t> firsts;
        for (const std::string& d : platform.Details())
        {
            std::istringstream in(d);
            std::string call;
            double count, instances, start, base, first;
            if (in >> call >> count >> instances >> start >> base >> first && call == "DrawIndexedInstanced")
            {
                firsts.push_back(uint32_t(first));
                if (counts)
                    counts->push_back(uint32_t(instances));
            }
        }
        return firsts;
    }
    TextureResource texture{};
    ParticleEffectDef textured{};
};

// The scene renderer's frame set-up: begin, issue and finish the render jobs.
void ParticleDrawFrameSetup(frParticleRenderer& r, fRenderView& view, const std::vector<std::unique_ptr<FakeParticleInstance>>& all)
{
    r.FrameSetup();
    for (const auto& instance : all)
        r.AddToView(&view, instance.get());
    r.FrameUpdate(0);
    r.FramePresent(0);
}
} // namespace

// Random views of instances whose one record draws with one of three materials (or a slot without
// one, or an effect without a texture): the draws come bucket by bucket, each bucket's by material
// pass and then in issue order, the depth-sorted bucket's back to front by the item's nearest
// particle; each draws its record's particles from where the issue put them.
TEST_F(ParticleDrawScene, DrawListsEqualASortByKeyAndTheDepthSortedOnesFollowTheirNearestParticle)
{
    fMaterial* materials[3];
    for (int i = 0; i < 3; ++i)
    {
        materials[i] = library->GetMaterialByName(("p" + std::to_string(i)).c_str(), provider.get(), nullptr);
        ASSERT_TRUE(materials[i] && materials[i]->passes[0]) << i;
    }
    textured.texture = &texture;
    ParticleEffectDef bare{};
    fRenderPass* pass = scene->main.get();
    fRenderViewContext viewContext(scene->pipeline.GetContextRegistry());
    fRenderView view(&scene->pipeline, scene->pipeline.GetRendererTable()->count, &viewContext, pass);
    view.camera.ZNear = 1.0f, view.camera.ZFar = 1001.0f;
    const float forward = view.camera.GetViewMatrix()->row[2].f[2] >= 0.0f ? 1.0f : -1.0f;
    fRenderContext* context = scene->pipeline.GetRenderContext();
    std::mt19937 rng(11);
    {
        frParticleRenderer renderer(&scene->pipeline, device);
        for (int round = 0; round < 12; ++round)
        {
            SCOPED_TRACE(round);
            scene->pipeline.FrameAllocator(0)->PushMark();
            std::vector<std::unique_ptr<FakeParticleInstance>> all;
            struct Model
            {
                uint32_t first, count, bucket;
                uint64_t key;
            };
            std::vector<Model> model;
            uint32_t first = 0;
            const int n = 1 + int(rng() % 24);
            for (int i = 0; i < n; ++i)
            {
                const uint32_t sprites = 1 + rng() % 12;
                auto instance = std::make_unique<FakeParticleInstance>(sprites, uint32_t(rng()));
                const bool hasTexture = rng() % 8 != 0;
                instance->effect = hasTexture ? &textured : &bare;
                const uint32_t slot = rng() % 3;
                instance->MutableEntry().materialSlot = slot;
                fMaterial* m = rng() % 6 ? materials[rng() % 3] : nullptr;
                instance->materials[slot] = m;
                for (uint32_t k = 0; k < sprites; ++k)
                {
                    ParticleRecord& p = instance->Particle(k);
                    p.position[0] = p.position[1] = 0.0f;
                    p.position[2] = forward * float(2 + rng() % 900);
                }
                // The bounds centre that seeds the nearest point lies beyond every particle.
                instance->Record().boundsMin = instance->Record().boundsMax = fVector4(0, 0, forward * 5000.0f, 0);
                if (hasTexture && m)
                {
                    float nearest[3] = {0, 0, forward * 5000.0f};
                    for (uint32_t k = 0; k < sprites; ++k)
                        if (std::fabs(instance->Particle(k).position[2]) < std::fabs(nearest[2]))
                            nearest[2] = instance->Particle(k).position[2];
                    const uint32_t bucket = m->passes[0]->bucket->Index();
                    const uint64_t key = bucket == 2 ? fRenderDrawItem::ComputeDepthKey(view.camera, nearest, 0.1f, 0.0f)
                                                     : m->passes[0]->BucketIndex();
                    model.push_back({first, sprites, bucket, key});
                }
                first += sprites;
                renderer.AddInstance(instance.get());
                all.push_back(std::move(instance));
            }
            ParticleDrawFrameSetup(renderer, view, all);
            const uint32_t mask = renderer.CollectDraws(&view, pass, context);
            renderer.masks[0] = mask;
            view.rendererMask = mask;
            std::vector<uint32_t> expected, expectedCounts;
            for (uint32_t b = 0; b < 3; ++b)
            {
                std::vector<Model> bucket;
                for (const Model& m : model)
                    if (m.bucket == b)
                        bucket.push_back(m);
                std::stable_sort(bucket.begin(), bucket.end(), [](const Model& x, const Model& y) { return x.key < y.key; });
                for (const Model& m : bucket)
                    expected.push_back(m.first), expectedCounts.push_back(m.count);
            }
            platform.ClearLog();
            fRenderPassNode node(&scene->pipeline, pass, &view, 0, 2);
            node.Execute(context);
            std::vector<uint32_t> counts;
            EXPECT_EQ(DrawnFirsts(&counts), expected);
            EXPECT_EQ(counts, expectedCounts);
            renderer.BeginRender(0, 0);
            renderer.EndRenderEarly(0);
            renderer.EndRender();
            for (const auto& instance : all)
                renderer.RemoveInstance(instance.get());
            scene->pipeline.FrameAllocator(0)->PopMark();
        }
    }
    for (fMaterial* m : materials)
        m->Release();
}

// An entry draws the particles its render job wrote, from where the previous entry's end: one
// draw per entry with particles, none for an empty one.
TEST_F(ParticleDrawScene, EachEntryDrawsItsWrittenParticlesWithItsSlotsMaterial)
{
    fMaterial* a = library->GetMaterialByName("p0", provider.get(), nullptr);
    fMaterial* b = library->GetMaterialByName("p1", provider.get(), nullptr);
    textured.texture = &texture;
    fRenderPass* pass = scene->main.get();
    fRenderViewContext viewContext(scene->pipeline.GetContextRegistry());
    fRenderView view(&scene->pipeline, scene->pipeline.GetRendererTable()->count, &viewContext, pass);
    fRenderContext* context = scene->pipeline.GetRenderContext();
    {
        frParticleRenderer renderer(&scene->pipeline, device);
        std::vector<std::unique_ptr<FakeParticleInstance>> all;
        all.push_back(std::make_unique<FakeParticleInstance>(13));
        FakeParticleInstance& instance = *all[0];
        instance.effect = &textured;
        instance.materials[0] = a;
        instance.materials[1] = b;
        // Three entries over the one stream: 5 particles with slot 1, none, then 8 with slot 0.
        ParticleDrawEntry entries[3] = {{5, 0, 1, 1, 1}, {0, 0, 1, 1, 1}, {8, 0, 1, 1, 0}};
        instance.Record().entries = entries;
        instance.Record().entryCount = 3;
        renderer.AddInstance(&instance);
        ParticleDrawFrameSetup(renderer, view, all);
        const uint32_t mask = renderer.CollectDraws(&view, pass, context);
        EXPECT_EQ(mask, scene->buckets[1]->Bit()) << "the item draws in its first entry's bucket";
        renderer.masks[0] = mask;
        view.rendererMask = mask;
        platform.ClearLog();
        fRenderPassNode node(&scene->pipeline, pass, &view, 0, 2);
        node.Execute(context);
        std::vector<uint32_t> counts;
        EXPECT_EQ(DrawnFirsts(&counts), (std::vector<uint32_t>{0, 5}));
        EXPECT_EQ(counts, (std::vector<uint32_t>{5, 8}));
        EXPECT_EQ(renderer.ParticlesDrawn(), 13u);
        EXPECT_EQ(renderer.EffectApplications(), 2u) << "the second entry's material applies again";
        renderer.BeginRender(0, 0);
        renderer.EndRenderEarly(0);
        renderer.EndRender();
        renderer.RemoveInstance(&instance);
        instance.Record().entries = nullptr;
        instance.Record().entryCount = 0;
    }
    a->Release();
    b->Release();
}

// An effect's slots resolve its named materials with its texture's block; one naming none draws
// all its slots with "ParticleNone" in the layers the defaults cover. Effects of one texture
// share the block, which goes with the last of their materials.
TEST_F(ParticleDrawScene, SlotMaterialsShareTheTextureBlockAndEffectsWithoutMaterialsTakeTheDefaultLayers)
{
    EXPECT_EQ(ParticleMaterials::CreateLayerDefaults(&scene->pipeline, provider.get()), 1u);
    EXPECT_EQ(ParticleMaterials::DefaultLayerMask(), 1u) << "only the main pass has a program for it";
    const ParticleLayerDefault* layer = ParticleMaterials::DefaultLayer(0);
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(layer->effect, nullptr);
    EXPECT_EQ(ParticleMaterials::DefaultLayer(1), nullptr);

    ParticleEffectDef named{}, plain{}, missing{};
    named.texture = plain.texture = missing.texture = &texture;
    named.material1 = "p2";
    missing.material0 = "NotThere";
    ParticleSlotMaterials a, b, c;
    ParticleMaterials::ResolveSlotMaterials(named, library, provider.get(), a);
    EXPECT_EQ(a.slots[0], nullptr);
    ASSERT_NE(a.slots[1], nullptr);
    EXPECT_EQ(a.slots[1]->passes[0]->bucket->Index(), 2u);
    EXPECT_EQ(a.layerMask, 1u);
    ParticleMaterials::ResolveSlotMaterials(plain, library, provider.get(), b);
    symbols.push_back(TestSymbol("None"));
    for (fMaterial* m : b.slots)
    {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->nameSymbol, symbols.back());
    }
    EXPECT_EQ(b.layerMask, ParticleMaterials::DefaultLayerMask());
    // A name that does not resolve leaves the slot empty; with no other, the defaults draw it.
    ParticleMaterials::ResolveSlotMaterials(missing, library, provider.get(), c);
    EXPECT_NE(c.slots[0], nullptr);
    EXPECT_EQ(c.layerMask, 1u);
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 1u);
    ParticleMaterials::ReleaseSlotMaterials(a);
    ParticleMaterials::ReleaseSlotMaterials(b);
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 1u);
    ParticleMaterials::ReleaseSlotMaterials(c);
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 0u);

    // The frame begin's update resolves once; later frames only clear the submitted flag.
    ParticleInstanceMaterials update;
    EXPECT_EQ(update.Update(named, library, provider.get(), false), 1u);
    update.modelsSubmitted = true;
    EXPECT_EQ(update.Update(named, library, provider.get(), false), 0u);
    EXPECT_FALSE(update.modelsSubmitted);
    EXPECT_NE(update.materials.slots[1], nullptr);
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 1u);
    update.Release();
    ParticleInstanceMaterials models;
    EXPECT_EQ(models.Update(plain, library, provider.get(), true), ~0u) << "model particles draw in every layer";
    models.Release();
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 0u);

    // Without "ParticleNone" no layer has a default, and an effect naming no material draws nowhere.
    ParticleMaterials::DestroyLayerDefaults();
    EXPECT_EQ(ParticleMaterials::CreateLayerDefaults(&scene->pipeline, nullptr), 0u);
    ParticleMaterials::ResolveSlotMaterials(plain, library, provider.get(), b);
    EXPECT_EQ(b.layerMask, 0u);
    EXPECT_EQ(b.slots[0], nullptr);
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 0u);
}
