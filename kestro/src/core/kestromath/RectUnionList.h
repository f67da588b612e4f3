// Doubly linked list with a sentinel, one heap node per element, as the rectangle union works on:
// points and chains are spliced, cut and moved between lists without copying the other elements.
// Following next from the sentinel visits every node once and returns to it.
#pragma once

#include "kestro/src/core/containers/fContainerFatal.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <new>
#include <utility>

namespace RectUnion
{
// Keeps elements in a ring of separately allocated nodes closed by a sentinel that is a member of
// the list itself. Link and Unlink do the pointer work and keep m_size in step; insertion, removal
// and moves between lists go through them, while Swap rewrites the heads directly. Because the end
// nodes hold the address of their list's sentinel, a list's contents can change owner only if
// those two links are redirected. A node stays at its address until it is erased, so node pointers
// survive changes elsewhere in the list and a move by TakeBack.
struct ListLink
{
    ListLink* next;
    ListLink* prev;
};

template <typename T>
class List
{
public:
    // Deriving from ListLink lets the sentinel be a bare link without a T. A cast down to Node is
    // valid for any link except the sentinel.
    struct Node : ListLink
    {
        T value;
    };

    class Iterator
    {
    public:
        explicit Iterator(ListLink* n) : m_node(n) {}
        // Must not be used on end(), whose link is the sentinel and has no value behind it.
        T& operator*() const { return static_cast<Node*>(m_node)->value; }
        T* operator->() const { return &static_cast<Node*>(m_node)->value; }
        Iterator& operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        bool operator!=(const Iterator& o) const { return m_node != o.m_node; }

    private:
        ListLink* m_node;
    };

    List() { m_head.next = m_head.prev = &m_head; }
    List(const List& other) : List() { Append(other); }
    // The ring is set up empty first, so the swap hands other a valid empty list.
    List(List&& other) noexcept : List() { Swap(other); }
    List& operator=(const List& other)
    {
        if (this != &other)
        {
            Clear();
            Append(other);
        }
        return *this;
    }
    List& operator=(List&& other) noexcept
    {
        if (this != &other)
        {
            // Freeing the old elements before the swap leaves other empty instead of holding them.
            Clear();
            Swap(other);
        }
        return *this;
    }
    ~List() { Clear(); }

    uint32_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    T& Front() { return First()->value; }
    const T& Front() const { return First()->value; }
    T& Back() { return Last()->value; }
    const T& Back() const { return Last()->value; }

    // An empty list gives null here, so Front, Back, PopFront and PopBack need at least one
    // element.
    Node* First() const { return m_size ? static_cast<Node*>(m_head.next) : nullptr; }
    Node* Last() const { return m_size ? static_cast<Node*>(m_head.prev) : nullptr; }
    // Neighbours in list order; null past either end.
    Node* Next(const Node* n) const { return n->next == &m_head ? nullptr : static_cast<Node*>(n->next); }
    Node* Prev(const Node* n) const { return n->prev == &m_head ? nullptr : static_cast<Node*>(n->prev); }
    // Successor with the list taken as a ring.
    Node* RingNext(const Node* n) const { return static_cast<Node*>(n->next == &m_head ? m_head.next : n->next); }

    Iterator begin() { return Iterator(m_head.next); }
    Iterator end() { return Iterator(&m_head); }
    Iterator begin() const { return Iterator(m_head.next); }
    Iterator end() const { return Iterator(const_cast<ListLink*>(&m_head)); }

    T& PushBack(const T& value) { return InsertBefore(&m_head, value); }
    // In an empty list m_head.next is the sentinel itself, so this gives the same result as
    // PushBack.
    T& PushFront(const T& value) { return InsertBefore(m_head.next, value); }
    // A new element constructed in place at the end.
    T& EmplaceBack()
    {
        Node* n = ::new (NewNode()) Node{{nullptr, nullptr}, T()};
        Link(&m_head, n);
        return n->value;
    }

    // The node must belong to this list, since it is this list's m_size that goes down. Read the
    // neighbour before erasing when walking.
    void Erase(Node* n)
    {
        Unlink(n);
        n->~Node();
        MemFree(n);
    }
    void PopFront() { Erase(First()); }
    void PopBack() { Erase(Last()); }

    // Moves node n of other to the end of this list (no allocation, the value stays in place).
    void TakeBack(List& other, Node* n)
    {
        // Unlinking through other keeps both sizes right. The stale links left in n are
        // overwritten by Link.
        other.Unlink(n);
        Link(&m_head, n);
    }

    void Clear()
    {
        while (m_size)
            PopBack();
    }

    void Swap(List& other)
    {
        List* lists[2] = {this, &other};
        ListLink* first[2];
        ListLink* last[2];
        uint32_t size[2];
        for (int i = 0; i < 2; ++i)
        {
            // Both heads are saved before either is written, as the second pass would otherwise
            // read links already replaced.
            first[i] = lists[i]->m_head.next;
            last[i] = lists[i]->m_head.prev;
            size[i] = lists[i]->m_size;
        }
        for (int i = 0; i < 2; ++i)
        {
            List* to = lists[i];
            int from = 1 - i;
            to->m_size = size[from];
            // The saved links of an empty list point at its own sentinel, so the receiving head is
            // closed on itself instead of copying them.
            if (size[from] == 0)
            {
                to->m_head.next = to->m_head.prev = &to->m_head;
                continue;
            }
            to->m_head.next = first[from];
            to->m_head.prev = last[from];
            // The end nodes still point at the old sentinel; without this a walk would run into
            // the other list's head.
            first[from]->prev = &to->m_head;
            last[from]->next = &to->m_head;
        }
    }

private:
    static void* NewNode()
    {
        void* raw = MemAllocAligned(alignof(Node) > 16 ? alignof(Node) : 16, sizeof(Node));
        if (!raw)
            fContainerOutOfMemory("RectUnion::List node");
        return raw;
    }
    T& InsertBefore(ListLink* at, const T& value)
    {
        Node* n = ::new (NewNode()) Node{{nullptr, nullptr}, value};
        Link(at, n);
        return n->value;
    }
    void Link(ListLink* at, Node* n)
    {
        n->next = at;
        // at->prev has to be read here and on the next line before it is replaced by n.
        n->prev = at->prev;
        at->prev->next = n;
        at->prev = n;
        ++m_size;
    }
    void Unlink(Node* n)
    {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        --m_size;
    }
    void Append(const List& other)
    {
        // other must be a different list: appending to itself would push the end away with every
        // step and never finish. Copy assignment checks for this first.
        for (ListLink* n = other.m_head.next; n != &other.m_head; n = n->next)
            PushBack(static_cast<Node*>(n)->value);
    }

    ListLink m_head;
    uint32_t m_size = 0;
};
} // namespace RectUnion
