// Intrusive circular lists of the resource system: a node {next, back-link, owner} links into one
// list with a sentinel head. An unlinked node has null links, so membership is one test.
#pragma once

#include <cstddef>

struct ResourceLink
{
    ResourceLink* next = nullptr;
    ResourceLink* prev = nullptr;
    void* owner = nullptr;

    bool IsLinked() const { return next != nullptr; }
    template <typename T>
    T* Owner() const
    {
        return static_cast<T*>(owner);
    }
};

class ResourceLinkList
{
public:
    ResourceLinkList() { m_head.next = m_head.prev = &m_head; }
    ResourceLinkList(const ResourceLinkList&) = delete;
    ResourceLinkList& operator=(const ResourceLinkList&) = delete;

    bool IsEmpty() const { return m_head.next == &m_head; }
    ResourceLink* First() const { return IsEmpty() ? nullptr : m_head.next; }
    ResourceLink* Last() const { return IsEmpty() ? nullptr : m_head.prev; }
    // Null after the last node.
    ResourceLink* Next(const ResourceLink* node) const { return node->next == &m_head ? nullptr : node->next; }
    ResourceLink* Prev(const ResourceLink* node) const { return node->prev == &m_head ? nullptr : node->prev; }
    ResourceLink* Sentinel() { return &m_head; }

    void PushBack(ResourceLink* node) { InsertBefore(&m_head, node); }
    // position is a linked node of this list or the sentinel (end).
    static void InsertBefore(ResourceLink* position, ResourceLink* node)
    {
        node->next = position;
        node->prev = position->prev;
        position->prev->next = node;
        position->prev = node;
    }
    static void Unlink(ResourceLink* node)
    {
        if (!node->IsLinked())
            return;
        node->prev->next = node->next;
        node->next->prev = node->prev;
        node->next = node->prev = nullptr;
    }
    ResourceLink* PopFront()
    {
        ResourceLink* n = First();
        if (n)
            Unlink(n);
        return n;
    }
    // Unlinks every node (the nodes' owners are not told).
    void Reset()
    {
        while (!IsEmpty())
            Unlink(m_head.next);
    }
    size_t Count() const
    {
        size_t n = 0;
        for (const ResourceLink* p = m_head.next; p != &m_head; p = p->next)
            ++n;
        return n;
    }

private:
    ResourceLink m_head;
};
