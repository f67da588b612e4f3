// Cell grids of forests: lazy rebuilds, sorted per-cell sets and the per-view cull through the
// kit's cell culling.
#include "render/trees/graphics/frSpeedTreeCellGrid.h"

#include "render/trees/graphics/CTreeRI_t.h"
#include "render/trees/graphics/CVisibleInstancesRI.h"
#include "render/trees/graphics/frSpeedTreeDeviceGraphics.h"
#include "render/trees/kit/KitTree.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Keeps v sorted and free of duplicates: an x already present is left alone. RemoveInstance finds
// its entries by binary search and depends on this order.
template <class T>
void CellGridSortedInsert(std::vector<T>& v, T x)
{
    auto it = std::lower_bound(v.begin(), v.end(), x);
    if (it == v.end() || *it != x)
        v.insert(it, x);
}

void CellGridJoin(float box[6], const float other[6])
{
    for (int a = 0; a < 3; ++a)
    {
        box[a] = std::min(box[a], other[a]);
        box[3 + a] = std::max(box[3 + a], other[3 + a]);
    }
}

// An inverted box, minimum above maximum, so that the first box joined to it replaces it entirely.
void CellGridEmptyBox(float box[6])
{
    for (int a = 0; a < 3; ++a)
        box[a] = 3.4e38f, box[3 + a] = -3.4e38f;
}
} // namespace

frSpeedTreeCellGrid::frSpeedTreeCellGrid(frSpeedTreeForest* forest, float cellSize) : m_forest(forest), m_cellSize(cellSize) {}

// Subtracting a whole size from negative values makes the truncation round downwards, so cells on
// both sides of 0 stay apart. With a size of 100, 50 gives 0 and -50 gives -150 / 100 = -1.5, so
// -1. An exact negative multiple goes to the lower cell: -100 gives -2.
int32_t frSpeedTreeCellGrid::CellNumber(float v, float size) { return int32_t((v < 0 ? v - size : v) / size); }

void frSpeedTreeCellGrid::InstanceExtent(const TreeKit::KitTree& tree, const float p[3], const float up[3],
                                         const float right[3], float scale, float box[6])
{
    CellGridEmptyBox(box);
    if (!tree.IsLoaded())
    {
        // Without a loaded tree there are no extents to read, so the box shrinks to the position.
        for (int a = 0; a < 3; ++a)
            box[a] = box[3 + a] = p[a];
        return;
    }
    const TreeKit::Header& h = tree.GetHeader();
    // Left-handed: out = right x up.
    const float out[3] = {right[1] * up[2] - right[2] * up[1], right[2] * up[0] - right[0] * up[2],
                          right[0] * up[1] - right[1] * up[0]};
    // The bits of corner choose minimum or maximum per axis: corner 5 takes the maximum x, the
    // minimum y and the maximum z. All eight are needed because after turning the tree any of them
    // may reach furthest along a world axis.
    for (int corner = 0; corner < 8; ++corner)
    {
        const float x = ((corner & 1) ? h.extentsMax[0] : h.extentsMin[0]) * scale;
        const float y = ((corner & 2) ? h.extentsMax[1] : h.extentsMin[1]) * scale;
        const float z = ((corner & 4) ? h.extentsMax[2] : h.extentsMin[2]) * scale;
        for (int a = 0; a < 3; ++a)
        {
            const float v = p[a] + x * right[a] + y * up[a] + z * out[a];
            box[a] = std::min(box[a], v);
            box[3 + a] = std::max(box[3 + a], v);
        }
    }
}

frSpeedTreeCellGrid::Cell* frSpeedTreeCellGrid::CellAt(int32_t c, int32_t r)
{
    if (m_cells.empty() || c < m_range.minColumn || c > m_range.maxColumn || r < m_range.minRow || r > m_range.maxRow)
        return nullptr;
    // Cells are stored column by column. With columns from -2, rows from 0 and 3 rows, column 0
    // and row 1 give 2 x 3 + 1 = 7.
    return &m_cells[size_t(c - m_range.minColumn) * size_t(m_range.rows) + size_t(r - m_range.minRow)];
}

