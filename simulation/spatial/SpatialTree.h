// The spatial database's threaded bounding-volume tree: nodes in one growing array with an index
// free list. Invariants: a leaf's box is its shape's bounds; an inner node's box contains its
// children's; `next` of every node is where a depth-first walk continues after its subtree, so
// entering `child1` of inner nodes and following `next` otherwise visits every node once.
// Layout: what walks and refits read (boxes, links, parents) lives in compact arrays beside the
// node records; a node's box is only there, and copied into the four-wide records of the walks. A
// leaf's entry lives in a dense array of its own, so a walk's hits never read the nodes.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/memory/fPrefetch.h"

#include <cfloat>
#include <cstdint>
#include <type_traits>

class fCollisionShape;
class SpatialTree;

// A leaf's record, copied whole into query hits. Kept in a dense array of its own (see
// SpatialTree::entries) that walks read per hit, not in the node.
struct SpatialEntry
{
    EntityID entity;
    fCollisionShape* shape;
    uint8_t flagged;
    uint16_t categoryMask;
};

// Where an entity's leaf lives; the tree keeps `leafIndex` current when the leaf moves.
struct SpatialLeafHandle
{
    SpatialTree* tree;
    uint32_t leafIndex;
};

struct SpatialTreeNode
{
    enum Type : uint32_t
    {
        Leaf = 0,
        Inner = 1,
        Taken = 2,
        Free = 3,
    };

    uint32_t type;
    uint32_t parent;
    uint32_t next;
    union
    {
        struct
        {
            uint32_t child1, child2;
        };
        uint32_t nextFree;
    };
    SpatialLeafHandle* handle;
};

// What a walk reads of node i, kept at walk[i] beside the node: its box (x, y, z), with `next` in
// the minimum's fourth lane and `child1` (NullIndex for a leaf) in the maximum's. Half a cache
// line, so a walk or a refit touches little memory; an inner node's `child2` is its `child1`'s
// `next`.
struct alignas(32) SpatialWalkNode
{
    float min[3];
    uint32_t next;
    float max[3];
    uint32_t child1;
};

// Four-wide record of inner node p, for walks that test four boxes at once: the boxes of p's
// children in walk order, a leaf child as itself and an inner child as its two children (so two to
// four lanes; `lanes` has a bit per lane in use, `leaves` one per lane holding a leaf). A lane's
// slot is the leaf's entry index or the inner node's record index, so a walk reads records and
// entries only, never nodes.
// An inner child's box contains its children's, so for a test that passes a box whenever it passes
// a box inside it, skipping the inner children changes no answer. Two cache lines on a 128-byte
// boundary: the pair the adjacent-line prefetcher brings in together.
struct alignas(128) SpatialQuadNode
{
    float min[3][4];
    float max[3][4];
    uint32_t slot[4];
    uint32_t lanes;
    uint32_t leaves;
    // The inner node this record belongs to (the next free record's index while free).
    uint32_t node;
    uint32_t spare;
};

// The four-wide test of a query box against a record: lane k passes when the boxes overlap or
// touch, the same comparison per lane as a one-box test of max(query min, box min) <= min(query
// max, box max) on x, y and z.
struct SpatialQuadBoxTest
{
    __m128 lo[3], hi[3];
    SpatialQuadBoxTest(__m128 queryMin, __m128 queryMax)
    {
        lo[0] = _mm_shuffle_ps(queryMin, queryMin, 0x00);
        lo[1] = _mm_shuffle_ps(queryMin, queryMin, 0x55);
        lo[2] = _mm_shuffle_ps(queryMin, queryMin, 0xAA);
        hi[0] = _mm_shuffle_ps(queryMax, queryMax, 0x00);
        hi[1] = _mm_shuffle_ps(queryMax, queryMax, 0x55);
        hi[2] = _mm_shuffle_ps(queryMax, queryMax, 0xAA);
    }
    int operator()(const SpatialQuadNode& q) const
    {
        __m128 in = _mm_cmple_ps(_mm_max_ps(lo[0], _mm_load_ps(q.min[0])), _mm_min_ps(hi[0], _mm_load_ps(q.max[0])));
        in = _mm_and_ps(in, _mm_cmple_ps(_mm_max_ps(lo[1], _mm_load_ps(q.min[1])), _mm_min_ps(hi[1], _mm_load_ps(q.max[1]))));
        in = _mm_and_ps(in, _mm_cmple_ps(_mm_max_ps(lo[2], _mm_load_ps(q.min[2])), _mm_min_ps(hi[2], _mm_load_ps(q.max[2]))));
        return _mm_movemask_ps(in);
    }
};

