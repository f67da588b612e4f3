// Interning, lookup and release of names, and the process-wide table.
#include "kestro/src/core/symbols/SymbolTable.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstring>
#include <new>

struct SymbolTable::Record
{
    int32_t count;
    uint16_t next;
    char name[2];  // NUL-terminated text; the block holds length + 7 bytes
};
static_assert(offsetof(SymbolTable::Record, name) == 6, "name record layout");

namespace
{
inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The value djb2 adds for each byte: the byte as a signed 8-bit number, A-Z first raised by 32
// in the folding table. One load per byte instead of a compare and a select.
struct ByteValues
{
    int32_t exact[256];
    int32_t folded[256];
    constexpr ByteValues() : exact(), folded()
    {
        for (int i = 0; i < 256; ++i)
        {
            const int32_t v = i < 128 ? i : i - 256;
            exact[i] = v;
            folded[i] = i >= 'A' && i <= 'Z' ? v + 32 : v;
        }
    }
};
constexpr ByteValues kByteValues;

// djb2 (h = h * 33 + c) four bytes a step once the length is known: the powers of 33 are folded
// so that one multiply carries the chain instead of four, with exactly the bytewise result.
inline uint32_t Djb2(const char* text, const int32_t* values)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = std::strlen(text);
    uint32_t h = 5381;
    for (; n >= 4; n -= 4, p += 4)
        h = h * 1185921u + uint32_t(values[p[0]]) * 35937u + uint32_t(values[p[1]]) * 1089u +
            uint32_t(values[p[2]]) * 33u + uint32_t(values[p[3]]);
    for (; n; --n, ++p)
        h = h * 33u + uint32_t(values[*p]);
    return h;
}

std::atomic_ref<int32_t> Count(int32_t& c) { return std::atomic_ref<int32_t>(c); }

// A record block is at least 16 bytes (text + 7, rounded up to 16), so its text area holds at
// least 10 bytes: the first 8 can be read whatever the name's length. A name of 7 or more
// characters has its first 8 bytes before or at its NUL, and an equal record name has the same
// 8 bytes there; so when a case-sensitive table's 8 bytes differ the names differ, and a chain
// of names sharing a prefix is passed over a word at a time.
inline bool FirstWordsDiffer(const char* record, const char* name)
{
    uint64_t a, b;
    std::memcpy(&a, record, 8);
    std::memcpy(&b, name, 8);
    return a != b;
}

std::atomic<SymbolTable*> g_global{nullptr};
uint32_t g_globalUses = 0;
size_t g_globalPoolSize = 131072;
fCriticalSection& GlobalLock()
{
    static fCriticalSection lock;
    return lock;
}
} // namespace

inline SymbolTable::Record* SymbolTable::RecordOf(uint16_t h) const
{
    return reinterpret_cast<Record*>(m_pool->BlockOf(h));
}
inline uint16_t* SymbolTable::Buckets() const { return reinterpret_cast<uint16_t*>(m_pool->BlockOf(m_buckets)); }

SymbolTable::SymbolTable(size_t poolSize, uint32_t requestedBuckets, bool caseSensitive)
{
    void* mem = MemAllocAligned(16, sizeof(fHandlePool));
    if (mem)
    {
        m_pool = ::new (mem) fHandlePool(poolSize);
        if (!m_pool->Valid())
        {
            m_pool->~fHandlePool();
            MemFree(m_pool);
            m_pool = nullptr;
        }
    }
    m_caseSensitive = caseSensitive ? 1 : 0;
    m_bucketCount = requestedBuckets < 128 ? 128 : requestedBuckets;
    if (m_pool)
    {
        m_buckets = m_pool->Alloc(2 * size_t(m_bucketCount));
        if (m_buckets)
            std::memset(m_pool->BlockOf(m_buckets), 0, 2 * size_t(m_bucketCount));
    }
}

SymbolTable::~SymbolTable()
{
    if (m_pool)
    {
        // The records and the bucket array live only in the pool, which goes whole: freeing
        // them one by one first (each a free-list merge) would leave nothing different behind.
        m_pool->~fHandlePool();
        MemFree(m_pool);
    }
}

bool SymbolTable::NameEquals(const char* a, const char* b) const
{
    // Names are mostly met in the case they were interned in: an exact match settles it. Most
    // names of a chain differ within a few bytes, so the loop is inline rather than a call.
    const char* x0 = a;
    const char* y0 = b;
    for (;; ++x0, ++y0)
    {
        if (*x0 != *y0)
            break;
        if (!*x0)
            return true;
    }
    if (m_caseSensitive)
        return false;
    for (;; ++a, ++b)
    {
        const char x = *a, y = *b;
        if (x == y)
        {
            if (!x)
                return true;
        }
        else if (Fold(x) != Fold(y))
            return false;
    }
}

uint32_t SymbolTable::Hash(const char* name) const
{
    return Djb2(name, m_caseSensitive ? kByteValues.exact : kByteValues.folded);
}

uint16_t SymbolTable::Intern(const char* name, uint32_t hash, bool permanent)
{
    return Add(name, hash, permanent, true);
}

uint16_t SymbolTable::InternAbsent(const char* name, uint32_t hash, bool permanent)
{
    return Add(name, hash, permanent, false);
}

