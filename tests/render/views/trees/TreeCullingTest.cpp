// The render side's trees: the tree instance manager's dense arrays and hand-off, and the scene
// graph's per-view culling against a brute-force model of its lists (class masks, the plane test,
// squared limits, the level formula, list growth and the smallest distance), two forests over
// one hand-off, disabled views and the hand-off after the last tree went.
#include "render/views/trees/SceneGraphTreeCulling.h"
#include "render/views/trees/TreeInstanceManager.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/trees/kit/KitTree.h"
#include "render/trees/kit/TreeKitWriter.h"
#include "render/trees/manager/SpeedTreeResourceData.h"
#include "render/trees/manager/frSpeedTreeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
std::vector<uint8_t> TreeCullingTestData(const char* name, uint32_t seed, uint32_t levels)
{
    TreeKit::Species sp;
    sp.seed = seed;
    sp.levelCount = levels;
    std::vector<uint8_t> file, data;
    EXPECT_TRUE(TreeKit::TreeKitWriter::Write(sp, file));
    SpeedTreeResourceData::Write(file.data(), uint32_t(file.size()), 1.0f, 0, name, data);
    return data;
}

// A row-vector perspective camera at `eye` turned by `yaw` about up, depth 0 to 1 (near to far).
void TreeCullingTestView(TreeKit::View& view, const float eye[3], float yaw, float farClip)
{
    const float c = std::cos(yaw), s = std::sin(yaw);
    // The inverse of the camera's rotation and translation: world to camera space.
    float v[4][4] = {{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}, {0, 0, 0, 1}};
    for (int j = 0; j < 3; ++j)
        v[3][j] = -(eye[0] * v[0][j] + eye[1] * v[1][j] + eye[2] * v[2][j]);
    const float n = 0.5f, f = farClip, cot = 1.0f / std::tan(0.6f);
    const float p[4][4] = {{cot, 0, 0, 0}, {0, cot, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}};
    view.Set(eye, v, p, n, f);
    view.SetLodReference(eye);
}

struct ExpectedEntry
{
    const frSpeedTreeKitInstance* instance;
    int32_t lod;
    float fraction, transition;
};

class TreeCulling : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        frSpeedTreeManager::InitSettings settings;
        settings.forestFactory = &factory;
        trees.InitRT(settings);
        species.push_back(TreeCullingTestData("oak", 1, 3));
        species.push_back(TreeCullingTestData("fir", 2, 1));
        species.push_back(TreeCullingTestData("ash", 3, 4));
        for (uint32_t& m : table)
            m = 0xFFFFFFFFu;
        factory.SetViewClassTable(table);
    }
    void TearDown() override
    {
        manager.reset();
        ownTrees.reset();
        SymbolTable::ReleaseGlobal();
    }
    TreeInstance* Add(const char* forest, uint32_t kind, float x, float y, float z)
    {
        const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}};
        frSpeedTreeInstance* kit = trees.AddInstance(SymbolHandle(forest), species[kind].data(), nullptr, m, 1.0f);
        EXPECT_NE(kit, nullptr);
        TreeInstance* t = manager->CreateInstance(nullptr, kit);
        placed.push_back(t);
        return t;
    }
    void Remove(TreeInstance* t)
    {
        placed.erase(std::find(placed.begin(), placed.end(), t));
        delete t;
    }
    frSpeedTreeForest* Forest(const char* name) { return trees.GetForest(SymbolHandle(name), nullptr); }
    // The forest's record for a view, made as the tree renderer makes it.
    SceneGraphTreeRecord* Record(frSpeedTreeViewEntry& entry, const char* forest)
    {
        entry.visible = Forest(forest)->Culler()->CreateVisibleInstances();
        return dynamic_cast<SceneGraphTreeRecord*>(entry.visible);
    }
    void Cull(frSpeedTreeViewEntry& entry, const char* forest, const TreeKit::View& view, uint32_t bit, bool enabled = true)
    {
        frSpeedTreeCullView cull;
        cull.kit = &view;
        cull.viewBit = bit;
        cull.enabled = enabled;
        cull.handOff = trees.HandOff();
        Forest(forest)->Culler()->CullView(entry, cull);
    }
    void SetProfile(const char* name, float high, float low, float start, float final)
    {
        TreeKit::LodProfile p;
        p.highDetail3D = high, p.lowDetail3D = low, p.billboardStart = start, p.billboardFinal = final;
        trees.SetLodProfile(name, p);
    }

    // The factory outlives the manager's forests, whose cullers it destroys.
    SceneGraphTreeFactory factory;
    // Forest and tree names are symbols: the manager goes before the symbol table.
    std::unique_ptr<frSpeedTreeManager> ownTrees = std::make_unique<frSpeedTreeManager>();
    frSpeedTreeManager& trees = *ownTrees;
    std::vector<std::vector<uint8_t>> species;
    uint32_t table[2 + 512];
    std::unique_ptr<TreeInstanceManager> manager = std::make_unique<TreeInstanceManager>(&trees);
    std::vector<TreeInstance*> placed;
};
} // namespace

