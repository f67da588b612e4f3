// A base tree's graphics set-up: render states per pass, level-major geometry, the billboard
// shape and images, the constant blocks, damaged tree data, and the accounting against a model
// through random set-ups and releases with injected failures.
#include "render/trees/graphics/CForestRI.h"
#include "render/trees/graphics/CShaderTechniquef3d.h"
#include "render/trees/graphics/CVisibleInstancesRI.h"
#include "render/trees/graphics/CTreeRI_t.h"
#include "render/trees/kit/KitRenderData.h"
#include "render/trees/kit/KitTree.h"
#include "render/trees/kit/TreeKitFormat.h"
#include "render/trees/manager/frSpeedTreeForest.h"
#include "tests/render/trees/graphics/TreeGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{
// Every "<name>_vs.velk4shader" and "_ps" exists; the effects are never applied here.
class TreeSetUpEffects final : public TreeEffectSource
{
public:
    // `missing` is matched as a substring, so "_ps." hides the pixel shaders while the vertex
    // shaders are still found.
    bool Exists(const char* path) override { return !missing || !std::strstr(path, missing); }
    // The address of a plain int stands in for an effect. It may be stored and tested for null but
    // never dereferenced, which is why the draw test below clears these pointers before drawing.
    f3dxEffect* FindWrapperEffect(const char*) override { return reinterpret_cast<f3dxEffect*>(&m_dummy); }
    const char* missing = nullptr;

private:
    int m_dummy = 0;
};

// One quad as two triangles. The draw calls keep raw pointers into these vectors, so the object
// must outlive the trees filled from it and the vectors must not be resized meanwhile.
struct TreeSetUpVertices
{
    std::vector<TreeKit::Vertex> vertices = std::vector<TreeKit::Vertex>(4);
    std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
};

// A tree with `drawCalls[i]` draw calls in level i, N render states per pass.
void FillTreeData(TreeKit::TreeRenderData& d, const std::vector<uint32_t>& drawCalls, const TreeSetUpVertices& v,
                  int32_t n = 1)
{
    d.fileName = "test.tree";
    d.renderStateCount = n;
    for (int32_t pass = 0; pass < 3; ++pass)
    {
        TreeKit::RenderStateRecord r;
        r.pass = pass;
        r.vertexDecl = TreeKit::TreeVertexDecl();
        // The records stop at 8 whatever n says, so a larger n gives a tree whose stated count
        // disagrees with its arrays: n = 12 names 12 states and holds 8. The cap also keeps 1 <<
        // 30 from allocating that many records here.
        d.states[pass].assign(size_t(std::min(n, 8)), r);
        d.billboardStates[pass] = r;
        // Billboards share the pass's record except for the vertex layout.
        d.billboardStates[pass].vertexDecl = TreeKit::BillboardVertexDecl();
    }
    d.hasDepthStates = d.hasShadowStates = true;
    d.lods.clear();
    for (uint32_t count : drawCalls)
    {
        // The call names render state 0, and its indices are 32-bit to match the vector's
        // uint32_t.
        TreeKit::DrawCall call{0, 4, v.vertices.data(), 6, true, v.indices.data()};
        d.lods.push_back(std::vector<TreeKit::DrawCall>(count, call));
    }
    d.billboard.width = 2;
    d.billboard.top = 10;
    // Points are pairs of fractions across the billboard, so these eight numbers are the four
    // corners of the unit square. An image below takes four floats.
    d.billboard.cutoutPoints = {0, 0, 1, 0, 1, 1, 0, 1};
    d.billboard.cutoutIndices = {0, 1, 2, 0, 2, 3};
    d.billboard.images = {0, 0, 1, 1};
    d.billboard.rotated = {1};
    // The pointer leads into the same object, so the data has to be filled in place. A copy of it
    // would still point at the wind values of the original.
    d.wind = &d.windValues;
    d.lod = {100, 300, 500, 100, true};
}

