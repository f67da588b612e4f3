// The backend's model slot: "Model" records from the stand-in become rows and instances through
// the apply step, the backend's frame submits one batch per model with its instances, the slot
// leaves the backend's listener lists when it goes, and without a scene pipeline the render
// system's frame runs the models while the world is active.
#include "render/views/SceneGraphMessages.h"
#include "render/views/models/SceneGraphModelSubSystem.h"

#include "render/core/material/fRenderLighting.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/models/frModelResources.h"
#include "tests/render/core/material/MaterialTestSupport.h"
#include "tests/render/views/system/RecordingRenderSystemFixture.h"
#include "tests/render/views/system/RenderComponentWorldFixture.h"
#include "tests/render/views/ModelStandInTestSupport.h"
#include "tests/render/views/models/ModelSideTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// Resolves "Bench" to a one-material, one-level model.
struct ModelSlotModels final : ModelResourceLookup
{
    ModelSlotModels()
    {
        material = SymbolTable::Global()->Intern("m0", SymbolTable::Global()->Hash("m0"), true);
        frModelLayout::Write<uint16_t>(bytes.data(), frModelLayout::kModelMaterialCount, 1);
        frModelLayout::SetPointer(bytes.data(), frModelLayout::kModelMaterials, &material);
        frModelLayout::Write<uint16_t>(bytes.data(), frModelLayout::kModelLodCount, 1);
        frModelLayout::SetPointer(bytes.data(), frModelLayout::kModelLods, lod);
        frModelLayout::Write<float>(bytes.data(), frModelLayout::kModelRadius, 1.5f);
    }
    const uint8_t* FindModel(uint16_t name, ResourceProvider*) override
    {
        const char* text = SymbolTable::Global()->Text(name);
        return text && std::strcmp(text, "Bench") == 0 ? bytes.data() : nullptr;
    }
    uint32_t material = 0;
    float lod[4] = {100.0f, 0, 0, 0};
    alignas(16) std::array<uint8_t, frModelLayout::kModelBytes> bytes{};
};

// A world's render side with the slot in its model place and the stand-in attached to it.
struct ModelSlotWorld
{
    void Attach(SceneGraphModelSubSystem* slot)
    {
        table.Attach(&world.messaging, &world.transforms);
        backend.AttachToWorld(&world.messaging, &table, nullptr);
        backend.Start();
        backend.SetSubSystem(SceneGraphBackend::kModels, slot);
        backend.AttachRenderer(nullptr, nullptr, nullptr);
        // A model draws only within a resource context; it names no materials the slot's library
        // resolves.
        standIn.SetModelSource(nullptr, &context);
        standIn.AttachRender(&table, &backend);
    }
    void Detach()
    {
        standIn.Shutdown();
        backend.SetSubSystem(SceneGraphBackend::kModels, nullptr);
    }

    MaterialTestProvider context;
    SceneGraphTestWorld world;
    RenderComponentTable table;
    SceneGraphBackend backend;
    ModelStandInComponentManager standIn;
};

// The rig outlives the world's render side that draws on it.
struct ModelSlotRig
{
    ModelSideRig rig;
};

class ModelSlot : public ::testing::Test, protected ModelSlotRig, protected ModelSlotWorld
{
protected:
    void SetUp() override
    {
        slot = new SceneGraphModelSubSystem(&rig.scene->pipeline, &models, nullptr);
        Attach(slot);
    }
    void TearDown() override { Detach(); }
    void Add(EntityID e, const char* name) { ASSERT_TRUE(AddStandInModel(world, standIn, e, ModelSpec{name, 0, 1.0f}, float(e))); }
    void Remove(EntityID e) { RemoveStandInModel(standIn, e); }
    void Frame()
    {
        backend.ApplyLifetimeDataAndUpdateMessages();
        backend.FrameSetUp(0.0, 0.0);
        backend.FrameSecond();
        backend.FrameThird();
        backend.FrameEnd();
    }
    uint32_t Instances() const
    {
        uint32_t n = 0;
        for (const ModelRenderRow& row : slot->Models().Rows())
            n += row.instance != nullptr;
        return n;
    }

