// The backend's model slot: "Model" records from the stand-in become rows and instances through
// the apply step, the backend's frame submits one batch per model with its instances, the slot
// leaves the backend's listener lists when it goes, and without a scene pipeline the render
// system's frame runs the models while the world is active.
#include "render/views/models/SceneGraphModelSubSystem.h"

#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dxEffectPool.h"
#include "render/models/frModelResources.h"
#include "render/views/system/RenderSystem.h"
#include "tests/render/views/ModelStandInTestSupport.h"
#include "tests/render/views/models/ModelSideTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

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

class ModelSlot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table.Attach(&world.messaging, &world.transforms);
        backend.AttachToWorld(&world.messaging, &table, nullptr);
        backend.Start();
        slot = new SceneGraphModelSubSystem(&rig.scene->pipeline, &models, nullptr);
        backend.SetSubSystem(SceneGraphBackend::kModels, slot);
        backend.AttachRenderer(nullptr, nullptr, nullptr);
        // A model draws only within a resource context.
        standIn.SetModelSource(nullptr, reinterpret_cast<ResourceProvider*>(&contextTag));
        standIn.AttachRender(&table, &backend);
    }
    void TearDown() override
    {
        standIn.Shutdown();
        backend.SetSubSystem(SceneGraphBackend::kModels, nullptr);
    }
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

    int contextTag = 0;
    ModelSideRig rig;
    SceneGraphTestWorld world;
    ModelSlotModels models;
    RenderComponentTable table;
    SceneGraphBackend backend;
    ModelStandInComponentManager standIn;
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

// A world's slot as the program makes it: over the render system's pipeline, whose frame has no
// backend listener.
class ModelSlotClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        f3dObject::DrainDeferred();
        SymbolTable::CreateGlobal();
        adapters = new f3dAdapterList(&platform);
        f3dDisplaySettings display;
        display.width = 64, display.height = 48, display.format = 35, display.fixedSize = 1;
        device = f3dDevice::CreateDeviceAndSwapChain(adapters, 0, display, nullptr);
        ASSERT_NE(device, nullptr);
        pool = new f3dxEffectPool(device);
        system = std::make_unique<RenderSystem>();
        RenderSystemStartDesc desc;
        desc.device = device;
        desc.effectPool = pool;
        ASSERT_TRUE(system->Initialise(desc));
        models = std::make_unique<ModelSlotModels>();
        table.Attach(&world.messaging, &world.transforms);
        backend.AttachToWorld(&world.messaging, &table, nullptr);
        backend.Start();
        slot = new SceneGraphModelSubSystem(system->Pipeline(), models.get(), nullptr, nullptr, system.get());
        backend.SetSubSystem(SceneGraphBackend::kModels, slot);
        backend.AttachRenderer(nullptr, nullptr, nullptr);
        standIn.SetModelSource(nullptr, reinterpret_cast<ResourceProvider*>(&contextTag));
        standIn.AttachRender(&table, &backend);
    }
    void TearDown() override
    {
        standIn.Shutdown();
        backend.SetSubSystem(SceneGraphBackend::kModels, nullptr);
        models.reset();
        system.reset();
        pool->Release();
        f3dObject::DrainDeferred();
        device->Release();
        adapters->Release();
        f3dObject::SetOwnerThread(-1);
        SymbolTable::ReleaseGlobal();
    }
    void Frame()
    {
        backend.ApplyLifetimeDataAndUpdateMessages();
        system->BeginFrame(0.02f, 1.0f, false);
    }

    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = nullptr;
    f3dDevice* device = nullptr;
    f3dxEffectPool* pool = nullptr;
    std::unique_ptr<RenderSystem> system;
    int contextTag = 0;
    SceneGraphTestWorld world;
    std::unique_ptr<ModelSlotModels> models;
    RenderComponentTable table;
    SceneGraphBackend backend;
    ModelStandInComponentManager standIn;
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
} // namespace