// What a refit reads going up: the parent, an inner node's four-wide record or a leaf's entry
// (stale for free and taken inner nodes), and whether the node is at an odd depth. Walks step two levels at a time from the root, so
// they read only the records of inner nodes at even depths: refits keep only those records'
// boxes current, and the others' boxes are brought up to date when a removal lifts them to an
// even depth. Every record's slots and lanes are always current.
struct SpatialUpLink
{
    uint32_t parent;
    uint32_t quad : 31;
    uint32_t oddDepth : 1;
};

class SpatialTree
{
public:
    static constexpr uint32_t NullIndex = 0xFFFFFFFFu;
    static constexpr uint64_t kInitialCapacity = 4096;
    // Subtrees of at most this many nodes are prefetched whole when a walk enters them.
    static constexpr uint32_t kPrefetchNodes = 16;
    // Records a four-wide walk keeps pending at once; a walk deeper than that (a tree grown into a
    // long chain) walks the rest of that subtree one box at a time.
    static constexpr uint32_t kQuadStackDepth = 48;
    // A level-order walk keeps at most this many records pending, and this many leaves and records
    // in its answer, before it hands the query to the depth-first walk.
    static constexpr uint32_t kLevelPending = 64;
    static constexpr uint32_t kLevelItems = 256;
    // Removals rebuild the records of a lifted subtree of at most this many nodes at once.
    static constexpr uint32_t kEagerLift = 64;

    SpatialTree();
    ~SpatialTree();
    SpatialTree(const SpatialTree&) = delete;
    SpatialTree& operator=(const SpatialTree&) = delete;

    // Grows the array to c nodes (never shrinks); false when the allocation fails.
    bool Reserve(uint64_t c);
    // A node from the free list (doubling the array when it is empty), or NullIndex.
    uint32_t TakeNode(uint32_t type);
    bool InsertLeaf(uint32_t leaf);
    uint32_t ChooseSibling(uint32_t leaf) const;
    void EnlargeAncestors(uint32_t i);
    void RemoveLeaf(SpatialLeafHandle& handle);
    void MoveNode(uint32_t from, uint32_t to);
    void SetNextOnRightSpine(uint32_t node, uint32_t next);
    void Refit(uint32_t leaf);
    // Refit of each of the leaves in turn (their boxes set), for many leaves at once.
    void RefitLeaves(const uint32_t* leaves, size_t count);
    void FreeNode(uint32_t i);

    // Brings stale four-wide records (and depth parities) up to date, in one pass over the tree.
    // RelayoutIfChurned, which the database runs at the start of every frame update, calls it.
    void RefreshQuads();

    // Renumbers the nodes in walk order (same tree, same boxes, same walk; handles follow) when
    // the insertions and removals since the last renumbering reach a quarter of the nodes in use, so
    // walks read the array forwards; otherwise rebuilds a stale walk index the tree keeps. Nobody
    // may hold a node index across the call.
    bool RelayoutIfChurned();
    bool Relayout();

