// Interned names: each name is one pool block {count; next in bucket; text}, addressed by the
// 16-bit handle of its block. Count -1 = permanent, 0 = being removed (never handed out again),
// 1+ = references. Chains and the pool change only under the table's lock; counts change lock-free.
#pragma once

#include "kestro/src/core/symbols/fHandlePool.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstddef>
#include <cstdint>

class SymbolTable
{
public:
    SymbolTable(size_t poolSize, uint32_t requestedBuckets, bool caseSensitive);
    ~SymbolTable();
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    bool Valid() const { return m_pool && m_buckets != 0; }
    uint32_t BucketCount() const { return m_bucketCount; }
    bool CaseSensitive() const { return m_caseSensitive != 0; }

    uint32_t Hash(const char* name) const;
    // A handle carrying one new reference (none for permanent names), or 0.
    uint16_t Intern(const char* name, uint32_t hash, bool permanent);
    // Intern for a name the caller knows is not in the table (a table being filled from another
    // one's distinct names): the record goes to the front of its chain without reading the
    // chain. 0 when the pool is full.
    uint16_t InternAbsent(const char* name, uint32_t hash, bool permanent);
    // The handle of a live record without adding a reference, or 0. A record whose count has
    // reached 0 is being freed and is never returned.
    uint16_t Find(const char* name, uint32_t hash);
    void AddRef(uint16_t handle);
    // Gives back the handle's reference and clears the handle.
    void Release(uint16_t* handle);
    // Becomes a copy of another table with the same buckets and case rule, in this table's
    // larger pool: every handle, chain and count stays as it was there (fHandlePool::CopyFrom).
    // False, with this table unchanged, when the pool does not allow it.
    bool CopyFrom(SymbolTable& from);

    const char* Text(uint16_t handle) const;
    // The table's recursive lock; an owner may hold it to run several operations as one.
    fCriticalSection& Lock() { return m_lock; }
    int32_t RefCount(uint16_t handle) const;
    size_t RecordBlockSize(uint16_t handle) const { return m_pool->BlockSize(handle); }
    fHandlePool* Pool() const { return m_pool; }

    // The process-wide table: use-counted creation and release. The pool size is read at the
    // first creation.
    static void CreateGlobal();
    static void ReleaseGlobal();
    static SymbolTable* Global();
    static void SetGlobalPoolSize(size_t bytes);
    static size_t GlobalPoolSize();

    struct Record;

private:
    Record* RecordOf(uint16_t h) const;
    uint16_t* Buckets() const;
    bool NameEquals(const char* a, const char* b) const;
    // Intern, searching the chain for the name first or (search false) not.
    uint16_t Add(const char* name, uint32_t hash, bool permanent, bool search);

    fHandlePool* m_pool = nullptr;
    fCriticalSection m_lock;
    uint16_t m_buckets = 0;
    uint32_t m_bucketCount = 0;
    uint8_t m_caseSensitive = 0;
};
