// The model render side: level-of-detail tasks of 1024 rows on eight workers against a brute-force
// visibility and level, models of 12 materials and 12 levels staying inside their elements, and
// the rows' lifetime as models, animation data and overrides come and go, and the rows of trees.
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/device/f3dBuffer.h"
#include "render/models/frModelResources.h"
#include "render/trees/kit/TreeKitWriter.h"
#include "render/trees/manager/SpeedTreeResourceData.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "render/views/models/SceneGraphModelSystem.h"
#include "tests/render/models/ExtrusionTestSupport.h"
#include "tests/render/views/models/ModelSideTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
// A model of n materials named m0.. and n levels with limits 100 * (i + 1)^2.
struct RenderSideModel
{
    // The block in bytes holds raw pointers into entries and lods, so both vectors are filled
    // before their addresses are written and must not grow afterwards. A copy of the struct would
    // still point into the vectors of the original.
    RenderSideModel(uint32_t materials, uint32_t levels)
    {
        for (uint32_t i = 0; i < materials; ++i)
        {
            const std::string name = "m" + std::to_string(i);
            symbols.push_back(SymbolTable::Global()->Intern(name.c_str(), SymbolTable::Global()->Hash(name.c_str()), true));
        }
        for (uint16_t s : symbols)
            entries.push_back(s);
        // Each level takes four floats, of which the first is its limit and the others stay zero.
        // The limits are squared distances: five levels give 100, 400, 900, 1600 and 2500, that is
        // 10 to 50 units.
        lods.resize(levels * 4);
        for (uint32_t i = 0; i < levels; ++i)
            lods[i * 4] = 100.0f * float((i + 1) * (i + 1));
        frModelLayout::Write<uint16_t>(bytes.data(), frModelLayout::kModelMaterialCount, uint16_t(materials));
        frModelLayout::SetPointer(bytes.data(), frModelLayout::kModelMaterials, entries.data());
        frModelLayout::Write<uint16_t>(bytes.data(), frModelLayout::kModelLodCount, uint16_t(levels));
        frModelLayout::SetPointer(bytes.data(), frModelLayout::kModelLods, lods.data());
        frModelLayout::Write<float>(bytes.data(), frModelLayout::kModelRadius, 1.5f);
    }
    std::vector<uint16_t> symbols;
    std::vector<uint32_t> entries;
    std::vector<float> lods;
    alignas(16) std::array<uint8_t, frModelLayout::kModelBytes> bytes{};
};

// One object stands in for the model lookup, the parameter slots, the skinning queue and the draw
// sink, so a test can compare what the system took, gave back and drew in one place.
struct RenderSideFakes final : ModelResourceLookup, ModelParameterSlots, ModelSkinningQueue, ModelDrawSink
{
    const uint8_t* FindModel(uint16_t name, ResourceProvider*) override
    {
        auto found = models.find(name);
        return found == models.end() ? nullptr : found->second;
    }
    // Slot numbers start at 1 and are not handed out twice, so a zero in a material stream means
    // that no slot was bound, and a stale number cannot pass for a live one.
    uint32_t AllocateSlot(const char* name, ResourceProvider*) override
    {
        names.push_back(name);
        live.insert(next);
        return next++;
    }
    // erase returns 1 only for a slot that is still live, so freeing a slot twice, or one that was
    // never allocated, fails the test at the call.
    void FreeSlot(uint32_t slot) override { EXPECT_EQ(live.erase(slot), 1u) << "freed once"; }
    // The count per object goes up here and down in Unregister, so a balanced pair ends at 0 and a
    // double registration shows as 2.
    void Register(void* object) override { ++registered[object]; }
    void Unregister(void* object) override { --registered[object]; }
    uint32_t QueueObject(void*) override { return queued++; }
    void AddInstances(const frAtlasStreamSet*, const uint8_t*, fMaterialSet*, const frAtlasPassState* const*,
                      const void* const*, uint32_t count, const frAtlasShaderBindings* with, const uint32_t*, uint32_t,
                      f3dTexture* texture) override
    {
        drawn += count;
        if (texture)
            textured += count;
        bindings = with;
    }
    const frAtlasShaderBindings* bindings = nullptr;
    uint32_t textured = 0;
    std::map<uint16_t, const uint8_t*> models;
    std::vector<std::string> names;
    std::set<uint32_t> live;
    uint32_t next = 1;
    std::map<void*, int> registered;
    uint32_t queued = 0;
    uint32_t drawn = 0;
};

