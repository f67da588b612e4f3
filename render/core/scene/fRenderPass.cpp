/*
 * Keeps passes, their buckets and the pass table linked to each other, and tells the pipeline's
 * renderers about each arrival and removal. Changes to a list only zero a marker; Number later
 * hands out fresh numbers for the markers that are zero. FindEffect turns a pass's name variants
 * into an effect through the symbol table. A bucket uses its pass on destruction and a pass uses
 * its table, so they must be destroyed in that order.
 */
#include "render/core/scene/fRenderPass.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderer.h"

#include <cstring>
#include <new>

namespace
{
// Does nothing for a pass without a table or a table without an owner; empty renderer slots are
// passed over.
template <typename F>
void ForEachPassRenderer(fRenderPassTable* table, F&& f)
{
    fRenderPipeline* owner = table ? table->Owner() : nullptr;
    if (!owner)
        return;
    fRendererTable* renderers = owner->GetRendererTable();
    for (uint32_t i = 0; i < renderers->count; ++i)
        if (fRenderer* r = renderers->slots[i])
            f(r);
}

// Only the first nameCount names are used, and their order is the order in which FindEffect tries
// them.
struct fBuiltInPassSpec
{
    uint32_t kind;
    const char* names[9];
    uint32_t nameCount;
};

// Indexed by BuiltIn, so the rows must stay in the order of that enum. Two rows share kShadow, so
// the kind alone does not identify a built-in pass.
const fBuiltInPassSpec kBuiltInPassSpecs[fRenderPassTable::kBuiltInCount] = {
    {fRenderPass::kShadow, {"SW", "SWM", "SWD", "SWDT", "ShadowWrite", "ShadowWriteMask", "ShadowWriteDither"}, 7},
    {fRenderPass::kShadow, {"ReflectiveShadowWrite"}, 1},
    {fRenderPass::kDepth,
     {"DWN", "DWMN", "DepthWriteNative", "DepthWriteMaskNative", "DW", "DWM", "DepthWrite", "DepthWriteMask",
      "DepthWriteVertexOnly"},
     9},
    {fRenderPass::kDepthNormal, {"DNW", "DNWM", "DepthNormalWrite", "DepthNormalWriteMask"}, 4},
    {fRenderPass::kHighlight, {"HighlightMaskwrite"}, 1},
};
}  // namespace

// The index picks both the slot in the pass and the bit, so it must be below the pass's bucket
// capacity and below 32. Renderers are told last, when the pass already holds the bucket.
fRenderPassBucket::fRenderPassBucket(fRenderPass* pass, uint32_t index, uint32_t tag, bool depthSorted)
    : m_pass(pass), m_index(index), m_bit(1u << index), m_tag(tag), m_depthSorted(depthSorted)
{
    for (uint32_t s = 0; s < kThreadSlots; ++s)
        ResetSortedList(s);
    pass->m_buckets[index] = this;
    ++pass->m_bucketCount;
    pass->m_numberedBuckets = 0;
    ForEachPassRenderer(pass->m_table, [this](fRenderer* r) { r->OnBucketAdded(this); });
}

fRenderPassBucket::~fRenderPassBucket() { m_pass->RemoveBucket(this); }

void fRenderPassBucket::AddItem(fRenderNumberedLink* item)
{
    // The newest material pass leads its bucket: the numbering, and with it the draw keys,
    // follow that order.
    item->LinkAfter(&m_items);
    // One marker covers the contents of all buckets of the pass, so a change in one gets them all
    // renumbered.
    m_pass->m_maxItemsPerBucket = 0;
}

void fRenderPassBucket::RemoveItem(fRenderNumberedLink* item)
{
    item->Unlink();
    m_pass->m_maxItemsPerBucket = 0;
}

