// A forest on the Vulkan driver (lavapipe in CI) at 640 x 360: 5,000 trees of three species in
// front of the camera, about a third far enough for billboards, culled every frame from the
// render side's hand-off into per-base-tree lists, written into instance streams and drawn with
// one instanced draw per base tree, level and draw call; against the same cull and the same
// records written into the same streams, followed by one draw per visible tree (and billboard)
// with the instance stream set at its record before the draw. Both sides bind the same states,
// shaders and textures per base tree, level and draw call; their pixels and their cull's lists are
// compared outside the timing. The same pair drawn into a 1 x 1 target beside it leaves the
// driver's shading of the pixels (which both sides pay alike) out of the frame, so it shows what the
// submission side alone gains.
#include "common/PairedRatio.h"
#include "tests/support/TestPaths.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_BENCH_TREE_EFFECTS)
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "render/trees/graphics/CForestRI.h"
#include "render/trees/graphics/CTreeRI_t.h"
#include "render/trees/graphics/CTreeTextureRI.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/graphics/frSpeedTreeDeviceGraphics.h"
#include "render/trees/kit/KitTree.h"
#include "render/trees/kit/TreeKitWriter.h"
#include "render/trees/manager/SpeedTreeResourceData.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "render/views/trees/SceneGraphTreeCulling.h"
#include "render/views/trees/TreeInstanceManager.h"
#include "tests/core/files/FilesTestFixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
// The width and height size the full target and also give the projection its aspect, so changing
// one changes which trees the cull keeps and the pixel counts the checks below expect.
constexpr uint32_t kForestBenchWidth = 640, kForestBenchHeight = 360;
constexpr uint32_t kForestBenchTrees = 5000;
constexpr uint8_t kForestBenchRgba8 = 59, kForestBenchDepth32f = 86;
constexpr uint32_t kForestBenchTriangleList = 4;
// The cleared colour (0.1, 0.2, 0.3, 1) as the target holds it.
const uint8_t kForestBenchClearedBytes[4] = {26, 51, 76, 255};

// The park camera's view: 20 m above the ground, pitched 0.2094 down, 60 degrees high at the
// window's aspect, out to 300 m; the draws' depth column is w - z, as the tree renderer hands
// its kit views (the device context reverses depth itself).
void ForestBenchView(TreeKit::View& view)
{
    const float eye[3] = {0.0f, 20.0f, 0.0f}, pitch = 0.2094f;
    // Forward, up and right form an orthonormal basis: with pitch 0.2094, f is about (0, -0.208,
    // 0.978) and u about (0, 0.978, 0.208), and their products cancel. Pitch turns about x alone,
    // so r stays the world's x axis.
    const float f[3] = {0, -std::sin(pitch), std::cos(pitch)}, u[3] = {0, std::cos(pitch), std::sin(pitch)}, r[3] = {1, 0, 0};
    // The matrix is for row vectors: the axes stand in the columns and the last row holds the
    // eye's negated dot products. A ground point at z = d gets the view depth 0.978 d + 4.16, as
    // the eye is 20 above it.
    const float v[4][4] = {{r[0], u[0], f[0], 0},
                           {r[1], u[1], f[1], 0},
                           {r[2], u[2], f[2], 0},
                           {-(eye[0] * r[0] + eye[1] * r[1] + eye[2] * r[2]), -(eye[0] * u[0] + eye[1] * u[1] + eye[2] * u[2]),
                            -(eye[0] * f[0] + eye[1] * f[1] + eye[2] * f[2]), 1}};
    // 0.5236 is half the 60 degrees in radians, so cy is about 1.732 and cx, scaled by 360 / 640,
    // about 0.974. At view depth w the picture therefore reaches about 1.026 w to either side.
    const float n = 0.5f, fz = 300.0f, cy = 1.0f / std::tan(0.5236f), cx = cy * float(kForestBenchHeight) / float(kForestBenchWidth);
    float p[4][4] = {{cx, 0, 0, 0}, {0, cy, 0, 0}, {0, 0, fz / (fz - n), 1}, {0, 0, -n * fz / (fz - n), 0}};
    // With row vectors the third column makes the clip depth, and w is the view depth. Subtracting
    // turns the range round: a point at the near distance 0.5 goes from 0 to 1, and one at 300
    // from 1 to 0.
    for (int i = 0; i < 4; ++i)
        p[i][2] = p[i][3] - p[i][2];
    view.Set(eye, v, p, n, fz);
    view.SetLodReference(eye);
}

