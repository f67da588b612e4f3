// The backend's model slot: "Model" records from the stand-in become rows and instances through
// the apply step, the backend's frame submits one batch per model with its instances, and the
// slot leaves the backend's listener lists when it goes.
#include "render/views/models/SceneGraphModelSubSystem.h"

#include "render/models/frModelResources.h"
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
} // namespace
