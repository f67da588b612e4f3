// Draw items, the pass binders that set up each pass's draws, and the least-significant-digit
// radix sort over linked lists that orders a pass's items by bucket, pass binder and material
// pass (and depth-sorted records back to front). The sort relinks the items' own links, is
// stable, and leaves runs of equal digits untouched.
#pragma once

#include "render/core/scene/fRenderPass.h"

#include <cstdint>

class fMaterial;
class fMaterialPass;
class fMaterialRenderer;
class fRenderContext;
class fRenderPassBinderTable;
class frCamera;

// A binder attached to a pass (its link sits in the pass's items; the link's number is the
// binder's index there). Bind writes its constants before each draw of a material in the pass.
class fRenderPassBinder
{
public:
    explicit fRenderPassBinder(fRenderPass* pass);
    virtual void Bind(fRenderContext* context) = 0;
    virtual ~fRenderPassBinder();
    fRenderPassBinder(const fRenderPassBinder&) = delete;
    fRenderPassBinder& operator=(const fRenderPassBinder&) = delete;

    void AddRef() { ++m_refs; }
    void Release()
    {
        if (--m_refs == 0)
            delete this;
    }
    uint32_t Index() const { return link.number; }
    fRenderPass* Pass() const { return m_pass; }

    fRenderNumberedLink link;

private:
    uint32_t m_refs = 1;
    fRenderPass* m_pass;
};

// One binder per pass id (12 slots), each holding a reference.
class fRenderPassBinderTable
{
public:
    static constexpr uint32_t kSlots = 12;
    // Empty slots; the caller fills them.
    explicit fRenderPassBinderTable(fRenderPassTable* passes) : m_passes(passes) {}
    virtual ~fRenderPassBinderTable();
    fRenderPassBinderTable(const fRenderPassBinderTable&) = delete;
    fRenderPassBinderTable& operator=(const fRenderPassBinderTable&) = delete;

    void AddRef() { ++m_refs; }
    void Release()
    {
        if (--m_refs == 0)
            delete this;
    }
    // Takes a reference on the binder (dropping the previous one).
    void Set(uint32_t passId, fRenderPassBinder* binder);
    fRenderPassBinder* Get(uint32_t passId) const { return passId < kSlots ? m_binders[passId] : nullptr; }
    fRenderPassTable* Passes() const { return m_passes; }

private:
    uint32_t m_refs = 1;
    fRenderPassBinder* m_binders[kSlots] = {};
    fRenderPassTable* m_passes;
};

class fRenderDrawItem
{
public:
    enum PreDrawResult : uint32_t
    {
        kDraw = 0,
        kDrawApplyAgain = 1,
        kSkip = 2,
    };

    // Holds one reference on the material (may be null) and counts itself as a user of the renderer.
    fRenderDrawItem(fMaterialRenderer* renderer, fMaterial* material);
    virtual ~fRenderDrawItem();
    fRenderDrawItem(const fRenderDrawItem&) = delete;
    fRenderDrawItem& operator=(const fRenderDrawItem&) = delete;

    virtual uint32_t PreDraw(fRenderContext* context, uint32_t) { return kDraw; }
    virtual void Bind(fRenderContext* context) {}
    virtual void Draw(fRenderContext* context) {}
    virtual void PostDraw(fRenderContext* context) {}

    // The depth key: 4095 at (or before) the near plane down to 0 at the far plane, plus the bias,
    // clamped to 0..4095. Nearer items sort later, so ascending order draws back to front.
    static uint64_t ComputeDepthKey(frCamera& camera, const float* position, float radius, float bias);

    fRenderDrawItem* next = nullptr;
    uint64_t key = 0;
    float position[3] = {};
    float radius = 0.0f;
    uint32_t bucketNumber = 0;
    fMaterialRenderer* renderer;
    fMaterial* material;
    fRenderPassBinderTable* binder = nullptr;
};

// A record of a depth-sorted bucket's list; it lives in the frame stack allocator. Any renderer
// files records there: its handler draws the run of consecutive records that name it and returns
// the first record of another run, so transparent draws of several renderers interleave back to
// front. The item is the renderer's own draw item.
struct fRenderDepthSortedRecord;
class fRenderer;
struct fRenderRunHandler
{
    fRenderer* renderer;
    fRenderDepthSortedRecord* (*callback)(fRenderer* renderer, fRenderDepthSortedRecord* first, fRenderContext* context,
                                          fRenderRunHandler* handler);
};
struct fRenderDepthSortedRecord
{
    fRenderDepthSortedRecord* next;
    uint64_t key;
    fRenderRunHandler handler;
    void* item;
};

// Terminates the slot's depth-sorted list of the bucket and sorts it by its 12-bit keys in two
// 6-bit passes; the head of the sorted records.
fRenderDepthSortedRecord* fRenderSortThreadList(fRenderPassBucket* bucket, uint32_t slot);

namespace fRenderDrawList
{
// Bit length of d (0 for 0).
inline uint32_t BitLength(uint64_t d)
{
    return d ? 64u - uint32_t(__builtin_clzll(d)) : 0u;
}

// {bucket count, remaining bits, shift of the current digit, 64 lists}.
template <typename Node>
struct SortState
{
    uint64_t bucketCount = 2;
    uint32_t remaining = 0;
    uint32_t shift = 0;
    Node* heads[64];
    Node** tails[64];

    // Set-up for keys of `bits` bits: the first digit takes up to six of them.
    void Begin(uint32_t bits)
    {
        const uint32_t first = bits < 6 ? bits : 6;
        bucketCount = first ? (1ull << first) : 2;
        if (bucketCount < 2)
            bucketCount = 2;
        remaining = bits - first;
        shift = 0;
        Clear();
    }
    void Clear()
    {
        for (uint32_t i = 0; i < 64; ++i)
            heads[i] = nullptr, tails[i] = &heads[i];
    }
    uint32_t Digit(uint64_t key) const { return uint32_t((key >> shift) & 63u & (bucketCount - 1)); }
    void Append(Node* node)
    {
        const uint32_t d = Digit(node->key);
        *tails[d] = node;
        tails[d] = &node->next;
    }
};

// Finishes the sort of the first digit's lists; the head of the sorted list (null when empty).
template <typename Node>
Node* RadixSort(SortState<Node>& s)
{
    for (;;)
    {
        Node* head = nullptr;
        Node** tail = &head;
        for (uint64_t i = 0; i < s.bucketCount; ++i)
            if (s.heads[i])
            {
                *tail = s.heads[i];
                tail = s.tails[i];
            }
        *tail = nullptr;
        if (!head || s.remaining == 0)
            return head;
        const uint32_t bits = s.remaining < 6 ? s.remaining : 6;
        s.remaining = s.remaining > 6 ? s.remaining - 6 : 0;
        s.bucketCount = 1ull << bits;
        if (s.bucketCount < 2)
            s.bucketCount = 2;
        s.shift += 6;
        s.Clear();
        // Runs of one digit keep their links; only the run's ends are written.
        for (Node* n = head; n;)
        {
            const uint32_t d = s.Digit(n->key);
            Node* last = n;
            while (last->next && s.Digit(last->next->key) == d)
                last = last->next;
            Node* after = last->next;
            *s.tails[d] = n;
            s.tails[d] = &last->next;
            n = after;
        }
    }
}
} // namespace fRenderDrawList