uint16_t SymbolTable::Add(const char* name, uint32_t hash, bool permanent, bool search)
{
    if (!name || !*name || !Valid())
        return 0;
    const size_t len = std::strlen(name);
    const bool byWord = m_caseSensitive != 0 && len >= 7;
    fScopedLock hold(m_lock);
    uint16_t* bucket = &Buckets()[hash % m_bucketCount];
    uint16_t last = 0;
    for (uint16_t h = search ? *bucket : 0; h; h = RecordOf(h)->next)
    {
        last = h;
        Record* r = RecordOf(h);
        if ((byWord && FirstWordsDiffer(r->name, name)) || !NameEquals(r->name, name))
            continue;
        auto count = Count(r->count);
        int32_t c = count.load(std::memory_order_acquire);
        for (;;)
        {
            if (c == -1)
                return h;
            if (c == 0)
                break;  // being removed: look further along the chain
            if (count.compare_exchange_weak(c, permanent ? -1 : c + 1, std::memory_order_acq_rel))
                return h;
        }
    }
    const uint16_t h = m_pool->Alloc(len + 7);
    if (!h)
        return 0;
    Record* r = RecordOf(h);
    r->count = permanent ? -1 : 1;
    std::memcpy(r->name, name, len + 1);
    if (last)
    {
        r->next = 0;
        RecordOf(last)->next = h;
    }
    else
    {
        // The end of a searched chain, or (with no equal name in it) the front of an unread
        // one: the order of names within a chain is free.
        r->next = *bucket;
        *bucket = h;
    }
    return h;
}

bool SymbolTable::CopyFrom(SymbolTable& from)
{
    if (!Valid() || !from.Valid() || &from == this || m_bucketCount != from.m_bucketCount ||
        m_caseSensitive != from.m_caseSensitive)
        return false;
    fScopedLock holdFrom(from.m_lock);
    fScopedLock hold(m_lock);
    if (!m_pool->CopyFrom(*from.m_pool))
        return false;
    m_buckets = from.m_buckets;
    return true;
}

uint16_t SymbolTable::Find(const char* name, uint32_t hash)
{
    if (!name || !*name || !Valid())
        return 0;
    const bool byWord = m_caseSensitive != 0 && strnlen(name, 7) == 7;
    fScopedLock hold(m_lock);
    for (uint16_t h = Buckets()[hash % m_bucketCount]; h; h = RecordOf(h)->next)
    {
        Record* r = RecordOf(h);
        if ((byWord && FirstWordsDiffer(r->name, name)) || !NameEquals(r->name, name))
            continue;
        if (Count(r->count).load(std::memory_order_acquire) != 0)
            return h;
    }
    return 0;
}

void SymbolTable::AddRef(uint16_t handle)
{
    if (!handle)
        return;
    auto count = Count(RecordOf(handle)->count);
    int32_t c = count.load(std::memory_order_relaxed);
    while (c != 0 && c != -1)
        if (count.compare_exchange_weak(c, c + 1, std::memory_order_relaxed))
            return;
}

void SymbolTable::Release(uint16_t* handle)
{
    uint16_t h = *handle;
    if (!h)
        return;
    *handle = 0;
    Record* r = RecordOf(h);
    auto count = Count(r->count);
    int32_t c = count.load(std::memory_order_relaxed);
    for (;;)
    {
        if (c == -1 || c == 0)
            return;
        if (count.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel))
            break;
    }
    if (c != 1)
        return;
    // Last reference: the record is skipped by Intern, Find and AddRef from now on; unlink it.
    // Only this thread frees it, so its text is stable and is hashed before taking the lock.
    const uint32_t bucketIndex = Hash(r->name) % m_bucketCount;
    fScopedLock hold(m_lock);
    uint16_t* link = &Buckets()[bucketIndex];
    while (*link && *link != h)
        link = &RecordOf(*link)->next;
    if (*link == h)
    {
        *link = r->next;
        m_pool->Free(h);
    }
}

const char* SymbolTable::Text(uint16_t handle) const { return handle ? RecordOf(handle)->name : ""; }

int32_t SymbolTable::RefCount(uint16_t handle) const
{
    return handle ? Count(RecordOf(handle)->count).load(std::memory_order_relaxed) : 0;
}

void SymbolTable::CreateGlobal()
{
    fScopedLock hold(GlobalLock());
    if (g_globalUses++ > 0)
        return;
    void* mem = MemAllocAligned(16, sizeof(SymbolTable));
    SymbolTable* table = mem ? ::new (mem) SymbolTable(g_globalPoolSize, 1024, false) : nullptr;
    g_global.store(table, std::memory_order_release);
}

void SymbolTable::ReleaseGlobal()
{
    fScopedLock hold(GlobalLock());
    if (g_globalUses == 0 || --g_globalUses > 0)
        return;
    SymbolTable* table = g_global.exchange(nullptr, std::memory_order_acq_rel);
    if (table)
    {
        table->~SymbolTable();
        MemFree(table);
    }
}

SymbolTable* SymbolTable::Global() { return g_global.load(std::memory_order_acquire); }
void SymbolTable::SetGlobalPoolSize(size_t bytes) { g_globalPoolSize = bytes; }
size_t SymbolTable::GlobalPoolSize() { return g_globalPoolSize; }

SymbolHandle::SymbolHandle(const char* text)
{
    SymbolTable* t = SymbolTable::Global();
    m_id = t && text ? t->Intern(text, t->Hash(text), false) : 0;
}

void SymbolHandle::Release()
{
    if (m_id)
        SymbolTable::Global()->Release(&m_id);
}

void SymbolHandle::AddRef()
{
    if (m_id)
        SymbolTable::Global()->AddRef(m_id);
}

const char* SymbolHandle::GetText() const
{
    return m_id ? SymbolTable::Global()->Text(m_id) : "";
}