const frSpeedTreeCellGrid::Cell* frSpeedTreeCellGrid::FindCell(int32_t c, int32_t r) const
{
    return const_cast<frSpeedTreeCellGrid*>(this)->CellAt(c, r);
}

// The placement is passed apart from the instance so that MoveInstance can file it under a matrix
// its kit data does not hold yet.
void frSpeedTreeCellGrid::Insert(Cell& cell, const frSpeedTreeKitInstance& in, const float p[3], const float up[3],
                                 const float right[3])
{
    if (in.tree)
        CellGridSortedInsert(cell.trees, in.tree);
    CellGridSortedInsert(cell.instances, &in);
    float box[6];
    if (in.tree)
        InstanceExtent(*in.tree, p, up, right, in.scale, box);
    else
        for (int a = 0; a < 3; ++a)
            box[a] = box[3 + a] = p[a];
    CellGridJoin(cell.box, box);
    // The radius only grows between rebuilds, since RemoveInstance does not lower it. Cull uses it
    // as the margin of the rough cull, where a larger value merely keeps more candidates.
    m_largestRadius = std::max(m_largestRadius, in.cullRadius);
}

// Joining can only enlarge a box, so after a removal it is built again from the instances that
// remain. With none left it stays inverted, and Cull marks such a cell as having no box.
void frSpeedTreeCellGrid::RecomputeBox(Cell& cell)
{
    CellGridEmptyBox(cell.box);
    for (const frSpeedTreeKitInstance* in : cell.instances)
    {
        float box[6];
        if (in->tree)
            InstanceExtent(*in->tree, in->position, in->up, in->right, in->scale, box);
        else
            for (int a = 0; a < 3; ++a)
                box[a] = box[3 + a] = in->position[a];
        CellGridJoin(cell.box, box);
    }
}

// Works in two passes: the first joins the trees' boxes to find the range of cells, the second
// files the instances by position. A size of 1 or less keeps the present cell size.
void frSpeedTreeCellGrid::Rebuild(float size)
{
    if (size > 1.0f)
        m_cellSize = size;
    m_cells.clear();
    m_range = Range();
    m_largestRadius = 0.0f;
    float all[6];
    CellGridEmptyBox(all);
    bool any = false;
    for (const auto& [tree, instance] : m_forest->Instances())
    {
        const frSpeedTreeKitInstance& k = instance->kit;
        float box[6];
        if (!k.tree)
            continue;
        InstanceExtent(*k.tree, k.position, k.up, k.right, k.scale, box);
        CellGridJoin(all, box);
        any = true;
    }
    // With nothing to bound, the grid stays without cells and CellAt answers null for every place.
    if (!any)
    {
        m_dirty = false;
        return;
    }
    int32_t c0 = CellNumber(all[0], m_cellSize), c1 = CellNumber(all[3], m_cellSize);
    int32_t r0 = CellNumber(all[2], m_cellSize), r1 = CellNumber(all[5], m_cellSize);
    if (c0 > c1)
        std::swap(c0, c1);
    if (r0 > r1)
        std::swap(r0, r1);
    m_range = {c0, c1, c1 - c0 + 1, r0, r1, r1 - r0 + 1};
    // The cells are sized once, before any is filled, so the pointers CellAt returns stay good
    // during the second pass.
    m_cells.resize(size_t(m_range.columns) * size_t(m_range.rows));
    for (const auto& [tree, instance] : m_forest->Instances())
    {
        const frSpeedTreeKitInstance& k = instance->kit;
        if (Cell* cell = CellAt(CellNumber(k.position[0], m_cellSize), CellNumber(k.position[2], m_cellSize)))
            Insert(*cell, k, k.position, k.up, k.right);
    }
    m_dirty = false;
}

void frSpeedTreeCellGrid::Reset()
{
    m_dirty = false;
    m_cells.clear();
    m_largestRadius = 0.0f;
    Rebuild(m_cellSize);
}

