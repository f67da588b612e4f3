// Transform manager: slots, hierarchy links, world composition and dirty marking. Subset
// collection lives in TransformSubsets.cpp.
#include "kestro/src/core/entity/TransformManager.h"

#include "kestro/src/core/debug/DebugInspectOutput.h"
#include "kestro/src/core/entity/EntityLog.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/platform/ThreadLocalKey.h"

#include <cmath>

// Stores transforms as parallel columns indexed by slot, with parent, child and sibling links
// forming one tree under a root slot. An entity leads to its slot through the hash; world
// transforms are composed on request by walking the parent chain, so a setter writes one local row
// and marks that slot. Tree changes hold m_hierarchyLock exclusively and the world readers hold it
// shared. Dirty marks go to a list per thread, or to one locked list when no thread-local key is
// available. Slots are recycled, while transform ids are handed out once.
KESTRO_LOG_CHANNEL(g_logTransform, "Transform");

namespace
{
// Hamilton product, a on the left.
inline fQuaternion QuatMul(const fQuaternion& a, const fQuaternion& b)
{
    // Elements are x, y, z, w. The product turns by b first and then by a, which is why parents
    // stand on the left throughout.
    const float ax = a.f[0], ay = a.f[1], az = a.f[2], aw = a.f[3];
    const float bx = b.f[0], by = b.f[1], bz = b.f[2], bw = b.f[3];
    return fQuaternion(aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                       aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz);
}

// Equals the inverse for unit quaternions, which is how SetParent uses it.
inline fQuaternion Conjugate(const fQuaternion& q)
{
    return fQuaternion(-q.f[0], -q.f[1], -q.f[2], q.f[3]);
}

// (2w^2 - 1) v + 2 (u.v) u + 2 w (u x v)
inline fVector3 Rotate(const fQuaternion& q, const fVector3& v)
{
    // Holds for unit quaternions. A quarter turn about z has z = w = 0.7071, so s = 0, w2 = 1.4142
    // and the cross term of (1, 0, 0) is (0, 0.7071, 0): the result is (0, 1, 0).
    const float x = q.f[0], y = q.f[1], z = q.f[2], w = q.f[3];
    const float s = 2.0f * w * w - 1.0f;
    const float d = 2.0f * (x * v.f[0] + y * v.f[1] + z * v.f[2]);
    const float w2 = 2.0f * w;
    const float cx = y * v.f[2] - z * v.f[1], cy = z * v.f[0] - x * v.f[2], cz = x * v.f[1] - y * v.f[0];
    return fVector3(s * v.f[0] + d * x + w2 * cx, s * v.f[1] + d * y + w2 * cy, s * v.f[2] + d * z + w2 * cz, 0.0f);
}

// Needs a quaternion of non-zero length, since the length is the divisor.
inline fQuaternion Normalise(const fQuaternion& q)
{
    const float len = std::sqrt(q.f[0] * q.f[0] + q.f[1] * q.f[1] + q.f[2] * q.f[2] + q.f[3] * q.f[3]);
    return fQuaternion(q.f[0] / len, q.f[1] / len, q.f[2] / len, q.f[3] / len);
}

// The parent's world W applied to a local transform.
inline fTransformQ Apply(const fTransformQ& w, const fTransformQ& local, bool normalise)
{
    fTransformQ r;
    r.orientation = QuatMul(w.orientation, local.orientation);
    if (normalise)
        r.orientation = Normalise(r.orientation);
    // The local offset is turned into the parent's frame before the parent's position is added: a
    // parent at (10, 0, 0) with a quarter turn about z puts a child at local (1, 0, 0) at (10, 1,
    // 0).
    const fVector3 rp = Rotate(w.orientation, local.position);
    r.position = fVector3(w.position.f[0] + rp.f[0], w.position.f[1] + rp.f[1], w.position.f[2] + rp.f[2], 0.0f);
    return r;
}

// Ends link chains and marks freed ids and failed lookups, so it can never be a real slot index.
constexpr uint32_t kNone = 0xFFFFFFFFu;
} // namespace

