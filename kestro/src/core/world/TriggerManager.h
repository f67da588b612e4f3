// A world's triggers: named, argument-less signals on entities. Firing only records the trigger id
// (any fiber, under a task mutex); DeliverTriggers runs the inputs on the main thread, pass after
// pass, so that chains settle within the frame. Records and listener slots stay dense (the last
// element moves into a removed one); ids are found through hash maps and never reused while live.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "kestro/src/core/world/TriggerIndex.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>
#include <new>
#include <utility>

class SymbolTable;

// High 32 bits the trigger id, low 32 bits the listener id (0 for an output). 0 = no handle.
using TriggerHandle = uint64_t;

namespace Messaging::Triggers
{
// What an input runs when its trigger is delivered. The manager keeps its own clones; callers keep
// what they pass.
class Callable
{
public:
    virtual ~Callable() = default;
    virtual void Invoke(int64_t argument) = 0;
    // A heap copy, null when it cannot be allocated.
    virtual Callable* Clone() const = 0;
    virtual void DestroyAndFree() = 0;
    // A copy built in caller memory of CopySize() bytes (16-byte aligned); destroyed with the
    // destructor alone. Lets the manager keep small clones in blocks of its own.
    virtual size_t CopySize() const = 0;
    virtual Callable* CloneInto(void* memory) const = 0;
};

template <class F>
class FunctionCallable final : public Callable
{
public:
    explicit FunctionCallable(F f) : m_f(std::move(f)) {}
    void Invoke(int64_t argument) override { m_f(argument); }
    Callable* Clone() const override
    {
        void* mem = MemAllocAligned(16, sizeof(FunctionCallable));
        return mem ? new (mem) FunctionCallable(m_f) : nullptr;
    }
    void DestroyAndFree() override
    {
        this->~FunctionCallable();
        MemFree(this);
    }
    size_t CopySize() const override { return sizeof(FunctionCallable); }
    Callable* CloneInto(void* memory) const override { return new (memory) FunctionCallable(m_f); }

private:
    F m_f;
};

template <class F>
FunctionCallable<F> MakeCallable(F f)
{
    return FunctionCallable<F>(std::move(f));
}

class Manager : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr uint32_t kLastId = 4294967294u;
    // A refiring chain (a filter whose output is its own input) would otherwise hold the main
    // thread for ever: what is still pending after this many passes waits for the next frame.
    static constexpr uint32_t kMaxPassesPerDelivery = 64;

    Manager();
    ~Manager() override;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // Main thread. 0 for a null or empty name.
    TriggerHandle RegisterTriggerOutput(EntityID entity, const char* name);
    TriggerHandle RegisterTriggerInput(EntityID entity, const char* name, const Callable* callable);
    // Handles whose trigger or listener is gone are ignored (script may unregister twice).
    void UnregisterTriggerInput(TriggerHandle handle);
    void UnregisterTriggerOutput(TriggerHandle handle);
    // Any fiber.
    void SubmitTrigger(TriggerHandle handle);
    // Main thread: the body of "Messaging::Triggers::Manager::DeliverTriggers".
    void DeliverTriggers();

    uint32_t AllocateTriggerId();
    uint32_t AllocateListenerId();

    // Introspection.
    uint64_t TriggerCount() const { return m_records.Count(); }
    uint64_t ListenerCount() const { return m_listenerIds.Count(); }
    // The reference count of the trigger {entity, name}, 0 when there is none.
    uint32_t ReferenceCount(EntityID entity, const char* name);
    // Fired ids not yet delivered.
    uint64_t PendingCount();

private:
    // A trigger's listener ids in registration order: most triggers have one or two inputs, so
    // the first two live in the record and only further ones take an array.
    class ListenerIds
    {
    public:
        using fRelocatesAsBytes = void;
        uint64_t Count() const { return m_count; }
        uint32_t operator[](uint64_t i) const { return i < kInline ? m_inline[i] : m_more[i - kInline]; }
        void PushBack(uint32_t id)
        {
            if (m_count < kInline)
                m_inline[m_count] = id;
            else
                m_more.PushBack(id);
            ++m_count;
        }
        // Erases the first occurrence, keeping the order of the rest.
        void EraseFirst(uint32_t id);

    private:
        static constexpr uint64_t kInline = 2;
        uint32_t m_inline[kInline] = {};
        uint64_t m_count = 0;
        fArray<uint32_t> m_more;
    };

    struct Record
    {
        using fRelocatesAsBytes = void;
        EntityID entity;
        uint16_t name;
        uint16_t references;
        uint32_t id;
        ListenerIds listeners;
    };

    // The index of the record of {entity, name}; -1 when none. The name is looked up without a
    // reference.
    int64_t FindRecord(EntityID entity, const char* name);
    // Found: one more reference. Else a new record. Returns the record's index, or -1 when the
    // name table cannot hold the name.
    int64_t FindOrCreateRecord(EntityID entity, const char* name);
    // Moves the names of live records into a table with twice the pool; false at the limit or
    // when out of memory (nothing changed then).
    bool GrowNames();
    void ReleaseReference(uint64_t index);
    void RemoveRecord(uint64_t index);
    Record* RecordOf(uint32_t triggerId);
    static Callable* CallableOf(uintptr_t clone) { return reinterpret_cast<Callable*>(clone & ~uintptr_t(1)); }
    void DestroyCallable(uintptr_t clone);
    uintptr_t CloneCallable(const Callable* callable);
    void FreeCallable(uintptr_t clone);
    // The name's handle, interning it (permanently) when asked; 0 when absent.
    uint16_t NameHandle(const char* name, bool intern);

    fLiteArray<uint32_t> m_fired[2];
    uint32_t m_writeIndex = 0;
    fTaskMutex m_firedLock;
    SymbolTable* m_names = nullptr;
    size_t m_namePoolBytes = 0;
    TriggerIndex<uint32_t, TriggerIdTraits> m_triggerIndex;
    // {entity, name handle} -> record index: registration finds its trigger without walking every
    // record (the pair is unique, so this is the first match a walk would find).
    TriggerIndex<fHashPair64_32> m_recordByKey;
    fLiteArray<Record> m_records;
    TriggerIndex<uint32_t, TriggerIdTraits> m_listenerIndex;
    fLiteArray<uintptr_t> m_callables;
    fLiteArray<uint32_t> m_listenerIds;
    // The name met last: names are interned permanently, so a handle once found stays valid and
    // runs of registrations under one name skip the table's lock.
    uint16_t m_lastName = 0;
    uint32_t m_lastTriggerId = 1;
    uint32_t m_lastListenerId = 1;

    // Delivery state: the callable being invoked is destroyed only after it returns.
    Callable* m_invoking = nullptr;
    bool m_invokingUnregistered = false;
    fLiteArray<uint32_t> m_listenerScratch;

    // Blocks for small clones: registering an input allocates from the heap only when a chunk of
    // blocks runs out. A block is free when it is on the free list; chunks live until destruction.
    static constexpr size_t kCallableBlock = 64;
    static constexpr uint32_t kBlocksPerChunk = 256;
    fArray<void*> m_callableChunks;
    void* m_freeCallableBlocks = nullptr;
};
} // namespace Messaging::Triggers