void frSpeedTreeCellGrid::AddInstance(frSpeedTreeInstance* instance)
{
    const frSpeedTreeKitInstance& k = instance->kit;
    Cell* cell = CellAt(CellNumber(k.position[0], m_cellSize), CellNumber(k.position[2], m_cellSize));
    if (!cell)
    {
        // A position outside the present range cannot be filed, so the next Cull rebuilds the grid
        // and takes the instance from the forest's list.
        m_dirty = true;
        return;
    }
    Insert(*cell, k, k.position, k.up, k.right);
}

// Looks the cell up by the instance's stored position, so it has to run before that position
// changes. An instance that is not filed, such as one waiting for a rebuild, is no error: the
// result is true on every path.
bool frSpeedTreeCellGrid::RemoveInstance(frSpeedTreeInstance* instance)
{
    const frSpeedTreeKitInstance& k = instance->kit;
    Cell* cell = CellAt(CellNumber(k.position[0], m_cellSize), CellNumber(k.position[2], m_cellSize));
    if (!cell)
        return true;
    auto it = std::lower_bound(cell->instances.begin(), cell->instances.end(), &k);
    if (it == cell->instances.end() || *it != &k)
        return true;
    cell->instances.erase(it);
    // The tree stays in the cell's list as long as another instance there uses it.
    const bool shared = std::any_of(cell->instances.begin(), cell->instances.end(),
                                    [&](const frSpeedTreeKitInstance* o) { return o->tree == k.tree; });
    if (!shared)
    {
        auto t = std::lower_bound(cell->trees.begin(), cell->trees.end(), k.tree);
        if (t != cell->trees.end() && *t == k.tree)
            cell->trees.erase(t);
    }
    RecomputeBox(*cell);
    return true;
}

// Call this before the new matrix is written to the instance: the old cell comes from the stored
// position and the new one from row 3 of m. With force the instance is filed again even within its
// cell, so that a turn on the spot reaches the cell's box.
void frSpeedTreeCellGrid::MoveInstance(frSpeedTreeInstance* instance, const float m[4][4], bool force)
{
    const frSpeedTreeKitInstance& k = instance->kit;
    const int32_t c = CellNumber(k.position[0], m_cellSize), r = CellNumber(k.position[2], m_cellSize);
    const int32_t nc = CellNumber(m[3][0], m_cellSize), nr = CellNumber(m[3][2], m_cellSize);
    if (c == nc && r == nr && !force)
        return;
    RemoveInstance(instance);
    Cell* cell = CellAt(nc, nr);
    if (!cell)
    {
        // The instance is now in no cell. The rebuild reads its stored position, so the new
        // placement has to be stored before the next Cull.
        m_dirty = true;
        return;
    }
    const float p[3] = {m[3][0], m[3][1], m[3][2]};
    const float up[3] = {m[1][0], m[1][1], m[1][2]};
    // The stored right vector is the negated first row of the matrix, which suits the right x up
    // product in InstanceExtent.
    const float right[3] = {-m[0][0], -m[0][1], -m[0][2]};
    Insert(*cell, k, p, up, right);
}

void frSpeedTreeCellGrid::ForestChanged()
{
    // An emptied forest is rebuilt at once, which drops cells that could still point to instances
    // no longer in it.
    if (m_forest->Instances().empty())
        Rebuild(m_cellSize);
}

// Gives null when memory runs out; Cull returns early for an entry without visible instances.
CVisibleInstancesRI* frSpeedTreeCellGrid::CreateVisibleInstances() { return new (std::nothrow) CVisibleInstancesRI(0, 0); }

void frSpeedTreeCellGrid::DestroyVisibleInstances(CVisibleInstancesRI* visible) { delete visible; }