    // Node i's box (fourth lanes 0).
    fVector4 BoundsMin(uint32_t i) const { return fVector4(_mm_and_ps(_mm_load_ps(walk[i].min), XYZMask())); }
    fVector4 BoundsMax(uint32_t i) const { return fVector4(_mm_and_ps(_mm_load_ps(walk[i].max), XYZMask())); }
    // Sets node i's box (a leaf's before it is inserted or refitted). A box with a NaN coordinate is
    // stored empty: no box test passes it, as none passes a NaN one, and its ancestors' boxes stay
    // the union of the other leaves' (a NaN would make them fail and hide their other leaves).
    void SetBounds(uint32_t i, const fVector4& lo, const fVector4& hi)
    {
        const __m128 nan = _mm_and_ps(_mm_or_ps(_mm_cmpunord_ps(lo.m, lo.m), _mm_cmpunord_ps(hi.m, hi.m)), XYZMask());
        if (_mm_movemask_ps(nan) != 0)
            StoreBox(i, _mm_set1_ps(FLT_MAX), _mm_set1_ps(-FLT_MAX));
        else
            StoreBox(i, lo.m, hi.m);
    }

private:
    // Frees the arrays in use and takes these (the up links may be the ones in use).
    void Adopt(SpatialTreeNode* freshNodes, SpatialWalkNode* freshWalk, SpatialUpLink* freshUp);
    static __m128 XYZMask() { return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)); }
    // Writes x, y and z of the box; the links in the fourth lanes stay.
    void StoreBox(uint32_t i, __m128 lo, __m128 hi)
    {
        SpatialWalkNode& w = walk[i];
        const uint32_t next = w.next, child1 = w.child1;
        _mm_store_ps(w.min, lo);
        _mm_store_ps(w.max, hi);
        w.next = next;
        w.child1 = child1;
    }
    void SyncLinks(uint32_t i)
    {
        const SpatialTreeNode& n = nodes[i];
        walk[i].next = n.next;
        walk[i].child1 = n.type == SpatialTreeNode::Inner ? n.child1 : NullIndex;
        up[i].parent = n.parent;
    }
    // Rebuilds inner node p's four-wide record from the compact records' boxes and links.
    void BuildQuad(uint32_t p);
    // A record from the free list (there is always one: an inner node has two nodes below it, so
    // at most half the nodes are inner); FreeQuad gives it back.
    uint32_t TakeQuad()
    {
        const uint32_t r = quadFree;
        quadFree = quads[r].node;
        return r;
    }
    void FreeQuad(uint32_t r)
    {
        quads[r].node = quadFree;
        quadFree = r;
    }
    // An entry from the free list, cleared (NullIndex when none is left); FreeEntry gives it back.
    uint32_t TakeEntry()
    {
        const uint32_t r = entryFree;
        if (r != NullIndex)
        {
            entryFree = uint32_t(entries[r].entity);
            entries[r] = SpatialEntry{};
        }
        return r;
    }
    void FreeEntry(uint32_t r)
    {
        entries[r] = SpatialEntry{};
        entries[r].entity = entryFree;
        entryFree = r;
    }
    // Copies node x's box into the lanes that hold it, of the records walks read: its
    // grandparent's and, for a leaf, its parent's, where those are at even depths.
    void WriteQuadLanes(uint32_t x);
    // After a removal lifted the subtree of node s one level: depth parities flip below s and
    // the records of the subtree are rebuilt (those now at even depths had stale boxes). A
    // subtree of more than kEagerLift nodes marks the records stale instead.
    void LiftSubtree(uint32_t s);
    // After x's links changed: the records of x (when inner), of its parent and of its grandparent.
    void RebuildQuadsAround(uint32_t x);
    // Node i as the only lane of a record (the walk's start, and the walk below its deepest level).
    void SingleLaneQuad(SpatialQuadNode& q, uint32_t i) const
    {
        const SpatialWalkNode& w = walk[i];
        for (int a = 0; a < 3; ++a)
        {
            q.min[a][0] = w.min[a];
            q.max[a][0] = w.max[a];
        }
        q.slot[0] = up[i].quad;
        q.lanes = 1;
        q.leaves = w.child1 == NullIndex ? 1u : 0u;
    }
    static void EmptyQuad(SpatialQuadNode& q);
    // A visitor that takes the leaf's box as well gets it from the record the walk has in hand
    // (x, y and z of BoundsMin and BoundsMax) rather than from the leaf's compact record.
    template <typename LeafVisitor>
    static void VisitLeaf(LeafVisitor& visit, const SpatialQuadNode& q, uint32_t lane, const SpatialEntry& leaf)
    {
        if constexpr (std::is_invocable_v<LeafVisitor&, const SpatialEntry&, const fVector4&, const fVector4&>)
            visit(leaf, fVector4(q.min[0][lane], q.min[1][lane], q.min[2][lane], 0.0f),
                  fVector4(q.max[0][lane], q.max[1][lane], q.max[2][lane], 0.0f));
        else
            visit(leaf);
    }
    // The same for the binary walk, the box from leaf i's compact record.
    template <typename LeafVisitor>
    void VisitLeafAt(LeafVisitor& visit, uint32_t i) const
    {
        if constexpr (std::is_invocable_v<LeafVisitor&, const SpatialEntry&, const fVector4&, const fVector4&>)
            visit(Entry(i), BoundsMin(i), BoundsMax(i));
        else
            visit(Entry(i));
    }
    // Leaves a four-wide walk has found but not yet visited: a leaf's entry is fetched when its lane
    // passes and visited kLeafLag leaves later, so its miss overlaps the walk instead of stalling
    // it. First in, first out, so the visitor sees the walk's order.
    struct PendingLeaves
    {
        static constexpr uint32_t kLeafLag = 32;
        struct Found
        {
            const SpatialQuadNode* quad;
            uint32_t lane;
        };
        Found ring[kLeafLag];
        uint32_t head = 0, count = 0;

        template <typename LeafVisitor>
        void Push(const SpatialTree& tree, LeafVisitor& visit, const SpatialQuadNode* q, uint32_t lane)
        {
            if (count == kLeafLag)
            {
                const Found& f = ring[head];
                VisitLeaf(visit, *f.quad, f.lane, tree.entries[f.quad->slot[f.lane]]);
                head = (head + 1) % kLeafLag;
                --count;
            }
            ring[(head + count) % kLeafLag] = {q, lane};
            ++count;
        }
        template <typename LeafVisitor>
        void Flush(const SpatialTree& tree, LeafVisitor& visit)
        {
            for (; count != 0; --count, head = (head + 1) % kLeafLag)
            {
                const Found& f = ring[head];
                VisitLeaf(visit, *f.quad, f.lane, tree.entries[f.quad->slot[f.lane]]);
            }
            head = 0;
        }
    };
    static void PrefetchLine(const void* at) { fPrefetchLine(at); }
    // What the passing lanes lead to (records, leaves' entries) is fetched together rather than
    // one miss after the other.
    void PrefetchLanes(const SpatialQuadNode& q, uint32_t mask) const
    {
        for (; mask != 0; mask &= mask - 1)
        {
            const uint32_t lane = uint32_t(__builtin_ctz(mask));
            if (q.leaves & (1u << lane))
            {
                const char* at = reinterpret_cast<const char*>(entries + q.slot[lane]);
                PrefetchLine(at);
                PrefetchLine(at + sizeof(SpatialEntry) - 1);
                continue;
            }
            const char* at = reinterpret_cast<const char*>(quads + q.slot[lane]);
            PrefetchLine(at);
            PrefetchLine(at + 64);
        }
    }
    // The binary walk below node s (s included), a record of one lane per box: the fall-back of a
    // four-wide walk that runs out of pending records.
    template <typename QuadTest, typename LeafVisitor>
    void VisitSubtreeSingly(uint32_t s, QuadTest& test, LeafVisitor& visit) const
    {
        SpatialQuadNode one;
        EmptyQuad(one);
        const uint32_t end = walk[s].next;
        for (uint32_t i = s; i != end;)
        {
            const SpatialWalkNode& w = walk[i];
            SingleLaneQuad(one, i);
            if (!(test(one) & 1))
                i = w.next;
            else if (w.child1 == NullIndex)
            {
                VisitLeaf(visit, one, 0, entries[up[i].quad]);
                i = w.next;
            }
            else
                i = w.child1;
        }
    }