class ModelRenderSide : public ::testing::Test
{
protected:
    // With all bits set, the table hides no row from any view. The brute-force test overwrites it
    // with random masks.
    ModelRenderSide() { table.fill(~0u); }

    void AddModel(uint32_t handle, uint16_t name)
    {
        const ModelAddPayload payload{name, Context(), 0, 1.0f};
        system->AddModels(&handle, &payload, 1);
    }
    // The address of contextTag serves as an opaque token. The fakes ignore it, and it must not be
    // dereferenced, since no ResourceProvider lives there.
    ResourceProvider* Context() { return reinterpret_cast<ResourceProvider*>(&contextTag); }

    int contextTag = 0;
    std::array<uint32_t, 514> table{};
    RenderSideFakes fakes;
    ModelSideRig rig;
    // Members are destroyed in reverse order, so the system, declared last, goes while the rig,
    // the fakes and the table it was given still exist. Moving it up would break that.
    std::unique_ptr<SceneGraphModelSystem> system =
        std::make_unique<SceneGraphModelSystem>(*rig.instances, fakes, fakes, &fakes, table.data());
};
} // namespace

// The expected views and level of each row are worked out serially from the same inputs the system
// got, then compared with what is stored in the row's instance flags.
TEST_F(ModelRenderSide, LodTasksOfEverySizeEqualABruteForceOnEightWorkers)
{
    ASSERT_TRUE(TaskScheduler::Init(8));
    TaskScheduler::SetAffinityMask(0);
    const RenderSideModel model(2, 5);
    fakes.models[7] = model.bytes.data();
    // The fixed seed gives a rerun the same rows, boxes and masks, so a failure can be reproduced.
    std::mt19937 random(31);
    // The sizes sit around the task size: 0 rows need no task, 1024 fill one, 1025 spill a single
    // row into a second, and 2500 need three with the last part full.
    for (uint32_t rows : {0u, 1024u, 1025u, 2500u})
    {
        SCOPED_TRACE(rows);
        std::vector<uint32_t> handles(rows);
        for (uint32_t i = 0; i < rows; ++i)
        {
            handles[i] = i;
            AddModel(i, 7);
        }
        std::vector<int32_t> handleToRow(rows);
        std::vector<fTransformQ> transforms(rows);
        std::vector<uint8_t> renderFlags(rows);
        for (uint32_t i = 0; i < rows; ++i)
        {
            // The mapping is reversed, so handle 0 of 1024 reads transform 1023. Code that indexed
            // transforms or flags by handle instead of through the map would fail here.
            handleToRow[i] = int32_t(rows - 1 - i);
            transforms[i] = fTransformQ{fQuaternion::Identity(), fVector3(float(random() % 200), float(random() % 200), 0.0f)};
            // About one row in five gets 3 in its low two bits. The check below expects views only
            // where those bits equal 1, so these rows must come out unseen.
            renderFlags[i] = uint8_t(0x40 | (random() % 5 == 0 ? 0x03 : 0x01));
        }
        system->OnTransforms(handleToRow.data(), transforms.data(), renderFlags.data());
        // The system was constructed with the address of this table, so the masks are replaced in
        // place and the brute force reads the very same entries.
        for (uint32_t& mask : table)
            mask = random();
        std::vector<BoxCullView> views;
        std::vector<ExtrusionViewInfo> infos;
        const uint32_t viewCount = random() % 4;
        views.reserve(viewCount);
        for (uint32_t v = 0; v < viewCount; ++v)
        {
            // Positions are whole numbers while the corners end in .25, so no row lands exactly on
            // a limit. A lower corner of 10.25 gives limits of 8.75 and 71.75 once the radius of
            // 1.5 is added, and rounding cannot decide a case.
            const float lo[3] = {float(random() % 150) + 0.25f, float(random() % 150) + 0.25f, -5.0f};
            const float hi[3] = {lo[0] + 60.0f, lo[1] + 60.0f, 5.0f};
            views.emplace_back(lo, hi);
        }
        // The infos point into views, so they are built in a second loop, after the last
        // emplace_back that could move the elements. The views take bits 0, 9 and 18.
        for (uint32_t v = 0; v < viewCount; ++v)
            infos.push_back({&views[v].volume, 1u << (v * 9), {float(random() % 200), float(random() % 200), 0.0f}});
        system->IssueLodTasks(infos.data(), viewCount);
        EXPECT_EQ(system->TaskCount(), (rows + 1023) / 1024);
        system->SubmitViews(fakes, nullptr);

        for (uint32_t i = 0; i < rows; ++i)
        {
            const ModelRenderRow& row = *system->Row(i);
            const float* position = transforms[uint32_t(handleToRow[i])].position.f;
            uint32_t seen = 0;
            // The low nine bits of the flags pick the row's entry in the visibility table, after
            // its first two entries, and bits 15 to 17 hold the level.
            const uint32_t flags = row.instance->GetFlags();
            if ((renderFlags[uint32_t(handleToRow[i])] & 3) == 1)
                for (uint32_t v = 0; v < viewCount; ++v)
                {
                    // A sphere of radius 1.5 against the view's box, plane by plane.
                    bool outside = !(table[2 + (flags & 0x1FF)] & infos[v].bit);
                    // Each axis is tested alone against the box widened by the radius, which is
                    // more generous at corners than a true distance. With a lower corner of 10.25
                    // in x and y, a row at (9, 9) counts as seen although it is about 1.77 away
                    // from the box.
                    for (int a = 0; a < 3; ++a)
                        outside = outside || position[a] > views[v].hi[a] + 1.5f || position[a] < views[v].lo[a] - 1.5f;
                    if (!outside)
                        seen |= infos[v].bit;
                }
            // A row that no view sees is expected at level 0, whatever its distance.
            uint32_t level = 0;
            if (seen)
            {
                // The distance is taken from the first view even when only another one sees the
                // row. Both points have z = 0, so two axes are enough.
                const float dx = position[0] - infos[0].position[0], dy = position[1] - infos[0].position[1];
                // The level is the number of limits below the squared distance. At 25 units that
                // is 625, which passes 100 and 400 but not 900, so level 2. Beyond 50 units all
                // five are passed and the count is clamped to the last level, 4.
                while (level < 5 && model.lods[level * 4] < dx * dx + dy * dy)
                    ++level;
                level = std::min(level, 4u);
            }
            ASSERT_EQ(row.instance->GetVisibleViews(), seen) << "row of handle " << i;
            ASSERT_EQ((flags >> 15) & 7, level) << "row of handle " << i;
        }
        // The next size uses the handles from 0 again, so the rows must be gone by then, or its
        // adds would meet old instances.
        system->RemoveModels(handles.data(), rows);
        EXPECT_TRUE(system->Rows().IsEmpty());
    }
    TaskScheduler::Shutdown();
}