class TreeGraphicsSetUp : public TreeDeviceFixture
{
protected:
    void SetUp() override
    {
        TreeDeviceFixture::SetUp();
        CShaderTechniquef3d::SetSource(&effects);
    }
    void TearDown() override
    {
        // The source is a member of this fixture, so it is withdrawn before the fixture goes away.
        CShaderTechniquef3d::SetSource(nullptr);
        // Whatever a test set up must be released by now, even after a set-up that failed half
        // way. Accounting and all the caches are checked before the base fixture tears down.
        EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), 0u);
        EXPECT_EQ(CTreeTextureRI::CacheEntryCount(), 0u);
        EXPECT_EQ(CStateBlockf3d::CacheEntryCount(), 0u);
        EXPECT_EQ(CShaderTechniquef3d::VertexCacheCount() + CShaderTechniquef3d::PixelCacheCount(), 0u);
        TreeDeviceFixture::TearDown();
    }
    TreeForestSettings Settings(bool depth, bool shadows)
    {
        TreeForestSettings s;
        s.pass.depthPrePass = depth;
        s.pass.shadows = shadows;
        return s;
    }
    bool InitTree(CTreeRI_t& tree, const TreeForestSettings& settings)
    {
        // The single search path becomes the directory part of the shader paths, as in
        // "1/tree3d_main_shadowed_vs.velk4shader".
        const char* paths[1] = {"1"};
        return tree.InitGfx(settings, paths, 1, 1.0f);
    }
    TreeSetUpEffects effects;
    TreeSetUpVertices vertices;
};

TEST_F(TreeGraphicsSetUp, LevelMajorGeometryAndPasses)
{
    CTreeRI_t tree;
    FillTreeData(tree.Data(), {3, 1, 2}, vertices);
    ASSERT_TRUE(InitTree(tree, Settings(false, true)));
    EXPECT_TRUE(tree.GraphicsReady());
    // Each level gets as many slots as the fullest level has draw calls: 3 levels * 3 = 9. A
    // call's slot is level * maxDrawCalls + call, so the second call of level 2 is in slot 2 * 3 +
    // 1 = 7.
    ASSERT_EQ(tree.geometry.size(), 9u);
    EXPECT_EQ(tree.maxDrawCalls, 3u);
    // Levels 1 and 2 have one and two calls, so slots 4, 5 and 8 stay without buffers.
    const bool filled[9] = {true, true, true, true, false, false, true, true, false};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(tree.geometry[i].device.vertexBuffer != nullptr, filled[i]) << i;
    EXPECT_TRUE(tree.renderStates[0][0].initialised);
    EXPECT_EQ(tree.renderStates[1].size(), 1u) << "sized N";
    EXPECT_FALSE(tree.renderStates[1][0].initialised) << "no depth pre-pass";
    EXPECT_TRUE(tree.renderStates[2][0].initialised);
    EXPECT_EQ(tree.renderStates[2][0].stateBlock.settings.depthPrePass, 0);
    EXPECT_EQ(tree.renderStates[0][0].technique.vertexPath, "1/tree3d_main_shadowed_vs.velk4shader");
    EXPECT_TRUE(tree.billboardStates[2].initialised);
    ASSERT_NE(tree.billboard[0].device.vertexBuffer, nullptr);

    TreeKit::ResourceAccounting& a = TreeKit::ResourceAccounting::Global();
    EXPECT_EQ(a.CountOfType(TreeKit::kResourceVertexBuffer), 7u) << "six draw calls and the billboard shape";
    EXPECT_EQ(a.CountOfType(TreeKit::kResourceIndexBuffer), 7u);
    // The 3D tree and the billboard each have a vertex shader for the main and the shadow pass.
    EXPECT_EQ(a.CountOfType(TreeKit::kResourceVertexShader), 4u);
    EXPECT_EQ(a.CountOfType(TreeKit::kResourceStateBlock), 2u) << "main and shadow states, billboards sharing them";

    float lod[6], images[4], count;
    tree.treeConstants.Read(0, lod, sizeof lod);
    EXPECT_EQ(lod[0], 100.0f);
    // The second value is a span and not a distance: 300 - 100 = 200.
    EXPECT_EQ(lod[1], 200.0f);
    EXPECT_FLOAT_EQ(lod[4], 500.0f - 65.0f);
    EXPECT_FLOAT_EQ(lod[5], 65.0f);
    tree.treeConstants.Read(0x24, &count, 4);
    tree.treeConstants.Read(0x30, images, sizeof images);
    EXPECT_EQ(count, 1.0f);
    // The image is marked as rotated. -0.0f equals 0.0f under EXPECT_EQ, so the sign of the zero
    // plays no part.
    EXPECT_EQ(images[0], -0.0f);
    EXPECT_EQ(images[3], 1.0f);
    EXPECT_TRUE(tree.treeConstants.HasBuffer());
    EXPECT_TRUE(tree.windConstants.HasBuffer());

    // A second set-up only reports the redundant call.
    DrainMessages();
    EXPECT_TRUE(InitTree(tree, Settings(false, true)));
    EXPECT_TRUE(AnyMessageHas(DrainMessages(), "called redundantly [test.tree]"));
    tree.ReleaseGfxResources();
    EXPECT_FALSE(tree.GraphicsReady());
}