// New instances start with flags 447 and mask -1; random removals keep the four arrays dense and
// parallel (each instance at its index, its kit instance beside it), and the hand-off follows
// every change, down to count 0 and no flags when the last one goes.
TEST_F(TreeCulling, TheArraysStayDenseThroughRandomRemovals)
{
    std::mt19937 random(5);
    for (int i = 0; i < 40; ++i)
        Add(i % 2 ? "A" : "B", uint32_t(i % 3), float(i), 0.0f, float(i));
    EXPECT_EQ(placed[0]->GetFlags(), 447u);
    EXPECT_EQ(placed[0]->GetVisibleViews(), 0xFFFFFFFFu);
    std::map<TreeInstance*, frSpeedTreeInstance*> kitOf;
    for (uint32_t i = 0; i < manager->Count(); ++i)
    {
        kitOf[manager->Instances()[i]] = manager->KitInstances()[i];
        manager->Instances()[i]->SetFlags(i);
        manager->Instances()[i]->SetVisibleViews(1000 + i);
    }
    std::map<TreeInstance*, std::pair<uint32_t, uint32_t>> words;
    for (TreeInstance* t : placed)
        words[t] = {t->GetFlags(), t->GetVisibleViews()};
    while (!placed.empty())
    {
        Remove(placed[random() % placed.size()]);
        ASSERT_EQ(manager->Count(), placed.size());
        uint32_t combined = 0;
        for (uint32_t i = 0; i < manager->Count(); ++i)
        {
            TreeInstance* t = manager->Instances()[i];
            ASSERT_EQ(t->Index(), i);
            ASSERT_EQ(manager->KitInstances()[i], kitOf[t]);
            ASSERT_EQ(manager->Flags()[i], words[t].first);
            ASSERT_EQ(manager->VisibleViews()[i], words[t].second);
            combined |= words[t].first;
        }
        const frSpeedTreeHandOff h = trees.HandOff();
        EXPECT_EQ(h.count, manager->Count());
        EXPECT_EQ(h.combinedFlags, combined);
        EXPECT_EQ(h.instances, manager->Count() ? manager->KitInstances() : nullptr);
        EXPECT_EQ(trees.GetCounts().instances, manager->Count()) << "each removal releases its kit instance";
    }
    const frSpeedTreeHandOff h = trees.HandOff();
    EXPECT_EQ(h.count, 0u);
    EXPECT_EQ(h.combinedFlags, 0u);
    EXPECT_EQ(h.flags, nullptr);
}

