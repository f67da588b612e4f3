// Trigger registration, firing and delivery.
#include "kestro/src/core/world/TriggerManager.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/WorldLog.h"

#include <cstring>
#include <new>

namespace Messaging::Triggers
{
const uint32_t Manager::kServiceTypeId = fTakeWorldServiceTypeId();

namespace
{
constexpr uint64_t kFiredReserve = 1024;
constexpr size_t kNamePoolBytes = 131072;
// Name handles are 16-bit, so a pool past this many bytes would gain no more names.
constexpr size_t kMaxNamePoolBytes = kNamePoolBytes * 64;

SymbolTable* NewNameTable(size_t bytes)
{
    void* mem = MemAllocAligned(16, sizeof(SymbolTable));
    SymbolTable* table = mem ? ::new (mem) SymbolTable(bytes, 1024, true) : nullptr;
    if (table && !table->Valid())
    {
        table->~SymbolTable();
        MemFree(table);
        table = nullptr;
    }
    return table;
}

void DeleteNameTable(SymbolTable* table)
{
    if (!table)
        return;
    table->~SymbolTable();
    MemFree(table);
}

template <typename Index>
uint32_t AllocateId(const Index& index, uint32_t& last)
{
    // Increasing ids first; wrap round to the low ids only when the top is exhausted.
    if (last != Manager::kLastId)
    {
        for (uint64_t i = uint64_t(last) + 1; i <= Manager::kLastId; ++i)
        {
            if (!index.Contains(uint32_t(i)))
            {
                last = uint32_t(i);
                return last;
            }
        }
    }
    if (last >= 2)
    {
        for (uint32_t i = 1; i < last; ++i)
        {
            if (!index.Contains(i))
            {
                last = i;
                return i;
            }
        }
    }
    return 0;
}
} // namespace

void Manager::ListenerIds::EraseFirst(uint32_t id)
{
    uint64_t i = 0;
    while (i < m_count && (*this)[i] != id)
        ++i;
    if (i == m_count)
        return;
    for (; i + 1 < m_count; ++i)
    {
        const uint32_t next = (*this)[i + 1];
        if (i < kInline)
            m_inline[i] = next;
        else
            m_more[i - kInline] = next;
    }
    if (m_count > kInline)
        m_more.Resize(m_count - kInline - 1);
    --m_count;
}

Manager::Manager()
{
    m_fired[0].Reserve(kFiredReserve);
    m_fired[1].Reserve(kFiredReserve);
    m_names = NewNameTable(kNamePoolBytes);
    m_namePoolBytes = m_names ? kNamePoolBytes : 0;
}

Manager::~Manager()
{
    for (uintptr_t c : m_callables)
        DestroyCallable(c);
    m_callables.Destroy();
    m_records.Destroy();
    for (void* chunk : m_callableChunks)
        MemFree(chunk);
    DeleteNameTable(m_names);
}

// Clones are kept as tagged words: bit 0 set marks a clone in the manager's own blocks (both
// kinds are 16-byte aligned, so the bit is free).
uintptr_t Manager::CloneCallable(const Callable* callable)
{
    if (!callable)
        return 0;
    if (callable->CopySize() > kCallableBlock)
        return reinterpret_cast<uintptr_t>(callable->Clone());
    if (!m_freeCallableBlocks)
    {
        char* chunk = static_cast<char*>(MemAllocAligned(16, kCallableBlock * kBlocksPerChunk));
        if (!chunk)
            return reinterpret_cast<uintptr_t>(callable->Clone());
        m_callableChunks.PushBack(chunk);
        for (uint32_t i = kBlocksPerChunk; i-- > 0;)
        {
            void* block = chunk + i * kCallableBlock;
            *static_cast<void**>(block) = m_freeCallableBlocks;
            m_freeCallableBlocks = block;
        }
    }
    void* block = m_freeCallableBlocks;
    m_freeCallableBlocks = *static_cast<void**>(block);
    return reinterpret_cast<uintptr_t>(callable->CloneInto(block)) | 1;
}

void Manager::FreeCallable(uintptr_t clone)
{
    Callable* callable = CallableOf(clone);
    if (!(clone & 1))
    {
        callable->DestroyAndFree();
        return;
    }
    callable->~Callable();
    *reinterpret_cast<void**>(callable) = m_freeCallableBlocks;
    m_freeCallableBlocks = callable;
}

void Manager::DestroyCallable(uintptr_t clone)
{
    if (!clone)
        return;
    if (CallableOf(clone) == m_invoking)
    {
        m_invokingUnregistered = true;
        return;
    }
    FreeCallable(clone);
}

uint32_t Manager::AllocateTriggerId()
{
    return AllocateId(m_triggerIndex, m_lastTriggerId);
}

uint32_t Manager::AllocateListenerId()
{
    return AllocateId(m_listenerIndex, m_lastListenerId);
}

uint16_t Manager::NameHandle(const char* name, bool intern)
{
    if (!m_names)
        return 0;
    if (m_lastName && std::strcmp(m_names->Text(m_lastName), name) == 0)
        return m_lastName;
    const uint32_t hash = m_names->Hash(name);
    const uint16_t handle = intern ? m_names->Intern(name, hash, true) : m_names->Find(name, hash);
    if (handle)
        m_lastName = handle;
    return handle;
}

bool Manager::GrowNames()
{
    if (!m_names || m_namePoolBytes >= kMaxNamePoolBytes)
        return false;
    const size_t bytes = m_namePoolBytes * 2;
    SymbolTable* grown = NewNameTable(bytes);
    if (!grown)
        return false;
    if (grown->CopyFrom(*m_names))
    {
        // The names keep their handles, so the records and the key index stay as they are.
        DeleteNameTable(m_names);
        m_names = grown;
        m_namePoolBytes = bytes;
        return true;
    }
    // Handles live only in the records (and the last-name cache): names no record uses any more
    // are left behind. Every name is interned first, so a failure leaves the records untouched.
    // Records of several entities share a name: each old handle (a distinct name) is added to the
    // new table once, in the order the records first use it, without searching its chain.
    fArray<uint16_t> handles;
    handles.Reserve(m_records.Count());
    fArray<uint16_t> moved;
    moved.Resize(uint64_t(fHandlePool::kMaxHandles) + 2);
    for (uint16_t& h : moved)
        h = 0;
    for (const Record& r : m_records)
    {
        uint16_t& h = moved[r.name];
        if (!h)
        {
            const char* text = m_names->Text(r.name);
            h = grown->InternAbsent(text, grown->Hash(text), true);
        }
        if (!h)
        {
            DeleteNameTable(grown);
            return false;
        }
        handles.PushBack(h);
    }
    // The key index holds exactly the records' keys, all of which change.
    m_recordByKey.Clear();
    for (uint64_t i = 0; i < m_records.Count(); ++i)
    {
        m_records[i].name = handles[i];
        m_recordByKey.Set({m_records[i].entity, handles[i]}, i);
    }
    DeleteNameTable(m_names);
    m_names = grown;
    m_namePoolBytes = bytes;
    m_lastName = 0;
    return true;
}

int64_t Manager::FindRecord(EntityID entity, const char* name)
{
    const uint16_t handle = NameHandle(name, false);
    if (!handle)
        return -1;
    return m_recordByKey.Find({entity, handle});
}

int64_t Manager::FindOrCreateRecord(EntityID entity, const char* name)
{
    // Names are permanent in the manager's table, so interning finds the handle of a known name
    // and adds a new one in the same walk of its chain; a name added here always gets its record.
    // A record without a name handle would never meet its other inputs and outputs: the pool
    // grows when full, and a name it still cannot hold is refused.
    uint16_t nameHandle = NameHandle(name, true);
    while (!nameHandle && GrowNames())
        nameHandle = NameHandle(name, true);
    if (!nameHandle)
    {
        fLogWorldError("Trigger name \"%s\" refused: the trigger name table is full", name);
        return -1;
    }
    const int64_t found = m_recordByKey.Find({entity, nameHandle});
    if (found >= 0)
    {
        ++m_records[uint64_t(found)].references;
        return found;
    }
    const uint64_t index = m_records.Count();
    m_records.Resize(index + 1);
    Record& record = m_records[index];
    record.entity = entity;
    record.name = nameHandle;
    record.references = 1;
    record.id = AllocateTriggerId();
    m_triggerIndex.Set(record.id, index);
    m_recordByKey.Set({entity, record.name}, index);
    return index;
}

Manager::Record* Manager::RecordOf(uint32_t triggerId)
{
    const int64_t index = m_triggerIndex.Find(triggerId);
    return index >= 0 ? &m_records[uint64_t(index)] : nullptr;
}

TriggerHandle Manager::RegisterTriggerOutput(EntityID entity, const char* name)
{
    if (!name || !*name)
        return 0;
    const int64_t index = FindOrCreateRecord(entity, name);
    return index < 0 ? 0 : TriggerHandle(m_records[uint64_t(index)].id) << 32;
}

TriggerHandle Manager::RegisterTriggerInput(EntityID entity, const char* name, const Callable* callable)
{
    if (!name || !*name)
        return 0;
    const int64_t found = FindOrCreateRecord(entity, name);
    if (found < 0)
        return 0;
    const uint64_t index = uint64_t(found);
    const uint32_t listener = AllocateListenerId();
    m_listenerIndex.Set(listener, m_callables.Count());
    m_callables.PushBack(CloneCallable(callable));
    m_listenerIds.PushBack(listener);
    m_records[index].listeners.PushBack(listener);
    return (TriggerHandle(m_records[index].id) << 32) | listener;
}

void Manager::UnregisterTriggerInput(TriggerHandle handle)
{
    if (!handle)
        return;
    const uint32_t triggerId = uint32_t(handle >> 32);
    const uint32_t listener = uint32_t(handle);
    const int64_t recordIndex = m_triggerIndex.Find(triggerId);
    const int64_t slotIndex = m_listenerIndex.Find(listener);
    if (recordIndex < 0 || slotIndex < 0)
        return;
    const uint64_t record = uint64_t(recordIndex);
    const uint64_t slot = uint64_t(slotIndex);
    DestroyCallable(m_callables[slot]);
    const uint64_t last = m_callables.Count() - 1;
    if (slot != last)
    {
        m_callables[slot] = m_callables[last];
        m_listenerIds[slot] = m_listenerIds[last];
        m_listenerIndex.Set(m_listenerIds[slot], slot);
    }
    m_callables.Resize(last);
    m_listenerIds.Resize(last);
    m_listenerIndex.Erase(listener);

    Record& r = m_records[record];
    if (r.references > 1)
    {
        --r.references;
        r.listeners.EraseFirst(listener);
        return;
    }
    RemoveRecord(record);
}

void Manager::UnregisterTriggerOutput(TriggerHandle handle)
{
    if (!handle)
        return;
    const int64_t recordIndex = m_triggerIndex.Find(uint32_t(handle >> 32));
    if (recordIndex >= 0)
        ReleaseReference(uint64_t(recordIndex));
}

void Manager::ReleaseReference(uint64_t index)
{
    Record& r = m_records[index];
    if (r.references > 1)
        --r.references;
    else
        RemoveRecord(index);
}

void Manager::RemoveRecord(uint64_t index)
{
    const uint32_t removedId = m_records[index].id;
    m_recordByKey.Erase({m_records[index].entity, m_records[index].name});
    // Names are permanent: releasing changes no count, and the handle stays valid for lookups.
    if (m_names && m_records[index].name)
        m_names->Release(&m_records[index].name);
    const uint64_t last = m_records.Count() - 1;
    if (index != last)
    {
        m_records[index] = static_cast<Record&&>(m_records[last]);
        m_triggerIndex.Set(m_records[index].id, index);
        m_recordByKey.Set({m_records[index].entity, m_records[index].name}, index);
    }
    m_records.Resize(last);
    m_triggerIndex.Erase(removedId);
}

void Manager::SubmitTrigger(TriggerHandle handle)
{
    if (!handle)
        return;
    m_firedLock.Lock();
    fLiteArray<uint32_t>& buffer = m_fired[m_writeIndex];
    if (buffer.Count() == buffer.Capacity())
        buffer.Reserve(buffer.Capacity() ? buffer.Capacity() * 2 : kFiredReserve);
    buffer.PushBack(uint32_t(handle >> 32));
    m_firedLock.Unlock();
}

uint64_t Manager::PendingCount()
{
    m_firedLock.Lock();
    const uint64_t n = m_fired[0].Count() + m_fired[1].Count();
    m_firedLock.Unlock();
    return n;
}

uint32_t Manager::ReferenceCount(EntityID entity, const char* name)
{
    const int64_t index = name ? FindRecord(entity, name) : -1;
    return index < 0 ? 0 : m_records[uint64_t(index)].references;
}

void Manager::DeliverTriggers()
{
    // Callables may register and unregister while they run (script's SubmitTrigger does both), so
    // nothing is walked in place: each trigger's listener ids are copied, each listener is looked
    // up at its turn, and a callable unregistered during its own call is freed after it returns.
    for (uint32_t pass = 0; pass < kMaxPassesPerDelivery; ++pass)
    {
        m_firedLock.Lock();
        fLiteArray<uint32_t>& read = m_fired[m_writeIndex];
        m_writeIndex = 1 - m_writeIndex;
        m_firedLock.Unlock();
        if (read.Count() == 0)
            return;
        for (uint64_t i = 0; i < read.Count(); ++i)
        {
            const Record* record = m_triggerIndex.Size() ? RecordOf(read[i]) : nullptr;
            if (!record)
                continue;
            m_listenerScratch.Resize(0);
            for (uint64_t k = 0; k < record->listeners.Count(); ++k)
                m_listenerScratch.PushBack(record->listeners[k]);
            for (uint64_t k = 0; k < m_listenerScratch.Count(); ++k)
            {
                const int64_t slot = m_listenerIndex.Find(m_listenerScratch[k]);
                const uintptr_t clone = slot >= 0 ? m_callables[uint64_t(slot)] : 0;
                Callable* callable = CallableOf(clone);
                if (!callable)
                    continue;
                m_invoking = callable;
                m_invokingUnregistered = false;
                callable->Invoke(0);
                m_invoking = nullptr;
                if (m_invokingUnregistered)
                    FreeCallable(clone);
            }
        }
        read.Resize(0);
    }
}
} // namespace Messaging::Triggers