TEST_F(TreeGraphicsSetUp, BillboardShapeWithAHorizontalBillboard)
{
    CTreeRI_t tree;
    FillTreeData(tree.Data(), {1}, vertices);
    TreeKit::BillboardData& b = tree.Data().billboard;
    // Five outline points and a centre, point 5, joined by four triangles.
    b.cutoutPoints = {0, 0, 1, 0, 1, 0.5f, 0.5f, 1, 0, 0.5f, 0.5f, 0.5f};
    b.cutoutIndices = {0, 1, 5, 1, 2, 5, 2, 3, 5, 3, 4, 5};
    b.horizontal = true;
    for (int c = 0; c < 4; ++c)
        b.horizontalPositions[c][1] = 5.0f;
    ASSERT_TRUE(InitTree(tree, Settings(false, false)));
    const CGeometryBufferRI& shape = tree.billboard[0];
    // Six cutout points plus the four corners of the horizontal quad make 10 vertices, and 12
    // cutout indices plus 6 make 18.
    EXPECT_EQ(shape.vertexCount, 10u);
    EXPECT_EQ(shape.indexCount, 18u);
    const auto bytes = TreeBufferBytes(shape.device.vertexBuffer);
    ASSERT_EQ(bytes.size(), 10u * 24u);
    float v[6];
    std::memcpy(v, bytes.data(), sizeof v);
    // Vertex 0 has s = 0, so x = 2 * (0 - 0.5) = -1. The next vertex, 24 bytes on, has s = 1 and x
    // = 1.
    EXPECT_EQ(v[0], -1.0f) << "W (s - 0.5) with W = 2";
    EXPECT_EQ(v[3], 1.0f);
    std::memcpy(v, bytes.data() + 24, sizeof v);
    EXPECT_EQ(v[0], 1.0f);
    // Vertex 6 is the first after the cutout points, so it is a horizontal corner and carries the
    // y of 5 set above.
    std::memcpy(v, bytes.data() + 6 * 24, sizeof v);
    EXPECT_EQ(v[1], 5.0f);
    EXPECT_EQ(v[3], 0.0f) << "horizontal vertices have w 0";
    const auto indices = TreeBufferBytes(shape.device.indexBuffer);
    uint16_t last[6];
    // Skips the 12 cutout indices of two bytes each. The horizontal quad's 0 1 2 0 2 3 is shifted
    // by the six vertices before it.
    std::memcpy(last, indices.data() + 12 * 2, sizeof last);
    const uint16_t expected[6] = {6, 7, 8, 6, 8, 9};
    EXPECT_EQ(std::memcmp(last, expected, sizeof last), 0);
    tree.ReleaseGfxResources();
}