TEST_F(ModelRenderSide, ModelsOfTwelveMaterialsAndTwelveLevelsStayInsideTheirElements)
{
    const RenderSideModel model(12, 12);
    fakes.models[3] = model.bytes.data();
    AddModel(1, 3);
    const ModelRenderRow& row = *system->Row(1);
    ASSERT_NE(row.instance, nullptr);
    const auto* slots = static_cast<const uint32_t*>(row.instance->StreamData(kModelStreamMaterialSlots));
    ASSERT_NE(slots, nullptr);
    // Materials 0 to 7 take the eight slots; the later four keep the default.
    EXPECT_EQ(fakes.names.size(), 8u);
    EXPECT_EQ(fakes.names.back(), "m7");
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_NE(slots[i], 0u) << i;

    // Far beyond the ninth limit: the level is written as 7, inside bits 15 to 17.
    const int32_t handleToRow[2] = {0, 0};
    // The squared distance of 1,000,000 passes all twelve limits, the largest being 14400, so the
    // last level would be 11. That is 1011 in binary, and its top bit would land in bit 18,
    // outside the three-bit field.
    const fTransformQ far{fQuaternion::Identity(), fVector3(1000.0f, 0.0f, 0.0f)};
    const uint8_t renderFlags[1] = {0x41};
    system->OnTransforms(handleToRow, &far, renderFlags);
    const float lo[3] = {-2000, -2000, -2000}, hi[3] = {2000, 2000, 2000};
    BoxCullView box(lo, hi);
    const ExtrusionViewInfo info{&box.volume, 1, {0, 0, 0}};
    // The flags are read after OnTransforms, so the comparison below isolates what the level tasks
    // change. The mask 0x38000 is 7 shifted left by 15, the level field itself.
    const uint32_t before = row.instance->GetFlags();
    f3dBuffer* skinning = rig.device->device->CreateBuffer(0, 4, kf3dBuffer_Structured | kf3dBuffer_CpuWrite, 48, nullptr);
    system->FrameUpdate(nullptr, skinning, nullptr);
    skinning->Release();
    ASSERT_NE(system->BufferBinder(), nullptr);
    system->IssueLodTasks(&info, 1);
    system->SubmitViews(fakes, nullptr);
    const uint32_t after = row.instance->GetFlags();
    EXPECT_EQ((after >> 15) & 7, 7u);
    EXPECT_EQ(after & ~0x38000u, before & ~0x38000u) << "no spill above the level field";
    EXPECT_EQ(fakes.drawn, 1u);
    EXPECT_EQ(fakes.bindings, system->BufferBinder()) << "draws carry the buffer binder";

    const uint32_t handle = 1;
    system->RemoveModels(&handle, 1);
    EXPECT_TRUE(fakes.live.empty()) << "the slots go back";
}