namespace TransformMaths
{
fTransformQ ApplyParent(const fTransformQ& parentWorld, const fTransformQ& local, bool normalise)
{
    return Apply(parentWorld, local, normalise);
}
} // namespace TransformMaths

TransformManager::TransformManager() : ComponentManagerBase(fStringA("Transform"))
{
    // The lists belong to the manager, not to the threads: no release routine at thread exit.
    m_hasListKey = fPlatformTlsAlloc(&m_listKey, nullptr);
    if (!m_hasListKey)
    {
        fLogEntityError("TransformManager: no thread-local key left; dirty marks share one locked list");
        // Putting the shared list into the same chain lets PendingDirtyCount and the destructor
        // treat it like a thread's list.
        m_lockedList = new ThreadDirtyList();
        m_dirtyLists.store(m_lockedList, std::memory_order_release);
    }
    m_reportPool = TransformBroadphaseDataPool::Create();
    // The first allocation in an empty manager takes index 0 and becomes the root, so nothing may
    // be allocated before it. Marking it dirty needs the list setup above to be finished.
    const uint32_t root = AllocateSlot();
    m_local[root].orientation = fQuaternion::Identity();
    m_local[root].position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    MarkDirty(root);
}

TransformManager::~TransformManager()
{
    // Records still out keep the pool until their last reader lets them go.
    if (m_reportPool)
        m_reportPool->Release();
    if (m_hasListKey)
        fPlatformTlsFree(m_listKey);
    // The chain holds the lists of all threads that ever marked a slot, and the shared list too,
    // so m_lockedList needs no delete of its own.
    ThreadDirtyList* list = m_dirtyLists.load(std::memory_order_acquire);
    while (list)
    {
        ThreadDirtyList* next = list->next;
        delete list;
        list = next;
    }
}

uint32_t TransformManager::AllocateSlot()
{
    uint32_t slot;
    if (!m_freeSlots.IsEmpty())
    {
        // The slot freed last is reused first. Its columns still hold the former owner's values,
        // hence the resets below.
        slot = m_freeSlots.Back();
        m_freeSlots.Resize(m_freeSlots.Count() - 1);
    }
    else
    {
        // All columns grow together so that one index is valid in each; a new column needs a push
        // here and, if stale values matter, a reset below.
        slot = uint32_t(m_transformId.Count());
        m_transformId.PushBack(kNone);
        m_entity.PushBack(0);
        m_links.PushBack({kNone, kNone, kNone, kNone});
        m_local.PushBack(fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)});
        m_ownStamp.PushBack(0);
        m_subtreeStamp.PushBack(0);
        m_flags.PushBack(0);
        m_world.PushBack(fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)});
        m_worldNormalised.PushBack(kStaleWorld);
        m_subtreeLive.PushBack(0);
        m_exclusion[0].PushBack(0);
        m_exclusion[1].PushBack(0);
        for (uint32_t i = 0; i < kSubsetCount; ++i)
        {
            m_subsetCount[i].PushBack(0);
            m_subtreeMembers[i].PushBack(0);
            m_subsetValue[i].PushBack(0);
        }
    }
    // Each allocation gets a fresh id at the end of the table. When a freed slot is reused, its
    // former id still reads kNone and cannot lead to the new owner.
    const uint32_t id = uint32_t(m_idTable.Count());
    m_idTable.PushBack(slot);
    m_transformId[slot] = id;
    m_entity[slot] = 0;
    m_links[slot] = {kNone, kNone, kNone, kNone};
    // The local transform is not reset on reuse: callers write it after allocation, and
    // kStaleWorld below disowns the cached world value.
    m_ownStamp[slot] = m_subtreeStamp[slot] = m_changeCounter;
    m_flags[slot] = 0;
    m_worldNormalised[slot] = kStaleWorld;
    m_subtreeLive[slot] = 0;
    m_exclusion[0][slot] = m_exclusion[1][slot] = 0;
    for (uint32_t i = 0; i < kSubsetCount; ++i)
    {
        m_subsetCount[i][slot] = 0;
        m_subtreeMembers[i][slot] = 0;
        m_subsetValue[i][slot] = 0;
    }
    return slot;
}

