// Message type registry: append with duplicate checks, unlink at exit, dense numbering.
#include "kestro/src/core/startup/MessageTypeRegistry.h"

// Threads caller-owned records into a singly linked list through their own next fields.
// Registration scans the list for duplicates before appending. Numbering is a separate pass, to be
// run after the last registration.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso) noexcept;
extern "C" void* __dso_handle;

namespace
{
constinit MessageTypeRegistry g_registry;

void UnregisterAtExit(void* record)
{
    g_registry.Unregister(static_cast<MessageTypeInfo*>(record));
}
}

MessageTypeRegistry& MessageTypeRegistry::Global()
{
    return g_registry;
}

void MessageTypeRegistry::Register(MessageTypeInfo* record, bool unregisterAtExit)
{
    if (!m_head)
    {
        m_head = record;
    }
    else
    {
        MessageTypeInfo* last = nullptr;
        for (MessageTypeInfo* node = m_head; node; node = node->next)
        {
            // Registering twice or reusing a code is a programming error: break into the debugger.
            if (node == record || node->code == record->code)
                __builtin_trap();
            last = node;
        }
        // The new record's own next is not written here, so it must already be null.
        last->next = record;
    }
    // The exit callback receives only the record and unlinks it from g_registry, so a record held
    // by another registry would trap there.
    if (unregisterAtExit && this == &g_registry)
        __cxa_atexit(&UnregisterAtExit, record, &__dso_handle);
}

void MessageTypeRegistry::Unregister(MessageTypeInfo* record)
{
    if (m_head == record)
    {
        m_head = record->next;
        return;
    }
    for (MessageTypeInfo* node = m_head; node; node = node->next)
    {
        if (node->next == record)
        {
            node->next = record->next;
            return;
        }
    }
    __builtin_trap();
}

void MessageTypeRegistry::NumberTypes()
{
    // Three records get 0, 1, 2 and a count of 3; an empty list counts 0.
    uint32_t index = 0;
    for (MessageTypeInfo* node = m_head; node; node = node->next)
        node->typeIndex = index++;
    m_count = index;
}
