// The tree kit's views and visible instances: a view is the kit's camera (composite matrix,
// inward frustum planes, LOD reference point); visible instances are what one view's cull of a
// forest found, the candidate and visible ground cells, the per-base-tree lists of 3D instances
// with their levels and, per visible cell and base tree, the billboard records. One object per
// forest and view; used by the render thread that prepares that view.
#pragma once

#include "render/trees/graphics/TreeInstancing.h"

#include <cstdint>
#include <vector>

namespace TreeKit
{
class KitTree;

class View
{
public:
    // `view` and `projection` are row-vector matrices (clip = (p, 1) x view x projection).
    void Set(const float position[3], const float view[4][4], const float projection[4][4], float nearClip,
             float farClip);
    void SetLodReference(const float position[3]);

    float position[3] = {0, 0, 0};
    float lodReference[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
    float composite[4][4] = {};
    float compositeNoTranslation[4][4] = {};
    float cameraFacing[4][4] = {};
    // Inward planes (n, d): n . p + d >= 0 inside; left, right, bottom, top, near, far.
    float planes[6][4] = {};
    float nearClip = 0.1f, farClip = 1000.0f;
    float azimuth = 0.0f, pitch = 0.0f;
};

// One ground cell of a cull: its place, the box the host gives it and, once visible, the host's
// instances and base trees of the cell (not owned) and the billboard records the kit files.
struct Cell
{
    int32_t column = 0, row = 0;
    float box[6] = {0, 0, 0, 0, 0, 0};
    bool boxSet = false;
    const std::vector<const frSpeedTreeKitInstance*>* instances = nullptr;
    const std::vector<const KitTree*>* trees = nullptr;
    struct Billboards
    {
        const KitTree* tree;
        std::vector<TreeInstanceRecord> records;
    };
    std::vector<Billboards> billboards;
};

// The visible 3D instances of one base tree.
struct PerBase3DList
{
    const KitTree* tree = nullptr;
    std::vector<TreeVisibleEntry> entries;
    float smallestDistance = 3.4e38f;  // squared
    uint32_t capacity = 0;  // entries the list takes before it grows
    bool fixed = false;     // a fixed list takes no entry once full

    // Appends `e`, found at squared distance `t`, unless a fixed list is full; a full growable
    // list first raises a capacity below 8 to 8, then grows to 2 x capacity + 1. Either way the
    // smallest distance takes t. False when the entry was not taken.
    bool Append(const TreeVisibleEntry& e, float t);
    // Empties the list, keeping its capacity.
    void Reset();
};

// The kit's limits for a tree's profile, squared: below `limit3D` an instance is drawn in 3D, above
// `billboardStart` as a billboard. Its level fraction runs linearly from 1 at the 3D start to 0 at
// the 3D end.
struct LodLimits
{
    float start3D, limit3D, billboardStart;
};
LodLimits LodLimitsOf(const KitTree& tree);
float LodFraction(const KitTree& tree, float squaredDistance);
// The level for fraction K of a tree with J levels (-1 when it has none).
int32_t LodIndex(float fraction, int32_t levels);
// The transition value of a fraction between two levels (the blend the shaders cross-fade by).
float LodTransition(float fraction, int32_t levels);

class VisibleInstances
{
public:
    VisibleInstances(uint32_t, uint32_t) {}
    virtual ~VisibleInstances() = default;
    VisibleInstances(const VisibleInstances&) = delete;
    VisibleInstances& operator=(const VisibleInstances&) = delete;

    virtual void InitArrays() {}
    // Refills the per-base 3D lists from the visible cells' instances whose cull spheres meet the
    // view; instances past the billboard start go into their cell's billboard records.
    virtual void Update3DInstanceLists(const View& view);
    // Forgets every cell and list (the next cull starts over).
    virtual void ReleaseAll();

    void SetCellSize(float size) { m_cellSize = size > 1.0f ? size : m_cellSize; }
    float CellSize() const { return m_cellSize; }
    // Candidate cells: every cell of the host's range (minimum and maximum column, then row) whose
    // ground square, grown by `margin`, meets the view's frustum.
    void RoughCullCells(const View& view, uint32_t frame, float margin, const int32_t range[4]);
    // Keeps the candidates whose host box meets the frustum.
    void FineCullCells(const View& view, uint32_t frame);
    std::vector<Cell>& CandidateCells() { return m_candidates; }
    std::vector<Cell*>& VisibleCells() { return m_visible; }
    std::vector<PerBase3DList>& PerBase3DLists() { return m_lists; }
    const std::vector<PerBase3DList>& PerBase3DLists() const { return m_lists; }
    void EmptyPerBaseLists() { std::vector<PerBase3DList>().swap(m_lists); }
    uint32_t FrameCulled() const { return m_frame; }

private:
    float m_cellSize = 100.0f;
    uint32_t m_frame = 0;
    std::vector<Cell> m_candidates;
    std::vector<Cell*> m_visible;
    std::vector<PerBase3DList> m_lists;
};
} // namespace TreeKit