TEST_F(TreeGraphicsSetUp, BillboardImageLimit)
{
    // The limit itself and the first count beyond it.
    for (uint32_t images : {24u, 25u})
    {
        CTreeRI_t tree;
        FillTreeData(tree.Data(), {1}, vertices);
        tree.Data().billboard.images.assign(images * 4, 0.25f);
        tree.Data().billboard.rotated.assign(images, 0);
        DrainMessages();
        // Too many images do not fail the set-up. The image table is left alone as a whole and not
        // cut down to 24.
        ASSERT_TRUE(InitTree(tree, Settings(false, false)));
        float count = -1, last[4] = {};
        tree.treeConstants.Read(0x24, &count, 4);
        // Slot 23 is the last of the 24 and starts at byte 48 + 23 * 16 = 416.
        tree.treeConstants.Read(0x30 + 23 * 16, last, sizeof last);
        if (images == 24)
        {
            EXPECT_EQ(count, 24.0f);
            EXPECT_EQ(last[0], 0.25f);
        }
        else
        {
            EXPECT_EQ(count, 0.0f) << "left as it was";
            EXPECT_EQ(last[3], 1.0f) << "the construction's (0, 0, 0, 1)";
            EXPECT_TRUE(AnyMessageHas(DrainMessages(), "too many billboards in SRT file: 25 (limit is 24)"));
        }
        tree.ReleaseGfxResources();
    }
}

TEST_F(TreeGraphicsSetUp, DamagedTreeDataFailsWithMessages)
{
    {
        // A render-state count far beyond what the tree holds: only what the arrays hold is set up.
        CTreeRI_t tree;
        FillTreeData(tree.Data(), {1}, vertices, 1 << 30);
        EXPECT_FALSE(InitTree(tree, Settings(true, true)));
        EXPECT_TRUE(AnyMessageHas(DrainMessages(), "InitRenderStates failed [test.tree]"));
        // Sizing the array by the stated count would ask for 2^30 entries. The pass is left empty
        // instead.
        EXPECT_TRUE(tree.renderStates[0].empty());
        tree.ReleaseGfxResources();
    }
    {
        CTreeRI_t tree;
        // More states named than the tree has records: the records it has are set up.
        FillTreeData(tree.Data(), {2}, vertices, 12);
        // The set-up still reports failure, although the eight records that exist are initialised.
        EXPECT_FALSE(InitTree(tree, Settings(false, false)));
        ASSERT_EQ(tree.renderStates[0].size(), 8u);
        EXPECT_TRUE(tree.renderStates[0][7].initialised);
        tree.ReleaseGfxResources();
        DrainMessages();
    }
    {
        // A draw call naming state N: that draw call fails, its slot stays empty.
        CTreeRI_t tree;
        FillTreeData(tree.Data(), {2}, vertices);
        // With one render state, 0 is the sole valid index.
        tree.Data().lods[0][1].renderStateIndex = 1;
        EXPECT_FALSE(InitTree(tree, Settings(false, false)));
        // Draining empties the queue, so the messages are kept for both searches.
        const auto messages = DrainMessages();
        EXPECT_TRUE(AnyMessageHas(messages, "names render state 1 of 1"));
        EXPECT_TRUE(AnyMessageHas(messages, "InitGeometry failed [test.tree]"));
        // The bad draw call does not undo the good one before it.
        EXPECT_NE(tree.geometry[0].device.vertexBuffer, nullptr);
        EXPECT_EQ(tree.geometry[1].device.vertexBuffer, nullptr);
        tree.ReleaseGfxResources();
    }
    {
        // A missing shader pair fails the render states; nothing of the geometry is made.
        CTreeRI_t tree;
        FillTreeData(tree.Data(), {1}, vertices);
        effects.missing = "_ps.";
        EXPECT_FALSE(InitTree(tree, Settings(false, false)));
        // The effect source is shared by the whole test, so the grass tree below would fail as
        // well if this stayed set.
        effects.missing = nullptr;
        EXPECT_TRUE(AnyMessageHas(DrainMessages(), "Failed to locate shader pair [tree3d_main_vs.velk4shader"));
        EXPECT_TRUE(tree.geometry.empty());
        tree.ReleaseGfxResources();
    }
    {
        // Grass never builds a billboard shape and is ready after its geometry.
        CTreeRI_t tree;
        FillTreeData(tree.Data(), {1}, vertices);
        tree.Data().grass = true;
        EXPECT_TRUE(InitTree(tree, Settings(false, false)));
        EXPECT_EQ(tree.billboard[0].device.vertexBuffer, nullptr);
        EXPECT_FALSE(tree.billboardStates[0].initialised);
        tree.ReleaseGfxResources();
    }
}

