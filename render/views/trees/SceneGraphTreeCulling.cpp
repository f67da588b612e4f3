// Per-view tree culling over the render side's hand-off: class masks, bounding spheres against
// the view's planes, squared distances against the kit's squared limits, and the lists written
// into the view's instance streams.
#include "render/views/trees/SceneGraphTreeCulling.h"

#include "render/trees/graphics/CTreeRI_t.h"
#include "render/trees/graphics/frSpeedTreeDeviceGraphics.h"
#include "render/trees/kit/KitTree.h"

#include <cstring>
#include <new>

// Chooses, for one forest in one view, which trees are drawn as 3D models, which as billboards,
// and which not at all. CullView settles the record first: a changed entry, an empty forest or a
// disabled view releases what it holds, and the last two stop there. Otherwise it refreshes the
// class table and calls CullInstances, which walks the hand-off once, fills one 3D list and one
// billboard entry per base tree, and ends in UploadStreams. Billboard entries are emptied from
// cull to cull but stay in the map until a release, and the upload relies on that.
SceneGraphTreeRecord::SceneGraphTreeRecord(const frSpeedTreeForest* forest, const uint32_t* viewClasses)
    : CVisibleInstancesRI(0, 0), m_forest(forest), m_viewClasses(viewClasses)
{
}

SceneGraphTreeRecord::~SceneGraphTreeRecord() { ResetInstancingMap(); }

void SceneGraphTreeRecord::ResetInstancingMap()
{
    for (auto& [tree, entry] : m_instancing)
        entry.count = 0;
    m_instancing.clear();
}

void SceneGraphTreeRecord::ReleaseAll()
{
    CVisibleInstancesRI::ReleaseAll();
    ResetInstancingMap();
}

// Finds the tree's list by a linear search and appends an empty one on a miss. The reference holds
// only until the next new tree, since appending may move the lists.
TreeKit::PerBase3DList& SceneGraphTreeRecord::List(const TreeKit::KitTree* tree)
{
    for (TreeKit::PerBase3DList& list : PerBase3DLists())
        if (list.tree == tree)
            return list;
    TreeKit::PerBase3DList& list = PerBase3DLists().emplace_back();
    list.tree = tree;
    return list;
}

// Unlike List, this never adds a list. A list found may still be empty, because a cull resets the
// lists and does not remove them.
const TreeKit::PerBase3DList* SceneGraphTreeRecord::Find3DList(const TreeKit::KitTree* tree) const
{
    for (const TreeKit::PerBase3DList& list : PerBase3DLists())
        if (list.tree == tree)
            return &list;
    return nullptr;
}

void SceneGraphTreeRecord::Reserve3DList(const TreeKit::KitTree* tree, uint32_t capacity, bool fixed)
{
    TreeKit::PerBase3DList& list = List(tree);
    list.capacity = capacity;
    list.fixed = fixed;
    list.entries.reserve(capacity);
}