void TransformManager::FreeSlot(uint32_t slot)
{
    // The hash entry is erased while the column still names the entity. Neighbours' links are not
    // repaired here, so a caller that keeps the siblings has to unlink the slot first.
    if (m_entity[slot] != 0)
        m_entityHash.Erase(m_entity[slot]);
    if (m_transformId[slot] != kNone)
        m_idTable[m_transformId[slot]] = kNone;
    m_transformId[slot] = kNone;
    m_entity[slot] = 0;
    // A freed slot leaves its subsets, taken off its ancestors' counts while still linked (its
    // subtree is freed before it).
    m_subsetLock.Lock();
    for (uint32_t i = 0; i < kSubsetCount; ++i)
    {
        CountMember(slot, i, m_subsetCount[i][slot] > 0, false);
        m_subsetCount[i][slot] = 0;
    }
    m_subsetLock.Unlock();
    m_links[slot] = {kNone, kNone, kNone, kNone};
    m_freeSlots.PushBack(slot);
}

void TransformManager::FreeSiblingSubtrees(uint32_t slot)
{
    while (slot != kNone)
    {
        // Read before FreeSlot wipes the links. Children are freed ahead of their parent, so the
        // parent chain is intact while a slot is taken off the counts. The recursion goes as deep
        // as the tree, not as wide.
        const uint32_t next = m_links[slot].nextSibling;
        if (m_links[slot].firstChild != kNone)
            FreeSiblingSubtrees(m_links[slot].firstChild);
        FreeSlot(slot);
        slot = next;
    }
}

void TransformManager::LinkToParent(uint32_t parent, uint32_t slot)
{
    // Expects a detached slot with no siblings and the exclusive lock held (the constructor's root
    // is never linked). A leftover nextSibling would drag the old siblings into the new parent's
    // list.
    CountSubtreeAtParent(slot, parent, true);
    m_links[slot].parent = parent;
    uint32_t child = m_links[parent].firstChild;
    if (child == kNone)
        m_links[parent].firstChild = slot;
    else
    {
        // Appending at the tail keeps children in the order they were linked, at the cost of a
        // walk over the siblings.
        while (m_links[child].nextSibling != kNone)
            child = m_links[child].nextSibling;
        m_links[child].nextSibling = slot;
        m_links[slot].prevSibling = child;
    }
    // A new parent changes the world transform even where the local one stays the same.
    MarkDirty(slot);
}

void TransformManager::UnlinkFromParent(uint32_t slot)
{
    Links& l = m_links[slot];
    if (l.parent != kNone)
    {
        // The counts are adjusted while the parent is still known. The slot's own children stay
        // attached, so the whole subtree moves with it.
        CountSubtreeAtParent(slot, l.parent, false);
        if (m_links[l.parent].firstChild == slot)
            m_links[l.parent].firstChild = l.nextSibling;
        l.parent = kNone;
    }
    // Taking B out of A, B, C points A's next at C and C's previous at A; at either end of the
    // list one of the two steps drops out.
    if (l.prevSibling != kNone)
        m_links[l.prevSibling].nextSibling = l.nextSibling;
    if (l.nextSibling != kNone)
        m_links[l.nextSibling].prevSibling = l.prevSibling;
    l.nextSibling = l.prevSibling = kNone;
}

TransformID TransformManager::GetTransformIndex(EntityID entity) const
{
    const uint32_t* slot = m_entityHash.Find(entity);
    return slot ? m_transformId[*slot] : kNoTransform;
}

uint32_t TransformManager::FindSlot(EntityID entity) const
{
    const uint32_t* slot = m_entityHash.Find(entity);
    return slot ? *slot : kNone;
}

const fTransformQ* TransformManager::GetLocalTransform(EntityID entity) const
{
    const uint32_t slot = FindSlot(entity);
    // Points into the column itself, so an allocation that grows m_local may leave the pointer
    // dangling; use it before adding transforms.
    return slot == kNone ? nullptr : &m_local[slot];
}

void TransformManager::SetLocalTransform(EntityID entity, const fTransformQ& t)
{
    const uint32_t slot = FindSlot(entity);
    if (slot == kNone)
        return;
    m_local[slot] = t;
    // Marking the slot is enough: descendants' world transforms are composed from local rows on
    // request and pick up the change there.
    MarkDirty(slot);
}

