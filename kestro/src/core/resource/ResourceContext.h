// ResourceContext: an ordered list of provider slots; a lookup asks the slots in index order and
// the first answer wins, so slot 0 is the highest-priority layer. Each slot holds one reference
// on its provider and is a node in that provider's holders list.
#pragma once

#include "kestro/src/core/resource/ResourceProvider.h"

#include <cstdint>

class ResourceContext : public ResourceProvider
{
public:
    explicit ResourceContext(uint32_t slotCount);
    ~ResourceContext() override;

    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) override;
    void VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b) override;
    uint32_t DepthOf(const ResourceProvider* other) override;
    void EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName) override;
    void VisitArchiveNames(ResourceArchiveNameVisitor& visitor) override;
    int64_t GetMemoryUse(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes) override;
    bool RequestPart(const fStringA& partName, const fStringA& requesterName, int32_t priority,
                     float delaySeconds) override;
    bool ReleasePart(const fStringA& partName) override;
    bool IsPartLoaded(const fStringA& partName) override;
    bool HasPart(const fStringA& partName) override;

    // Batched: the outermost change pumps the loader, so attached references follow before it
    // returns. An index not below the slot count changes nothing.
    virtual void SetSlot(uint32_t index, ResourceProvider* provider);
    virtual void ClearSlots();

    uint32_t SlotCount() const { return m_slotCount; }
    ResourceProvider* Slot(uint32_t index) const { return index < m_slotCount ? m_slots[index].provider : nullptr; }

private:
    struct SlotRecord
    {
        ResourceProvider* provider;
        ResourceLink node;  // in provider's holders list; owner is this context
    };
    void EmptySlot(SlotRecord& slot);
    // The providers Find asks, in its order, with nested plain contexts expanded: rebuilt for this
    // context and every context holding it (directly or not) whenever its slots change, so it is
    // read under the same exclusion as the slots. Without it (a context nested too deep, or no
    // memory for the list) Find walks the slots. A plain context whose list is one run of one
    // class also lends it to its provider part, so a resolve through it asks the leaves with the
    // run's finder, without the call through Find.
    void RebuildLeaves();
    // Frees the list and stops lending it; Find walks the slots until the next rebuild.
    void ReleaseLeaves();
    void RebuildLeavesUpward(uint32_t depth);
    static bool CollectLeaves(const ResourceContext& context, ResourceProvider** out, uint32_t& count, uint32_t depth);

    uint32_t m_slotCount;
    SlotRecord* m_slots;
    ResourceProvider** m_leaves = nullptr;
    RunFinder* m_runFinders = nullptr;  // FindInRuns's, in m_leaves's block
    uint32_t* m_runLengths = nullptr;  // FindInRuns's, in m_leaves's block
    uint32_t m_leafCount = 0;
    bool m_flat = false;
};
