// The "Model" stand-in: the bounding volume it binds with the model's scaled sphere, and the add
// payloads and removals its records carry to the backend's model slot through the apply step.
#include "render/views/ModelStandInComponentManager.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/SceneModelSlot.h"
#include "tests/render/views/ModelStandInTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Knows one model, "Bench": centre (1, 0, 2), radius 3.
class StandInBounds final : public ModelBoundsSource
{
public:
    bool FindModelSphere(uint16_t name, ResourceProvider*, float centre[3], float* radius) override
    {
        const char* text = SymbolTable::Global()->Text(name);
        if (!text || std::strcmp(text, "Bench") != 0)
            return false;
        centre[0] = 1.0f;
        centre[1] = 0.0f;
        centre[2] = 2.0f;
        *radius = 3.0f;
        return true;
    }
};

struct SlotRecord
{
    uint32_t handle;
    std::string name;  // empty for a removal
    ResourceProvider* context;
    uint8_t unique;
    float scale;
};

class StandInModelSlot final : public SceneModelSubSystem
{
public:
    void AddModels(const uint32_t* handles, const ModelAddPayload* payloads, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const char* text = SymbolTable::Global()->Text(payloads[i].modelName);
            records.push_back({handles[i], text ? text : "?", payloads[i].context, payloads[i].uniqueMaterials, payloads[i].scale});
        }
    }
    void RemoveModels(const uint32_t* handles, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            records.push_back({handles[i], "", nullptr, 0, 0.0f});
    }
    ModelBoundsSource* ModelBounds() override { return bounds; }
    std::vector<SlotRecord> records;
    ModelBoundsSource* bounds = nullptr;
};

class ModelStandIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        volumes.Bind(&world.transforms, &world.messaging);
        models.BindVolumes(&volumes);
        models.SetModelSource(&bounds, context);
        table.Attach(&world.messaging, &world.transforms);
        backend.AttachToWorld(&world.messaging, &table, nullptr);
        backend.Start();
        slot = new StandInModelSlot();
        backend.SetSubSystem(SceneGraphBackend::kModels, slot);
    }
    void TearDown() override
    {
        models.Shutdown();
        volumes.Shutdown();
        backend.SetSubSystem(SceneGraphBackend::kModels, nullptr);
        SymbolTable::ReleaseGlobal();
    }
    void Add(EntityID e, const char* name, float scale, uint8_t unique = 0)
    {
        ASSERT_TRUE(AddStandInModel(world, models, e, ModelSpec{name, unique, scale}, 10.0f * float(e)));
    }
    void Remove(EntityID e) { RemoveStandInModel(models, e); }
    // The volume's world box at the entity's own position, or null when its sphere is unknown.
    const CullOctree::Item* WorldBox(EntityID e)
    {
        const int32_t row = volumes.RowOfHandle(volumes.FindHandle(e));
        if (row < 0)
            return nullptr;
        fTransformQ t{fQuaternion::Identity(), fVector3(10.0f * float(e), 0.0f, 0.0f, 0.0f)};
        volumes.UpdateWorldBounds(uint32_t(row), t);
        return volumes.RowItem(uint32_t(row));
    }

    SceneGraphTestWorld world;
    BoundingVolumeComponentManager volumes;
    ModelStandInComponentManager models;
    StandInBounds bounds;
    ResourceProvider* context = reinterpret_cast<ResourceProvider*>(uintptr_t(0x40));
    RenderComponentTable table;
    SceneGraphBackend backend;
    StandInModelSlot* slot = nullptr;
};

TEST_F(ModelStandIn, BindsAVolumeWithTheModelsScaledSphere)
{
    struct Case
    {
        const char* what;
        const char* name;
        float scale;
        bool ownVolume;  // the entity has its own bounding volume first
        bool known;
        float centreX, radius;  // expected world sphere when known (entity at x = 10 e)
    } cases[] = {
        {"resolves", "Bench", 1.0f, false, true, 11.0f, 3.0f},
        {"scaled", "Bench", 2.0f, false, true, 22.0f, 6.0f},
        {"no such model", "Lamp", 1.0f, false, false, 0, 0},
        {"no name", nullptr, 1.0f, false, false, 0, 0},
        {"own volume takes the sphere", "Bench", 0.5f, true, true, 50.5f, 1.5f},
        {"own volume, no such model", "Lamp", 1.0f, true, false, 0, 0},
    };
    EntityID e = 1;
    for (const Case& c : cases)
    {
        if (c.ownVolume)
        {
            const float centre[3] = {0, 0, 0};
            world.AddTransform(e, 0, 10.0f * float(e), 0.0f, 0.0f);
            volumes.AddEntity(e, centre, std::nanf(""));
        }
        Add(e, c.name, c.scale);
        // An unresolved model binds nothing; the entity's own volume keeps its (unknown) sphere.
        ASSERT_EQ(volumes.HasVolume(e), c.known || c.ownVolume) << c.what;
        const CullOctree::Item* box = WorldBox(e);
        if (!c.known)
            EXPECT_EQ(box, nullptr) << c.what;
        else
        {
            ASSERT_NE(box, nullptr) << c.what;
            EXPECT_FLOAT_EQ((box->minimum[0] + box->maximum[0]) * 0.5f, c.centreX) << c.what;
            EXPECT_FLOAT_EQ((box->maximum[2] - box->minimum[2]) * 0.5f, c.radius) << c.what;
            EXPECT_FLOAT_EQ((box->minimum[2] + box->maximum[2]) * 0.5f, 2.0f * c.scale) << c.what;
        }
        Remove(e);
        // A volume the stand-in bound goes with the model; the entity's own stays.
        EXPECT_EQ(volumes.HasVolume(e), c.ownVolume) << c.what;
        ++e;
    }
}