TEST_F(ModelRenderSide, RowsLiveWhileAModelAnimationOrOverrideIsAttached)
{
    const RenderSideModel model(3, 2);
    fakes.models[3] = model.bytes.data();
    const uint32_t h = 5;
    // Name 99 is not in the fake lookup, so FindModel returns null. The row is still created, and
    // a later add on the same handle fills it.
    AddModel(h, 99);
    ASSERT_NE(system->Row(h), nullptr);
    EXPECT_EQ(system->Row(h)->instance, nullptr) << "a model that does not resolve leaves the row empty";
    AddModel(h, 3);
    ModelInstance* instance = system->Row(h)->instance;
    ASSERT_NE(instance, nullptr);
    AddModel(h, 3);
    EXPECT_EQ(system->Row(h)->instance, instance) << "a second model does nothing";

    int skinned = 0;
    void* object = &skinned;
    system->SetAnimationData(&h, &object, 1);
    EXPECT_EQ(fakes.registered[object], 1);
    EXPECT_EQ(instance->Mask(), 29u) << "the skinning stream comes on";
    system->IssueLodTasks(nullptr, 0);
    system->SubmitViews(fakes, nullptr);
    EXPECT_EQ(instance->GetVisibleViews(), 0u) << "no views: seen by none";

    // The pair reads as from and to: m1 is replaced by m0. The names were cleared first, so the
    // list shows a complete rebinding of the three materials, with m0 in the second place too.
    const uint16_t pair[1][2] = {{model.symbols[1], model.symbols[0]}};
    fakes.names.clear();
    system->SetMaterialOverride(&h, pair, 1);
    EXPECT_EQ(fakes.names, (std::vector<std::string>{"m0", "m0", "m2"}));
    fakes.names.clear();
    system->ClearMaterialOverride(&h, 1);
    EXPECT_EQ(fakes.names, (std::vector<std::string>{"m0", "m1", "m2"})) << "bound again without the override";

    system->RemoveModels(&h, 1);
    ASSERT_NE(system->Row(h), nullptr) << "the animation data keeps the row";
    system->ClearAnimationData(&h, 1);
    EXPECT_EQ(system->Row(h), nullptr);
    EXPECT_EQ(fakes.registered[object], 0);
    // The handle has no row at this point, so the override has to create one by itself, with no
    // model to bind.
    system->SetMaterialOverride(&h, pair, 1);
    ASSERT_NE(system->Row(h), nullptr);
    system->ClearMaterialOverride(&h, 1);
    EXPECT_EQ(system->Row(h), nullptr) << "an override alone goes with its row";
    EXPECT_TRUE(fakes.live.empty());
}

