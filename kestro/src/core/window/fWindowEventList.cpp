// Listener groups: a circular list through a sentinel per listener type.
#include "kestro/src/core/window/fWindowEventList.h"

#include "kestro/src/core/memory/fMemory.h"

#include <new>

// Keeps window event listeners in circular linked lists, one per listener type, and delivers
// events to them. Subscribe finds or creates the group for the type and links in the node embedded
// in the listener, so memory is needed only for a new type. The node's source pointer names the
// list that holds it, and unsubscribing and listener destruction depend on it. The list's lock is
// held during delivery and is recursive, so a listener can call into the same list on that thread.
class fWindowListenerGroup
{
public:
    fWindowListenerGroup()
    {
        // An empty list is the sentinel linked to itself, which spares Append and Unlink any null
        // tests at the ends.
        m_sentinel.m_next = &m_sentinel;
        m_sentinel.m_prev = &m_sentinel;
    }
    virtual ~fWindowListenerGroup() = default;

    virtual void DetachAll()
    {
        while (m_sentinel.m_next != &m_sentinel)
            Unlink(m_sentinel.m_next);
    }

    virtual void Notify(const fWindowEventArgs& args)
    {
        // The next node is read first: a listener may unsubscribe itself while it runs.
        for (fWindowEventListener* n = m_sentinel.m_next; n != &m_sentinel;)
        {
            fWindowEventListener* next = n->m_next;
            n->OnWindowEvent(args);
            n = next;
        }
    }

    void Append(fWindowEventListener* l, fWindowEventList* source)
    {
        l->m_prev = m_sentinel.m_prev;
        l->m_next = &m_sentinel;
        m_sentinel.m_prev->m_next = l;
        m_sentinel.m_prev = l;
        l->m_source = source;
    }

    static void Unlink(fWindowEventListener* l)
    {
        // Null links mark a detached node, so unlinking it again touches no neighbour.
        if (l->m_next)
        {
            l->m_prev->m_next = l->m_next;
            l->m_next->m_prev = l->m_prev;
        }
        l->m_next = l->m_prev = nullptr;
        l->m_source = nullptr;
    }

    uint32_t Count() const
    {
        uint32_t n = 0;
        for (const fWindowEventListener* l = m_sentinel.m_next; l != &m_sentinel; l = l->m_next)
            ++n;
        return n;
    }

private:
    // A sentinel needs no behaviour of its own.
    class Sentinel final : public fWindowEventListener
    {
    public:
        void OnWindowEvent(const fWindowEventArgs&) override {}
    };
    Sentinel m_sentinel;
};

fWindowEventListener::~fWindowEventListener()
{
    // Removal works from the node's own links and ignores the type id, so 0 will do.
    if (m_source)
        m_source->Unsubscribe(0, this);
}

bool fWindowEventList::Subscribe(uint64_t listenerType, fWindowEventListener* listener)
{
    fScopedLock lock(m_lock);
    fWindowListenerGroup** slot = m_groups.Find(listenerType);
    fWindowListenerGroup* group = slot ? *slot : nullptr;
    if (!group)
    {
        void* mem = MemAllocAligned(16, sizeof(fWindowListenerGroup));
        if (!mem)
            return false;
        group = new (mem) fWindowListenerGroup;
        // A null node means the map did not take the group; Destroy would never reach it, so it is
        // freed here.
        if (!m_groups.Insert(listenerType, group).node)
        {
            group->~fWindowListenerGroup();
            MemFree(mem);
            return false;
        }
    }
    // Subscribing an attached listener again moves it to the end of the group instead of having it
    // called twice.
    if (listener->m_source)
        fWindowListenerGroup::Unlink(listener);
    group->Append(listener, this);
    return true;
}

void fWindowEventList::Unsubscribe(uint64_t, fWindowEventListener* listener)
{
    fScopedLock lock(m_lock);
    if (listener->m_source == this)
        fWindowListenerGroup::Unlink(listener);
}

void fWindowEventList::Raise(const fWindowEventArgs& args)
{
    fScopedLock lock(m_lock);
    for (auto* node = m_groups.Begin(); node; node = m_groups.Next(node))
        node->value->Notify(args);
}

void fWindowEventList::Destroy()
{
    fScopedLock lock(m_lock);
    for (auto* node = m_groups.Begin(); node; node = m_groups.Next(node))
    {
        // Detaching comes before freeing: the nodes live in other objects, whose destructors would
        // otherwise still follow their source to this list.
        node->value->DetachAll();
        node->value->~fWindowListenerGroup();
        MemFree(node->value);
    }
    m_groups.Clear();
}

uint32_t fWindowEventList::ListenerCount()
{
    fScopedLock lock(m_lock);
    uint32_t n = 0;
    for (auto* node = m_groups.Begin(); node; node = m_groups.Next(node))
        n += node->value->Count();
    return n;
}
