// Placed models on the Vulkan driver (lavapipe in CI) at 640 x 360: 10,000 models of 20 kinds
// through the model side's batches (one instanced atlas draw per batch and level) against one
// indexed draw per model with its transform written into the vertex constants before the draw.
// Both sides cull each model against the view, choose its level by distance and draw into the
// same target, read back to end the frame; the pixels of both are compared outside the timing.
#include "common/PairedRatio.h"
#include "tests/support/TestPaths.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_ATLAS_MODEL_VS) && defined(KESTRO_TEST_ATLAS_MODEL_PS) && \
    defined(KESTRO_BENCH_PLACED_MODEL_VS)
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/models/AtlasVulkanTestSupport.h"
#include "tests/render/models/ExtrusionTestSupport.h"
#include "tests/render/views/models/ModelBatchesTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kBatchKinds = 20, kBatchColumns = 125, kBatchRows = 80;  // 10,000 grid cells
constexpr uint32_t kBatchWidth = 640, kBatchHeight = 360;
constexpr uint32_t kPerDrawVertexKey = 0x504D4456;
// Level 0 within 1.0 of the reference point (squared limit 1), level 1 beyond.
constexpr float kBatchNearLimit = 1.0f;

// Kind k: a regular polygon of 3 + k % 6 corners, small enough to stay inside its grid cell
// however it turns; its local z is k + 1 at level 0 and k + 21 at level 1, where it has three
// corners.
Model2SetWriter::Description BatchBenchSet()
{
    namespace W = Model2SetWriter;
    W::Description d;
    for (uint32_t k = 0; k < kBatchKinds; ++k)
    {
        W::Model m;
        m.name = "Piece" + std::to_string(k);
        m.radius = 0.0075f;
        m.materials = {{"Paint", 0}};
        for (uint16_t l = 0; l < 2; ++l)
        {
            const uint32_t corners = l == 0 ? 3 + k % 6 : 3;
            const float r = 0.004f + 0.0003f * float(k % 10), z = float(k + 1 + 20 * l);
            W::Geometry g;
            for (uint32_t c = 0; c < corners; ++c)
            {
                const float a = 6.2831853f * float(c) / float(corners);
                g.positions.insert(g.positions.end(), {r * std::cos(a), r * std::sin(a), z});
            }
            for (uint16_t c = 1; uint32_t(c) + 1 < corners; ++c)
                g.indices.insert(g.indices.end(), {0, c, uint16_t(c + 1)});
            m.meshes.push_back(W::AddGeometry(d, 0, g));
            m.meshRefs.push_back({0, l});
            m.levels.push_back({l == 0 ? kBatchNearLimit : 1.0e6f, l, uint16_t(l + 1), 0, 0});
        }
        d.models.push_back(m);
    }
    return d;
}

// A placed model as the peer draws it: its kind, its transform as the constants take it.
struct PerDrawModel
{
    uint32_t kind;
    float constants[8];  // position x, y, z, 0; orientation x, y, z, w
    float centre[4];     // world bounds: centre, radius
};

// The mesh of a model's level, as the atlas renderer draws it.
struct PerDrawMesh
{
    f3dBuffer* vertices;
    f3dBuffer* indices;
    f3dInputLayout* layout;
    uint32_t triangles, firstIndex;
    int32_t baseVertex;
};

PerDrawMesh PerDrawMeshOf(const uint8_t* model, uint32_t level)
{
    using namespace frModelLayout;
    const uint8_t* levels = Pointer(model, kModelLods);
    const uint8_t* refs = Pointer(model, kModelMeshRefs);
    const uint8_t* meshes = Pointer(model, kModelMeshes);
    const uint16_t ref = Read<uint16_t>(levels + uint64_t(level) * kLevelBytes, kLevelFirstMeshRef);
    const uint8_t* mesh = meshes + uint64_t(Read<uint16_t>(refs, ref * kMeshRefBytes + kMeshRefMesh)) * kMeshBytes;
    const uint8_t* set = Pointer(mesh, kMeshBufferSet);
    const auto* layout = Pointer<frModelLayoutEntry>(mesh, kMeshLayout);
    const uint32_t stride = layout->layouts[0]->totalSize;
    return {Pointer<f3dBuffer>(set, kBufVertex), Pointer<f3dBuffer>(set, kBufIndex), layout->layouts[0],
            Read<uint32_t>(mesh, kMeshIndexCount) / 3, Read<uint32_t>(mesh, kMeshIndexOffset) / 2,
            int32_t(Read<uint32_t>(mesh, kMeshVertexOffset) / stride)};
}