void TransformManager::SetLocalPosition(EntityID entity, const fVector3& p)
{
    const uint32_t slot = FindSlot(entity);
    if (slot == kNone)
        return;
    m_local[slot].position = p;
    MarkDirty(slot);
}

void TransformManager::SetLocalOrientation(EntityID entity, const fQuaternion& q)
{
    const uint32_t slot = FindSlot(entity);
    if (slot == kNone)
        return;
    m_local[slot].orientation = q;
    MarkDirty(slot);
}

namespace
{
// Sum of the four lanes in every lane: (x + y) + (z + w).
inline __m128 SumLanes(__m128 v)
{
    // For (1, 2, 3, 4) the first step adds (2, 1, 4, 3) to give (3, 3, 7, 7); the second adds (7,
    // 7, 3, 3), leaving 10 in each lane.
    const __m128 t = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_add_ps(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 0, 3, 2)));
}
inline __m128 SignBits(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return _mm_castsi128_ps(_mm_setr_epi32(int(x), int(y), int(z), int(w)));
}

// One ancestor step in four lanes, with the formulas of the scalar helpers above: the parent's
// local transform applied to (q, p). p's lane 3 stays 0.
__attribute__((always_inline)) inline void ComposeStep(__m128& q, __m128& p, const fTransformQ& parent)
{
    // The sign bit of a float; an xor with these masks negates the chosen lanes without a
    // multiplication.
    constexpr uint32_t n = 0x80000000u;
    const __m128 signX = SignBits(0, n, 0, n);
    const __m128 signY = SignBits(0, 0, n, n);
    const __m128 signZ = SignBits(n, 0, 0, n);
    const __m128 xyzMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 qa = parent.orientation.m;
    const __m128 ax = _mm_shuffle_ps(qa, qa, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 ay = _mm_shuffle_ps(qa, qa, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 az = _mm_shuffle_ps(qa, qa, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 aw = _mm_shuffle_ps(qa, qa, _MM_SHUFFLE(3, 3, 3, 3));
    // p = pa + ((2 wa^2 - 1) p + 2 (u.p) u + 2 wa (u x p)); p's lane 3 is 0.
    const __m128 s = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(two, aw), aw), one);
    // The dot product sums all four lanes, so p's lane 3 must be 0 or the parent's w would leak
    // into it.
    const __m128 d = _mm_mul_ps(two, SumLanes(_mm_mul_ps(qa, p)));
    const __m128 w2 = _mm_mul_ps(two, aw);
    const __m128 pYzx = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 aYzx = _mm_shuffle_ps(qa, qa, _MM_SHUFFLE(3, 0, 2, 1));
    // Yields the cross product in the order z, x, y; lane 0, for instance, is ax * py - ay * px.
    // The shuffle after it restores x, y, z.
    const __m128 c = _mm_sub_ps(_mm_mul_ps(qa, pYzx), _mm_mul_ps(aYzx, p));
    const __m128 cross = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 rotated = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s, p), _mm_mul_ps(d, qa)), _mm_mul_ps(w2, cross));
    // The d * qa term leaves d * w in lane 3; the mask clears it so that the next step's dot
    // product holds.
    p = _mm_and_ps(_mm_add_ps(parent.position.m, rotated), xyzMask);
    // q = qa (x) q, renormalised.
    __m128 r = _mm_mul_ps(aw, q);
    // Each line adds one column of the scalar product. Here ax multiplies (w, -z, y, -x) of q,
    // matching the ax terms of QuatMul.
    r = _mm_add_ps(r, _mm_mul_ps(ax, _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(0, 1, 2, 3)), signX)));
    r = _mm_add_ps(r, _mm_mul_ps(ay, _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 0, 3, 2)), signY)));
    r = _mm_add_ps(r, _mm_mul_ps(az, _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 0, 1)), signZ)));
    // Renormalising at each step keeps rounding error from building up along deep chains.
    q = _mm_div_ps(r, _mm_sqrt_ps(SumLanes(_mm_mul_ps(r, r))));
}
} // namespace

