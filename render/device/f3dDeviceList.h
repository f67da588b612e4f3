// The device's object and recycle lists: circular lists threaded through a link each member
// carries (it derives from f3dListNode of its own type), so linking at the tail and unlinking are
// O(1) and need no storage of their own. A list has no lock: its owner's lock guards it.
#pragma once

#include <cstdint>

template <typename T>
struct f3dListNode
{
    f3dListNode* listPrev = this;
    f3dListNode* listNext = this;
    bool IsLinked() const { return listNext != this; }
};

template <typename T>
class f3dList
{
public:
    f3dList() = default;
    f3dList(const f3dList&) = delete;
    f3dList& operator=(const f3dList&) = delete;

    void PushBack(T* item)
    {
        f3dListNode<T>* node = item;
        node->listPrev = m_head.listPrev;
        node->listNext = &m_head;
        m_head.listPrev->listNext = node;
        m_head.listPrev = node;
        ++m_count;
    }
    // Nothing for an item that is in no list.
    void Remove(T* item)
    {
        f3dListNode<T>* node = item;
        if (!node->IsLinked())
            return;
        node->listPrev->listNext = node->listNext;
        node->listNext->listPrev = node->listPrev;
        node->listPrev = node->listNext = node;
        --m_count;
    }
    T* First() const { return Item(m_head.listNext); }
    T* Next(const T* item) const { return Item(static_cast<const f3dListNode<T>*>(item)->listNext); }
    uint64_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Walks the list in order; the loop must not unlink the item it stands on.
    class Iterator
    {
    public:
        Iterator(const f3dList* list, T* item) : m_list(list), m_item(item) {}
        T* operator*() const { return m_item; }
        Iterator& operator++()
        {
            m_item = m_list->Next(m_item);
            return *this;
        }
        bool operator!=(const Iterator& o) const { return m_item != o.m_item; }

    private:
        const f3dList* m_list;
        T* m_item;
    };
    Iterator begin() const { return Iterator(this, First()); }
    Iterator end() const { return Iterator(this, nullptr); }

private:
    T* Item(const f3dListNode<T>* node) const
    {
        return node == &m_head ? nullptr : static_cast<T*>(const_cast<f3dListNode<T>*>(node));
    }
    f3dListNode<T> m_head;
    uint64_t m_count = 0;
};