// The peer's streams of a base tree: one per level and one for its billboards.
struct ForestBenchSingles
{
    // The per-tree side uses managers[0] of both sets, with the level as the stream index in
    // trees3d and stream 0 in billboards. The streams need an explicit ReleaseStreams at the end
    // of the bench.
    TreeInstancingSet trees3d, billboards;
};

// A render target and its depth target of one size.
struct ForestBenchTarget
{
    // All three pointers are owned here and start null, so Release can follow a Make that failed
    // part way.
    f3dView* colour = nullptr;
    f3dTexture* depth = nullptr;
    f3dView* depthView = nullptr;
    uint32_t width = 0, height = 0;

    // The depth view is asked for only when the depth texture exists. False means that the colour
    // target or the depth view could not be made; whatever was made stays held until Release.
    bool Make(f3dDevice* device, uint32_t w, uint32_t h)
    {
        width = w, height = h;
        colour = device->CreateRenderTarget(kForestBenchRgba8, w, h, 0x6);
        depth = device->CreateTexture2D(kForestBenchDepth32f, w, h, 1, kf3dTexture_DepthStencil, 0, 1, nullptr);
        depthView = depth ? depth->GetRenderTargetView(0, 0) : nullptr;
        return colour && depthView;
    }
    // The pointers keep their old values afterwards, so this is called once for each Make.
    void Release()
    {
        if (colour)
            colour->Release();
        if (depthView)
            depthView->Release();
        if (depth)
            depth->Release();
    }
};

// Both culls listed the same trees: per base tree the same 3D entries in the same order, and the
// same billboard records.
bool ForestBenchSameCull(const SceneGraphTreeRecord& a, const SceneGraphTreeRecord& b)
{
    // Equal sizes come first: they let the loop below index both lists with one counter, and they
    // make finding each key of a's map in b enough to show that the two key sets are equal.
    if (a.PerBase3DLists().size() != b.PerBase3DLists().size() || a.InstancingMap().size() != b.InstancingMap().size())
        return false;
    for (size_t l = 0; l < a.PerBase3DLists().size(); ++l)
    {
        const TreeKit::PerBase3DList &x = a.PerBase3DLists()[l], &y = b.PerBase3DLists()[l];
        if (x.tree != y.tree || x.entries.size() != y.entries.size())
            return false;
        for (size_t i = 0; i < x.entries.size(); ++i)
        {
            // Instances are compared by address and the fades and blends without a tolerance. That
            // works because both culls read one hand-off through one view, so equal work gives
            // equal values.
            const TreeVisibleEntry &e = x.entries[i], &f = y.entries[i];
            if (e.instance != f.instance || e.lod != f.lod || e.fade != f.fade || e.lodBlend != f.lodBlend)
                return false;
        }
    }
    for (const auto& [tree, boards] : a.InstancingMap())
    {
        auto other = b.InstancingMap().find(tree);
        // The count is compared as well as the size of the records, since the per-tree side draws
        // by the count. Empty lists skip memcmp, because an empty vector's data() may be null.
        if (other == b.InstancingMap().end() || other->second.count != boards.count ||
            other->second.records.size() != boards.records.size() ||
            (!boards.records.empty() &&
             std::memcmp(other->second.records.data(), boards.records.data(), boards.records.size() * sizeof(TreeInstanceRecord)) != 0))
            return false;
    }
    return true;
}

// Builds the stream record from an entry of the cull: position takes 16 bytes from the placed
// tree, while up and right take 12 each. Fade and level blend depend on the view, so they come
// from the entry instead. Starting from a zeroed record leaves no member unset.
TreeInstanceRecord ForestBenchRecord(const TreeVisibleEntry& e)
{
    TreeInstanceRecord r{};
    std::memcpy(r.position, e.instance->position, 16);
    std::memcpy(r.up, e.instance->up, 12);
    r.fade = e.fade;
    std::memcpy(r.right, e.instance->right, 12);
    r.lodBlend = e.lodBlend;
    return r;
}
} // namespace