// The number of leading level limits below the squared distance, at most the last level.
uint32_t PerDrawLevel(const uint8_t* model, float distanceSquared)
{
    using namespace frModelLayout;
    const uint32_t n = Read<uint16_t>(model, kModelLodCount);
    const uint8_t* levels = Pointer(model, kModelLods);
    uint32_t level = 0;
    while (level < n && Read<float>(levels, level * kLevelBytes) < distanceSquared)
        ++level;
    return std::min(level, n - 1);
}
} // namespace

KESTRO_BENCH_GROUP(ModelBatches)
{
    const char* error = nullptr;
    GpuPlatform* platform = GpuVulkan::Open(&error);
    if (!platform)
    {
        std::printf("model batches: skipped (%s)\n", error ? error : "no Vulkan driver");
        return;
    }
    auto* list = new f3dAdapterList(platform);
    f3dDevice* device = f3dDevice::Create(list, 0);
    Bench::Check(device != nullptr, "the device is made");
    SymbolTable::CreateGlobal();
    RegisterModelResourceTypes(device);
    auto* effects = new f3dxEffectPool(device);
    std::string why;
    f3dxEffect* effect = AtlasVulkanTest::LoadEffect(effects, &why);
    Bench::Check(effect != nullptr, "the atlas effect loads: " + why);
    std::vector<uint8_t> vsChunk, psChunk;
    Bench::Check(EffectWriter::ShaderChunkFromSpirvFile(KESTRO_BENCH_PLACED_MODEL_VS, kPerDrawVertexKey, 0, 0, vsChunk, &why) &&
                     EffectWriter::ShaderChunkFromSpirvFile(KESTRO_TEST_ATLAS_MODEL_PS, AtlasVulkanTest::kPixelKey, 1, 0, psChunk, &why),
                 "the per-draw shaders load: " + why);
    f3dShader* vs = device->GetShader(vsChunk.data(), vsChunk.size());
    f3dShader* ps = device->GetShader(psChunk.data(), psChunk.size());
    Bench::Check(vs && ps, "the per-draw shaders are made");
    {
        ModelSetStages set;
        Bench::Check(set.Take(BatchBenchSet(), &why) && set.LoadAll(), "the model set loads: " + why);
        f3dContext* context = device->ImmediateContext();
        f3dView* target = device->CreateRenderTarget(AtlasVulkanTest::kR32f, kBatchWidth, kBatchHeight, 0x6);
        Bench::Check(target != nullptr, "the target is made");
        ScenePipeline scene(SceneTestSettings(device, effects));
        std::vector<std::string> kinds;
        for (uint32_t k = 0; k < kBatchKinds; ++k)
            kinds.push_back("Piece" + std::to_string(k));
        ModelBatchRig rig(scene.pipeline, scene.main.get(), effect, set, kinds);

        // One model per grid cell, kinds mixed, each turned about the view axis.
        std::mt19937 rng(1017);
        std::uniform_real_distribution<float> turn(0.0f, 3.1415927f);
        std::vector<PerDrawModel> models;
        std::vector<fTransformQ> transforms;
        std::vector<int32_t> handleToRow;
        for (uint32_t i = 0; i < kBatchColumns * kBatchRows; ++i)
        {
            const float x = -1.0f + (float(i % kBatchColumns) + 0.5f) * 2.0f / float(kBatchColumns);
            const float y = -1.0f + (float(i / kBatchColumns) + 0.5f) * 2.0f / float(kBatchRows);
            const float half = turn(rng);
            const fQuaternion q(0.0f, 0.0f, std::sin(half), std::cos(half));
            const uint32_t kind = (i * 7 + i / kBatchColumns) % kBatchKinds;
            rig.AddModel(i, kind);
            transforms.push_back({q, fVector3(x, y, 0.0f)});
            handleToRow.push_back(int32_t(i));
            models.push_back({kind, {x, y, 0.0f, 0.0f, q.f[0], q.f[1], q.f[2], q.f[3]}, {x, y, 0.0f, 0.0075f}});
        }
        const std::vector<uint8_t> moved(models.size(), 0x41);
        rig.system.OnTransforms(handleToRow.data(), transforms.data(), moved.data());
        // The peer draws kind by kind, as a renderer sorts by mesh; every frame both sides test
        // every model against the view and choose its level.
        std::stable_sort(models.begin(), models.end(), [](const PerDrawModel& a, const PerDrawModel& b) { return a.kind < b.kind; });
        PerDrawMesh meshes[kBatchKinds][2];
        for (uint32_t k = 0; k < kBatchKinds; ++k)
            for (uint32_t l = 0; l < 2; ++l)
                meshes[k][l] = PerDrawMeshOf(set.Model(k), l);
        const float lo[3] = {-2, -2, -1}, hi[3] = {2, 2, 1};
        BoxCullView box(lo, hi);
        const ExtrusionViewInfo info{&box.volume, rig.view.Bit(), {-1.0f, -1.0f, 0.0f}};
        const float cleared[4] = {0, 0, 0, 0};
        std::vector<float> pixels[2];

        // A frame ends when the target is read back: the read waits for the draws.
        auto readBack = [&](std::vector<float>* out) {
            f3dLockedRect r = target->Lock(0);
            if (out && r.data)
            {
                out->resize(size_t(kBatchWidth) * kBatchHeight);
                for (uint32_t y = 0; y < kBatchHeight; ++y)
                    std::memcpy(out->data() + size_t(y) * kBatchWidth, static_cast<const uint8_t*>(r.data) + y * r.rowPitch,
                                kBatchWidth * 4);
            }
            target->Unlock();
        };
        auto batched = [&](std::vector<float>* out) {
            rig.DrawFrame(context, target, info);
            readBack(out);
            rig.EndFrame();
        };
        auto perDraw = [&](std::vector<float>* out) {
            context->SetRenderTarget(0, target);
            context->ClearFloat(0x1, cleared, 0.0f, 0);
            context->SetVertexShader(vs);
            context->SetPixelShader(ps);
            const PerDrawMesh* bound = nullptr;
            for (const PerDrawModel& m : models)
            {
                if (box.volume.TestSphere(m.centre, m.centre[3]) == -1)
                    continue;
                float d2 = 0.0f;
                for (int a = 0; a < 3; ++a)
                    d2 += (m.centre[a] - info.position[a]) * (m.centre[a] - info.position[a]);
                const PerDrawMesh& mesh = meshes[m.kind][PerDrawLevel(set.Model(m.kind), d2)];
                context->WriteStageConstants(0, m.constants, 0, sizeof m.constants);
                // Sorted by kind, the peer binds a mesh's buffers only when the mesh changes.
                if (bound != &mesh)
                {
                    context->SetVertexBuffer(0, mesh.vertices, 0, mesh.layout);
                    context->SetIndexBuffer(mesh.indices, 0);
                    bound = &mesh;
                }
                context->DrawIndexedInstanced(4, mesh.triangles, 1, mesh.firstIndex, mesh.baseVertex, 0);
            }
            context->SetRenderTarget(0, nullptr);
            readBack(out);
        };

        batched(&pixels[0]);
        perDraw(&pixels[1]);
        uint64_t covered = 0, differing = 0;
        for (size_t p = 0; p < pixels[0].size(); ++p)
        {
            covered += pixels[0][p] != 0.0f;
            differing += std::fabs(pixels[0][p] - pixels[1][p]) > 1e-4f;
        }
        Bench::Check(pixels[0].size() == pixels[1].size() && covered > 10000 && differing == 0,
                     "both sides draw the same pixels (" + std::to_string(differing) + " of " + std::to_string(covered) + " differ)");
        Bench::Check(rig.atlas.DrawCalls() == 2 * kBatchKinds, "one instanced draw per batch and level");
        Bench::Pair("10,000 placed models of 20 kinds at 640 x 360: batches vs one draw per model", 3.0,
                    [&] { return Bench::WallTime([&] { batched(nullptr); }); },
                    [&] { return Bench::WallTime([&] { perDraw(nullptr); }); });
        context->UnbindAll();
        target->Release();
    }
    vs->Release();
    ps->Release();
    effect->Release();
    effects->Release();
    UnregisterModelResourceTypes();
    SymbolTable::ReleaseGlobal();
    device->Release();
    list->Release();
    f3dObject::DrainDeferred();
}
#endif