// The id is the table slot and the shift for the pass bit, so it must be within the table's
// capacity and below 32.
fRenderPass::fRenderPass(fRenderPassTable* table, uint32_t id, uint32_t bucketCapacity, uint32_t kind,
                         const char* const* names, uint32_t nameCount)
    : m_nameCount(nameCount), m_kind(kind), m_id(id), m_bit(1u << id), m_bucketCapacity(bucketCapacity),
      m_table(table)
{
    m_names = static_cast<fStringA*>(MemAllocAligned(16, sizeof(fStringA) * (nameCount ? nameCount : 1)));
    // The array is raw memory, so each string is constructed in place and the destructor has to
    // destroy each one by hand. A null name becomes an empty string.
    for (uint32_t i = 0; i < nameCount; ++i)
        new (&m_names[i]) fStringA(names[i] ? names[i] : "");
    m_buckets = static_cast<fRenderPassBucket**>(MemAllocAligned(16, sizeof(void*) * (bucketCapacity + 1)));
    std::memset(m_buckets, 0, sizeof(void*) * (bucketCapacity + 1));
    // One null entry per renderer slot, sized by the slot count rather than by the renderers
    // present, so one added later has its place.
    const uint32_t rendererSlots = table && table->Owner() ? table->Owner()->GetRendererTable()->count : 0;
    m_rendererData = static_cast<void**>(MemAllocAligned(16, sizeof(void*) * (rendererSlots + 1)));
    std::memset(m_rendererData, 0, sizeof(void*) * (rendererSlots + 1));
    if (table)
    {
        table->m_slots[id] = this;
        ++table->m_count;
    }
    // Comes after the table slot is filled, so a renderer can already find the pass by its id.
    ForEachPassRenderer(table, [this](fRenderer* r) { r->OnPassAdded(this); });
}

fRenderPass::~fRenderPass()
{
    // First, because renderers are notified from here while the names, buckets and renderer data
    // still exist.
    if (m_table)
        m_table->RemovePass(this);
    for (uint32_t i = 0; i < m_nameCount; ++i)
        m_names[i].~fStringA();
    MemFree(m_names);
    MemFree(m_buckets);
    MemFree(m_rendererData);
}

void fRenderPass::RemoveBucket(fRenderPassBucket* bucket)
{
    // Told while the slot still holds the bucket, so its index and pass can still be looked up.
    ForEachPassRenderer(m_table, [bucket](fRenderer* r) { r->OnBucketRemoved(bucket); });
    m_buckets[bucket->m_index] = nullptr;
    --m_bucketCount;
    m_numberedBuckets = 0;
}

void fRenderPass::AddItem(fRenderNumberedLink* binder)
{
    // Joins at the end, unlike items in a bucket, so binder numbers follow the order of arrival.
    binder->LinkBefore(&m_items);
    m_numberedItems = 0;
}

void fRenderPass::RemoveItem(fRenderNumberedLink* binder)
{
    binder->Unlink();
    m_numberedItems = 0;
}

// Zero means "renumber". An empty list also counts to zero and is simply looked at again on the
// next call.
void fRenderPass::Number()
{
    if (m_numberedItems == 0)
    {
        uint32_t n = 0;
        for (fRenderNumberedLink* l = m_items.next; l != &m_items; l = l->next)
            l->number = n++;
        m_numberedItems = n;
    }
    if (m_numberedBuckets == 0)
    {
        // Gaps are closed: with slots 0 and 2 filled and slot 1 empty, the buckets get 0 and 1 and
        // the count is 2.
        uint32_t n = 0;
        for (uint32_t i = 0; i < m_bucketCapacity; ++i)
            if (m_buckets[i])
                m_buckets[i]->m_number = n++;
        m_numberedBuckets = n;
        m_numberedBucketCopy = n;
    }
    if (m_maxItemsPerBucket == 0)
    {
        // Each bucket counts from 0 again and the largest count is kept: buckets of 3 and 5 items
        // give 5.
        uint32_t most = 0;
        for (uint32_t i = 0; i < m_bucketCapacity; ++i)
        {
            fRenderPassBucket* b = m_buckets[i];
            if (!b)
                continue;
            uint32_t n = 0;
            for (fRenderNumberedLink* l = b->m_items.next; l != &b->m_items; l = l->next)
                l->number = uint16_t(n++);
            if (n > most)
                most = n;
        }
        m_maxItemsPerBucket = most;
    }
}