    ModelSlotModels models;
    SceneGraphModelSubSystem* slot = nullptr;
};

TEST_F(ModelSlot, RecordsBecomeInstancesAndTheFrameSubmitsOneBatchPerModel)
{
    Add(1, "Bench");
    Add(2, "Bench");
    Add(3, "Lamp");  // resolves to no model: a row without an instance
    Frame();
    EXPECT_EQ(slot->Models().Rows().Count(), 3u);
    EXPECT_EQ(Instances(), 2u);
    EXPECT_EQ(slot->LastFrame().batches, 1u);
    EXPECT_EQ(slot->LastFrame().instances, 2u);

    Remove(1);
    Remove(3);
    Frame();
    EXPECT_EQ(slot->Models().Rows().Count(), 1u);
    EXPECT_EQ(slot->LastFrame().batches, 1u);
    EXPECT_EQ(slot->LastFrame().instances, 1u);

    Remove(2);
    Frame();
    EXPECT_EQ(slot->Models().Rows().Count(), 0u);
    EXPECT_EQ(slot->LastFrame().batches, 0u) << "an emptied batch is freed, not submitted";
}

// A model's materials take parameter records of the pipeline's material library (the record of
// the material's texture values), one per instance, given back when the instance goes.
TEST_F(ModelSlot, MaterialsTakeParameterRecordsOfThePipelinesLibrary)
{
    {
        fMaterialLibrary library(&rig.scene->pipeline);
        rig.scene->pipeline.materialLibrary = &library;
        FragmentMaterialWriter::Material desc;
        desc.effect = "Surface";
        desc.textures.push_back({"t0", 7, 0, 42});
        context.Add("m0", desc);
        Add(1, "Bench");
        Add(2, "Bench");
        Frame();
        uint32_t slots[2] = {};
        for (EntityID e : {1, 2})
        {
            const ModelRenderRow* row = slot->Models().Row(table.FindHandle(e));
            ASSERT_TRUE(row && row->instance);
            const auto* stream = static_cast<const uint32_t*>(row->instance->StreamData(kModelStreamMaterialSlots));
            ASSERT_NE(stream, nullptr);
            slots[e - 1] = stream[0];
            ASSERT_NE(stream[0], 0u) << "not the library's default record";
            EXPECT_EQ(library.ParameterRecord(stream[0])[0], 42u);
        }
        EXPECT_NE(slots[0], slots[1]);
        Remove(1);
        Frame();
        ASSERT_EQ(library.FreeRecordIndices().Count(), 1u);
        EXPECT_EQ(library.FreeRecordIndices()[0], slots[0]);
        Remove(2);
        Frame();
        EXPECT_EQ(library.FreeRecordIndices().Count(), 2u);
        rig.scene->pipeline.materialLibrary = nullptr;
    }
    // Without a library the materials keep the default record.
    Add(3, "Bench");
    Frame();
    const ModelRenderRow* row = slot->Models().Row(table.FindHandle(3));
    ASSERT_TRUE(row && row->instance);
    EXPECT_EQ(static_cast<const uint32_t*>(row->instance->StreamData(kModelStreamMaterialSlots))[0], 0u);
}

