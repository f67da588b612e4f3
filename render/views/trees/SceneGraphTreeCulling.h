// The scene graph's forest factory and its per-view tree culling. The forests' cullers keep no
// bookkeeping of their own: every view's cull walks the render side's hand-off of the frame
// (the tree instance manager's arrays), takes the instances of its own forest that the view's
// class mask admits and whose bounding spheres meet the view, and sorts them into the kit's
// per-base-tree lists of 3D instances (with a level of detail) and billboards, which it writes
// into the view's instance streams. Render side: a view's cull runs on the thread that prepares
// the view, after the frame's hand-off.
#pragma once

#include "render/trees/graphics/CVisibleInstancesRI.h"
#include "render/trees/manager/frSpeedTreeForest.h"

#include <cstdint>
#include <map>
#include <vector>

class SceneGraphTreeFactory;

// One forest's visible instances in one view: the kit's lists, and per base tree the
// billboards of the frame with their count (the instancing map).
class SceneGraphTreeRecord final : public CVisibleInstancesRI
{
public:
    struct Billboards
    {
        std::vector<TreeInstanceRecord> records;
        uint32_t count = 0;
    };

    // `viewClasses`: two header words, then the 512 view masks (null: the record lists nothing).
    SceneGraphTreeRecord(const frSpeedTreeForest* forest, const uint32_t* viewClasses);
    ~SceneGraphTreeRecord() override;

    // Lists the hand-off's instances of the record's forest for the view whose bit is `viewBit`,
    // then, with `upload`, writes the lists into the instance streams (when the device graphics
    // exist).
    void CullInstances(const TreeKit::View& view, uint32_t viewBit, const frSpeedTreeHandOff& handOff, bool upload = true);
    // The kit's release, then every billboard count set to 0 and the map emptied.
    void ReleaseAll() override;
    // Sets the tree's 3D list capacity; a fixed list takes no entry past it.
    void Reserve3DList(const TreeKit::KitTree* tree, uint32_t capacity, bool fixed);

    const TreeKit::PerBase3DList* Find3DList(const TreeKit::KitTree* tree) const;
    const std::map<const TreeKit::KitTree*, Billboards>& InstancingMap() const { return m_instancing; }
    const frSpeedTreeForest* Forest() const { return m_forest; }
    void SetViewClasses(const uint32_t* table) { m_viewClasses = table; }

private:
    TreeKit::PerBase3DList& List(const TreeKit::KitTree* tree);
    void ResetInstancingMap();
    void UploadStreams();

    const frSpeedTreeForest* m_forest;
    const uint32_t* m_viewClasses;
    std::map<const TreeKit::KitTree*, Billboards> m_instancing;
};

// A forest's culler: no bookkeeping (adds, moves and the forest's changes are answered with
// nothing, every removal with true); per view it culls the hand-off into its record.
class SceneGraphTreeCuller final : public frSpeedTreeForestCuller
{
public:
    SceneGraphTreeCuller(frSpeedTreeForest* forest, SceneGraphTreeFactory& factory);

    void CullView(frSpeedTreeViewEntry& entry, const frSpeedTreeCullView& view) override;
    CVisibleInstancesRI* CreateVisibleInstances() override;
    void DestroyVisibleInstances(CVisibleInstancesRI* visible) override;
    void Reset() override {}
    void AddInstance(frSpeedTreeInstance*) override {}
    bool RemoveInstance(frSpeedTreeInstance*) override { return true; }
    void MoveInstance(frSpeedTreeInstance*, const float[4][4], bool) override {}
    void ForestChanged() override {}

private:
    frSpeedTreeForest* m_forest;
    SceneGraphTreeFactory& m_factory;
};

// The application's forest factory: the scene renderer's view-class table its culls read, and
// the cell size of the start-up description (kept for the kit; these cullers have no cells).
class SceneGraphTreeFactory final : public frSpeedTreeForestFactory
{
public:
    explicit SceneGraphTreeFactory(float cellSize = 100.0f) : m_cellSize(cellSize) {}
    frSpeedTreeForestCuller* CreateCuller(frSpeedTreeForest* forest) override;

    // Two header words, then 512 masks; null until the scene renderer exists (nothing is listed).
    void SetViewClassTable(const uint32_t* table) { m_viewClasses = table; }
    const uint32_t* ViewClassTable() const { return m_viewClasses; }
    float CellSize() const { return m_cellSize; }

private:
    float m_cellSize;
    const uint32_t* m_viewClasses = nullptr;
};