// Only the flags word is a tree's stream; its local bounds are a sphere of 10 about the origin.
TEST_F(TreeCulling, ATreeStoresOnlyItsFlagsStream)
{
    TreeInstance* t = Add("A", 0, 0, 0, 0);
    const uint32_t word = 0x1234;
    t->WriteStream(TreeInstance::kStreamFlags, &word);
    t->WriteStream(0, &word);
    EXPECT_EQ(t->GetFlags(), 0x1234u);
    EXPECT_EQ(t->StreamData(TreeInstance::kStreamFlags), &manager->Flags()[0]);
    EXPECT_EQ(t->StreamData(0), nullptr);
    float centre[3] = {1, 1, 1}, radius = 0;
    EXPECT_TRUE(t->GetLocalBounds(centre, &radius));
    EXPECT_EQ(radius, 10.0f);
    EXPECT_EQ(centre[0] + centre[1] + centre[2], 0.0f);
    // A quarter turn about up with a position: the kit instance stands there, its right mirrored.
    const float q[4] = {0, std::sqrt(0.5f), 0, std::sqrt(0.5f)}, p[3] = {3, 4, 5};
    t->SetTransform(q, p);
    const frSpeedTreeKitInstance& k = t->KitInstance()->kit;
    EXPECT_FLOAT_EQ(k.position[0], 3.0f);
    EXPECT_FLOAT_EQ(k.position[2], 5.0f);
    EXPECT_NEAR(k.right[2], 1.0f, 1e-6f) << "the engine's x turned to -z, the kit's right is its negation";
    EXPECT_NEAR(k.up[1], 1.0f, 1e-6f);
}

// Random instances, views, class masks and profiles: each base tree's 3D list and billboards
// equal a brute-force model of the cull.
TEST_F(TreeCulling, TheListsEqualABruteForceModel)
{
    std::mt19937 random(11);
    const char* names[3] = {"oak", "fir", "ash"};
    uint32_t total3d = 0, totalBoards = 0;
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        for (const char* n : names)
        {
            const float high = float(random() % 40), low = high + 1.0f + float(random() % 60);
            const float start = float(random() % 80), final = start + 1.0f + float(random() % 40);
            SetProfile(n, high, low, start, final);
        }
        for (int i = 0; i < 150; ++i)
            Add(random() % 4 ? "A" : "B", random() % 3, float(int(random() % 200) - 100), float(random() % 10),
                float(int(random() % 200) - 100));
        for (uint32_t i = 0; i < manager->Count(); ++i)
            manager->Instances()[i]->SetFlags(random() & 0x1FF);
        for (uint32_t& m : table)
            m = random();
        manager->HandOff();
        TreeKit::View view;
        const float eye[3] = {float(int(random() % 60) - 30), 2.0f, float(int(random() % 60) - 30)};
        TreeCullingTestView(view, eye, float(random() % 628) / 100.0f, 40.0f + float(random() % 200));
        const uint32_t bit = 1u << (random() % 32);
        frSpeedTreeViewEntry entry;
        SceneGraphTreeRecord* record = Record(entry, "A");
        ASSERT_NE(record, nullptr);
        Cull(entry, "A", view, bit);

        std::map<const TreeKit::KitTree*, std::vector<ExpectedEntry>> lists;
        std::map<const TreeKit::KitTree*, float> smallest;
        std::map<const TreeKit::KitTree*, std::vector<const frSpeedTreeKitInstance*>> billboards;
        const bool any = (table[2 + (manager->CombinedFlags() & 0x1FF)] & bit) != 0;
        for (uint32_t i = 0; any && i < manager->Count(); ++i)
        {
            const frSpeedTreeInstance* in = manager->KitInstances()[i];
            if (!(table[2 + (manager->Flags()[i] & 0x1FF)] & bit) || in->forest != Forest("A"))
                continue;
            const frSpeedTreeKitInstance& k = in->kit;
            bool outside = false;
            for (const auto& pl : view.planes)
                outside |= pl[0] * k.cullCentre[0] + pl[1] * k.cullCentre[1] + pl[2] * k.cullCentre[2] + pl[3] < -k.cullRadius;
            if (outside)
                continue;
            float t = 0;
            for (int a = 0; a < 3; ++a)
                t += (k.position[a] - eye[a]) * (k.position[a] - eye[a]);
            const TreeKit::LodProfile& p = k.tree->GetLodProfile();
            const float fade = p.billboardStart - 0.65f * (p.billboardFinal - p.billboardStart);
            if (t < p.lowDetail3D * p.lowDetail3D)
            {
                const float d = std::sqrt(t);
                const float kf = d <= p.highDetail3D ? 1.0f : d >= p.lowDetail3D ? 0.0f : 1.0f - (d - p.highDetail3D) / (p.lowDetail3D - p.highDetail3D);
                const int32_t levels = int32_t(k.tree->LevelCount());
                int32_t lod = kf <= 0.0f ? levels - 1 : kf >= 1.0f ? 0 : std::min(int32_t((1.0f - kf) * float(levels)), levels - 1);
                const float x = (1.0f - kf) * float(levels);
                const float transition = kf <= 0.0f || kf >= 1.0f ? 0.0f : x - std::floor(x);
                lists[k.tree].push_back({&k, lod, kf, transition});
                smallest.try_emplace(k.tree, 3.4e38f);
                smallest[k.tree] = std::min(smallest[k.tree], t);
            }
            if (t > fade * fade)
                billboards[k.tree].push_back(&k);
        }
        uint32_t listed = 0;
        for (const TreeKit::PerBase3DList& list : record->PerBase3DLists())
        {
            const std::vector<ExpectedEntry>& want = lists[list.tree];
            ASSERT_EQ(list.entries.size(), want.size());
            listed += uint32_t(want.size());
            for (size_t e = 0; e < want.size(); ++e)
            {
                float fraction, transition;
                std::memcpy(&fraction, &list.entries[e].fade, 4);
                std::memcpy(&transition, &list.entries[e].lodBlend, 4);
                EXPECT_EQ(list.entries[e].instance, want[e].instance);
                EXPECT_EQ(list.entries[e].lod, want[e].lod);
                EXPECT_NEAR(fraction, want[e].fraction, 1e-5f);
                EXPECT_NEAR(transition, want[e].transition, 1e-4f);
            }
            if (!want.empty())
            {
                EXPECT_FLOAT_EQ(list.smallestDistance, smallest[list.tree]);
            }
        }
        uint32_t wanted = 0;
        for (const auto& [tree, l] : lists)
            wanted += uint32_t(l.size());
        EXPECT_EQ(listed, wanted);
        uint32_t boards = 0, wantedBoards = 0;
        for (const auto& [tree, b] : record->InstancingMap())
        {
            const std::vector<const frSpeedTreeKitInstance*>& want = billboards[tree];
            ASSERT_EQ(b.count, want.size());
            for (size_t e = 0; e < want.size(); ++e)
                EXPECT_EQ(std::memcmp(b.records[e].position, want[e]->position, 12), 0);
            boards += b.count;
        }
        for (const auto& [tree, b] : billboards)
            wantedBoards += uint32_t(b.size());
        EXPECT_EQ(boards, wantedBoards);
        total3d += listed;
        totalBoards += boards;
        Forest("A")->Culler()->DestroyVisibleInstances(entry.visible);
        while (!placed.empty())
            Remove(placed.back());
    }
    EXPECT_GT(total3d, 40u) << "the rounds list 3D trees";
    EXPECT_GT(totalBoards, 20u) << "and billboards";
}

