// Id-and-generation handles of script-held debug objects.
#include "script/host/debug/ScriptDebugObjects.h"

// Keeps script-held objects in a slot array and gives out handles that pack a slot's generation
// with its index. Find and Remove both go through Decode, which turns down a handle whose slot is
// empty or has been reused. Remove frees the slot and gives up ownership, while Destroy and
// RunScope put off the delete of an object that is still running.
ScriptDebugObjects::~ScriptDebugObjects()
{
    for (uint64_t i = 0; i < m_slots.Count(); ++i)
        delete m_slots[i].object;
}

void* ScriptDebugObjects::Add(ScriptDebugObject* object)
{
    uint32_t index;
    if (m_free.Count())
    {
        // The reused slot keeps the generation that Remove raised, so its earlier handles stay
        // stale.
        index = m_free[m_free.Count() - 1];
        m_free.Resize(m_free.Count() - 1);
    }
    else
    {
        index = static_cast<uint32_t>(m_slots.Count());
        m_slots.PushBack(Slot{nullptr, 0});
    }
    Slot& slot = m_slots[index];
    slot.object = object;
    // Index + 1 keeps a handle from being null.
    return reinterpret_cast<void*>((static_cast<uint64_t>(slot.generation) << 32) | (index + 1u));
}

bool ScriptDebugObjects::Decode(const void* handle, uint32_t& index) const
{
    const uint64_t bits = reinterpret_cast<uint64_t>(handle);
    // Handle 0x200000001 splits into low 1, which is index 0, and generation 2.
    const uint32_t low = static_cast<uint32_t>(bits);
    if (low == 0 || low > m_slots.Count())
        return false;
    index = low - 1;
    const Slot& slot = m_slots[index];
    return slot.object && slot.generation == static_cast<uint32_t>(bits >> 32);
}

ScriptDebugObject* ScriptDebugObjects::Find(const void* handle, ScriptDebugObject::Kind kind) const
{
    uint32_t index;
    if (!Decode(handle, index) || m_slots[index].object->GetKind() != kind)
        return nullptr;
    return m_slots[index].object;
}

ScriptDebugObject* ScriptDebugObjects::Remove(const void* handle, ScriptDebugObject::Kind kind)
{
    ScriptDebugObject* object = Find(handle, kind);
    if (!object)
        return nullptr;
    uint32_t index;
    // Find has already accepted this handle, so the result needs no check.
    Decode(handle, index);
    m_slots[index].object = nullptr;
    ++m_slots[index].generation;
    m_free.PushBack(index);
    return object;
}

uint32_t ScriptDebugObjects::LiveCount() const
{
    uint32_t n = 0;
    for (uint64_t i = 0; i < m_slots.Count(); ++i)
        n += m_slots[i].object != nullptr;
    return n;
}

void ScriptDebugObject::Destroy(ScriptDebugObject* object)
{
    if (!object)
        return;
    if (object->m_running)
        object->m_destroyPending = true;
    else
        delete object;
}

ScriptDebugObject::RunScope::~RunScope()
{
    // With two nested scopes the inner one leaves the count at 1, and the outer one deletes.
    if (--m_object->m_running == 0 && m_object->m_destroyPending)
        delete m_object;
}