void frSpeedTreeCellGrid::Cull(frSpeedTreeViewEntry& entry, const TreeKit::View& view, uint32_t frame)
{
    CVisibleInstancesRI* visible = entry.visible;
    if (!visible)
        return;
    // The kit's cells point into the instance and tree lists of m_cells, which a rebuild frees, so
    // they are dropped before it.
    if (entry.changed || entry.moved || m_dirty)
        visible->ReleaseAll();
    if (m_forest->Instances().empty())
    {
        visible->Empty();
        return;
    }
    if (m_dirty)
        Rebuild(m_cellSize);
    // Both sides need the same cell size, because the kit turns column and row numbers back into
    // world squares.
    visible->SetCellSize(m_cellSize);
    // No cells (nothing placed contributes a box): an empty range.
    const int32_t range[4] = {m_range.minColumn, m_cells.empty() ? m_range.minColumn - 1 : m_range.maxColumn,
                              m_range.minRow, m_range.maxRow};
    visible->RoughCullCells(view, frame, m_largestRadius, range);
    for (TreeKit::Cell& kc : visible->CandidateCells())
        if (const Cell* cell = CellAt(kc.column, kc.row))
        {
            // The grid's box replaces the ground square for the fine cull. A cell without
            // instances gets no box and is dropped there.
            std::memcpy(kc.box, cell->box, sizeof kc.box);
            kc.boxSet = !cell->instances.empty();
        }
    visible->FineCullCells(view, frame);
    for (TreeKit::Cell* kc : visible->VisibleCells())
        if (const Cell* cell = CellAt(kc->column, kc->row); cell && !cell->instances.empty() && !cell->trees.empty())
        {
            // These point into the grid and are borrowed, so they hold only until its cells are
            // rebuilt.
            kc->instances = &cell->instances;
            kc->trees = &cell->trees;
        }
    // Comes before the billboard loop, which reads the records that the kit's list update files
    // into the visible cells.
    visible->UpdateGfx(view);
    // Billboards of every tree of the forest from the visible cells' records; with no cell
    // visible the trees' billboard streams are emptied, so a frame never draws an earlier one's.
    frSpeedTreeDeviceGraphics* graphics = frSpeedTreeDeviceGraphics::Current();
    std::vector<const TreeInstanceRecord*> records;
    std::vector<uint32_t> counts;
    const TreeKit::KitTree* last = nullptr;
    for (const auto& [tree, instance] : m_forest->Instances())
    {
        // Handles a tree once per run of equal entries, which relies on the forest listing a
        // tree's instances together. A second pass over the same tree would switch its stream set
        // again.
        if (tree == last || !tree || tree->IsGrass())
            continue;
        last = tree;
        TreePerBaseInstancing* record = visible->GetPerBaseInstancing(tree);
        CTreeRI_t* ri = graphics ? graphics->FindReadyTree(tree) : nullptr;
        if (!record || !ri)
            continue;
        // Streams are set up on first use and tried again in a later cull while result is false;
        // until then the tree's billboards are not updated.
        if (!record->billboards.result && !InitBillboardInstanceStreams(record->billboards, &ri->billboard))
            continue;
        records.clear();
        counts.clear();
        for (TreeKit::Cell* kc : visible->VisibleCells())
            for (const TreeKit::Cell::Billboards& b : kc->billboards)
                if (b.tree == tree && !b.records.empty())
                {
                    records.push_back(b.records.data());
                    counts.push_back(uint32_t(b.records.size()));
                }
        if (records.empty())
        {
            // The update function returns without touching the set when there is nothing to copy,
            // so the count of the current stream is cleared here.
            CInstancingMgrf3d& current = record->billboards.managers[record->billboards.current];
            if (!current.streams.empty())
                current.streams[0].instanceCount = 0;
            continue;
        }
        UpdateBillboardInstances(record->billboards, records.data(), counts.data(), uint32_t(records.size()));
    }
}

frSpeedTreeForestCuller* frSpeedTreeCellGridFactory::CreateCuller(frSpeedTreeForest* forest)
{
    // Each call makes a new grid with the factory's cell size. Unlike CreateVisibleInstances, this
    // form of new throws on failure instead of giving null.
    return new frSpeedTreeCellGrid(forest, m_cellSize);
}
