// Forests of the tree render manager and the placed tree instances they hold, with the culler
// and factory interfaces a forest's visibility comes from. A forest owns its instance records.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstdint>
#include <map>

namespace TreeKit
{
class KitTree;
}
class frSpeedTreeBaseTree;
class frSpeedTreeForest;
class CVisibleInstancesRI;
namespace TreeKit
{
class View;
}

// The kit's placement of one tree, in kit space (left-handed, Y up).
struct frSpeedTreeKitInstance
{
    float position[3] = {0, 0, 0};
    float scale = 1.0f;
    float up[3] = {0, 1, 0};
    float upW = 1.0f;
    float right[3] = {1, 0, 0};
    float rightW = 1.0f;
    const TreeKit::KitTree* tree = nullptr;
    float cullCentre[3] = {0, 0, 0};
    float cullRadius = -1.0f;  // negative until the first move computes it
    void* user = nullptr;  // the instance record that holds this placement
    uint32_t flags = 0x1BF;  // the render side's flags word, stored by the cull that lists it
};

struct frSpeedTreeInstance
{
    frSpeedTreeForest* forest = nullptr;
    frSpeedTreeBaseTree* baseTree = nullptr;
    frSpeedTreeKitInstance kit;
};

// A forest in one view of the tree renderer: what the view's culls found, and whether the forest
// changed or moved since the view's last cull.
struct frSpeedTreeViewEntry
{
    CVisibleInstancesRI* visible = nullptr;  // made and destroyed by the forest's culler
    bool changed = false;
    bool moved = false;
};

// The render side's trees of one frame, as the scene graph's culls read them: four parallel,
// dense arrays of the tree instance manager (not copied; valid until the manager's next change,
// which writes the record again) and the OR of every flags word. Count 0 when there are none.
struct frSpeedTreeHandOff
{
    frSpeedTreeInstance* const* instances = nullptr;
    const uint32_t* flags = nullptr;
    uint32_t count = 0;
    uint32_t combinedFlags = 0;
    const void* writer = nullptr;  // the manager that wrote it
};

// One view's cull as the tree renderer hands it to a forest's culler.
struct frSpeedTreeCullView
{
    const TreeKit::View* kit = nullptr;  // kit view B: culling and levels of detail
    uint32_t frame = 0;
    uint32_t viewBit = 0;  // the view's bit of the view-class masks
    bool enabled = true;  // false: the view draws nothing this frame
    frSpeedTreeHandOff handOff;
};

// Keeps a forest's visibility bookkeeping. Called on the thread that adds, moves and removes
// instances; `ForestChanged` also from LOD profile changes, under the manager's lock. The cull
// and the visible instances' making come from the render threads, never overlapping the changes.
class frSpeedTreeForestCuller
{
public:
    virtual ~frSpeedTreeForestCuller() = default;
    // Fills the entry's visible instances for the view (kit view B) and uploads their streams.
    virtual void Cull(frSpeedTreeViewEntry&, const TreeKit::View&, uint32_t) {}
    // The renderer's call: cullers that need more of the view than its kit view take it here.
    virtual void CullView(frSpeedTreeViewEntry& entry, const frSpeedTreeCullView& view)
    {
        Cull(entry, *view.kit, view.frame);
    }
    // Null: the forest draws in no view.
    virtual CVisibleInstancesRI* CreateVisibleInstances() { return nullptr; }
    virtual void DestroyVisibleInstances(CVisibleInstancesRI*) {}
    virtual void Reset() = 0;
    virtual void AddInstance(frSpeedTreeInstance* instance) = 0;
    // False: the culler does not know the instance, which then stays in its forest.
    virtual bool RemoveInstance(frSpeedTreeInstance* instance) = 0;
    virtual void MoveInstance(frSpeedTreeInstance* instance, const float transform[4][4], bool force) = 0;
    virtual void ForestChanged() = 0;
};

class frSpeedTreeForestFactory
{
public:
    virtual ~frSpeedTreeForestFactory() = default;
    virtual frSpeedTreeForestCuller* CreateCuller(frSpeedTreeForest* forest) = 0;
    virtual void DestroyCuller(frSpeedTreeForestCuller* culler) { delete culler; }
};

// Cullers that keep nothing and know every instance: the scene graph culls the trees itself.
class frSpeedTreeKeepNothingFactory final : public frSpeedTreeForestFactory
{
public:
    frSpeedTreeForestCuller* CreateCuller(frSpeedTreeForest* forest) override;
};

class frSpeedTreeForest
{
public:
    frSpeedTreeForest(const SymbolHandle& name, frSpeedTreeForestFactory* factory);
    // Frees every instance still in the forest (their base trees' counts drop) and the culler.
    ~frSpeedTreeForest();
    frSpeedTreeForest(const frSpeedTreeForest&) = delete;
    frSpeedTreeForest& operator=(const frSpeedTreeForest&) = delete;

    void Insert(frSpeedTreeInstance* instance);
    // False when the instance is not this forest's, its culler does not know it, or it is missing.
    bool Erase(frSpeedTreeInstance* instance);
    void MarkChanged();
    void MarkMoved() { m_moved.store(true, std::memory_order_relaxed); }
    // The renderer's once-a-frame hand-over: the flags as they were, cleared.
    bool TakeChanged() { return m_changed.exchange(false, std::memory_order_relaxed); }
    bool TakeMoved() { return m_moved.exchange(false, std::memory_order_relaxed); }

    const SymbolHandle& Name() const { return m_name; }
    frSpeedTreeForestCuller* Culler() const { return m_culler; }
    const std::multimap<const TreeKit::KitTree*, frSpeedTreeInstance*>& Instances() const { return m_instances; }

private:
    std::multimap<const TreeKit::KitTree*, frSpeedTreeInstance*> m_instances;
    SymbolHandle m_name;
    frSpeedTreeForestCuller* m_culler = nullptr;
    frSpeedTreeForestFactory* m_factory;
    // Set by the render thread's adds and the main thread's profile changes alike.
    std::atomic<bool> m_changed{false};
    std::atomic<bool> m_moved{false};
};
