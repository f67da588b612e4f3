// Frame listener lists and their dispatch.
#include "data/online/FrameListenerRegistry.h"

#include "data/online/OnlineServices.h"
#include "kestro/src/core/startup/TypeIdCounter.h"

namespace
{
// Keeps linked lists of listeners grouped by type id and calls each linked listener once per
// dispatch. The nodes belong to their listeners, so linking allocates no node, and a node sits in
// one list at most. Unlinking clears the node's pointers, which lets either the listener or the
// registry be destroyed first.
const uint64_t g_preFrameType = g_eventListenerTypeIdCounters[kFrameListenerFamily].Take();
const uint64_t g_postFrameType = g_eventListenerTypeIdCounters[kFrameListenerFamily].Take();
} // namespace

uint64_t PreFrameListenerTypeId() { return g_preFrameType; }
uint64_t PostFrameListenerTypeId() { return g_postFrameType; }

void FrameListenerNode::Unlink()
{
    if (!registry)
        return;
    // A node knows its registry but not its list, and the list's ends may need updating, so the
    // lists are searched for it.
    for (auto& node : registry->m_lists)
    {
        FrameListenerRegistry::List& list = node.value;
        bool inList = false;
        for (FrameListenerNode* n = list.first; n && !inList; n = n->next)
            inList = n == this;
        if (!inList)
            continue;
        (previous ? previous->next : list.first) = next;
        (next ? next->previous : list.last) = previous;
        break;
    }
    next = previous = nullptr;
    registry = nullptr;
}

FrameListenerRegistry::~FrameListenerRegistry()
{
    // Unlink moves the list's first pointer on, which ends this loop.
    for (auto& node : m_lists)
        while (node.value.first)
            node.value.first->Unlink();
}

void FrameListenerRegistry::LinkAtEnd(uint64_t listenerType, FrameListenerNode* node)
{
    // Linking a node again moves it: with a, b linked, linking a gives b, a.
    node->Unlink();
    List& list = GetOrCreateList(listenerType);
    node->previous = list.last;
    node->next = nullptr;
    (list.last ? list.last->next : list.first) = node;
    list.last = node;
    node->registry = this;
}

void FrameListenerRegistry::Dispatch()
{
    for (auto& node : m_lists)
        for (FrameListenerNode* n = node.value.first; n;)
        {
            // Read before the call, so a listener may unlink its own node inside its callback.
            FrameListenerNode* next = n->next;
            if (m_kind == PreFrame)
                n->listener->OnPreFrame();
            else
                n->listener->OnPostFrame();
            n = next;
        }
}

uint64_t FrameListenerRegistry::NodeCount() const
{
    uint64_t count = 0;
    for (auto& node : m_lists)
        for (FrameListenerNode* n = node.value.first; n; n = n->next)
            ++count;
    return count;
}
