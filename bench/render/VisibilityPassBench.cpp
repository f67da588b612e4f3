// The bounding-volume visibility pass: octree queries per culling volume against the same pass
// testing every row's packed world box against the culling volumes together with the same item
// tests (a volume another culling volume of its subset already keeps is not tested again, on
// either side); and, reported only, against every volume tested through its octree item, one pass
// per culling volume. 50,000 volumes
// in a 2 km park, a subset-2 frustum seeing about a tenth of them and two shadow-caster volumes.
#include "common/PairedRatio.h"

#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/ShadowCasterRegistry.h"
#include "render/views/frCamera.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Set on the pair against packed boxes.
constexpr double kPackedBoxTarget = 3.0;

struct VisibilityPark
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager transforms;
    BoundingVolumeComponentManager volumes;
    std::vector<CullingMessage*> batch;

    enum class Form
    {
        Octree,
        PackedBoxes,
        EveryItem,
    };

    VisibilityPark(Form form, uint32_t count)
    {
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &messaging;
        transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
        volumes.Bind(&transforms, &messaging);
        if (form == Form::PackedBoxes)
            volumes.SetPackedBoxQueries(true);
        else
            volumes.SetBruteForceQueries(form == Form::EveryItem);
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        auto add = [&](EntityID e, EntityID parent, float x, float y, float z, fQuaternion q) {
            TransformSpec spec;
            spec.parent = parent;
            spec.orientation = q;
            spec.position = fVector3(x, y, z, 0.0f);
            transforms.AddComponentToEntity(e, spec, nullptr);
        };
        for (EntityID g = 0; g < 4096; ++g)
            add(0x7000000000ull + g, 0, 0, 0, 0, fQuaternion::Identity());
        for (EntityID e = 1; e <= count; ++e)
        {
            add(e, 0x7000000000ull + e % 4096, 1000.0f * u(rng), 10.0f + 10.0f * u(rng), 1000.0f * u(rng),
                fQuaternion::Identity());
            const float c[3] = {0, 0, 0};
            volumes.AddEntity(e, c, 1.0f + 2.0f * (u(rng) + 1.0f));
            volumes.SetSphere(e, c, 1.0f + 2.0f * (u(rng) + 1.0f));
        }
        // The camera: at the park's edge looking in along +z, slightly down.
        const float a = 0.15f;
        const fQuaternion look(std::sin(a / 2), 0.0f, 0.0f, std::cos(a / 2));
        add(0x7100000000ull, 0, 0.0f, 40.0f, -1000.0f, look);
        const uint32_t camera = transforms.GetTransformIndex(0x7100000000ull);
        CullingMessage* view = CullingMessage::Acquire(&messaging, 2);
        CullingFrustumEntry f;
        f.transformIndex = camera;
        frBuildLocalFrustum(f.frustum, 0.9f, 1.6f, 0.5f, 900.0f);
        view->frusta.PushBack(f);
        // Two shadow-caster volumes of that view, for lights from two directions.
        frFrustumVolume world;
        f.frustum.Transform(world, frMatrixOfTransform(transforms.GetWorldTransformByIndex(transforms.SlotOfId(camera))));
        PlaneSubsetShadowCasterBuilder builder;
        for (const float d : {0.4f, -0.3f})
        {
            float dir[3] = {d, -1.0f, 0.2f};
            const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            for (float& x : dir)
                x /= len;
            frConvexVolume caster;
            builder.Build(world, dir, ShadowCasterRegistry::kExtrusionDistance, caster);
            view->convexVolumes.PushBack(caster);
        }
        batch.push_back(view);
    }
    ~VisibilityPark()
    {
        for (CullingMessage* m : batch)
            messaging.ReleaseMessage(m);
    }
    void Pass()
    {
        volumes.RunVisibilityPass(batch.data(), batch.size());
        Messaging::Queue& q = messaging.GetQueue(messaging.FindType(VisibilityMessage::kCode)->typeIndex);
        q.SwapBuffers();
        q.ReleaseReadBuffer();
    }
};
} // namespace

KESTRO_BENCH_GROUP(VisibilityPass)
{
    const std::string fair = "visibility pass, 50,000 volumes, a frustum and two caster volumes: octree vs packed boxes";
    const std::string unfair =
        "visibility pass, 50,000 volumes, a frustum and two caster volumes: octree vs every pair through the items (unfair: scattered boxes, one pass per volume)";
    const bool wantFair = Bench::Wanted(fair), wantUnfair = Bench::Wanted(unfair);
    if (!wantFair && !wantUnfair)
        return;
    using Form = VisibilityPark::Form;
    auto ours = std::make_unique<VisibilityPark>(Form::Octree, 50000);
    ours->Pass();
    auto run = [](VisibilityPark& park) {
        return [&park] {
            return Bench::Time([&] {
                park.Pass();
                benchmark::DoNotOptimize(park.volumes.RowCulled(0));
            });
        };
    };
    auto check = [&](VisibilityPark& peer, const std::string& name) {
        peer.Pass();
        uint32_t visible = 0;
        bool same = ours->volumes.RowCount() == peer.volumes.RowCount();
        for (uint32_t r = 0; same && r < ours->volumes.RowCount(); ++r)
        {
            same = ours->volumes.RowCulled(r) == peer.volumes.RowCulled(r);
            visible += ours->volumes.RowCulled(r) == 0;
        }
        Bench::Check(same, name + ": culled bits differ");
        Bench::Check(visible > 1000 && visible < 25000, name + ": the view sees " + std::to_string(visible) + " volumes");
    };
    // The fair peer: the same world boxes packed by row (kept where ours keeps its octree items),
    // one pass testing each box against the frustum and both caster volumes together.
    if (wantFair)
    {
        auto packed = std::make_unique<VisibilityPark>(Form::PackedBoxes, 50000);
        check(*packed, fair);
        Bench::Pair(fair, kPackedBoxTarget, run(*ours), run(*packed));
    }
    if (wantUnfair)
    {
        auto every = std::make_unique<VisibilityPark>(Form::EveryItem, 50000);
        check(*every, unfair);
        Bench::Pair(unfair, 0.0, run(*ours), run(*every));
    }
}