// Without a sphere source of its own the stand-in asks the render side's model slot, once it is
// attached to the render side; before that, or with a slot that knows no models, it binds nothing.
TEST_F(ModelStandIn, WithoutItsOwnSourceTheSpheresComeFromTheModelSlot)
{
    models.SetModelSource(nullptr, context);
    Add(1, "Bench", 1.0f);
    EXPECT_FALSE(volumes.HasVolume(1)) << "not attached to the render side yet";
    models.AttachRender(&table, &backend);
    Add(2, "Bench", 1.0f);
    EXPECT_FALSE(volumes.HasVolume(2)) << "the slot knows no models";
    slot->bounds = &bounds;
    Add(3, "Bench", 2.0f);
    ASSERT_TRUE(volumes.HasVolume(3));
    const CullOctree::Item* box = WorldBox(3);
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ((box->minimum[0] + box->maximum[0]) * 0.5f, 32.0f);
    EXPECT_FLOAT_EQ((box->maximum[2] - box->minimum[2]) * 0.5f, 6.0f);
}

TEST_F(ModelStandIn, RecordsCarryThePayloadToTheModelSlot)
{
    // Added before the render side exists: joins it when attached.
    Add(1, "Bench", 2.0f, 1);
    models.AttachRender(&table, &backend);
    Add(2, "Lamp", 1.0f);
    backend.ApplyLifetimeDataAndUpdateMessages();
    ASSERT_EQ(slot->records.size(), 2u);
    const uint32_t h1 = table.FindHandle(1), h2 = table.FindHandle(2);
    ASSERT_NE(h1, kNoRenderTransform);
    ASSERT_NE(h2, kNoRenderTransform);
    EXPECT_EQ(backend.KindRecords(models.RenderKind()), 2);
    EXPECT_STREQ(backend.KindName(models.RenderKind()), "Model");
    std::vector<SlotRecord> byHandle(2);
    for (const SlotRecord& r : slot->records)
        byHandle[r.handle == h1 ? 0 : 1] = r;
    EXPECT_EQ(byHandle[0].handle, h1);
    EXPECT_EQ(byHandle[0].name, "Bench");
    EXPECT_EQ(byHandle[0].context, context);
    EXPECT_EQ(byHandle[0].unique, 1);
    EXPECT_FLOAT_EQ(byHandle[0].scale, 2.0f);
    EXPECT_EQ(byHandle[1].handle, h2);
    EXPECT_EQ(byHandle[1].name, "Lamp");
    EXPECT_EQ(byHandle[1].unique, 0);

    slot->records.clear();
    Remove(1);
    backend.ApplyLifetimeDataAndUpdateMessages();
    ASSERT_EQ(slot->records.size(), 1u);
    EXPECT_EQ(slot->records[0].handle, h1);
    EXPECT_EQ(slot->records[0].name, "");
    EXPECT_EQ(backend.KindRecords(models.RenderKind()), 1);
    EXPECT_FALSE(models.HasModel(1));
    EXPECT_TRUE(models.HasModel(2));
}

// The render object is bound to its entity's volume, so the render subset's culling of the volume
// shows and hides it: a piece moved out of every subset-2 sphere stops being drawn, one moved back
// is drawn again, and a model added to an entity whose own volume is already culled starts hidden.
TEST_F(ModelStandIn, TheRenderObjectFollowsItsVolumesCulling)
{
    models.AttachRender(&table, &backend);
    world.AddTransform(100, 0, 0.0f, 0.0f, 0.0f);  // the culling spheres' centre
    const float ownCentre[3] = {0, 0, 0};
    world.AddTransform(3, 0, 30.0f, 0.0f, 0.0f);
    volumes.AddEntity(3, ownCentre, 1.0f);
    Add(1, "Bench", 1.0f);  // at x = 10
    auto visible = [&](EntityID e) {
        const int32_t row = backend.RowOf(table.FindHandle(e));
        return row >= 0 && (backend.RowFlags(uint32_t(row)) & kRenderFlag_Visible) != 0;
    };
    // One frame: the subset-2 sphere of radius r about the centre culls, then the apply step.
    auto frame = [&](float r) {
        WorldBox(1);
        fTransformQ at3{fQuaternion::Identity(), fVector3(30.0f, 0.0f, 0.0f, 0.0f)};
        volumes.UpdateWorldBounds(uint32_t(volumes.RowOfHandle(volumes.FindHandle(3))), at3);
        CullingMessage* m = CullingMessage::Acquire(&world.messaging, 2);
        m->spheres.PushBack({world.transforms.GetTransformIndex(100), r});
        volumes.RunVisibilityPass(&m, 1);
        world.messaging.ReleaseMessage(m);
        world.Deliver(VisibilityMessage::kCode);
        backend.ApplyLifetimeDataAndUpdateMessages();
    };
    frame(100.0f);
    ASSERT_EQ(backend.BoundObjects(), 1u);
    EXPECT_EQ(backend.RowGroup(uint32_t(backend.RowOf(table.FindHandle(1)))), volumes.FindHandle(1));
    EXPECT_TRUE(visible(1));
    frame(5.0f);  // the piece at x = 10, radius 3, is outside
    EXPECT_FALSE(visible(1));
    EXPECT_EQ(backend.CulledBoundObjects(), 1u);
    frame(100.0f);
    EXPECT_TRUE(visible(1));

    frame(20.0f);  // entity 3's own volume, at x = 30, is culled before its model comes
    Add(3, "Bench", 1.0f);
    frame(20.0f);
    EXPECT_FALSE(visible(3)) << "a binding takes its group's present state";
    EXPECT_EQ(backend.BoundObjects(), 2u);
    frame(100.0f);
    EXPECT_TRUE(visible(3));
}
} // namespace