// Random set-ups and releases of trees with the device failing now and then: the accounting holds
// exactly the live objects by type, the caches count what live trees hold, and no temporary
// block stays locked.
TEST_F(TreeGraphicsSetUp, AccountingFollowsLiveObjectsThroughRandomFailures)
{
    // The fixed seed makes a failing step number reproducible.
    std::mt19937 random(7);
    std::vector<std::unique_ptr<CTreeRI_t>> live;
    const char* calls[] = {"CreateBuffer", "CreateTexture2D", "CreateBlendState", "CreateDepthStencilState", "Map"};
    for (int step = 0; step < 120; ++step)
    {
        // Once trees are live, about one step in three releases one of them and the others add
        // one.
        if (!live.empty() && random() % 3 == 0)
        {
            const size_t i = random() % live.size();
            live[i]->ReleaseGfxResources();
            live.erase(live.begin() + long(i));
        }
        else
        {
            auto tree = std::make_unique<CTreeRI_t>();
            FillTreeData(tree->Data(), {uint32_t(1 + random() % 3), uint32_t(1 + random() % 2)}, vertices);
            // Three culling values give trees that share a state block and trees that do not,
            // which exercises the cache both ways.
            tree->Data().states[0][0].faceCulling = int32_t(random() % 3);
            tree->Data().states[0][0].textures[0] = "bark.png";
            if (random() % 2)
                platform.FailCall(calls[random() % 5], kGpuInvalidArg, random() % 12, 1 + random() % 3);
            // The result is ignored on purpose. A half-built tree joins the live ones, because
            // what it did create must be accounted for until its release.
            InitTree(*tree, Settings(random() % 2, random() % 2));
            // A failure not yet used up must not carry over into a later step.
            platform.ClearFailures();
            live.push_back(std::move(tree));
        }
        DrainMessages();
        uint32_t vb = 0, ib = 0;
        for (const auto& t : live)
        {
            // Vertex and index buffers are counted apart, since a refusal can leave a slot with
            // one and not the other.
            for (const CGeometryBufferRI& g : t->geometry)
                vb += g.device.vertexBuffer != nullptr, ib += g.device.indexBuffer != nullptr;
            vb += t->billboard[0].device.vertexBuffer != nullptr;
            ib += t->billboard[0].device.indexBuffer != nullptr;
        }
        const TreeKit::ResourceAccounting& a = TreeKit::ResourceAccounting::Global();
        ASSERT_EQ(a.CountOfType(TreeKit::kResourceVertexBuffer), vb) << step;
        ASSERT_EQ(a.CountOfType(TreeKit::kResourceIndexBuffer), ib) << step;
        // Textures, state blocks and shaders can be shared between trees, so they are compared
        // with their cache sizes and not summed over the trees.
        ASSERT_EQ(a.CountOfType(TreeKit::kResourceTexture), CTreeTextureRI::CacheEntryCount()) << step;
        ASSERT_EQ(a.CountOfType(TreeKit::kResourceStateBlock), CStateBlockf3d::CacheEntryCount()) << step;
        ASSERT_EQ(a.CountOfType(TreeKit::kResourceVertexShader), CShaderTechniquef3d::VertexCacheCount()) << step;
        ASSERT_EQ(a.CountOfType(TreeKit::kResourcePixelShader), CShaderTechniquef3d::PixelCacheCount()) << step;
        ASSERT_EQ(TreeKit::TempBlocks::Global().LockedCount(), 0u) << step;
        if (live.empty())
        {
            ASSERT_EQ(CTreeTextureRI::FallbackUses(), 0u);
        }
    }
    for (auto& t : live)
        t->ReleaseGfxResources();
    live.clear();
    DrainMessages();
    EXPECT_EQ(CTreeTextureRI::FallbackUses(), 0u);
}
} // namespace