// Instances exactly at the squared 3D end are not drawn in 3D, exactly at the billboards' fade
// start not as billboards; one between both limits is in both lists.
TEST_F(TreeCulling, InstancesExactlyAtTheLimitsAreLeftOut)
{
    // 3D end 40 (1600 squared); billboard fade start 50 - 0.65 * 20 = 37 (1369 squared).
    SetProfile("oak", 10.0f, 40.0f, 50.0f, 70.0f);
    TreeInstance* at3d = Add("A", 0, 0, 0, 40);
    TreeInstance* atBoards = Add("A", 0, 0, 0, 37);
    TreeInstance* both = Add("A", 0, 1, 0, 38);
    TreeInstance* near = Add("A", 0, 0, 0, 5);
    const TreeKit::LodLimits limits = TreeKit::LodLimitsOf(*near->KitInstance()->kit.tree);
    ASSERT_EQ(limits.limit3D, 1600.0f);
    ASSERT_EQ(limits.billboardStart, 1369.0f);
    TreeKit::View view;
    const float eye[3] = {0, 0, 0};
    TreeCullingTestView(view, eye, 0.0f, 500.0f);
    frSpeedTreeViewEntry entry;
    SceneGraphTreeRecord* record = Record(entry, "A");
    Cull(entry, "A", view, 1);
    const TreeKit::PerBase3DList* list = record->Find3DList(near->KitInstance()->kit.tree);
    ASSERT_NE(list, nullptr);
    std::vector<const frSpeedTreeKitInstance*> in3d;
    for (const TreeVisibleEntry& e : list->entries)
        in3d.push_back(e.instance);
    EXPECT_EQ(in3d, (std::vector<const frSpeedTreeKitInstance*>{&atBoards->KitInstance()->kit, &both->KitInstance()->kit,
                                                                  &near->KitInstance()->kit}));
    EXPECT_EQ(list->smallestDistance, 25.0f);
    const auto& boards = record->InstancingMap().at(near->KitInstance()->kit.tree);
    ASSERT_EQ(boards.count, 2u);
    EXPECT_EQ(boards.records[0].position[2], 40.0f);
    EXPECT_EQ(boards.records[1].position[2], 38.0f);
    EXPECT_EQ(at3d->KitInstance()->kit.flags, 447u) << "every listed instance holds its flags word";
    Forest("A")->Culler()->DestroyVisibleInstances(entry.visible);
}