fTransformQ TransformManager::ComposeLocked(uint32_t slot) const
{
    // The caller holds m_hierarchyLock in either mode; these raw pointers and the parent chain
    // must not change during the walk.
    const Links* links = m_links.Data();
    const fTransformQ* local = m_local.Data();
    __m128 q = local[slot].orientation.m;
    // A stored position needs 0 in lane 3, because ComposeStep relies on it from its first step.
    __m128 p = local[slot].position.m;
    // Walks upward, so a chain root, A, B gives B's local, then A applied to it, then the root.
    // The root itself has no parent and returns its local row unchanged.
    for (uint32_t a = links[slot].parent; a != kNone; a = links[a].parent)
        ComposeStep(q, p, local[a]);
    fTransformQ out;
    out.orientation.m = q;
    out.position.m = p;
    return out;
}

fTransformQ TransformManager::GetWorldTransform(EntityID entity)
{
    const uint32_t slot = FindSlot(entity);
    // An unknown entity reads as identity; FindWorldTransform tells the two cases apart and leaves
    // its output untouched on failure.
    if (slot == kNone)
        return fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    return GetWorldTransformByIndex(slot);
}

bool TransformManager::FindWorldTransform(EntityID entity, fTransformQ& out)
{
    const uint32_t slot = FindSlot(entity);
    if (slot == kNone)
        return false;
    out = GetWorldTransformByIndex(slot);
    return true;
}

fTransformQ TransformManager::GetWorldTransformByIndex(uint32_t slot)
{
    m_hierarchyLock.AcquireShared();
    const fTransformQ r = ComposeLocked(slot);
    m_hierarchyLock.ReleaseShared();
    return r;
}