// A render object given a texture of its own (a movie shown on its model) draws it in place of
// its materials' from the frame after the post, in a batch of its own; the other objects of the
// model keep theirs. The render side holds the texture while it draws it, a post for an object
// whose model comes later waits for it, and a cleared texture or a removed model lets it go.
TEST_F(ModelSlot, AnObjectsOwnTextureDrawsInPlaceOfItsMaterialsForThatObjectOnly)
{
    f3dTexture* texture = rig.device->device->CreateTexture2D(74, 4, 4, 1, kf3dTexture_ShaderResource, 0, 1, nullptr);
    ASSERT_NE(texture, nullptr);
    Add(1, "Bench");
    Add(2, "Bench");
    Frame();
    const uint32_t first = table.FindHandle(1);
    backend.PostModelTexture(first, texture);
    EXPECT_EQ(texture->RefCount(), 2) << "the post holds its own reference";
    EXPECT_EQ(slot->Models().Row(first)->instance->Texture(), nullptr) << "taken at the next frame, not before";
    Frame();
    ASSERT_EQ(slot->Models().Row(first)->instance->Texture(), texture);
    EXPECT_EQ(slot->Models().Row(table.FindHandle(2))->instance->Texture(), nullptr);
    EXPECT_EQ(slot->LastFrame().batches, 2u) << "the textured object in a batch of its own";
    EXPECT_EQ(slot->LastFrame().instances, 2u);
    EXPECT_EQ(slot->LastFrame().texturedInstances, 1u);
    EXPECT_EQ(backend.PendingModelTextures(), 0u);

    backend.PostModelTexture(first, nullptr);
    Frame();
    EXPECT_EQ(slot->Models().Row(first)->instance->Texture(), nullptr);
    EXPECT_EQ(slot->LastFrame().batches, 1u);
    EXPECT_EQ(slot->LastFrame().texturedInstances, 0u);
    EXPECT_EQ(texture->RefCount(), 1) << "the render side let it go";

    // Taken before the object's model reaches the render side: the model shows it once it
    // comes, and its removal lets the texture go.
    Add(3, "Bench");
    backend.PostModelTexture(table.FindHandle(3), texture);
    backend.FrameSetUp(0.0, 0.0);
    backend.FrameEnd();
    EXPECT_EQ(slot->Models().Row(table.FindHandle(3)), nullptr);
    EXPECT_EQ(slot->Models().ModelTextureCount(), 1u);
    Frame();
    const ModelRenderRow* third = slot->Models().Row(table.FindHandle(3));
    ASSERT_TRUE(third && third->instance);
    EXPECT_EQ(third->instance->Texture(), texture);
    EXPECT_EQ(slot->LastFrame().texturedInstances, 1u);
    Remove(3);
    Frame();
    EXPECT_EQ(slot->Models().ModelTextureCount(), 0u);
    EXPECT_EQ(texture->RefCount(), 1);

    // Posts still waiting when the backend goes are let go with it.
    {
        SceneGraphBackend other;
        other.PostModelTexture(7, texture);
        EXPECT_EQ(texture->RefCount(), 2);
    }
    EXPECT_EQ(texture->RefCount(), 1);
    texture->Release();
}

// The game's threads post textures while the render side runs its frames: every post is taken in
// order (the last one posted wins), and the render side holds each texture exactly while it shows
// it.
class ModelSlotConcurrent : public ModelSlot
{
};

TEST_F(ModelSlotConcurrent, TexturesPostedFromOtherThreadsReachTheModelInOrder)
{
    f3dTexture* textures[2] = {};
    for (f3dTexture*& t : textures)
    {
        t = rig.device->device->CreateTexture2D(74, 4, 4, 1, kf3dTexture_ShaderResource, 0, 1, nullptr);
        ASSERT_NE(t, nullptr);
    }
    Add(1, "Bench");
    Add(2, "Bench");
    Frame();
    const uint32_t handles[2] = {table.FindHandle(1), table.FindHandle(2)};
    std::atomic<bool> done{false};
    std::vector<std::thread> posters;
    for (int p = 0; p < 2; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < 2000; ++i)
                backend.PostModelTexture(handles[p], (i % 3) ? textures[(i + p) % 2] : nullptr);
            // The last post of each object: the other texture, then none for the second object.
            backend.PostModelTexture(handles[p], p == 0 ? textures[1] : nullptr);
        });
    std::thread frames([&] {
        while (!done.load())
            Frame();
    });
    for (std::thread& t : posters)
        t.join();
    done.store(true);
    frames.join();
    Frame();
    EXPECT_EQ(backend.PendingModelTextures(), 0u);
    EXPECT_EQ(slot->Models().Row(handles[0])->instance->Texture(), textures[1]);
    EXPECT_EQ(slot->Models().Row(handles[1])->instance->Texture(), nullptr);
    EXPECT_EQ(textures[0]->RefCount(), 1);
    EXPECT_EQ(textures[1]->RefCount(), 2) << "the test's and the first object's";
    backend.PostModelTexture(handles[0], nullptr);
    Frame();
    EXPECT_EQ(textures[1]->RefCount(), 1);
    for (f3dTexture* t : textures)
        t->Release();
}