void SceneGraphTreeRecord::CullInstances(const TreeKit::View& view, uint32_t viewBit, const frSpeedTreeHandOff& h,
                                         bool upload)
{
    for (TreeKit::PerBase3DList& list : PerBase3DLists())
        list.Reset();
    // Entries are emptied, not erased: a tree whose billboards have all left the view must still
    // be met by UploadStreams, which then sets its stream's count to 0.
    for (auto& [tree, entry] : m_instancing)
    {
        entry.count = 0;
        entry.records.clear();
    }
    // The masks begin after the two header words, and the low nine bits of a flags word pick one.
    // Flags 0x1BF pick mask 447, which is word 449 of the table; higher bits play no part.
    const uint32_t* masks = m_viewClasses ? m_viewClasses + 2 : nullptr;
    // The mask for the OR of all flags words is asked first. If it lacks the view's bit, no tree
    // is looked at and the lists stay empty, though the upload below still runs.
    if (masks && h.count && h.instances && h.flags && (masks[h.combinedFlags & 0x1FF] & viewBit))
    {
        const TreeKit::KitTree* previous = nullptr;
        // Indices, not pointers: a new tree's list may move the others.
        size_t list = 0;
        Billboards* billboards = nullptr;
        TreeKit::LodLimits limits{};
        for (uint32_t i = 0; i < h.count; ++i)
        {
            if (!(masks[h.flags[i] & 0x1FF] & viewBit))
                continue;
            frSpeedTreeInstance* instance = h.instances[i];
            // Each forest lists only its own trees: every forest's culler walks the same hand-off.
            if (!instance || instance->forest != m_forest || !instance->kit.tree)
                continue;
            frSpeedTreeKitInstance& kit = instance->kit;
            // The kit instance takes its flags word before the plane test, so a tree that turns
            // out to lie outside the view has it as well.
            kit.flags = h.flags[i];
            const TreeKit::KitTree* tree = kit.tree;
            // Consecutive instances of one base tree reuse the lookups, so a hand-off grouped by
            // tree costs one search per group. An ungrouped one gives the same lists, only with
            // more searches.
            if (tree != previous || !billboards)
            {
                TreeKit::PerBase3DList& l = List(tree);
                list = size_t(&l - PerBase3DLists().data());
                // This pointer survives later insertions, because a std::map never moves its
                // nodes; the 3D lists give no such promise and are kept by index.
                billboards = &m_instancing[tree];
                limits = TreeKit::LodLimitsOf(*tree);
                previous = tree;
            }
            // A negative cull radius means there is no sphere to use: the tree is then tested as a
            // point at its position.
            const float* centre = kit.cullRadius >= 0.0f ? kit.cullCentre : kit.position;
            const float radius = kit.cullRadius >= 0.0f ? kit.cullRadius : 0.0f;
            bool outside = false;
            // The planes face inwards, and a sphere is dropped only when it lies wholly behind one
            // of them. With its centre 3 behind a plane, radius 5 stays (-3 < -5 is false) and
            // radius 2 goes (-3 < -2).
            for (const auto& plane : view.planes)
                if (plane[0] * centre[0] + plane[1] * centre[1] + plane[2] * centre[2] + plane[3] < -radius)
                {
                    outside = true;
                    break;
                }
            if (outside)
                continue;
            float t = 0.0f;
            for (int a = 0; a < 3; ++a)
                t += (kit.position[a] - view.position[a]) * (kit.position[a] - view.position[a]);
            // The two range tests are independent, so a tree may land in both lists or in neither.
            // With squared limits of 10000 for 3D and 6400 for billboards, a tree 90 away (8100)
            // gets both, one 70 away (4900) only 3D, and one 100 away only a billboard.
            if (t < limits.limit3D)
            {
                const int32_t levels = int32_t(tree->LevelCount());
                // A tree without a profile counts as fully near: fraction 1 and level 0, or level
                // -1 if it has no levels.
                const float k = tree->GetLodProfile().present ? TreeKit::LodFraction(*tree, t) : 1.0f;
                const int32_t index = tree->GetLodProfile().present ? TreeKit::LodIndex(k, levels) : (levels < 1 ? -1 : 0);
                const float transition = TreeKit::LodTransition(k, levels);
                TreeVisibleEntry e{&kit, 0, index, 0};
                // Both floats are copied byte for byte, so their bit patterns reach the entry
                // without a numeric conversion.
                std::memcpy(&e.lodBlend, &transition, 4);
                std::memcpy(&e.fade, &k, 4);
                PerBase3DLists()[list].Append(e, t);
            }
            if (t > limits.billboardStart)
            {
                TreeInstanceRecord r{};
                std::memcpy(r.position, kit.position, sizeof r.position);
                r.scale = kit.scale;
                std::memcpy(r.up, kit.up, sizeof r.up);
                std::memcpy(r.right, kit.right, sizeof r.right);
                billboards->records.push_back(r);
                ++billboards->count;
            }
        }
    }
    if (upload)
        UploadStreams();
}