fTransformQ TransformManager::GetTransformInAncestor(EntityID entity, EntityID ancestor)
{
    fTransformQ r{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    const uint32_t slot = FindSlot(entity);
    if (slot == kNone || entity == ancestor)
        return r;
    // Ancestor 0 means the top of the tree. An ancestor without a transform, or one that is not on
    // the chain, never stops the walk either, so the result is then in world space.
    const uint32_t stop = ancestor == 0 ? kNone : FindSlot(ancestor);
    m_hierarchyLock.AcquireShared();
    r = m_local[slot];
    // Stops before applying the ancestor's own transform: for hand, arm, body with body as
    // ancestor, just the arm is applied to the hand.
    for (uint32_t a = m_links[slot].parent; a != kNone && a != stop; a = m_links[a].parent)
        r = Apply(m_local[a], r, false);
    m_hierarchyLock.ReleaseShared();
    return r;
}

void TransformManager::GetWorldTransformsByIndex(const uint32_t* slots, uint64_t count, fTransformQ* out)
{
    m_hierarchyLock.AcquireShared();
    const Links* links = m_links.Data();
    const fTransformQ* local = m_local.Data();
    // Two parent chains walked side by side: their steps are independent, so they overlap.
    uint64_t i = 0;
    // Five slots run as pairs (0, 1) and (2, 3), and the last loop takes slot 4. Writing i + 1 <
    // count rather than i < count - 1 avoids unsigned wrap-around for a count of 0.
    for (; i + 1 < count; i += 2)
    {
        __m128 q0 = local[slots[i]].orientation.m, p0 = local[slots[i]].position.m;
        __m128 q1 = local[slots[i + 1]].orientation.m, p1 = local[slots[i + 1]].position.m;
        uint32_t a0 = links[slots[i]].parent, a1 = links[slots[i + 1]].parent;
        // Runs as long as both chains last, then the longer one finishes alone: depths of 3 and 5
        // make three joint steps and two single ones.
        for (; a0 != kNone && a1 != kNone; a0 = links[a0].parent, a1 = links[a1].parent)
        {
            ComposeStep(q0, p0, local[a0]);
            ComposeStep(q1, p1, local[a1]);
        }
        for (; a0 != kNone; a0 = links[a0].parent)
            ComposeStep(q0, p0, local[a0]);
        for (; a1 != kNone; a1 = links[a1].parent)
            ComposeStep(q1, p1, local[a1]);
        out[i].orientation.m = q0;
        out[i].position.m = p0;
        out[i + 1].orientation.m = q1;
        out[i + 1].position.m = p1;
    }
    for (; i < count; ++i)
        out[i] = ComposeLocked(slots[i]);
    m_hierarchyLock.ReleaseShared();
}

void TransformManager::GetWorldTransformsOfIds(const EntityID* entities, const TransformID* ids, uint64_t count,
                                               fTransformQ* out, bool* found)
{
    m_hierarchyLock.AcquireShared();
    for (uint64_t i = 0; i < count; ++i)
    {
        // Resolved under the same lock as the composition, so a removal, which needs the lock
        // exclusively, cannot free the slot in between. Where found is false, the output entry is
        // not written.
        const uint32_t slot = SlotOfEntity(entities[i], ids[i]);
        found[i] = slot != kNone;
        if (found[i])
            out[i] = ComposeLocked(slot);
    }
    m_hierarchyLock.ReleaseShared();
}

bool TransformManager::IsSelfOrDescendant(uint32_t candidate, uint32_t slot) const
{
    // Climbs from the candidate, so the cost is its depth and not the size of the subtree; a slot
    // counts as its own descendant.
    for (uint32_t a = candidate; a != kNone; a = m_links[a].parent)
        if (a == slot)
            return true;
    return false;
}

bool TransformManager::SetParent(EntityID entity, EntityID parent, bool keepWorld)
{
    const uint32_t slot = FindSlot(entity);
    const uint32_t parentSlot = parent == 0 ? kRootSlot : FindSlot(parent);
    if (slot == kNone || parentSlot == kNone)
        return false;
    // Taken before the loop test so that no other reparenting can change the chain between the
    // test and the relinking.
    m_hierarchyLock.AcquireExclusive();
    // A parent below the entity (or the entity itself) would close a loop in the parent chain.
    if (IsSelfOrDescendant(parentSlot, slot))
    {
        m_hierarchyLock.ReleaseExclusive();
        return false;
    }
    if (keepWorld)
    {
        // Both worlds are composed before the links change, since the entity's old chain is
        // needed. The new parent is not below the entity, so relinking does not alter its world.
        const fTransformQ c = ComposeLocked(slot);
        const fTransformQ p = ComposeLocked(parentSlot);
        const fQuaternion inv = Conjugate(p.orientation);
        m_local[slot].orientation = QuatMul(inv, c.orientation);
        // Undoes Apply: with the parent at (10, 0, 0) and a quarter turn about z, a world position
        // of (10, 1, 0) leaves (0, 1, 0), which turns back to (1, 0, 0).
        m_local[slot].position =
            Rotate(inv, fVector3(c.position.f[0] - p.position.f[0], c.position.f[1] - p.position.f[1],
                                 c.position.f[2] - p.position.f[2], 0.0f));
        MarkDirty(slot);
    }
    // LinkToParent needs a detached slot. Naming the current parent again thus moves the entity to
    // the end of its siblings.
    UnlinkFromParent(slot);
    LinkToParent(parentSlot, slot);
    m_hierarchyLock.ReleaseExclusive();
    return true;
}

bool TransformManager::ClearParent(EntityID entity, bool keepWorld)
{
    const uint32_t slot = FindSlot(entity);
    if (slot == kNone)
        return false;
    m_hierarchyLock.AcquireExclusive();
    if (keepWorld)
    {
        // Works as a root-relative transform because the root holds the identity set in the
        // constructor.
        m_local[slot] = ComposeLocked(slot);
        MarkDirty(slot);
    }
    UnlinkFromParent(slot);
    LinkToParent(kRootSlot, slot);
    m_hierarchyLock.ReleaseExclusive();
    return true;
}

EntityID TransformManager::GetParentEntity(EntityID entity)
{
    const uint32_t slot = FindSlot(entity);
    if (slot == kNone)
        return 0;
    m_hierarchyLock.AcquireShared();
    const uint32_t parent = m_links[slot].parent;
    // The root belongs to no entity, so top-level entities report 0, as unknown ones do.
    const EntityID e = (parent == kNone || parent == kRootSlot) ? 0 : m_entity[parent];
    m_hierarchyLock.ReleaseShared();
    return e;
}

void TransformManager::CollectDescendantEntities(EntityID entity, fLiteArray<EntityID>& out)
{
    const uint32_t slot = FindSlot(entity);
    if (slot == kNone)
        return;
    m_hierarchyLock.AcquireShared();
    // Post-order: a child's subtree is listed before the child.
    struct Walker
    {
        const TransformManager* m;
        fLiteArray<EntityID>* out;
        void Visit(uint32_t first) const
        {
            for (uint32_t c = first; c != kNone; c = m->m_links[c].nextSibling)
            {
                if (m->m_links[c].firstChild != kNone)
                    Visit(m->m_links[c].firstChild);
                out->PushBack(m->m_entity[c]);
            }
        }
    };
    // Starts at the first child, so the entity itself is left out, and results are appended to
    // what out already holds. For children B (with child D) and C the order is D, B, C.
    Walker{this, &out}.Visit(m_links[slot].firstChild);
    m_hierarchyLock.ReleaseShared();
}

void TransformManager::DebugInspect(EntityID entity, uint32_t page, DebugInspectOutput* output)
{
    if (!output)
        return;
    if (page == 0)
    {
        output->AddEntry(fStringA("  Show Transform"));
        return;
    }
    if (page != 1)
        return;
    m_hierarchyLock.AcquireShared();
    output->AddLine(fStringA("  Ancestry:"));
    output->AddLine(fStringA("EntityID: TransformID: l=(local pos) (local orient), w=(world pos) (world orient)"));
    const uint32_t first = FindSlot(entity);
    // Goes from the entity upward and leaves out the root. Each line composes its own world
    // transform, so the shared lock stays held for the whole listing.
    for (uint32_t slot = first; slot != kNone && slot != kRootSlot; slot = m_links[slot].parent)
    {
        const fTransformQ& l = m_local[slot];
        const fTransformQ w = ComposeLocked(slot);
        fVector3 lr, wr;
        fQuaternion::ToRotationVector(l.orientation, lr);
        fQuaternion::ToRotationVector(w.orientation, wr);
        DebugInspectOutput::Printf(output, "%llu: %u:  l=(%f, %f, %f) (%f, %f, %f), w=(%f, %f, %f) (%f, %f, %f)",
                                   static_cast<unsigned long long>(m_entity[slot]), m_transformId[slot],
                                   double(l.position.X()), double(l.position.Y()), double(l.position.Z()),
                                   double(lr.X()), double(lr.Y()), double(lr.Z()), double(w.position.X()),
                                   double(w.position.Y()), double(w.position.Z()), double(wr.X()), double(wr.Y()),
                                   double(wr.Z()));
    }
    output->AddLine(fStringA());
    output->AddLine(fStringA("(Edit a line above to dump to output)"));
    m_hierarchyLock.ReleaseShared();
}

TransformManager::ThreadDirtyList* TransformManager::CallingThreadList()
{
    // After its first mark a thread finds its list here without taking the lock.
    if (void* mine = fPlatformTlsGet(m_listKey))
        return static_cast<ThreadDirtyList*>(mine);
    ThreadDirtyList* list = new ThreadDirtyList();
    m_listSetLock.Lock();
    // The lock serialises writers, so a relaxed load is enough. next is set before the release
    // store, so a reader that acquires the head sees a complete chain.
    list->next = m_dirtyLists.load(std::memory_order_relaxed);
    m_dirtyLists.store(list, std::memory_order_release);
    m_listSetLock.Unlock();
    fPlatformTlsSet(m_listKey, list);
    return list;
}

void TransformManager::MarkDirty(uint32_t slot)
{
    // The stamps take the current change counter. The slot is appended even if it is listed
    // already, so a list can name a slot more than once.
    m_ownStamp[slot] = m_subtreeStamp[slot] = m_changeCounter;
    if (m_hasListKey)
    {
        CallingThreadList()->slots.PushBack(slot);
        return;
    }
    m_listSetLock.Lock();
    m_lockedList->slots.PushBack(slot);
    m_listSetLock.Unlock();
}

uint64_t TransformManager::PendingDirtyCount()
{
    uint64_t n = 0;
    m_listSetLock.Lock();
    // Counts entries rather than distinct slots: one marked twice counts twice.
    for (ThreadDirtyList* l = m_dirtyLists.load(std::memory_order_acquire); l; l = l->next)
        n += l->slots.Count();
    m_listSetLock.Unlock();
    return n;
}

bool TransformManager::AddComponentToEntity(EntityID entity, const TransformSpec& spec, fStringA* error)
{
    // A second slot for the entity would stay in the hierarchy and the subset walks, unreachable
    // through the entity hash.
    if (FindSlot(entity) != kNone)
    {
        if (error)
            *error = String::Format("TransformManager::AddComponentToEntity(entity=%llu). The entity already has a "
                                    "transform component.",
                                    (unsigned long long)entity);
        return false;
    }
    const uint32_t parentSlot = spec.parent == 0 ? kRootSlot : FindSlot(spec.parent);
    if (parentSlot == kNone)
    {
        if (error)
            *error = String::Format("TransformManager::AddComponentToEntity(entity=%llu, parent entity=%llu). Parent has "
                                      "no transform component. Or maybe the entity has been destroyed.",
                                      (unsigned long long)entity, (unsigned long long)spec.parent);
        return false;
    }
    // Every refusal comes before this allocation, so a failed call leaves the manager unchanged.
    const uint32_t slot = AllocateSlot();
    m_entity[slot] = entity;
    // Has to precede the SetParent call below, which finds the slot through the entity.
    m_entityHash.Insert(entity, slot);
    m_local[slot].orientation = spec.orientation;
    m_local[slot].position = spec.position;
    MarkDirty(slot);
    // Below the root, local and world space coincide, so no conversion is needed even when the
    // spec gives world values.
    if (spec.localSpace || parentSlot == kRootSlot)
    {
        m_hierarchyLock.AcquireExclusive();
        LinkToParent(parentSlot, slot);
        m_hierarchyLock.ReleaseExclusive();
        if (!spec.useTransform)
            m_flags[slot] |= 1;
    }
    else
    {
        // Link below the root first so that SetParent turns the given world transform into the
        // parent-relative one.
        m_hierarchyLock.AcquireExclusive();
        LinkToParent(kRootSlot, slot);
        // Released first because SetParent takes the same lock itself.
        m_hierarchyLock.ReleaseExclusive();
        SetParent(entity, spec.parent, true);
    }
    return true;
}

void TransformManager::AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA* error,
                                                       fLiteArray<uint8_t>& accepted)
{
    accepted.Resize(batch.Count());
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const TransformSpec* spec = static_cast<const TransformSpec*>(batch[i].spec);
        const TransformSpec none;
        // Entries are added in batch order, so a parent has to come before its children. A null
        // spec means default values, and a refused entry does not stop the rest; a later refusal
        // overwrites the error text.
        accepted[i] = AddComponentToEntity(batch[i].entity, spec ? *spec : none, error) ? 1 : 0;
    }
}

bool TransformManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    fLiteArray<uint8_t> accepted;
    AddComponentsToEntitiesPerEntry(batch, error, accepted);
    // All entries have been tried by now: false means at least one was refused, while the others
    // stay added. An empty batch gives true.
    for (uint64_t i = 0; i < accepted.Count(); ++i)
        if (!accepted[i])
            return false;
    return true;
}

void TransformManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    m_hierarchyLock.AcquireExclusive();
    for (EntityID e : entities)
    {
        // Looked up afresh for each entry, since an earlier one may have freed this slot along
        // with its subtree; such entities and duplicates are then skipped.
        const uint32_t slot = FindSlot(e);
        if (slot == kNone)
            continue;
        // The whole subtree goes with the transform; the entity manager takes Transform off the
        // descendants' records.
        if (m_links[slot].firstChild != kNone)
            FreeSiblingSubtrees(m_links[slot].firstChild);
        m_links[slot].firstChild = kNone;
        // Joins the neighbours before FreeSlot wipes the links they are found through.
        UnlinkFromParent(slot);
        FreeSlot(slot);
    }
    m_hierarchyLock.ReleaseExclusive();
}