TEST_F(ModelSlot, AReplacedSlotLeavesTheBackendsListeners)
{
    Add(1, "Bench");
    Frame();
    ASSERT_EQ(Instances(), 1u);
    // The backend keeps framing and moving objects after its model slot went (asan: no use of it).
    backend.SetSubSystem(SceneGraphBackend::kModels, nullptr);
    slot = nullptr;
    Remove(1);
    Frame();
    Add(2, "Bench");
    Frame();
    EXPECT_EQ(backend.ObjectCount(), 1u);
}

// Worlds' slots made over one shared atlas renderer (the render system's) make none of their own
// and register the models' two stream types on it once; the renderer outlives them.
TEST_F(ModelSlot, SlotsOverASharedAtlasRegisterTheirStreamTypesOnce)
{
    const uint32_t renderers = frAtlasModelRenderer::LiveRenderers();
    const uint32_t types = rig.atlas->TypeCount();
    {
        SceneGraphModelSubSystem first(&rig.scene->pipeline, &models, nullptr, nullptr, nullptr, rig.atlas.get());
        SceneGraphModelSubSystem second(&rig.scene->pipeline, &models, nullptr, nullptr, nullptr, rig.atlas.get());
        EXPECT_EQ(frAtlasModelRenderer::LiveRenderers(), renderers);
        EXPECT_EQ(&first.Atlas(), rig.atlas.get());
        EXPECT_EQ(rig.atlas->TypeCount(), types) << "the rig registered them already";
    }
    EXPECT_EQ(rig.atlas->TypeCount(), types);
}

// A world's slot as the program makes it: over the render system's pipeline, whose frame has no
// backend listener.
class ModelSlotClient : public RecordingRenderSystemFixture, protected ModelSlotWorld
{
protected:
    void SetUp() override
    {
        RecordingRenderSystemFixture::SetUp();
        if (HasFatalFailure())
            return;
        models = std::make_unique<ModelSlotModels>();
        slot = new SceneGraphModelSubSystem(system->Pipeline(), models.get(), nullptr, nullptr, system.get());
        Attach(slot);
    }
    void TearDown() override
    {
        Detach();
        models.reset();
        RecordingRenderSystemFixture::TearDown();
    }
    void Frame()
    {
        backend.ApplyLifetimeDataAndUpdateMessages();
        system->BeginFrame(0.02f, 1.0f, false);
    }

    std::unique_ptr<ModelSlotModels> models;
    SceneGraphModelSubSystem* slot = nullptr;
};

TEST_F(ModelSlotClient, TheRenderSystemsFrameRunsTheModelsWhileTheWorldIsActive)
{
    ASSERT_TRUE(AddStandInModel(world, standIn, 1, ModelSpec{"Bench", 0, 1.0f}, 1.0f));
    ASSERT_TRUE(AddStandInModel(world, standIn, 2, ModelSpec{"Bench", 0, 1.0f}, 2.0f));
    Frame();
    EXPECT_EQ(slot->LastFrame().batches, 0u) << "an inactive world's models are not framed";
    backend.Activate();
    Frame();
    EXPECT_EQ(slot->LastFrame().batches, 1u);
    EXPECT_EQ(slot->LastFrame().instances, 2u);
    RemoveStandInModel(standIn, 1);
    Frame();
    EXPECT_EQ(slot->LastFrame().instances, 1u);
    backend.Deactivate();
    RemoveStandInModel(standIn, 2);
    Frame();
    EXPECT_EQ(slot->LastFrame().instances, 1u) << "a deactivated world's slot left the clients";
}