// Joins prefix and variant, finds the symbol for that text and looks it up in the table. The first
// name the table knows ends the search, even when its effect is null.
f3dxEffect* fRenderPass::FindEffect(const fRenderEffectTable* table, bool* notDrawn, const fStringA* names,
                                    uint32_t nameCount, uint16_t prefix)
{
    *notDrawn = false;
    SymbolTable* symbols = SymbolTable::Global();
    if (!table || !symbols)
        return nullptr;
    const char* prefixText = prefix ? symbols->Text(prefix) : "";
    if (!prefixText)
        prefixText = "";
    const uint64_t prefixLength = std::strlen(prefixText);
    // Names of up to 255 characters are built on the stack; a longer one moves to the heap.
    char local[256];
    char* buffer = local;
    uint64_t capacity = sizeof local;
    f3dxEffect* found = nullptr;
    for (uint32_t i = 0; i < nameCount; ++i)
    {
        const char* variant = names[i].CStr() ? names[i].CStr() : "";
        // The 1 is for the terminator: a prefix of 3 and a variant of 3 characters need 7 bytes,
        // and the second copy below takes 4 of them.
        const uint64_t length = prefixLength + std::strlen(variant) + 1;
        if (length > capacity)
        {
            // The old text need not be kept, as each variant is built from scratch. The stack
            // array must not reach MemFree.
            if (buffer != local)
                MemFree(buffer);
            buffer = static_cast<char*>(MemAllocAligned(16, length));
            capacity = length;
            if (!buffer)
                return nullptr;
        }
        std::memcpy(buffer, prefixText, prefixLength);
        std::memcpy(buffer + prefixLength, variant, length - prefixLength);
        const uint16_t handle = symbols->Find(buffer, symbols->Hash(buffer));
        // No symbol for this text, so the next variant is tried.
        if (!handle)
            continue;
        f3dxEffect* effect = nullptr;
        if (!table->Lookup(handle, &effect))
            continue;
        *notDrawn = effect == nullptr;
        found = effect;
        break;
    }
    if (buffer != local)
        MemFree(buffer);
    return found;
}

fRenderPassTable::fRenderPassTable(fRenderPipeline* owner, uint32_t capacity) : m_capacity(capacity), m_owner(owner)
{
    m_slots = static_cast<fRenderPass**>(MemAllocAligned(16, sizeof(void*) * (capacity + 1)));
    std::memset(m_slots, 0, sizeof(void*) * (capacity + 1));
}

fRenderPassTable::~fRenderPassTable()
{
    DestroyBuiltIns();
    MemFree(m_slots);
}

// Clearing the pointers makes a repeat call harmless: the pipeline's destructor calls this and the
// table's destructor calls it again.
void fRenderPassTable::DestroyBuiltIns()
{
    for (uint32_t i = 0; i < kBuiltInCount; ++i)
    {
        delete m_builtInBucket[i];
        m_builtInBucket[i] = nullptr;
        delete m_builtIn[i];
        m_builtIn[i] = nullptr;
    }
}

// Asking again for a pass that exists returns the same one. The new pass has room for one bucket,
// which therefore sits at index 0 and is the default.
fRenderPass* fRenderPassTable::CreateBuiltIn(BuiltIn which)
{
    // Callers keep to the capacity; a full table creates nothing.
    if (m_builtIn[which] || m_count >= m_capacity)
        return m_builtIn[which];
    const fBuiltInPassSpec& spec = kBuiltInPassSpecs[which];
    auto* pass = new fRenderPass(this, m_count, 1, spec.kind, spec.names, spec.nameCount);
    m_builtInBucket[which] = new fRenderPassBucket(pass, 0, 1, false);
    pass->defaultBucket = 0;
    m_builtIn[which] = pass;
    return pass;
}

void fRenderPassTable::RemovePass(fRenderPass* pass)
{
    ForEachPassRenderer(this, [pass](fRenderer* r) { r->OnPassRemoved(pass); });
    // Clears the bit in each view context, so a later pass with the same id does not inherit it.
    if (m_owner)
        for (fRenderViewContext* c : m_owner->GetContextRegistry()->entries)
            c->passBits &= ~pass->Bit();
    // The count drops only when the slot really holds this pass, which keeps the two in step.
    if (m_slots[pass->Id()] == pass)
    {
        m_slots[pass->Id()] = nullptr;
        --m_count;
    }
}
