// An fList whose nodes come from the shared list-node pool (8-byte values, 24-byte nodes) or,
// for lists that live during one operation, from a node arena with the heap as overflow.
#pragma once

#include "kestro/src/core/containers/fList.h"
#include "kestro/src/core/containers/fNodeSource.h"
#include "kestro/src/core/containers/fSharedNodePool.h"

#include <cstddef>
#include <new>
#include <type_traits>

// The global list-node pool: a shared node pool of 24-byte blocks (64 to a chunk), built on first
// use in static storage and never destroyed, since lists in static objects may give nodes back
// late; the engine shutdown closes it (fSharedNodePool.h).
constexpr size_t kListNodePoolBlockSize = 24;
fSharedNodePool& fListNodePool();

// Node source of pool-sourced lists: the global pool, no per-list state.
struct fListPoolSource
{
    void* Alloc(size_t size) { return size <= kListNodePoolBlockSize ? fListNodePool().AllocNode() : nullptr; }
    void Free(void* node) { fListNodePool().FreeNode(node); }
};

template <typename T, typename Source = fListPoolSource>
class PooledList
{
public:
    using Node = fListDetail::Node<T>;
    using iterator = fListDetail::Iterator<Node>;

    PooledList() { fListDetail::InitHead(m_head); }
    explicit PooledList(const Source& source) : m_source(source) { fListDetail::InitHead(m_head); }
    PooledList(const PooledList&) = delete;
    PooledList& operator=(const PooledList&) = delete;
    ~PooledList() { Clear(); }

    bool IsEmpty() const { return m_head.next == &m_head; }
    const fListLink* Head() const { return &m_head; }
    iterator begin() { return iterator(m_head.next); }
    iterator end() { return iterator(&m_head); }

    // False (list unchanged) when no node could be had.
    bool PushBack(const T& value)
    {
        if constexpr (std::is_same_v<Source, fListPoolSource>)
            static_assert(sizeof(Node) <= kListNodePoolBlockSize, "pool-sourced lists hold 8-byte values");
        void* raw = m_source.Alloc(sizeof(Node));
        if (!raw)
            return false;
        Node* n = ::new (raw) Node{{nullptr, nullptr}, value};
        fListDetail::LinkBefore(&m_head, n);
        return true;
    }

    void Remove(Node* node)
    {
        fListDetail::Unlink(node);
        node->~Node();
        m_source.Free(node);
    }

    // Removes the first node holding value.
    bool RemoveValue(const T& value)
    {
        for (fListLink* n = m_head.next; n != &m_head; n = n->next)
            if (static_cast<Node*>(n)->value == value)
            {
                Remove(static_cast<Node*>(n));
                return true;
            }
        return false;
    }

    void Clear()
    {
        for (fListLink* n = m_head.next; n != &m_head;)
        {
            fListLink* next = n->next;
            static_cast<Node*>(n)->~Node();
            m_source.Free(n);
            n = next;
        }
        fListDetail::InitHead(m_head);
    }

private:
    fListLink m_head;
    [[no_unique_address]] Source m_source;
};

template <typename T>
using fArenaPooledList = PooledList<T, fArenaNodeSource>;