void SceneGraphTreeRecord::UploadStreams()
{
    frSpeedTreeDeviceGraphics* graphics = frSpeedTreeDeviceGraphics::Current();
    if (!graphics)
        return;
    for (TreeKit::PerBase3DList& list : PerBase3DLists())
    {
        if (list.entries.empty())
            continue;
        TreePerBaseInstancing* record = GetPerBaseInstancing(list.tree);
        CTreeRI_t* ri = graphics->FindReadyTree(list.tree);
        if (!record || !ri)
            continue;
        const uint32_t lods = list.tree->LevelCount();
        // The 3D streams are set up on the first upload that has entries for this tree and a ready
        // device tree.
        if (!record->trees3d.result)
            InitTreeInstanceStreams(record->trees3d, lods, &ri->geometry);
        UpdateTreeInstances(record->trees3d, lods, list.entries.data(), uint32_t(list.entries.size()));
    }
    for (auto& [tree, entry] : m_instancing)
    {
        // Grass is gathered into the map like other trees, but no billboard stream is made or
        // written for it.
        if (tree->IsGrass())
            continue;
        TreePerBaseInstancing* record = GetPerBaseInstancing(tree);
        CTreeRI_t* ri = graphics->FindReadyTree(tree);
        if (!record || !ri)
            continue;
        // This comes before the count test, so the set exists by the time its current manager is
        // touched below. If the set can't be made, the tree is skipped.
        if (!record->billboards.result && !InitBillboardInstanceStreams(record->billboards, &ri->billboard))
            continue;
        if (entry.count == 0)
        {
            // Nothing this frame: the set's current streams must not draw an earlier frame's.
            CInstancingMgrf3d& current = record->billboards.managers[record->billboards.current];
            if (!current.streams.empty())
                current.streams[0].instanceCount = 0;
            continue;
        }
        // The update takes its records by cell. This culler has no cells, so all of the tree's
        // billboards go in as a single one.
        const TreeInstanceRecord* cells[1] = {entry.records.data()};
        const uint32_t counts[1] = {entry.count};
        UpdateBillboardInstances(record->billboards, cells, counts, 1);
    }
}

SceneGraphTreeCuller::SceneGraphTreeCuller(frSpeedTreeForest* forest, SceneGraphTreeFactory& factory)
    : m_forest(forest), m_factory(factory)
{
}

CVisibleInstancesRI* SceneGraphTreeCuller::CreateVisibleInstances()
{
    // Running out of memory gives null here, and CullView then returns at once, because the cast
    // of a null record is null.
    return new (std::nothrow) SceneGraphTreeRecord(m_forest, m_factory.ViewClassTable());
}

void SceneGraphTreeCuller::DestroyVisibleInstances(CVisibleInstancesRI* visible) { delete visible; }

void SceneGraphTreeCuller::CullView(frSpeedTreeViewEntry& entry, const frSpeedTreeCullView& view)
{
    auto* record = dynamic_cast<SceneGraphTreeRecord*>(entry.visible);
    if (!record || !view.kit)
        return;
    if (entry.changed)
        record->ReleaseAll();
    if (m_forest->Instances().empty())
    {
        record->ReleaseAll();
        record->Empty();
        return;
    }
    if (!view.enabled)
    {
        record->ReleaseAll();
        return;
    }
    // Read again at each cull, since the factory may be given its table, or another one, after the
    // record was made.
    record->SetViewClasses(m_factory.ViewClassTable());
    record->CullInstances(*view.kit, view.viewBit, view.handOff);
}

frSpeedTreeForestCuller* SceneGraphTreeFactory::CreateCuller(frSpeedTreeForest* forest)
{
    // The culler keeps a reference to this factory, so the factory must outlive it.
    return new SceneGraphTreeCuller(forest, *this);
}