// A world's slot beside the world's views: a highlighted piece's sphere reaches every main view
// with a highlight pass (its highlight rectangle), a piece without highlight bits reaches none.
class ModelSlotHighlights : public RenderComponentWorldFixture
{
protected:
    void SetUp() override
    {
        RenderComponentWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        models = std::make_unique<ModelSlotModels>();
        slot = new SceneGraphModelSubSystem(renderSystem->Pipeline(), models.get(), nullptr, nullptr, renderSystem.get());
        backend->SetSubSystem(SceneGraphBackend::kModels, slot);
        standIn.SetModelSource(nullptr, &context);
        standIn.AttachRender(&table, backend.get());
        StartWorld();
    }
    void TearDown() override
    {
        standIn.Shutdown();
        RenderComponentWorldFixture::TearDown();
        models.reset();
    }
    // The view's highlight rectangle after the slot's submission of one frame.
    const float* ReportedRect(MainView& view)
    {
        view.FrameUpdate(fTransformQ{fQuaternion::Identity(), fVector3(0, 0, 0, 0)}, false, false);
        slot->OnFrameThird();
        return view.HighlightRect();
    }

    MaterialTestProvider context;
    ModelStandInComponentManager standIn;
    std::unique_ptr<ModelSlotModels> models;
    SceneGraphModelSubSystem* slot = nullptr;
};

TEST_F(ModelSlotHighlights, AHighlightedPiecesSphereReachesTheViewsHighlightRectangle)
{
    views->CreateCameraView(900, SmallViewPayload(1));
    ASSERT_EQ(views->Views().Count(), 1u);
    auto* view = dynamic_cast<MainView*>(views->Views()[0]);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(AddStandInModel(world, standIn, 1, ModelSpec{"Bench", 0, 2.0f}, 0.0f));
    Apply();
    Move({{1, fVector3(0.0f, 0.0f, 20.0f, 0.0f)}});
    Apply();
    const float* rect = ReportedRect(*view);
    EXPECT_GT(rect[0], rect[2]) << "nothing highlighted: the rectangle stays empty";
    ModifyFlagsMessage::Post(&world.messaging, table.FindHandle(1), 0x04, 0x3C);
    Apply();
    ASSERT_EQ(slot->Models().Highlighted().Count(), 1u);
    rect = ReportedRect(*view);
    EXPECT_LT(rect[0], rect[2]) << "the piece's sphere spans the rectangle";
    EXPECT_LT(rect[1], rect[3]);
}
} // namespace

// The draws' pass-state table is the world lighting's light bindings: each pass's lighting binder
// (the main pass's carries the lights), applied by the atlas with the pass's draw context.
TEST_F(ModelSlotHighlights, TheDrawsPassStatesAreTheWorldLightingsBindings)
{
    const frAtlasPassState* const* table = slot->LightBindingStates();
    ASSERT_NE(table, nullptr);
    const fRenderLightingState* bindings = lighting->LightBindings();
    ASSERT_NE(bindings, nullptr);
    uint32_t bound = 0;
    for (uint32_t i = 0; i < frAtlasMaterial::kMaxPasses; ++i)
    {
        fRenderPassBinder* binder = bindings->Get(i);
        ASSERT_EQ(table[i] != nullptr, binder != nullptr) << i;
        if (!binder)
            continue;
        EXPECT_EQ(table[i]->state, binder) << i;
        EXPECT_NE(table[i]->apply, nullptr) << i;
        ++bound;
    }
    EXPECT_EQ(bound, 6u) << "the main pass and the five built-in passes";
    ASSERT_NE(table[lighting->MainListIndex()], nullptr);
}