namespace
{
// The forest takes the lookup as a plain function without context, so the tree reaches it through
// this global. It must be set before the draw and cleared before the tree goes out of scope.
CTreeRI_t* g_forestDrawTree = nullptr;
CTreeRI_t* ForestDrawTestLookup(const TreeKit::KitTree*) { return g_forestDrawTree; }
} // namespace

// The forest's 3D draw of one pass: a draw record per level holding instances, equal sort keys in
// level order with one technique bind for the run, and a draw call naming a render state the pass
// does not hold left out.
TEST_F(TreeGraphicsSetUp, ForestDrawsSortByKeyThenLevelAndSkipUnknownStates)
{
    CTreeRI_t tree;
    FillTreeData(tree.Data(), {1, 2, 1}, vertices);
    tree.Data().lods[1][1].renderStateIndex = 5;
    // The result is not asserted, because the call naming state 5 makes the set-up fail. The other
    // draw calls still get their geometry, which is all the draw needs.
    InitTree(tree, Settings(false, true));
    DrainMessages();
    // The effects are never applied here: a technique without them binds nothing.
    for (CTreeRenderStateRI& s : tree.renderStates[0])
        s.technique.vertexEffect = s.technique.pixelEffect = nullptr;
    g_forestDrawTree = &tree;

    TreeKit::KitTree kit;
    frSpeedTreeKitInstance placed[3];
    // The entries come in level order 2, 0, 1, so the ascending levels checked below do not simply
    // follow the input.
    const TreeVisibleEntry entries[3] = {{&placed[0], 0, 2, 0}, {&placed[1], 0, 0, 0}, {&placed[2], 0, 1, 0}};
    {
        // The inner block ends the life of the visible instances and their streams before the tree
        // they refer to is released.
        CVisibleInstancesRI visible;
        TreeKit::PerBase3DList list;
        list.tree = &kit;
        list.entries.assign(entries, entries + 3);
        visible.PerBase3DLists().push_back(list);
        TreePerBaseInstancing* record = visible.GetPerBaseInstancing(&kit);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(InitTreeInstanceStreams(record->trees3d, 3, &tree.geometry));
        ASSERT_TRUE(UpdateTreeInstances(record->trees3d, 3, entries, 3));

        CForestRI forest;
        forest.SetGraphicsLookup(&ForestDrawTestLookup);
        EXPECT_TRUE(forest.Draw3DTrees(TreeKit::kPassMain, visible));
        ASSERT_EQ(forest.DrawList().size(), 3u) << "one draw call a level; the one naming state 5 is left out";
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(forest.DrawList()[i].lod, i) << "equal keys in level order";
        // The same level-major slot as in the tree's geometry: call 0 of level 1 with two slots a
        // level is 0 + 1 * 2 = 2.
        EXPECT_EQ(forest.DrawList()[1].drawCall, 0u + 1u * tree.maxDrawCalls);
        EXPECT_EQ(forest.DrawCallsSkipped(), 1u);
        EXPECT_EQ(forest.TechniqueBinds(), 1u) << "one technique bind for the run of equal keys";
        EXPECT_EQ(forest.DrawsMade(), 3u);
        uint32_t drawn = 0;
        // Statistics are kept by name, so the instances are summed over the names: one for each of
        // the three levels.
        for (const auto& [name, stats] : forest.Statistics())
            drawn += stats.instances;
        EXPECT_EQ(drawn, 3u);
        forest.ReleaseGfx();
    }
    g_forestDrawTree = nullptr;
    tree.ReleaseGfxResources();
}