KESTRO_BENCH_GROUP(TreeForest)
{
    // A machine without a Vulkan driver skips the bench with a printed reason instead of failing.
    // The error may stay null, hence the fallback text.
    const char* error = nullptr;
    GpuPlatform* platform = GpuVulkan::Open(&error);
    if (!platform)
    {
        std::printf("tree forest: skipped (%s)\n", error ? error : "no Vulkan driver");
        return;
    }
    auto* list = new f3dAdapterList(platform);
    f3dDevice* device = f3dDevice::Create(list, 0);
    Bench::Check(device != nullptr, "the device is made");
    SymbolTable::CreateGlobal();
    f3dContext* context = device->ImmediateContext();
    TreeGraphicsDevice::Set(device, context);
    auto* effects = new f3dxEffectPool(device);
    {
        // This scope sets the order of destruction. Its locals go in reverse order, so the
        // instances go before the tree manager, and the manager before the factory and the
        // graphics; all of them go before the effect pool, the symbol table and the device
        // released below it.
        TreeForestSettings settings;
        frSpeedTreeDeviceGraphics graphics(device, settings);
        // The path must hold a '/', since it is cut at the last one: "/out/fx/trees.bin" mounts
        // the folder "/out/fx" and asks for "\Shaders\trees.bin".
        std::string archive = KESTRO_BENCH_TREE_EFFECTS;
        // The effect archive's folder, mounted as "\\Shaders".
        TempMountConfig mounts(archive.substr(0, archive.find_last_of('/')), "\\Shaders");
        // File access is up just for the effect load. It is given the address of mounts, so mounts
        // is declared before it and outlives the Shutdown.
        fFileIO::Initialise(&mounts);
        const frSpeedTreeDeviceGraphics::EffectsResult loaded =
            graphics.LoadTreeEffects(effects, ("\\Shaders\\" + archive.substr(archive.find_last_of('/') + 1)).c_str());
        fFileIO::Shutdown();
        Bench::Check(loaded == frSpeedTreeDeviceGraphics::EffectsResult::Loaded,
                     loaded == frSpeedTreeDeviceGraphics::EffectsResult::Missing ? "the tree effects are missing"
                                                                                   : "the tree effects load whole");
        SceneGraphTreeFactory factory;
        uint32_t classes[2 + 512];
        for (uint32_t& c : classes)
            c = 1;
        factory.SetViewClassTable(classes);
        frSpeedTreeManager trees;
        frSpeedTreeManager::InitSettings init;
        // The manager receives plain pointers to the graphics and the factory. Both are declared
        // before it and so outlive it.
        init.graphics = &graphics;
        init.forestFactory = &factory;
        trees.InitRT(init);

        // Three species with the park's default profile: 3D to 80, billboards from 95 (their fade
        // from 85.25).
        std::vector<std::vector<uint8_t>> species(3);
        const char* names[3] = {"Broadleaf", "Conifer", "Birch"};
        for (uint32_t s = 0; s < 3; ++s)
        {
            // The park's three species as content/park/trees describes them.
            TreeKit::Species sp;
            // The columns follow the assignments below: height, trunk radius, crown base, crown
            // radius, taper, branches, cards per branch and card size. The two counts are whole
            // numbers kept as floats, so their casts lose nothing: the second row has 18 branches
            // of 5 cards, 90 in all.
            const float shape[3][8] = {{42, 1.1f, 0.3f, 14, 0, 14, 8, 5}, {56, 0.9f, 0.12f, 11, 1, 18, 5, 4.5f},
                                       {34, 0.5f, 0.4f, 6, 0.3f, 10, 6, 3}};
            sp.height = shape[s][0], sp.trunkRadius = shape[s][1], sp.crownBase = shape[s][2], sp.crownRadius = shape[s][3];
            sp.crownTaper = shape[s][4], sp.branchCount = uint32_t(shape[s][5]), sp.leafCardsPerBranch = uint32_t(shape[s][6]);
            sp.leafCardSize = shape[s][7];
            // Fixed seeds of 11, 24 and 37 differ between the species and stay the same from run
            // to run.
            sp.seed = 11 + 13 * s;
            std::vector<uint8_t> file;
            Bench::Check(TreeKit::TreeKitWriter::Write(sp, file), "a species is written");
            // Every tree of a species is later added with the data pointer of this buffer, so it
            // must not be rewritten or resized once the first tree is placed.
            SpeedTreeResourceData::Write(file.data(), uint32_t(file.size()), 1.0f, 0, names[s], species[s]);
            TreeKit::LodProfile p;
            p.highDetail3D = 30.0f, p.lowDetail3D = 80.0f, p.billboardStart = 95.0f, p.billboardFinal = 110.0f;
            trees.SetLodProfile(names[s], p);
        }
        // Trees on the ground at distances spread evenly from 25 to 105 inside the camera's sides.
        TreeInstanceManager instances(&trees);
        // The fixed seed repeats the same forest in each run. A tree takes three numbers, for
        // depth, side and turn in that order, so one more draw in the loop would move every tree
        // after it.
        std::mt19937 rng(2027);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (uint32_t i = 0; i < kForestBenchTrees; ++i)
        {
            // d is the depth along z, not the distance from the eye: a tree at d = 70 and side
            // 66.5 is about 98.6 from it, past the billboard start. The near end fits the view
            // too, whose lower edge looks 42 degrees down and meets the ground about 22 out. At d
            // = 25 the sides reach 23.75, within the 29 or so the view shows there.
            const float d = 25.0f + 80.0f * unit(rng), side = (unit(rng) * 2.0f - 1.0f) * 0.95f * d;
            const float yaw = 6.2831853f * unit(rng);
            const float m[4][4] = {{std::cos(yaw), 0, std::sin(yaw), 0}, {0, 1, 0, 0}, {-std::sin(yaw), 0, std::cos(yaw), 0},
                                   {side, 0, d, 1}};
            // The species take turns: 1,667 trees each for the first two and 1,666 for the third.
            frSpeedTreeInstance* kit = trees.AddInstance(SymbolHandle(), species[i % 3].data(), nullptr, m, 0.3048f);
            Bench::Check(kit != nullptr, "a tree is placed");
            instances.CreateInstance(nullptr, kit);
        }
        instances.HandOff();
        device->EndFrame();  // the base trees' graphics are made at the frame's end
        CForestRI* forest = graphics.Forest();
        Bench::Check(forest != nullptr, "the forest interface is made");
        std::vector<const TreeKit::KitTree*> kinds;
        trees.ForEachForest([&](const frSpeedTreeForest& f) { trees.CollectForestTrees(&f, kinds); });
        // The code below uses FindReadyTree's result without a null test, so this must hold for
        // every kind.
        for (const TreeKit::KitTree* k : kinds)
            Bench::Check(graphics.FindReadyTree(k) != nullptr, "every species is graphics-ready");
        // The same empty handle and null as in AddInstance, so this is the forest that received
        // the trees.
        frSpeedTreeForest* theForest = trees.GetForest(SymbolHandle(), nullptr);

        ForestBenchTarget full, tiny;
        Bench::Check(full.Make(device, kForestBenchWidth, kForestBenchHeight) && tiny.Make(device, 1, 1), "the targets are made");
        // One view serves both targets. The 1 x 1 pair thus culls and draws the same trees as the
        // full one, and just the viewport and the size in the frame constants differ.
        TreeKit::View view;
        ForestBenchView(view);
        const float light[3] = {0.19f, -0.68f, -0.7f};
        // Keep in step with kForestBenchClearedBytes: the coverage count takes any pixel that
        // differs from those bytes as drawn, so a change here alone would count the whole
        // background.
        const float cleared[4] = {0.1f, 0.2f, 0.3f, 1.0f};

        frSpeedTreeCullView cull;
        cull.kit = &view;
        cull.viewBit = 1;
        // Each side culls into its own visible set, so both results are still there to compare
        // after one frame of each.
        frSpeedTreeViewEntry ours, peers;
        ours.visible = theForest->Culler()->CreateVisibleInstances();
        peers.visible = theForest->Culler()->CreateVisibleInstances();
        // The cast relies on the manager having been set up with SceneGraphTreeFactory, whose
        // records these are.
        auto* peerRecord = static_cast<SceneGraphTreeRecord*>(peers.visible);
        std::map<const TreeKit::KitTree*, ForestBenchSingles> singles;
        for (const TreeKit::KitTree* k : kinds)
        {
            CTreeRI_t* ri = graphics.FindReadyTree(k);
            ForestBenchSingles& s = singles[k];
            Bench::Check(InitTreeInstanceStreams(s.trees3d, k->LevelCount(), &ri->geometry) &&
                             InitBillboardInstanceStreams(s.billboards, &ri->billboard),
                         "the peer's streams are made");
        }

        auto begin = [&](const ForestBenchTarget& target) {
            const f3dViewportDesc viewport{0, 0, target.width, target.height, 0.0f, 1.0f};
            context->SetRenderTarget(0, target.colour);
            context->SetDepthStencil(target.depthView);
            context->SetViewport(&viewport);
            context->ClearFloat(0x101, cleared, 1.0f, 0);
            forest->UpdateSunHeightLighting(light);
            forest->UpdateFrameConstants(view, float(target.width), float(target.height), 10.0f);
            forest->StartRender();
            // The colour is written between StartRender and UpdateForestInfoConstants, so that the
            // constants are updated with white light on both sides.
            for (float& c : forest->RenderInfo().lightColour)
                c = 1.0f;
            forest->UpdateForestInfoConstants();
        };
        std::vector<uint8_t> pixels[2];
        // The read-back waits for the driver's work, so a frame's time holds its rasterisation.
        auto end = [&](const ForestBenchTarget& target, std::vector<uint8_t>* out) {
            forest->EndRender();
            context->SetRenderTarget(0, nullptr);
            context->SetDepthStencil(nullptr);
            f3dLockedRect r = target.colour->Lock(0);
            // Timed frames pass no output: they still lock the target and wait, but skip the copy.
            // Rows are copied one at a time because the driver's row pitch may exceed the 2,560
            // bytes of a 640-pixel row. Without data the output stays as it was.
            if (out && r.data)
            {
                out->resize(size_t(target.width) * target.height * 4);
                for (uint32_t y = 0; y < target.height; ++y)
                    std::memcpy(out->data() + size_t(y) * target.width * 4, static_cast<const uint8_t*>(r.data) + y * r.rowPitch,
                                target.width * 4);
            }
            target.colour->Unlock();
        };
        // Taken once and passed to both sides, so the two culls start from the same trees.
        const frSpeedTreeHandOff handOff = trees.HandOff();
        auto batched = [&](const ForestBenchTarget& target, std::vector<uint8_t>* out) {
            begin(target);
            cull.handOff = handOff;
            theForest->Culler()->CullView(ours, cull);
            forest->Draw3DTrees(TreeKit::kPassMain, *ours.visible);
            forest->DrawBillboards(TreeKit::kPassMain, *ours.visible);
            end(target, out);
        };
        const uint32_t mode = forest->RenderInfo().texturing ? 0u : 2u;
        // It is not reset between frames. The printed figure is one frame's count because it is
        // read after the first per-tree frame and before the timing.
        uint64_t peerDraws = 0;
        // Kept outside the frame so that its storage is reused and the per-tree side does not
        // allocate for each level.
        std::vector<TreeVisibleEntry> level;
        // One draw of one instance: the stream bound at the tree's record, the geometry bound.
        auto drawOne = [&](CGeometryBufferRI& g, CInstancingMgrf3d::Stream& stream, uint32_t record) {
            // Record 7 as the stream's offset makes tree 7 the draw's first instance. The instance
            // layout that belongs to the geometry wins over the stream's own when there is one.
            context->SetVertexBuffer(1, stream.geometry.device.instanceBuffer, record,
                                     g.device.instanceLayout ? g.device.instanceLayout : stream.geometry.device.instanceLayout);
            // The count is in triangles: 300 indices make 100. The start values stay zero, since
            // the stream's offset has already chosen the tree.
            context->DrawIndexedInstanced(kForestBenchTriangleList, g.indexCount / 3, 1, 0, 0, 0);
            ++peerDraws;
        };
        // Vertices use slot 0 and the instance stream slot 1, so this binding holds while drawOne
        // moves slot 1 from tree to tree.
        auto bindGeometry = [&](CGeometryBufferRI& g) {
            context->SetIndexBuffer(g.device.indexBuffer, 0);
            context->SetVertexBuffer(0, g.device.vertexBuffer, 0, g.device.vertexLayout);
        };
        auto perTree = [&](const ForestBenchTarget& target, std::vector<uint8_t>* out) {
            begin(target);
            peerRecord->CullInstances(view, 1, handOff, false);
            // Per base tree and level the visible trees' records go into the level's stream, as
            // ours writes them; then per draw call the states are bound once and each tree drawn
            // on its own, the stream set at its record.
            for (const TreeKit::PerBase3DList& l : peerRecord->PerBase3DLists())
            {
                CTreeRI_t* ri = graphics.FindReadyTree(l.tree);
                CInstancingMgrf3d& m = singles[l.tree].trees3d.managers[0];
                const auto& lods = ri->Data().lods;
                const std::vector<CTreeRenderStateRI>& states = ri->renderStates[TreeKit::kPassMain];
                for (uint32_t lod = 0; lod < lods.size(); ++lod)
                {
                    level.clear();
                    // Filtering keeps the list's order: levels 0, 1, 0 put the first and third
                    // entries into records 0 and 1 of level 0. An entry whose level matches no
                    // index of lods is not drawn.
                    for (const TreeVisibleEntry& e : l.entries)
                        if (e.lod == int32_t(lod))
                            level.push_back(e);
                    if (level.empty())
                        continue;
                    auto* records = static_cast<TreeInstanceRecord*>(m.LockInstances(lod, uint32_t(level.size())));
                    if (!records)
                        continue;
                    for (size_t i = 0; i < level.size(); ++i)
                        records[i] = ForestBenchRecord(level[i]);
                    // The records must be complete before this call, as the mapped pointer is not
                    // used after it. The draws below read them from the stream.
                    m.UnlockInstances(lod, uint32_t(level.size()));
                    for (uint32_t d = 0; d < lods[lod].size(); ++d)
                    {
                        // Empty calls and calls without a valid render state are left out, which
                        // also keeps the index into states within range.
                        const TreeKit::DrawCall& call = lods[lod][d];
                        if (call.vertexCount == 0 || call.indexCount == 0 || call.renderStateIndex < 0 ||
                            uint32_t(call.renderStateIndex) >= states.size())
                            continue;
                        CTreeRenderStateRI& state = const_cast<CTreeRenderStateRI&>(states[size_t(call.renderStateIndex)]);
                        if (ri->treeConstants.Bind())
                            ri->windConstants.Bind();
                        state.materialConstants.Bind();
                        BindRenderStateTextures(state, false, mode);
                        state.technique.Bind();
                        state.stateBlock.Bind();
                        // The geometry is one flat array with maxDrawCalls places for each level,
                        // used or not. With 3 places, call 1 of level 2 is at 1 + 2 * 3 = 7.
                        CGeometryBufferRI& g = ri->geometry[d + lod * ri->maxDrawCalls];
                        bindGeometry(g);
                        for (uint32_t i = 0; i < uint32_t(level.size()); ++i)
                            drawOne(g, m.streams[lod], i);
                    }
                }
            }
            for (const auto& [tree, boards] : peerRecord->InstancingMap())
            {
                CTreeRI_t* ri = graphics.FindReadyTree(tree);
                // The test for empty billboard geometry guards the billboard[0] used below.
                if (!boards.count || !ri->Data().lod.present || ri->billboard.empty())
                    continue;
                CInstancingMgrf3d& m = singles[tree].billboards.managers[0];
                auto* records = static_cast<TreeInstanceRecord*>(m.LockInstances(0, boards.count));
                if (!records)
                    continue;
                // The cull has already built billboard records in the stream's form, so they are
                // copied whole, where the 3D entries need ForestBenchRecord.
                std::memcpy(records, boards.records.data(), size_t(boards.count) * sizeof(TreeInstanceRecord));
                m.UnlockInstances(0, boards.count);
                CTreeRenderStateRI& state = ri->billboardStates[TreeKit::kPassMain];
                BindRenderStateTextures(state, false, mode);
                state.materialConstants.Bind();
                state.technique.Bind();
                state.stateBlock.Bind();
                ri->treeConstants.Bind();
                ri->windConstants.Bind();
                bindGeometry(ri->billboard[0]);
                for (uint32_t b = 0; b < boards.count; ++b)
                    drawOne(ri->billboard[0], m.streams[0], b);
            }
            forest->UnbindDraws();
            end(target, out);
        };

        // One untimed frame of each side supplies the pixels, draw counts and cull lists for the
        // checks that follow.
        batched(full, &pixels[0]);
        const uint64_t batchedDraws = forest->DrawsMade();
        uint32_t visible3d = 0, boards = 0;
        for (const TreeKit::PerBase3DList& l : static_cast<SceneGraphTreeRecord*>(ours.visible)->PerBase3DLists())
            visible3d += uint32_t(l.entries.size());
        for (const auto& [tree, b] : static_cast<SceneGraphTreeRecord*>(ours.visible)->InstancingMap())
            boards += b.count;
        perTree(full, &pixels[1]);
        Bench::Check(ForestBenchSameCull(*static_cast<SceneGraphTreeRecord*>(ours.visible), *peerRecord),
                     "both sides' culls list the same trees");
        uint64_t covered = 0, differing = 0;
        for (size_t p = 0; p + 3 < pixels[0].size(); p += 4)
        {
            // The comparison adds 0 or 1 per pixel of four bytes. Coverage is judged from the
            // batched side's picture.
            covered += std::memcmp(&pixels[0][p], kForestBenchClearedBytes, 4) != 0;
            differing += std::memcmp(&pixels[0][p], &pixels[1][p], 4) != 0;
        }
        std::printf("tree forest: %u trees, %u visible in 3D, %u billboards; %llu instanced draws against %llu; "
                    "%llu of %llu pixels differ\n",
                    kForestBenchTrees, visible3d, boards, (unsigned long long)batchedDraws, (unsigned long long)peerDraws,
                    (unsigned long long)differing, (unsigned long long)covered);
        // At most one covered pixel in 200 may differ: 100,000 covered allow 500. The floor of
        // 20,000 stops two empty pictures from passing, as 0 * 200 <= 0 would hold.
        Bench::Check(pixels[0].size() == pixels[1].size() && covered > 20000 && differing * 200 <= covered,
                     "both sides draw the same pixels (" + std::to_string(differing) + " of " + std::to_string(covered) + " differ)");
        // In whole numbers, more than a fifth and less than half of the visible trees: with 4,800
        // visible, between 960 and 2,400 billboards, both ends excluded. Nothing visible fails.
        Bench::Check(boards * 5 > visible3d + boards && boards * 2 < visible3d + boards, "about a third are billboards");
        Bench::Pair("5,000 trees of 3 species at 640 x 360: culled instance streams vs one draw per tree", 2.0,
                    [&] { return Bench::WallTime([&] { batched(full, nullptr); }); },
                    [&] { return Bench::WallTime([&] { perTree(full, nullptr); }); });

        std::vector<uint8_t> point[2];
        batched(tiny, &point[0]);
        perTree(tiny, &point[1]);
        // A single pixel has to match exactly, with no share allowed to differ. The size test
        // makes a failed read-back fail here, where two empty outputs would compare equal.
        Bench::Check(point[0].size() == 4 && point[0] == point[1], "both sides draw the same pixel at 1 x 1");
        Bench::Pair("the same 5,000 trees at 1 x 1 (their pixels' shading left out): culled instance streams vs one draw per tree", 0,
                    [&] { return Bench::WallTime([&] { batched(tiny, nullptr); }); },
                    [&] { return Bench::WallTime([&] { perTree(tiny, nullptr); }); });

        // Both visible sets go back to the culler that made them while the forest still exists.
        theForest->Culler()->DestroyVisibleInstances(ours.visible);
        theForest->Culler()->DestroyVisibleInstances(peers.visible);
        for (auto& [tree, s] : singles)
        {
            for (CInstancingMgrf3d& m : s.trees3d.managers)
                m.ReleaseStreams();
            for (CInstancingMgrf3d& m : s.billboards.managers)
                m.ReleaseStreams();
        }
        context->UnbindAll();
        full.Release();
        tiny.Release();
        // The trees go before their graphics, as at the program's end.
    }
    effects->Release();
    // The global device and context pointers are cleared before the device is released, so that
    // they do not outlive it.
    TreeGraphicsDevice::Set(nullptr, nullptr);
    SymbolTable::ReleaseGlobal();
    device->EndFrame();
    device->Release();
    list->Release();
    // Draining comes last, after the device and the adapter list have been released.
    f3dObject::DrainDeferred();
}
#endif
