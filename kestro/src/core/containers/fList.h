// Circular doubly linked lists with a sentinel head: fList owns one heap node per value;
// fIntrusiveList links elements that carry their own {next, prev}. Following next from the head
// visits every node once and returns to the head; prev is the exact reverse.
#pragma once

#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <new>
#include <utility>

struct fListLink
{
    fListLink* next;
    fListLink* prev;
};

namespace fListDetail
{
inline void InitHead(fListLink& h) { h.next = h.prev = &h; }
// Links n before h (as the last element when h is the head).
inline void LinkBefore(fListLink* h, fListLink* n)
{
    n->next = h;
    n->prev = h->prev;
    h->prev->next = n;
    h->prev = n;
}
inline void Unlink(fListLink* n)
{
    n->prev->next = n->next;
    n->next->prev = n->prev;
}

template <typename T>
struct Node : fListLink
{
    T value;
};

template <typename Node>
class Iterator
{
public:
    explicit Iterator(fListLink* n) : m_node(n) {}
    auto& operator*() const { return static_cast<Node*>(m_node)->value; }
    Node* NodePtr() const { return static_cast<Node*>(m_node); }
    Iterator& operator++()
    {
        m_node = m_node->next;
        return *this;
    }
    bool operator!=(const Iterator& o) const { return m_node != o.m_node; }

private:
    fListLink* m_node;
};
} // namespace fListDetail

template <typename T>
class fList
{
public:
    using Node = fListDetail::Node<T>;
    using iterator = fListDetail::Iterator<Node>;

    fList() { fListDetail::InitHead(m_head); }
    fList(const fList& other) : fList()
    {
        for (const fListLink* n = other.m_head.next; n != &other.m_head; n = n->next)
            PushBack(static_cast<const Node*>(n)->value);
    }
    fList& operator=(const fList&) = delete;
    ~fList() { Clear(); }

    bool IsEmpty() const { return m_head.next == &m_head; }
    const fListLink* Head() const { return &m_head; }
    iterator begin() { return iterator(m_head.next); }
    iterator end() { return iterator(&m_head); }

    // False (and the list unchanged) when no node could be allocated.
    bool PushBack(const T& value)
    {
        void* raw = MemAllocAligned(16, sizeof(Node));
        if (!raw)
            return false;
        Node* n = ::new (raw) Node{{nullptr, nullptr}, value};
        fListDetail::LinkBefore(&m_head, n);
        return true;
    }

    Node* Find(const T& value)
    {
        for (fListLink* n = m_head.next; n != &m_head; n = n->next)
            if (static_cast<Node*>(n)->value == value)
                return static_cast<Node*>(n);
        return nullptr;
    }

    // Unlinks and frees every node holding value; returns how many.
    uint64_t RemoveValue(const T& value)
    {
        uint64_t removed = 0;
        for (fListLink* n = m_head.next; n != &m_head;)
        {
            fListLink* next = n->next;
            if (static_cast<Node*>(n)->value == value)
            {
                fListDetail::Unlink(n);
                Destroy(n);
                ++removed;
            }
            n = next;
        }
        return removed;
    }

    void Remove(Node* node)
    {
        fListDetail::Unlink(node);
        Destroy(node);
    }

    void Clear()
    {
        for (fListLink* n = m_head.next; n != &m_head;)
        {
            fListLink* next = n->next;
            Destroy(n);
            n = next;
        }
        fListDetail::InitHead(m_head);
    }

private:
    static void Destroy(fListLink* n)
    {
        static_cast<Node*>(n)->~Node();
        MemFree(n);
    }

    fListLink m_head;
};

// Elements derive from (or begin with) fListLink and sit in at most one list at a time.
class fIntrusiveList
{
public:
    fIntrusiveList() { fListDetail::InitHead(m_head); }
    fIntrusiveList(const fIntrusiveList&) = delete;
    fIntrusiveList& operator=(const fIntrusiveList&) = delete;

    bool IsEmpty() const { return m_head.next == &m_head; }
    fListLink* First() { return m_head.next; }
    fListLink* Head() { return &m_head; }
    void PushBack(fListLink* e) { fListDetail::LinkBefore(&m_head, e); }
    void PushFront(fListLink* e) { fListDetail::LinkBefore(m_head.next, e); }
    static void Remove(fListLink* e) { fListDetail::Unlink(e); }

    // Exchanges the contents of this list and b, each keeping its order.
    void Splice(fIntrusiveList& b)
    {
        fListLink* aFirst = m_head.next;
        fListLink* aLast = m_head.prev;
        bool aWasEmpty = aFirst == &m_head;
        if (b.m_head.next != &b.m_head && b.m_head.next != &m_head)
        {
            // Move b's whole run after a's last element.
            fListLink* first = b.m_head.next;
            fListLink* last = b.m_head.prev;
            first->prev = m_head.prev;
            m_head.prev->next = first;
            last->next = &m_head;
            m_head.prev = last;
            fListDetail::InitHead(b.m_head);
        }
        if (!aWasEmpty)
        {
            // Move a's former run [aFirst, aLast] into b, which is empty now.
            fListLink* after = aLast->next;
            m_head.next = after;
            after->prev = &m_head;
            aFirst->prev = &b.m_head;
            aLast->next = &b.m_head;
            b.m_head.next = aFirst;
            b.m_head.prev = aLast;
        }
    }

private:
    fListLink m_head;
};
