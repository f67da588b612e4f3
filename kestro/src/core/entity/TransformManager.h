// The "Transform" component manager: every entity's local transform, the parent hierarchy and the
// change stamps from which the per-frame subset messages are built. Invariant: the hierarchy is a
// tree rooted at slot 0 (SetParent refuses cycles); a slot's parent link and its parent's child
// list agree, children in insertion order.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/threads/fReadWriteLock.h"

#include <atomic>
#include <cstdint>

class TransformBroadphaseData;
class TransformBroadphaseDataPool;
class TransformBroadphaseMessage;

using TransformID = uint32_t;
constexpr uint32_t kNoTransform = 0xFFFFFFFFu;

struct TransformSpec
{
    EntityID parent = 0;
    fQuaternion orientation = fQuaternion::Identity();
    fVector3 position = fVector3(0.0f, 0.0f, 0.0f);
    uint8_t localSpace = 1;
    uint8_t useTransform = 1;
};

class TransformManager : public ComponentManagerBase
{
public:
    static constexpr uint32_t kSubsetCount = 6;
    static constexpr uint32_t kRootSlot = 0;

    TransformManager();
    ~TransformManager() override;

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    int64_t GetSpecSize() const override { return sizeof(TransformSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA* error,
                                         fLiteArray<uint8_t>& accepted) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    uint32_t GetDebugCount() const override { return 1; }
    // Page 0 offers the entry into page 1, which lists the entity's transform and its ancestors.
    void DebugInspect(EntityID entity, uint32_t page, DebugInspectOutput* output) override;

    TransformID GetTransformIndex(EntityID entity) const;
    uint32_t FindSlot(EntityID entity) const;
    const fTransformQ* GetLocalTransform(EntityID entity) const;
    void SetLocalTransform(EntityID entity, const fTransformQ& t);
    void SetLocalPosition(EntityID entity, const fVector3& p);
    void SetLocalOrientation(EntityID entity, const fQuaternion& q);
    fTransformQ GetWorldTransform(EntityID entity);
    fTransformQ GetWorldTransformByIndex(uint32_t slot);
    // The entity's world transform into out with one look-up; false (out untouched) for an entity
    // without a transform.
    bool FindWorldTransform(EntityID entity, fTransformQ& out);
    // The entity's transform in the frame of one of its ancestors: its local transforms composed up
    // to, not including, the ancestor's, without renormalising, so identity steps leave its values as
    // they are. The world transform when the ancestor is not above it; identity for the ancestor itself.
    fTransformQ GetTransformInAncestor(EntityID entity, EntityID ancestor);
    // Composes the world transforms of many slots under one shared hold of the hierarchy lock.
    void GetWorldTransformsByIndex(const uint32_t* slots, uint64_t count, fTransformQ* out);
    // The world transforms of entities whose transform indices the caller keeps: an index that no
    // longer names the entity's slot (its transform was replaced) falls back to the entity hash.
    // found[i] says whether entity i has a transform; out[i] is untouched where it has none.
    // Composed as GetWorldTransform does, under one shared hold of the hierarchy lock.
    void GetWorldTransformsOfIds(const EntityID* entities, const TransformID* ids, uint64_t count, fTransformQ* out,
                                 bool* found);
    // False (nothing changed) when either entity has no transform or the new parent is the entity
    // itself or one of its descendants.
    bool SetParent(EntityID entity, EntityID parent, bool keepWorld);
    bool ClearParent(EntityID entity, bool keepWorld);
    EntityID GetParentEntity(EntityID entity);
    // Any thread; not while UpdateBroadphase empties the dirty lists.
    void MarkDirty(uint32_t slot);
    bool AddComponentToEntity(EntityID entity, const TransformSpec& spec, fStringA* error);

    // The entities whose transforms lie below the entity's, depth first, each child's subtree before
    // the child, siblings in order. Under the hierarchy lock shared.
    void CollectDescendantEntities(EntityID entity, fLiteArray<EntityID>& out);

    // Slot-level access for managers that hold a TransformID (write, then MarkDirty).
    uint32_t SlotOfId(TransformID id) const { return id < m_idTable.Count() ? m_idTable[id] : kNoTransform; }
    // The entity's slot through the index a caller keeps for it; the entity hash when the index no
    // longer names the entity's transform. kNoTransform for an entity without one.
    uint32_t SlotOfEntity(EntityID entity, TransformID id) const
    {
        const uint32_t slot = SlotOfId(id);
        return slot != kNoTransform && m_entity[slot] == entity ? slot : FindSlot(entity);
    }
    fTransformQ* LocalTransformAt(uint32_t slot) { return &m_local[slot]; }
    uint32_t ParentSlot(uint32_t slot) const { return m_links[slot].parent; }
    // Hierarchy walks (under the hierarchy lock shared): kNoTransform ends a list.
    uint32_t FirstChildSlot(uint32_t slot) const { return m_links[slot].firstChild; }
    uint32_t NextSiblingSlot(uint32_t slot) const { return m_links[slot].nextSibling; }
    EntityID EntityAt(uint32_t slot) const { return m_entity[slot]; }
    uint64_t SlotCapacity() const { return m_transformId.Count(); }
    uint32_t TransformCount() const { return uint32_t(m_entityHash.Size()); }
    fReadWriteLock& HierarchyLock() { return m_hierarchyLock; }

    // Subsets (per-frame change reports).
    void AddToSubset(uint32_t slot, uint32_t subset);
    void RemoveFromSubset(uint32_t slot, uint32_t subset);
    void SetSubsetValue(uint32_t slot, uint32_t subset, uint64_t value);
    // Members of the subset in the slot's subtree, the slot included (under the hierarchy lock).
    uint32_t SubtreeMemberCount(uint32_t slot, uint32_t subset) const { return m_subtreeMembers[subset][slot]; }
    void AddSubsetFlags(TransformID id, uint64_t flags);
    // Clears flag bits of the subset-5 value; a value that becomes 0 leaves subset 5. Marks dirty.
    void ClearSubsetFlags(TransformID id, uint64_t flags);
    uint64_t SubsetValue(TransformID id, uint32_t subset) const
    {
        const uint32_t slot = SlotOfId(id);
        return slot == kNoTransform ? 0 : m_subsetValue[subset][slot];
    }
    // A new consumer bit of subset 5 (1 << the next value of a process-wide counter).
    static uint64_t TakeSubsetFlagBit();
    void RequestSubset(uint32_t subset) { m_requestMask.fetch_or(1u << subset, std::memory_order_acq_rel); }
    // Exclusion bytes: bit i excludes the slot (and its subtree) from subset i's walk.
    void SetExclusion(uint32_t slot, uint8_t bits) { m_exclusion[m_exclusionIndex][slot] = bits; }
    void SwapExclusionBuffers();
    // Visibility bytes (the exclusion bytes the visibility pass writes): the current buffer becomes
    // the previous one and the new current one starts cleared; bit s = culled for subset s.
    void FlipVisibilityBuffers();
    void SetVisibilityBits(uint32_t slot, uint8_t bits) { m_exclusion[m_exclusionIndex][slot] = bits; }
    uint8_t VisibilityBits(uint32_t slot) const { return m_exclusion[m_exclusionIndex][slot]; }
    // The current visibility bytes by slot, and the slot of each transform index below
    // SlotTableCount, for a pass that writes many at once.
    uint8_t* VisibilityBytes() { return m_exclusion[m_exclusionIndex].Data(); }
    const uint32_t* SlotTable() const { return m_idTable.Data(); }
    uint32_t SlotTableCount() const { return uint32_t(m_idTable.Count()); }
    uint8_t PreviousVisibilityBits(uint32_t slot) const { return m_exclusion[1 - m_exclusionIndex][slot]; }
    void UpdateBroadphase();
    void DispatchSubsetTask();
    void UpdateSubset(uint32_t subset);
    uint32_t ChangeCounter() const { return m_changeCounter; }
    // Dirty marks recorded since the last UpdateBroadphase, over every thread.
    uint64_t PendingDirtyCount();

private:
    struct Links
    {
        uint32_t parent, firstChild, nextSibling, prevSibling;
    };
    struct ThreadDirtyList
    {
        fLiteArray<uint32_t> slots;  // keeps its storage when emptied each frame
        ThreadDirtyList* next = nullptr;
    };

    uint32_t AllocateSlot();
    void FreeSlot(uint32_t slot);
    void FreeSiblingSubtrees(uint32_t slot);
    void LinkToParent(uint32_t parent, uint32_t slot);
    void UnlinkFromParent(uint32_t slot);
    bool IsSelfOrDescendant(uint32_t candidate, uint32_t slot) const;
    fTransformQ ComposeLocked(uint32_t slot) const;
    ThreadDirtyList* CallingThreadList();
    bool TakeRequestBit(uint32_t subset);
    // Keeps the subset's member total and the subtree counts of the slot and its ancestors as the
    // slot's count goes from zero to non-zero or back.
    void CountMember(uint32_t slot, uint32_t subset, bool was, bool is);
    // Adds delta (mod 2^32) to the subtree counts (and live counts) of slot and each of its ancestors.
    void AddToSubtreeCounts(uint32_t slot, uint32_t subset, uint32_t delta);
    // A subtree's members join or leave the counts of the ancestors from `parent` up, as it is linked
    // below or unlinked from it.
    void CountSubtreeAtParent(uint32_t slot, uint32_t parent, bool linking);
    // Fills and posts the message (null: nothing collected, the changes wait for the next one).
    void Collect(TransformBroadphaseMessage* message, uint32_t subset);
    // One subset's walk over the hierarchy (TransformSubsets.cpp), reading the streams through
    // pointers taken once.
    struct SubsetWalk;
    // The frame's composition pass: the world of every slot changed at the stamp and of everything
    // below one, once, into m_world, for every subset's walk to read.
    void ComposeChangedWorlds(uint32_t first, const fTransformQ& w, bool whole, uint32_t stamp);
    // One slot of that pass under its parent's world w; true when its children are to be visited,
    // with `whole` (the parent's on entry) set to whether every world below is to be composed.
    bool ComposeChangedWorld(uint32_t slot, const fTransformQ& w, bool& whole, uint32_t stamp);
    // The pass over the whole tree, its changed subtrees split over the workers on a task fiber;
    // the helper tasks it starts count down `helpers`.
    void ComposeChangedWorldsInParallel(uint32_t stamp, TaskCounter& helpers);
    // Takes runs of the pass's subtrees until none is left (the pass's fiber and its helpers).
    void ComposeRuns();
    struct ComposeRoot
    {
        uint32_t slot, parent;
        uint8_t whole;
    };
    // The subtrees of this frame's pass, cut into runs that the pass's fiber and its helpers take.
    struct ComposeShare
    {
        static constexpr uint32_t kMaxHelpers = 15;
        // The helpers' records, which the scheduler reads until each helper has run.
        TaskRecord helpers[kMaxHelpers];
        const ComposeRoot* roots = nullptr;
        uint32_t count = 0, perRun = 0, runs = 0, stamp = 0;
        std::atomic<uint32_t> next{0}, done{0};
    };

    fHashMap<EntityID, uint32_t> m_entityHash;
    fArray<uint32_t> m_idTable;
    // Per-slot streams, all of one length (the slot capacity).
    fArray<uint32_t> m_transformId;
    fArray<EntityID> m_entity;
    fArray<Links> m_links;
    fArray<fTransformQ> m_local;
    fArray<uint32_t> m_ownStamp;
    fArray<uint32_t> m_subtreeStamp;
    fArray<uint8_t> m_flags;
    // World transforms as of the last UpdateBroadphase, valid for a slot whose own stamp and whose
    // ancestors' stamps are at most m_lastUpdateStamp and that has no stale slot above it;
    // m_worldNormalised says whether the cached orientation was renormalised (as a slot with
    // children is), kStaleWorld = not composed since it or something above it changed (a new slot,
    // or the top of a subtree without subset members that the pass skipped): whoever composes it
    // next composes its whole subtree.
    fArray<fTransformQ> m_world;
    fArray<uint8_t> m_worldNormalised;
    static constexpr uint8_t kStaleWorld = 2;
    fArray<uint8_t> m_exclusion[2];
    fArray<uint8_t> m_subsetCount[kSubsetCount];
    // Slots of the subtree (itself included) whose count in the subset is above zero: a subset's
    // walk skips a subtree that holds none of its members. Written under the subset lock, with the
    // hierarchy lock held exclusively where links change.
    fArray<uint32_t> m_subtreeMembers[kSubsetCount];
    // The sum of those over the subsets: the composition pass skips a subtree that no walk enters.
    fArray<uint32_t> m_subtreeLive;
    // Slots whose count in the subset is above zero.
    std::atomic<uint32_t> m_subsetMembers[kSubsetCount]{};
    fArray<uint64_t> m_subsetValue[kSubsetCount];
    fArray<uint32_t> m_freeSlots;
    // The composition pass's levels of subtree tops (kept between frames for their storage).
    fLiteArray<ComposeRoot> m_composeLevel[2];
    ComposeShare m_composeShare;

    uint32_t m_changeCounter = 1;
    uint32_t m_lastUpdateStamp = 1;
    uint32_t m_exclusionIndex = 0;
    std::atomic<uint32_t> m_requestMask{0};
    uint32_t m_subsetLastStamp[kSubsetCount] = {};
    // Entries of each subset's last report: the next report reserves as many.
    uint64_t m_subsetLastCount[kSubsetCount] = {};
    // The reports' records come back here once their readers are done (null: each is allocated).
    TransformBroadphaseDataPool* m_reportPool = nullptr;

    fCriticalSection m_subsetLock;
    fReadWriteLock m_hierarchyLock;
    fCriticalSection m_listSetLock;
    std::atomic<ThreadDirtyList*> m_dirtyLists{nullptr};
    // Each thread finds its own list of this manager through the manager's thread-local key.
    uint32_t m_listKey = 0;
    bool m_hasListKey = false;
    // Without a key every thread marks into this one list, under the list-set lock.
    ThreadDirtyList* m_lockedList = nullptr;
};