// Trees are rows of the model side: a row takes one tree (a second add gives its kit instance
// back), placed from the render object's transform; the level-of-detail tasks give it level 0
// and no views (its culls choose per view); every SubmitViews hands the trees off, with none once
// the last row went; removal gives the kit instance back.
TEST_F(ModelRenderSide, TreesAreRowsHandedOffEveryFrame)
{
    TreeKit::Species sp;
    std::vector<uint8_t> file, data;
    ASSERT_TRUE(TreeKit::TreeKitWriter::Write(sp, file));
    SpeedTreeResourceData::Write(file.data(), uint32_t(file.size()), 1.0f, 0, "oak", data);
    {
        // The manager is declared before the system that points to it, so the system is destroyed
        // first. The resource bytes in data lie outside this block and outlive both.
        frSpeedTreeManager trees;
        trees.InitRT({});
        SceneGraphModelSystem side(*rig.instances, fakes, fakes, &fakes, table.data(), &trees);
        const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // Both payloads of one batch name the same handle, which makes the second a duplicate add
        // within a single call.
        const uint32_t handles[2] = {3, 3};
        const SceneTreeAddPayload payloads[2] = {{nullptr, trees.AddInstance(SymbolHandle(), data.data(), nullptr, m, 1.0f)},
                                                 {nullptr, trees.AddInstance(SymbolHandle(), data.data(), nullptr, m, 1.0f)}};
        side.AddTrees(handles, payloads, 2);
        EXPECT_EQ(side.TreeCount(), 1u);
        EXPECT_EQ(trees.GetCounts().instances, 1u) << "the second tree of the row was given back";
        const ModelRenderRow* row = side.Row(3);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->tree, nullptr);
        EXPECT_EQ(row->instance, nullptr);

        // Handles 0 to 2 have no transform and map to -1, while handle 3 reads transform 0.
        const int32_t handleToRow[4] = {-1, -1, -1, 0};
        const fTransformQ at{fQuaternion::Identity(), fVector3(12.0f, 1.0f, -4.0f)};
        const uint8_t renderFlags[1] = {0x41};
        side.OnTransforms(handleToRow, &at, renderFlags);
        EXPECT_FLOAT_EQ(row->tree->KitInstance()->kit.position[0], 12.0f);
        EXPECT_FLOAT_EQ(row->worldBounds[3], 10.0f);
        // Level 5 is planted beforehand, so the 0 read after the tasks proves that they wrote the
        // field rather than left it untouched.
        row->tree->SetFlags(row->tree->GetFlags() | (5u << 15));
        side.IssueLodTasks(nullptr, 0);
        side.SubmitViews(fakes, nullptr);
        EXPECT_EQ(row->tree->GetVisibleViews(), 0u);
        EXPECT_EQ((row->tree->GetFlags() >> 15) & 7, 0u);
        // With a single tree handed off, the combined flags have to equal that tree's own.
        frSpeedTreeHandOff h = trees.HandOff();
        EXPECT_EQ(h.count, 1u);
        EXPECT_EQ(h.instances[0], payloads[0].instance);
        EXPECT_EQ(h.combinedFlags, row->tree->GetFlags());

        // The row pointer taken above must not be used after this call, so the checks ask the
        // system for the row again.
        side.RemoveModels(&handles[0], 1);
        EXPECT_EQ(side.Row(3), nullptr);
        EXPECT_EQ(side.TreeCount(), 0u);
        EXPECT_EQ(trees.GetCounts().instances, 0u);
        // A further frame without trees must replace the previous hand-off. Otherwise the manager
        // would still list the instance that was just given back.
        side.IssueLodTasks(nullptr, 0);
        side.SubmitViews(fakes, nullptr);
        h = trees.HandOff();
        EXPECT_EQ(h.count, 0u);
        EXPECT_EQ(h.combinedFlags, 0u);
    }
}
