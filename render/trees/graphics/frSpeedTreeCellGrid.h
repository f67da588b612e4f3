// The default forest factory and its culler: a forest's instances kept in a regular grid of
// square ground cells (kit x and z), each cell with its box, its instances and its base trees
// (both sorted by address, no duplicates), handed to the kit's cell culling per view. The grid
// has no lock: changes and culls never overlap (the forest's rule).
#pragma once

#include "render/trees/manager/frSpeedTreeForest.h"

#include <cstdint>
#include <vector>

class frSpeedTreeCellGrid final : public frSpeedTreeForestCuller
{
public:
    struct Cell
    {
        float box[6] = {3.4e38f, 3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f};
        std::vector<const frSpeedTreeKitInstance*> instances;
        std::vector<const TreeKit::KitTree*> trees;
    };
    struct Range
    {
        int32_t minColumn = 0, maxColumn = 0, columns = 0;
        int32_t minRow = 0, maxRow = 0, rows = 0;
    };

    frSpeedTreeCellGrid(frSpeedTreeForest* forest, float cellSize);

    void Cull(frSpeedTreeViewEntry& entry, const TreeKit::View& view, uint32_t frame) override;
    CVisibleInstancesRI* CreateVisibleInstances() override;
    void DestroyVisibleInstances(CVisibleInstancesRI* visible) override;
    void Reset() override;
    void AddInstance(frSpeedTreeInstance* instance) override;
    // True for every instance of the grid's forest: one the grid holds in no cell has nothing to
    // take out, and refusing it would keep a removed tree in the forest for good.
    bool RemoveInstance(frSpeedTreeInstance* instance) override;
    void MoveInstance(frSpeedTreeInstance* instance, const float transform[4][4], bool force) override;
    void ForestChanged() override;

    // A ground value's cell number: int((v < 0 ? v - size : v) / size).
    static int32_t CellNumber(float v, float size);
    // The box of a tree placed at `position` with `up`, `right` and `scale` (kit space).
    static void InstanceExtent(const TreeKit::KitTree& tree, const float position[3], const float up[3],
                               const float right[3], float scale, float box[6]);

    void Rebuild(float size);
    const std::vector<Cell>& Cells() const { return m_cells; }
    const Range& GetRange() const { return m_range; }
    bool Dirty() const { return m_dirty; }
    float CellSize() const { return m_cellSize; }
    float LargestRadius() const { return m_largestRadius; }
    // The cell (column, row) or null outside the range.
    const Cell* FindCell(int32_t column, int32_t row) const;

private:
    Cell* CellAt(int32_t column, int32_t row);
    void Insert(Cell& cell, const frSpeedTreeKitInstance& instance, const float position[3], const float up[3],
                const float right[3]);
    static void RecomputeBox(Cell& cell);

    frSpeedTreeForest* m_forest;
    std::vector<Cell> m_cells;
    Range m_range;
    bool m_dirty = false;
    float m_cellSize;
    float m_largestRadius = 0.0f;
};

// The factory the tree render manager uses when the start-up names none: cell grids of 100.
class frSpeedTreeCellGridFactory final : public frSpeedTreeForestFactory
{
public:
    explicit frSpeedTreeCellGridFactory(float cellSize = 100.0f) : m_cellSize(cellSize) {}
    frSpeedTreeForestCuller* CreateCuller(frSpeedTreeForest* forest) override;

private:
    float m_cellSize;
};