// The level for fraction K and J levels, J = 0 included; a profile without levels of detail gives
// K = 1 and level 0.
TEST_F(TreeCulling, TheLevelFormula)
{
    struct Case
    {
        float k;
        int32_t levels, index;
    } cases[] = {{0.0f, 3, 2}, {-0.5f, 3, 2}, {1.0f, 3, 0}, {1.5f, 3, 0}, {0.5f, 3, 1}, {0.1f, 4, 3}, {0.74f, 4, 1},
                 {0.0f, 0, -1}, {1.0f, 0, -1}, {0.5f, 0, -1}, {0.5f, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TreeKit::LodIndex(c.k, c.levels), c.index) << c.k << " " << c.levels;

    TreeKit::LodProfile flat;
    flat.highDetail3D = 10.0f, flat.lowDetail3D = 40.0f, flat.billboardStart = 50.0f, flat.billboardFinal = 70.0f;
    flat.present = false;
    trees.SetLodProfile("ash", flat);
    Add("A", 2, 0, 0, 30);
    TreeKit::View view;
    const float eye[3] = {0, 0, 0};
    TreeCullingTestView(view, eye, 0.0f, 500.0f);
    frSpeedTreeViewEntry entry;
    SceneGraphTreeRecord* record = Record(entry, "A");
    Cull(entry, "A", view, 1);
    ASSERT_EQ(record->PerBase3DLists().size(), 1u);
    const TreeVisibleEntry& e = record->PerBase3DLists()[0].entries.at(0);
    float k;
    std::memcpy(&k, &e.fade, 4);
    EXPECT_EQ(k, 1.0f);
    EXPECT_EQ(e.lod, 0);
    Forest("A")->Culler()->DestroyVisibleInstances(entry.visible);
}

// A growable list goes from any capacity below 8 to 17, then to 2 x capacity + 1; a fixed one
// takes nothing once full, yet its smallest distance still follows every visible instance.
TEST_F(TreeCulling, ListsGrowOrStayFixed)
{
    TreeKit::PerBase3DList list;
    const TreeVisibleEntry e{nullptr, 0, 0, 0};
    EXPECT_TRUE(list.Append(e, 5.0f));
    EXPECT_EQ(list.capacity, 17u);
    for (int i = 1; i < 17; ++i)
        list.Append(e, 9.0f);
    EXPECT_EQ(list.capacity, 17u);
    list.Append(e, 9.0f);
    EXPECT_EQ(list.capacity, 35u);
    TreeKit::PerBase3DList five;
    five.capacity = 5;
    for (int i = 0; i < 6; ++i)
        five.Append(e, 1.0f);
    EXPECT_EQ(five.capacity, 17u);

    SetProfile("oak", 10.0f, 100.0f, 150.0f, 170.0f);
    for (int i = 0; i < 6; ++i)
        Add("A", 0, 0, 0, 20.0f - float(i));
    TreeKit::View view;
    const float eye[3] = {0, 0, 0};
    TreeCullingTestView(view, eye, 0.0f, 500.0f);
    frSpeedTreeViewEntry entry;
    SceneGraphTreeRecord* record = Record(entry, "A");
    const TreeKit::KitTree* oak = placed[0]->KitInstance()->kit.tree;
    record->Reserve3DList(oak, 4, true);
    Cull(entry, "A", view, 1);
    const TreeKit::PerBase3DList* fixed = record->Find3DList(oak);
    ASSERT_EQ(fixed->entries.size(), 4u) << "the full list takes no more";
    EXPECT_EQ(fixed->entries.back().instance, &placed[3]->KitInstance()->kit);
    EXPECT_EQ(fixed->smallestDistance, 15.0f * 15.0f) << "the left-out nearest instance still counts";
    Forest("A")->Culler()->DestroyVisibleInstances(entry.visible);
}

// Two forests over one hand-off: each forest's record lists its own trees only, so every tree is
// listed once; a disabled view gets empty lists.
TEST_F(TreeCulling, EachTreeIsListedOnceAndADisabledViewGetsNothing)
{
    SetProfile("oak", 10.0f, 100.0f, 150.0f, 170.0f);
    for (int i = 0; i < 10; ++i)
        Add(i < 4 ? "A" : "B", 0, float(i) - 5.0f, 0, 30.0f);
    TreeKit::View view;
    const float eye[3] = {0, 0, 0};
    TreeCullingTestView(view, eye, 0.0f, 500.0f);
    std::map<const frSpeedTreeKitInstance*, int> seen;
    for (const char* forest : {"A", "B"})
    {
        frSpeedTreeViewEntry entry;
        SceneGraphTreeRecord* record = Record(entry, forest);
        Cull(entry, forest, view, 4);
        for (const TreeKit::PerBase3DList& list : record->PerBase3DLists())
            for (const TreeVisibleEntry& e : list.entries)
            {
                ++seen[e.instance];
                EXPECT_EQ(static_cast<const frSpeedTreeInstance*>(e.instance->user)->forest, Forest(forest));
            }
        Cull(entry, forest, view, 4, false);
        for (const TreeKit::PerBase3DList& list : record->PerBase3DLists())
            EXPECT_TRUE(list.entries.empty()) << forest;
        EXPECT_TRUE(record->InstancingMap().empty());
        Forest(forest)->Culler()->DestroyVisibleInstances(entry.visible);
    }
    EXPECT_EQ(seen.size(), 10u);
    for (const auto& [instance, n] : seen)
        EXPECT_EQ(n, 1);
}

// Once the last tree went, the hand-off holds none: a view's cull of a forest that keeps other
// trees touches no released kit instance (the sanitizer build reads freed memory otherwise), and
// the manager's end leaves no hand-off behind.
TEST_F(TreeCulling, AfterTheLastTreeWentNoReleasedInstanceIsTouched)
{
    SetProfile("oak", 10.0f, 100.0f, 150.0f, 170.0f);
    TreeInstance* a = Add("A", 0, 0, 0, 20);
    Add("A", 0, 1, 0, 25);
    TreeKit::View view;
    const float eye[3] = {0, 0, 0};
    TreeCullingTestView(view, eye, 0.0f, 500.0f);
    frSpeedTreeViewEntry entry;
    SceneGraphTreeRecord* record = Record(entry, "A");
    Cull(entry, "A", view, 1);
    EXPECT_EQ(record->PerBase3DLists().at(0).entries.size(), 2u);
    // The render side's trees go while the forest still holds a tree placed outside it.
    const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 30, 1}};
    frSpeedTreeInstance* other = trees.AddInstance(SymbolHandle("A"), species[0].data(), nullptr, m, 1.0f);
    Remove(a);
    while (!placed.empty())
        Remove(placed.back());
    EXPECT_EQ(trees.HandOff().count, 0u);
    manager->HandOff();
    Cull(entry, "A", view, 1);
    for (const TreeKit::PerBase3DList& list : record->PerBase3DLists())
        EXPECT_TRUE(list.entries.empty());
    manager.reset();
    EXPECT_EQ(trees.HandOff().writer, nullptr);
    Forest("A")->Culler()->DestroyVisibleInstances(entry.visible);
    trees.RemoveInstance(other);
}
