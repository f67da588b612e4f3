// The render side's trees of one world: the model render side's rows whose instance is a tree.
// The manager keeps four parallel, dense arrays (instances, kit instances, flags words, visible
// view masks) that the scene graph's forest culls read in place through the tree render
// manager's hand-off; removing an instance moves the last one into its place in all four.
// Render thread only. The hand-off is written again after every change of the arrays (they may
// move) and every frame, with count 0 and no flags when there are no trees, so a cull never
// reads a released kit instance.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

class frSpeedTreeManager;
struct frSpeedTreeInstance;
class TreeInstanceManager;
namespace Resource
{
class AssetPackage;
}

class TreeInstance
{
public:
    static constexpr uint32_t kStartFlags = 0x1BF;
    static constexpr uint32_t kStreamFlags = 4;  // the only stream a tree stores

    // Gives the kit instance back to the tree render manager and leaves the arrays.
    ~TreeInstance();
    TreeInstance(const TreeInstance&) = delete;
    TreeInstance& operator=(const TreeInstance&) = delete;

    // orientation (x, y, z, w), position: the kit instance moves to the transform.
    void SetTransform(const float orientation[4], const float position[3]);
    void SetFlags(uint32_t flags);
    uint32_t GetFlags() const;
    void SetVisibleViews(uint32_t mask);
    uint32_t GetVisibleViews() const;
    // Only the flags word (bit 4) is stored; other bits are ignored.
    void WriteStream(uint32_t bit, const void* data);
    // The flags word's address for bit 4, else null.
    void* StreamData(uint32_t bit) const;
    // Centre (0, 0, 0), radius 10.
    bool GetLocalBounds(float centre[3], float* radius) const;
    // A tree has no level-of-detail data of the model kind: its culls choose its levels.
    bool HasLodData() const { return false; }

    uint32_t Index() const { return m_index; }
    frSpeedTreeInstance* KitInstance() const;
    Resource::AssetPackage* Package() const { return m_package; }
    bool changed = true;

private:
    friend class TreeInstanceManager;
    TreeInstance(TreeInstanceManager& manager, Resource::AssetPackage* package, uint32_t index);

    TreeInstanceManager& m_manager;
    Resource::AssetPackage* m_package;  // one reference held
    uint32_t m_index;
};

class TreeInstanceManager
{
public:
    // `trees` null: the process's tree render manager.
    explicit TreeInstanceManager(frSpeedTreeManager* trees = nullptr);
    // Destroys every instance (their kit instances released) and empties the hand-off it wrote.
    ~TreeInstanceManager();
    TreeInstanceManager(const TreeInstanceManager&) = delete;
    TreeInstanceManager& operator=(const TreeInstanceManager&) = delete;

    // Appends the instance at index Count(), flags 0x1BF and mask -1; takes a package reference.
    TreeInstance* CreateInstance(Resource::AssetPackage* package, frSpeedTreeInstance* kit);
    // The frame step: new instances are settled.
    void FrameStep(double secondTime);
    // The combined flags recomputed and the four arrays handed to the tree render manager.
    void HandOff();

    uint32_t Count() const { return uint32_t(m_instances.Count()); }
    uint32_t CombinedFlags() const { return m_combinedFlags; }
    TreeInstance* const* Instances() const { return m_instances.Data(); }
    frSpeedTreeInstance* const* KitInstances() const { return m_kit.Data(); }
    const uint32_t* Flags() const { return m_flags.Data(); }
    const uint32_t* VisibleViews() const { return m_masks.Data(); }
    frSpeedTreeManager* Trees() const;

private:
    friend class TreeInstance;
    // From the instance's destructor.
    void RemoveInstance(TreeInstance& instance);

    frSpeedTreeManager* m_trees;
    fArray<TreeInstance*> m_instances;
    fArray<frSpeedTreeInstance*> m_kit;
    fArray<uint32_t> m_flags;
    fArray<uint32_t> m_masks;
    uint32_t m_combinedFlags = 0;
    bool m_destroying = false;
};
