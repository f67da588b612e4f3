// Size-class pools of signature tables, built on first use under their lock.
#include "render/device/f3dSignaturePool.h"

#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/device/f3dShader.h"

#include <atomic>
#include <new>

namespace
{
// Alloc hands out signature tables from four size-class pools or the heap, and a small header in
// front of each table tells Free where it came from. Create only marks the pools as wanted; the
// first Alloc after it builds them through BuiltPools. Destroy withdraws the mark and tears the
// pools down, after which Alloc goes on working from the heap.
constexpr uint32_t kSignatureClassStep = 2;
constexpr uint32_t kSignatureClassMax = 8;
constexpr uint32_t kSignatureClasses = kSignatureClassMax / kSignatureClassStep;

// Every table is preceded by one 8-byte header {origin, entry count}: origin 0 is the heap, 1 + c
// the class pool c.
struct TableHeader
{
    uint32_t origin;
    uint32_t count;
};
static_assert(sizeof(TableHeader) == 8);

struct SignaturePools
{
    // Raw storage, so that the pools can be built by placement new and destroyed by hand, more
    // than once if Create follows Destroy.
    alignas(fLockFreePool) unsigned char storage[kSignatureClasses][sizeof(fLockFreePool)];
    fLockFreePool* pools[kSignatureClasses] = {};
    uint8_t classOf[kSignatureClassMax + 1] = {};
};

fCriticalSection g_signatureLock;
std::atomic<SignaturePools*> g_signaturePools{nullptr};
std::atomic<bool> g_signatureWanted{false};
SignaturePools g_signatureStorage;

// Null means the caller must use the heap. Both the pointer and the mark are read again under the
// lock, since another thread may have built the pools or called Destroy in between.
SignaturePools* BuiltPools()
{
    SignaturePools* p = g_signaturePools.load(std::memory_order_acquire);
    if (p || !g_signatureWanted.load(std::memory_order_acquire))
        return p;
    g_signatureLock.Lock();
    p = g_signaturePools.load(std::memory_order_acquire);
    if (!p && g_signatureWanted.load(std::memory_order_acquire))
    {
        p = &g_signatureStorage;
        for (uint32_t c = 0; c < kSignatureClasses; ++c)
        {
            // The four classes have blocks of 24, 40, 56 and 72 bytes: the header plus 2, 4, 6 or
            // 8 entries.
            size_t block = sizeof(TableHeader) + size_t(kSignatureClassStep * (c + 1)) * sizeof(f3dSignatureEntry);
            p->pools[c] = new (p->storage[c]) fLockFreePool(&fDefaultParentAllocator(), block,
                                                            64 * block + fLockFreePool::kChunkHeaderBytes);
        }
        // Rounds up to the next class: n = 3 gives (3 + 1) / 2 - 1 = 1, the class of four entries.
        for (uint32_t n = 1; n <= kSignatureClassMax; ++n)
            p->classOf[n] = uint8_t((n + kSignatureClassStep - 1) / kSignatureClassStep - 1);
        // Published last, so a thread that sees the pointer without the lock also sees finished
        // pools.
        g_signaturePools.store(p, std::memory_order_release);
    }
    g_signatureLock.Unlock();
    return p;
}

} // namespace

void f3dSignaturePool::Create() { g_signatureWanted.store(true, std::memory_order_release); }

void f3dSignaturePool::Destroy()
{
    g_signatureLock.Lock();
    g_signatureWanted.store(false, std::memory_order_release);
    if (SignaturePools* p = g_signaturePools.exchange(nullptr, std::memory_order_acq_rel))
        for (fLockFreePool*& pool : p->pools)
        {
            pool->~fLockFreePool();
            pool = nullptr;
        }
    g_signatureLock.Unlock();
}

bool f3dSignaturePool::Exists() { return g_signatureWanted.load(std::memory_order_acquire); }

// Falls back to the heap when no pools are wanted, n is above 8 or the pool gives no block.
f3dSignatureEntry* f3dSignaturePool::Alloc(uint32_t n)
{
    if (n == 0)
        return nullptr;
    TableHeader* header = nullptr;
    SignaturePools* p = BuiltPools();
    if (p && n <= kSignatureClassMax)
    {
        uint32_t c = p->classOf[n];
        header = static_cast<TableHeader*>(p->pools[c]->Pop());
        if (header)
            header->origin = 1 + c;
    }
    if (!header)
    {
        header = static_cast<TableHeader*>(::operator new(sizeof(TableHeader) + size_t(n) * sizeof(f3dSignatureEntry)));
        header->origin = 0;
    }
    header->count = n;
    auto* table = reinterpret_cast<f3dSignatureEntry*>(header + 1);
    for (uint32_t i = 0; i < n; ++i)
        table[i] = f3dSignatureEntry{0, 0, 0, 0};
    return table;
}

// `n` must be the count given to Alloc, as it bounds the symbols released. The header's origin,
// not `n`, decides where the memory goes, since small tables can come from the heap too.
void f3dSignaturePool::Free(f3dSignatureEntry* table, uint32_t n)
{
    if (!table)
        return;
    SymbolTable* symbols = SymbolTable::Global();
    for (uint32_t i = 0; i < n; ++i)
        if (symbols && table[i].symbol)
            symbols->Release(&table[i].symbol);
    TableHeader* header = reinterpret_cast<TableHeader*>(table) - 1;
    SignaturePools* p = g_signaturePools.load(std::memory_order_acquire);
    if (header->origin == 0 || !p)
    {
        // A pool table outlived its pools only when the adapter list went first; its chunk went
        // with them, so there is nothing left to give back.
        if (header->origin == 0)
            ::operator delete(header);
        return;
    }
    p->pools[header->origin - 1]->Push(header);
}
