// Placed models drawn through the model side on the Vulkan driver (lavapipe in CI), with the
// validation layers watching: rows of three kinds become instance batches, the level-of-detail
// tasks choose each instance's view and level, and the batches draw as instanced atlas draws that
// read back within a tolerance. The default build only.
#include "tests/render/device/VulkanDeviceFixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_MODEL_BATCHES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_MODEL_BATCHES_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_ATLAS_MODEL_VS) && defined(KESTRO_TEST_ATLAS_MODEL_PS) && \
    !defined(KESTRO_MODEL_BATCHES_SANITIZED)
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/models/AtlasVulkanFixture.h"
#include "tests/render/models/AtlasVulkanTestSupport.h"
#include "tests/render/models/ExtrusionTestSupport.h"
#include "tests/render/views/models/ModelBatchesTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Kind k is a rectangle of half sizes (hx, hy) whose local z is k + 1 at level 0 and k + 11 at
// level 1 (what the pixel shader writes); level 0 holds up to 0.6 from the reference point.
struct BatchKind
{
    const char* name;
    float hx, hy;
};
constexpr BatchKind kBatchKinds[3] = {{"Square", 0.08f, 0.08f}, {"Wide", 0.12f, 0.05f}, {"Tall", 0.04f, 0.12f}};

Model2SetWriter::Description BatchKindsSet()
{
    namespace W = Model2SetWriter;
    W::Description d;
    for (uint32_t k = 0; k < 3; ++k)
    {
        W::Model m;
        m.name = kBatchKinds[k].name;
        m.radius = 0.2f;
        m.materials = {{"Paint", 0}};
        for (uint16_t l = 0; l < 2; ++l)
        {
            const float z = float(k + 1 + 10 * l), x = kBatchKinds[k].hx, y = kBatchKinds[k].hy;
            W::Geometry g;
            g.positions = {-x, -y, z, x, -y, z, x, y, z, -x, y, z};
            g.indices = {0, 1, 2, 0, 2, 3};
            m.meshes.push_back(W::AddGeometry(d, 0, g));
            m.meshRefs.push_back({0, l});
            m.levels.push_back({l == 0 ? 0.36f : 1.0e6f, l, uint16_t(l + 1), 0, 0});
        }
        d.models.push_back(m);
    }
    return d;
}

using ModelBatchesVulkan = AtlasVulkanFixture;
} // namespace

// Six visible pieces of three kinds in a row, two of them near the reference point; one hidden
// piece and one outside the view's volume draw nothing. Each visible piece covers its centre at
// its kind's and level's value and leaves the target clear just past its own edge.
TEST_F(ModelBatchesVulkan, PlacedModelsOfThreeKindsDrawAtTheirLevelsAndOnlyWhereVisible)
{
    std::string error;
    f3dxEffect* effect = AtlasVulkanTest::LoadEffect(effects, &error);
    ASSERT_NE(effect, nullptr) << error;
    ModelSetStages set;
    ASSERT_TRUE(set.Take(BatchKindsSet(), &error)) << error;
    ASSERT_TRUE(set.LoadAll());
    const uint32_t w = 64, h = 32;
    f3dContext* context = device->ImmediateContext();
    {
        ScenePipeline scene(SceneTestSettings(device, effects));
        ModelBatchRig rig(scene.pipeline, scene.main.get(), effect, set, {"Square", "Wide", "Tall"});

        struct Piece
        {
            uint32_t kind;
            float x, y;
        };
        const Piece pieces[8] = {{0, -0.75f, 0}, {1, -0.45f, 0}, {2, -0.15f, 0}, {0, 0.15f, 0},
                                 {1, 0.45f, 0},  {2, 0.75f, 0},  {0, 0.0f, 0.6f}, {0, 0.0f, -0.6f}};
        // Render flags: 0x01 visible, 0x02 hidden (the seventh piece), 0x40 the transform changed.
        std::vector<uint8_t> renderFlags;
        std::vector<fTransformQ> transforms;
        std::vector<int32_t> handleToRow;
        for (uint32_t i = 0; i < 8; ++i)
        {
            rig.AddModel(i, pieces[i].kind);
            transforms.push_back({fQuaternion::Identity(), fVector3(pieces[i].x, pieces[i].y, 0.0f)});
            renderFlags.push_back(i == 6 ? 0x43 : 0x41);
            handleToRow.push_back(int32_t(i));
        }
        ASSERT_EQ(rig.instances.Batches().Count(), 3u) << "one batch per kind";
        rig.system.OnTransforms(handleToRow.data(), transforms.data(), renderFlags.data());
        // The view's volume stops short of the lowest piece; the reference point is left of the row.
        const float lo[3] = {-1, -0.4f, -1}, hi[3] = {1, 1, 1};
        BoxCullView box(lo, hi);
        const ExtrusionViewInfo info{&box.volume, rig.view.Bit(), {-1.0f, 0.0f, 0.0f}};
        f3dView* target = device->CreateRenderTarget(AtlasVulkanTest::kR32f, w, h, 0x6);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(rig.DrawFrame(context, target, info), 0x1u);
        EXPECT_EQ(rig.draws.Submissions(), 3u);
        EXPECT_EQ(rig.draws.Instances(), 8u);
        // One instanced draw per batch and level: three kinds, two of them at both levels.
        EXPECT_EQ(rig.atlas.DrawCalls(), 5u);
        f3dLockedRect r = target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        auto px = [&](float x) { return uint32_t((x + 1.0f) * 0.5f * float(w)); };
        auto py = [&](float y) { return uint32_t((y + 1.0f) * 0.5f * float(h)); };
        for (uint32_t i = 0; i < 6; ++i)
        {
            SCOPED_TRACE("piece " + std::to_string(i));
            const BatchKind& kind = kBatchKinds[pieces[i].kind];
            const float level = i < 2 ? 0.0f : 1.0f;
            EXPECT_NEAR(AtlasVulkanTest::ReadRed(r, px(pieces[i].x), h / 2), float(pieces[i].kind + 1) + 10.0f * level, 0.01f);
            // A pixel past the piece's right edge and one past its top keep the clear.
            EXPECT_NEAR(AtlasVulkanTest::ReadRed(r, px(pieces[i].x + kind.hx) + 1, h / 2), 0.0f, 0.01f);
            EXPECT_NEAR(AtlasVulkanTest::ReadRed(r, px(pieces[i].x), py(kind.hy) + 1), 0.0f, 0.01f);
            EXPECT_NEAR(AtlasVulkanTest::ReadRed(r, px(pieces[i].x), py(-kind.hy) - 2), 0.0f, 0.01f);
        }
        // The hidden piece and the one outside the volume: clear at both heights either way up.
        EXPECT_NEAR(AtlasVulkanTest::ReadRed(r, px(0.0f), py(0.6f)), 0.0f, 0.01f);
        EXPECT_NEAR(AtlasVulkanTest::ReadRed(r, px(0.0f), py(-0.6f)), 0.0f, 0.01f);
        target->Unlock();
        target->Release();
        rig.EndFrame();
    }
    context->UnbindAll();
    set.Unload();
    effect->Release();
}
#endif