public:

    // Leaf i's record (a taken leaf has one from TakeNode on, and keeps it through moves).
    SpatialEntry& Entry(uint32_t i) { return entries[up[i].quad]; }
    const SpatialEntry& Entry(uint32_t i) const { return entries[up[i].quad]; }

    // Stackless walk: the node test decides whether a subtree is entered; the visitor gets leaves'
    // entries (and their boxes, when it takes them).
    // The test reads x, y and z of the boxes it is given; their fourth lanes are not coordinates.
    template <typename NodeTest, typename LeafVisitor>
    void Visit(NodeTest&& test, LeafVisitor&& visit) const
    {
        uint32_t prefetched = 0;
        uint32_t i = root;
        while (i != NullIndex)
        {
            const SpatialWalkNode& w = walk[i];
            _mm_prefetch(reinterpret_cast<const char*>(walk + (w.next == NullIndex ? i : w.next)), _MM_HINT_T0);
            const fVector4 mn(_mm_load_ps(w.min)), mx(_mm_load_ps(w.max));
            if (!test(mn, mx))
                i = w.next;
            else if (w.child1 == NullIndex)
            {
                VisitLeafAt(visit, i);
                i = w.next;
            }
            else
            {
                // In walk order a subtree is the run up to its `next`: a small one is fetched whole
                // at once rather than one miss after the other.
                const uint32_t end = w.next;
                if (end > i + 1 && end - i <= kPrefetchNodes && end != NullIndex && end > prefetched)
                {
                    for (uint32_t k = i + 2; k < end; k += 2)
                        _mm_prefetch(reinterpret_cast<const char*>(walk + k), _MM_HINT_T0);
                    prefetched = end;
                }
                i = w.child1;
            }
        }
    }

    // Level-order walk: records are tested in the order their lanes passed, so the records of a
    // level are fetched together instead of one miss per step down. The answer is kept in walk
    // order as a list: a record pending stands in it for its subtree, and once tested is replaced
    // by its passing lanes in lane order (leaves, and the records they lead to). Nothing is visited
    // before the walk ends: it returns false, having visited nothing, when it outgrows its pending
    // records or its list.
    template <typename QuadTest, typename LeafVisitor>
    bool VisitQuadsByLevel(QuadTest& test, LeafVisitor& visit) const
    {
        SpatialQuadNode top;
        EmptyQuad(top);
        SingleLaneQuad(top, root);
        return VisitRecordsByLevel(test, visit, quads, top);
    }
    // The level-order walk over `records` (the tree's or the walk index's) from record `top`, whose
    // inner lanes' slots index `records`.
    template <typename QuadTest, typename LeafVisitor>
    bool VisitRecordsByLevel(QuadTest& test, LeafVisitor& visit, const SpatialQuadNode* records,
                             const SpatialQuadNode& top) const
    {
        // A leaf's item holds its record's address with the lane in the low bits (records are
        // 128-byte aligned); a record's item holds 0 until it is tested, and after that when no
        // lane of it passed.
        struct Item
        {
            uintptr_t leaf;
            uint32_t next;
        };
        struct Pending
        {
            const SpatialQuadNode* quad;
            uint32_t item;
        };
        Item items[kLevelItems];
        Pending pending[kLevelPending];
        uint32_t head = 0, tail = 0, used = 1;
        items[0] = {0, NullIndex};
        Pending p = {&top, 0};
        for (;;)
        {
            const SpatialQuadNode& q = *p.quad;
            uint32_t mask = uint32_t(test(q)) & q.lanes;
            // With nothing else pending, a record whose one passing lane leads to a record is
            // followed at once, without the round trip through the pending list (the item stands
            // for that record's subtree either way).
            if (mask != 0 && (mask & (mask - 1)) == 0 && !(q.leaves & mask))
            {
                const SpatialQuadNode* c = records + q.slot[__builtin_ctz(mask)];
                if (head == tail)
                {
                    p.quad = c;
                    continue;
                }
                if (tail - head == kLevelPending)
                    return false;
                PrefetchLine(c);
                PrefetchLine(reinterpret_cast<const char*>(c) + 64);
                pending[tail++ % kLevelPending] = {c, p.item};
                p = pending[head++ % kLevelPending];
                continue;
            }
            uint32_t at = p.item;
            const uint32_t after = items[at].next;
            for (bool first = true; mask != 0; mask &= mask - 1, first = false)
            {
                const uint32_t lane = uint32_t(__builtin_ctz(mask));
                if (!first)
                {
                    if (used == kLevelItems)
                        return false;
                    items[at].next = used;
                    at = used++;
                }
                if (q.leaves & (1u << lane))
                {
                    const char* entry = reinterpret_cast<const char*>(entries + q.slot[lane]);
                    PrefetchLine(entry);
                    PrefetchLine(entry + sizeof(SpatialEntry) - 1);
                    items[at].leaf = reinterpret_cast<uintptr_t>(&q) | lane;
                    continue;
                }
                if (tail - head == kLevelPending)
                    return false;
                const SpatialQuadNode* c = records + q.slot[lane];
                PrefetchLine(c);
                PrefetchLine(reinterpret_cast<const char*>(c) + 64);
                items[at].leaf = 0;
                pending[tail++ % kLevelPending] = {c, at};
            }
            items[at].next = after;
            if (head == tail)
                break;
            p = pending[head++ % kLevelPending];
        }
        for (uint32_t k = 0; k != NullIndex; k = items[k].next)
            if (const uintptr_t leaf = items[k].leaf)
            {
                const SpatialQuadNode& q = *reinterpret_cast<const SpatialQuadNode*>(leaf & ~uintptr_t(127));
                const uint32_t lane = uint32_t(leaf & 3);
                VisitLeaf(visit, q, lane, entries[q.slot[lane]]);
            }
        return true;
    }
    // The walk index level by level from its root: each level's passing records in index order
    // (the walk order of their leaves) are tested together, so their fetches overlap, and the leaf
    // records' passing lanes are visited in order at the end. It returns false, having visited
    // nothing, when a level passes more than kLevelPending records.
    template <typename QuadTest, typename LeafVisitor>
    bool VisitIndexByLevel(QuadTest& test, LeafVisitor& visit) const
    {
        uint32_t frontier[2][kLevelPending];
        uint32_t count = 1, from = 0;
        frontier[0][0] = indexRoot;
        for (uint32_t level = indexLevelCount - 1; level != 0; --level, from ^= 1)
        {
            uint32_t passed = 0;
            for (uint32_t k = 0; k < count; ++k)
            {
                const SpatialQuadNode& q = indexRecords[frontier[from][k]];
                for (uint32_t mask = uint32_t(test(q)) & q.lanes; mask != 0; mask &= mask - 1)
                {
                    if (passed == kLevelPending)
                        return false;
                    const uint32_t r = q.slot[__builtin_ctz(mask)];
                    PrefetchLine(indexRecords + r);
                    PrefetchLine(reinterpret_cast<const char*>(indexRecords + r) + 64);
                    frontier[from ^ 1][passed++] = r;
                }
            }
            if (passed == 0)
                return true;
            count = passed;
        }
        // The leaves' entries are fetched together, then visited in order.
        uint32_t masks[kLevelPending];
        for (uint32_t k = 0; k < count; ++k)
        {
            const SpatialQuadNode& q = indexRecords[frontier[from][k]];
            masks[k] = uint32_t(test(q)) & q.lanes;
            for (uint32_t mask = masks[k]; mask != 0; mask &= mask - 1)
                PrefetchLine(entries + q.slot[__builtin_ctz(mask)]);
        }
        for (uint32_t k = 0; k < count; ++k)
        {
            const SpatialQuadNode& q = indexRecords[frontier[from][k]];
            for (uint32_t mask = masks[k]; mask != 0; mask &= mask - 1)
            {
                const uint32_t lane = uint32_t(__builtin_ctz(mask));
                VisitLeaf(visit, q, lane, entries[q.slot[lane]]);
            }
        }
        return true;
    }
    // The depth-first four-wide walk, for what outgrows the level-order one.
    template <typename QuadTest, typename LeafVisitor>
    void VisitQuadsDepthFirst(QuadTest& test, LeafVisitor& visit) const
    {
        SpatialQuadNode top;
        EmptyQuad(top);
        SingleLaneQuad(top, root);
        VisitRecordsDepthFirst(test, visit, quads, top);
    }
    // The same over `records` from `top`. The walk index is never deeper than its pending records
    // (kWalkIndexLevels < kQuadStackDepth), so only the tree's records fall back to the binary walk.
    template <typename QuadTest, typename LeafVisitor>
    void VisitRecordsDepthFirst(QuadTest& test, LeafVisitor& visit, const SpatialQuadNode* records,
                                const SpatialQuadNode& top) const
    {
        struct Pending
        {
            const SpatialQuadNode* quad;
            uint32_t mask;
        };
        Pending stack[kQuadStackDepth];
        uint32_t depth = 0;
        PendingLeaves found;
        const SpatialQuadNode* q = &top;
        uint32_t mask = uint32_t(test(top)) & top.lanes;
        PrefetchLanes(top, mask);
        for (;;)
        {
            while (mask != 0)
            {
                const uint32_t lane = uint32_t(__builtin_ctz(mask));
                mask &= mask - 1;
                const uint32_t i = q->slot[lane];
                if (q->leaves & (1u << lane))
                {
                    found.Push(*this, visit, q, lane);
                    continue;
                }
                if (mask != 0)
                {
                    if (depth == kQuadStackDepth)
                    {
                        found.Flush(*this, visit);
                        VisitSubtreeSingly(records[i].node, test, visit);
                        continue;
                    }
                    stack[depth++] = {q, mask};
                }
                q = records + i;
                mask = uint32_t(test(*q)) & q->lanes;
                PrefetchLanes(*q, mask);
            }
            if (depth == 0)
            {
                found.Flush(*this, visit);
                return;
            }
            --depth;
            q = stack[depth].quad;
            mask = stack[depth].mask;
        }
    }
    // Four-wide walk: the test takes a record and returns a bit per lane that passes (lanes out of
    // use are masked off after it); it must pass a box whenever it passes a box inside it, as a box
    // overlap does. Leaves come in the order Visit gives them with the same test one box at a
    // time; each record tested reads two cache lines and stands for up to six binary nodes. The
    // level-order walk answers what fits its buffers, the depth-first one the rest. While the
    // records are stale the walk goes one box at a time, with the same answers. A tree with a
    // current walk index is walked through it instead, with the same answers in the same order.
    template <typename QuadTest, typename LeafVisitor>
    void VisitQuads(QuadTest&& test, LeafVisitor&& visit) const
    {
        if (root == NullIndex)
            return;
        if (indexLive)
        {
            const SpatialQuadNode& top = indexRecords[indexRoot];
            if (!VisitIndexByLevel(test, visit))
                VisitRecordsDepthFirst(test, visit, indexRecords, top);
            return;
        }
        if (quadsStale)
            VisitSubtreeSingly(root, test, visit);
        else if (!VisitQuadsByLevel(test, visit))
            VisitQuadsDepthFirst(test, visit);
    }
    // The leaves whose boxes overlap or touch [lo, hi] (x, y and z), in walk order; the visitor
    // takes the leaf, or the leaf and its box.
    template <typename LeafVisitor>
    void VisitOverlapping(__m128 lo, __m128 hi, LeafVisitor&& visit) const
    {
        VisitQuads(SpatialQuadBoxTest(lo, hi), visit);
    }

    uint64_t capacity = 0;
    SpatialTreeNode* nodes = nullptr;
    uint64_t nodeCount = 0;
    uint32_t freeHead = NullIndex;
    uint32_t root = NullIndex;
    // One per node: the box, and `next` and `child1` as in the node (free nodes' links are stale).
    SpatialWalkNode* walk = nullptr;
    // Set when a removal left the records' boxes, slots or parities behind (RefreshQuads brings
    // them up to date): until then walks read the compact records only. Record ownership (`quad`,
    // the free list) is always kept.
    bool quadsStale = false;
    // One per node: `parent` as in the node, and an inner node's four-wide record (others' are
    // stale); together because refits read both.
    SpatialUpLink* up = nullptr;
    // The four-wide records, capacity / 2 + 1 of them, with a free list through `node`; after a
    // renumbering the inner nodes' records are in walk order.
    SpatialQuadNode* quads = nullptr;
    uint64_t quadCapacity = 0;
    uint32_t quadFree = NullIndex;
    // The leaves' records, as many as the four-wide records (a tree of n leaves has 2n - 1 nodes),
    // with a free list through `entity`; after a renumbering they are in walk order, so the hits of
    // a walk read a few runs of this small array rather than one node each.
    SpatialEntry* entries = nullptr;
    uint32_t entryFree = NullIndex;
    // Insertions and removals since the last renumbering.
    uint64_t churn = 0;

    // The walk index: the leaves in walk order, four to a record, under records of four records
    // each up to one root record (level by level from the leaves' records up), in the four-wide
    // record format. A tree grown in long chains (rows of parts inserted in order, each leaf below
    // the last) has leaves tens of levels deep, and a walk of it steps down those levels one
    // record after another; the index is a handful of levels for any shape, and a walk of it
    // meets the leaves in walk order, so for a test that passes a box whenever it passes a box
    // inside it the answers and their order are the tree's. It is kept for trees whose leaves
    // lie on average more than kWalkIndexDepth times as deep as a balanced tree's (decided at each
    // renumbering): refits patch it; insertions and removals leave it stale (walks read the tree
    // meanwhile) until the next frame update rebuilds it.
    static constexpr uint32_t kWalkIndexLevels = 16;
    static_assert(kWalkIndexLevels < kQuadStackDepth, "a depth-first walk of the index never runs out of pending records");
    static constexpr uint32_t kWalkIndexDepth = 3;
    static constexpr uint64_t kWalkIndexLeast = 256;
    // Rebuilds the index from the tree (when it is wanted); false when an allocation fails.
    bool BuildWalkIndex();
    // After leaf i's box changed: its lane and the boxes above it.
    void PatchWalkIndex(uint32_t i);
    SpatialQuadNode* indexRecords = nullptr;
    uint64_t indexCapacity = 0;
    // Per entry, its leaf's place in walk order (valid for the entries of leaves while live).
    uint32_t* indexPlace = nullptr;
    uint64_t indexPlaceCapacity = 0;
    uint32_t indexRoot = NullIndex;
    uint32_t indexLevelCount = 0;
    uint32_t indexLevelStart[kWalkIndexLevels + 1] = {};
    bool indexWanted = false;
    bool indexLive = false;
};
