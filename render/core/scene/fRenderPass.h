// Render passes (the main colour pass, shadow, depth, ...), their buckets (ordered draw layers)
// and the pipeline's pass table with the built-in passes. Numbers given to buckets, pass binders
// and material passes make up the draw sort key; whoever changes a list resets its marker.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fRenderEffectTable;
class fRenderPass;
class fRenderPassTable;
class fRenderPipeline;
class f3dxEffect;

// The link that pass binders (in a pass's items) and material passes (in a bucket's items) carry.
struct fRenderNumberedLink
{
    fRenderNumberedLink* next = this;
    fRenderNumberedLink* prev = this;
    uint32_t number = 0;

    void LinkBefore(fRenderNumberedLink* head)
    {
        next = head, prev = head->prev;
        head->prev->next = this, head->prev = this;
    }
    void LinkAfter(fRenderNumberedLink* head)
    {
        prev = head, next = head->next;
        head->next->prev = this, head->next = this;
    }
    void Unlink()
    {
        prev->next = next, next->prev = prev;
        next = prev = this;
    }
};

class fRenderPassBucket
{
public:
    static constexpr uint32_t kThreadSlots = 32;

    fRenderPassBucket(fRenderPass* pass, uint32_t index, uint32_t tag, bool depthSorted);
    ~fRenderPassBucket();
    fRenderPassBucket(const fRenderPassBucket&) = delete;
    fRenderPassBucket& operator=(const fRenderPassBucket&) = delete;

    // A material pass joins or leaves: the pass renumbers the bucket contents next time.
    void AddItem(fRenderNumberedLink* item);
    void RemoveItem(fRenderNumberedLink* item);

    fRenderPass* Pass() const { return m_pass; }
    uint32_t Index() const { return m_index; }
    uint32_t Bit() const { return m_bit; }
    uint32_t Number() const { return m_number; }
    uint32_t Tag() const { return m_tag; }
    bool DepthSorted() const { return m_depthSorted; }
    fRenderNumberedLink& Items() { return m_items; }
    // The calling thread's depth-sorted list (records of the draw lists).
    void ResetSortedList(uint32_t slot) { sortedHead[slot] = nullptr, sortedTail[slot] = &sortedHead[slot]; }

    void* sortedHead[kThreadSlots];
    void** sortedTail[kThreadSlots];

private:
    friend class fRenderPass;
    fRenderNumberedLink m_items;
    fRenderPass* m_pass;
    uint32_t m_index;
    uint32_t m_bit;
    uint32_t m_number = 0xFFFFFFFFu;
    uint32_t m_tag;
    bool m_depthSorted;
};

class fRenderPass
{
public:
    enum Kind : uint32_t
    {
        kMain = 1,
        kDepth = 2,
        kDepthNormal = 4,
        kShadow = 8,
        kHighlight = 32,
    };

    fRenderPass(fRenderPassTable* table, uint32_t id, uint32_t bucketCapacity, uint32_t kind, const char* const* names,
                uint32_t nameCount);
    ~fRenderPass();
    fRenderPass(const fRenderPass&) = delete;
    fRenderPass& operator=(const fRenderPass&) = delete;

    // Lazily renumbers the pass binders, the buckets (dense over non-empty slots) and the bucket
    // contents, each only when its marker was reset.
    void Number();
    void RemoveBucket(fRenderPassBucket* bucket);
    void AddItem(fRenderNumberedLink* binder);
    void RemoveItem(fRenderNumberedLink* binder);

    // The first variant the table knows, with the prefix in front: its effect (notDrawn false),
    // or null with notDrawn true when the name is known without an effect; null and false when
    // none is known.
    static f3dxEffect* FindEffect(const fRenderEffectTable* table, bool* notDrawn, const fStringA* names,
                                  uint32_t nameCount, uint16_t prefix);
    f3dxEffect* FindEffect(const fRenderEffectTable* table, bool* notDrawn, uint16_t prefix) const
    {
        return FindEffect(table, notDrawn, m_names, m_nameCount, prefix);
    }

    uint32_t Id() const { return m_id; }
    uint32_t Bit() const { return m_bit; }
    uint32_t Kind() const { return m_kind; }
    uint32_t BucketCapacity() const { return m_bucketCapacity; }
    uint32_t BucketCount() const { return m_bucketCount; }
    fRenderPassBucket* Bucket(uint32_t i) const { return m_buckets[i]; }
    uint32_t NameCount() const { return m_nameCount; }
    const fStringA& Name(uint32_t i) const { return m_names[i]; }
    fRenderPassTable* Table() const { return m_table; }
    uint32_t NumberedBuckets() const { return m_numberedBuckets; }
    uint32_t NumberedItems() const { return m_numberedItems; }
    uint32_t MaxItemsPerBucket() const { return m_maxItemsPerBucket; }
    void ResetBucketContentNumbers() { m_maxItemsPerBucket = 0; }
    void** RendererData() { return m_rendererData; }

    int32_t defaultBucket = -1;
    int32_t layerBuckets[3] = {-1, -1, -1};

private:
    friend class fRenderPassBucket;
    fStringA* m_names;
    uint32_t m_nameCount;
    uint32_t m_kind;
    uint32_t m_id;
    uint32_t m_bit;
    uint32_t m_bucketCapacity;
    uint32_t m_bucketCount = 0;
    fRenderPassBucket** m_buckets;
    uint32_t m_numberedBuckets = 0;
    uint32_t m_numberedItems = 0;
    uint32_t m_maxItemsPerBucket = 0;
    uint32_t m_numberedBucketCopy = 0;
    fRenderPassTable* m_table;
    void** m_rendererData;
    fRenderNumberedLink m_items;
};

class fRenderPassTable
{
public:
    enum BuiltIn : uint32_t
    {
        kShadowPass, kReflectiveShadowPass, kDepthPass, kDepthNormalPass, kHighlightPass, kBuiltInCount
    };

    fRenderPassTable(fRenderPipeline* owner, uint32_t capacity);
    ~fRenderPassTable();
    fRenderPassTable(const fRenderPassTable&) = delete;
    fRenderPassTable& operator=(const fRenderPassTable&) = delete;

    fRenderPass* CreateShadowPass() { return CreateBuiltIn(kShadowPass); }
    fRenderPass* CreateReflectiveShadowPass() { return CreateBuiltIn(kReflectiveShadowPass); }
    fRenderPass* CreateDepthPass() { return CreateBuiltIn(kDepthPass); }
    fRenderPass* CreateDepthNormalPass() { return CreateBuiltIn(kDepthNormalPass); }
    fRenderPass* CreateHighlightPass() { return CreateBuiltIn(kHighlightPass); }
    // Deletes the built-in passes that were created (each bucket before its pass).
    void DestroyBuiltIns();
    void RemovePass(fRenderPass* pass);

    uint32_t Capacity() const { return m_capacity; }
    uint32_t Count() const { return m_count; }
    fRenderPass* Slot(uint32_t id) const { return m_slots[id]; }
    fRenderPipeline* Owner() const { return m_owner; }
    fRenderPass* BuiltInPass(BuiltIn which) const { return m_builtIn[which]; }
    fRenderPass* mainPass = nullptr;

private:
    friend class fRenderPass;
    fRenderPass* CreateBuiltIn(BuiltIn which);

    uint32_t m_capacity;
    uint32_t m_count = 0;
    fRenderPass** m_slots;
    fRenderPipeline* m_owner;
    fRenderPass* m_builtIn[kBuiltInCount] = {};
    fRenderPassBucket* m_builtInBucket[kBuiltInCount] = {};
};
