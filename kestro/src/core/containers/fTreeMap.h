// Ordered maps and sets over the red-black core. Nodes are relinked, never moved, so a pointer to
// an element stays valid until that element's own node is removed. The node source decides where
// nodes come from: the engine heap, a block pool, or a node arena with heap overflow.
#pragma once

#include "kestro/src/core/containers/RedBlackTree.h"
#include "kestro/src/core/containers/fContainerFatal.h"
#include "kestro/src/core/containers/fNodeSource.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <strings.h>
#include <new>
#include <type_traits>
#include <utility>

template <typename K>
struct fTreeLess
{
    bool operator()(const K& a, const K& b) const
    {
        if constexpr (std::is_pointer_v<K>)
            return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
        else
            return a < b;
    }
};

// Case-insensitive order of fStringA keys.
struct fStringNoCaseLess
{
    bool operator()(const fStringA& a, const fStringA& b) const { return fStringA::LessNoCase(a, b); }
};

namespace fTreeDetail
{
template <typename K, typename V>
struct MapNode : fRBNode
{
    K key;
    V value;
    const K& Key() const { return key; }
    V& Value() { return value; }
};

template <typename K>
struct SetNode : fRBNode
{
    K key;
    const K& Key() const { return key; }
};

template <typename Node>
class Iterator
{
public:
    explicit Iterator(fRBNode* n) : m_node(n) {}
    Node& operator*() const { return *static_cast<Node*>(m_node); }
    Node* operator->() const { return static_cast<Node*>(m_node); }
    Iterator& operator++()
    {
        m_node = RedBlackTree::Next(m_node);
        return *this;
    }
    bool operator!=(const Iterator& o) const { return m_node != o.m_node; }
    bool operator==(const Iterator& o) const { return m_node == o.m_node; }

private:
    fRBNode* m_node;
};

template <typename Node, typename K, typename Less, typename Source>
class Tree
{
public:
    explicit Tree(const Source& source = Source()) : m_source(source) {}
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() { Clear(); }

    uint64_t Size() const { return m_size; }
    fRBNode* Header() const { return const_cast<fRBNode*>(&m_header); }
    fRBNode* Root() const { return m_header.left; }
    // The first node in order, or the header when empty; both ends are kept as nodes come and go,
    // so queues that take from the front and add at the back walk no path.
    fRBNode* First() const { return m_first ? m_first : Header(); }
    Source& NodeSource() { return m_source; }

    // First node whose key is not less than key, or the header.
    fRBNode* LowerBound(const K& key) const
    {
        fRBNode* candidate = Header();
        fRBNode* cur = m_header.left;
        while (cur)
        {
            if (m_less(static_cast<Node*>(cur)->key, key))
                cur = cur->right;
            else
            {
                candidate = cur;
                cur = cur->left;
            }
        }
        return candidate;
    }
    // Lower bound by the keys' case-insensitive order against a C string (strcasecmp), and the
    // node when the key found is not greater, else the header. For fStringA keys in
    // fStringNoCaseLess order; no string is made for the lookup.
    fRBNode* FindNoCase(const char* text) const
    {
        if (!text)
            text = "";
        fRBNode* candidate = Header();
        fRBNode* cur = m_header.left;
        while (cur)
        {
            if (strcasecmp(static_cast<Node*>(cur)->key.CStr(), text) < 0)
                cur = cur->right;
            else
            {
                candidate = cur;
                cur = cur->left;
            }
        }
        return candidate != Header() && strcasecmp(text, static_cast<Node*>(candidate)->key.CStr()) >= 0 ? candidate
                                                                                                          : Header();
    }
    bool ContainsNoCase(const char* text) const { return FindNoCase(text) != Header(); }
    bool IsMatch(fRBNode* candidate, const K& key) const
    {
        return candidate != Header() && !m_less(key, static_cast<Node*>(candidate)->key);
    }
    fRBNode* Find(const K& key) const
    {
        fRBNode* c = LowerBound(key);
        return IsMatch(c, key) ? c : Header();
    }

    // Finds key or builds a node with build(raw) before the lower bound. Null when the node cannot
    // be allocated; the tree is then unchanged.
    template <typename Build>
    Node* FindOrInsert(const K& key, bool& inserted, Build build)
    {
        // Descent as LowerBound, remembering where it fell off the tree: that empty child is the
        // place directly before the candidate in order.
        fRBNode* candidate = Header();
        fRBNode* parent = Header();
        bool asLeft = true;
        for (fRBNode* cur = m_header.left; cur;)
        {
            parent = cur;
            if (m_less(static_cast<Node*>(cur)->key, key))
            {
                asLeft = false;
                cur = cur->right;
            }
            else
            {
                candidate = cur;
                asLeft = true;
                cur = cur->left;
            }
        }
        if (IsMatch(candidate, key))
        {
            inserted = false;
            return static_cast<Node*>(candidate);
        }
        inserted = true;
        return Link(parent, asLeft, build);
    }

    // FindOrInsert for keys that mostly come after every key held: a key past the last one links
    // where the descent would have ended (the last node's empty right link) after one comparison.
    template <typename Build>
    Node* FindOrInsertFromBack(const K& key, bool& inserted, Build build)
    {
        if (!m_last || !m_less(static_cast<Node*>(m_last)->key, key))
            return FindOrInsert(key, inserted, build);
        inserted = true;
        return Link(m_last, false, build);
    }

    fRBNode* Erase(fRBNode* node)
    {
        fRBNode* next = RedBlackTree::Next(node);
        if (node == m_last)
            m_last = node == m_first ? nullptr : RedBlackTree::Prev(Header(), node);
        if (node == m_first)
            m_first = next == Header() ? nullptr : next;
        RedBlackTree::Erase(Header(), node);
        Destroy(node);
        --m_size;
        return next;
    }
    void EraseRange(fRBNode* first, fRBNode* last)
    {
        while (first != last)
            first = Erase(first);
    }
    void Clear()
    {
        RedBlackTree::DetachAll(Header(), [this](fRBNode* n) { Destroy(n); });
        m_size = 0;
        m_first = m_last = nullptr;
    }

    // Node hand-over: a detached node belongs to the caller, who attaches it again or destroys it.
    // Unlinks node as Erase does, without destroying it.
    void Detach(fRBNode* node)
    {
        if (node == m_last)
            m_last = node == m_first ? nullptr : RedBlackTree::Prev(Header(), node);
        if (node == m_first)
        {
            fRBNode* next = RedBlackTree::Next(node);
            m_first = next == Header() ? nullptr : next;
        }
        RedBlackTree::Erase(Header(), node);
        --m_size;
    }
    // Forgets every node at once, touching none: for a caller that already holds them all.
    void DetachAll()
    {
        m_header.left = nullptr;
        m_size = 0;
        m_first = m_last = nullptr;
    }
    // Links a detached node at the upper bound of its key (after equal keys); a key past the last
    // one links at the back after one comparison.
    void AttachFromBack(Node* node)
    {
        fRBNode* parent = m_last;
        bool asLeft = false;
        if (m_last && m_less(node->key, static_cast<Node*>(m_last)->key))
            for (fRBNode* cur = m_header.left; cur;)
            {
                parent = cur;
                asLeft = m_less(node->key, static_cast<Node*>(cur)->key);
                cur = asLeft ? cur->left : cur->right;
            }
        if (!parent)
            LinkNode(Header(), true, node);
        else
            LinkNode(parent, asLeft, node);
    }
    // Links detached nodes whose keys are already in order (equal keys in the order they keep):
    // an empty tree takes them at once as a balanced tree, with no comparison and no rotation;
    // otherwise each links as AttachFromBack does, in turn.
    void AttachInOrder(Node* const* nodes, uint64_t count)
    {
        if (count == 0)
            return;
        if (m_size != 0)
        {
            for (uint64_t i = 0; i < count; ++i)
                AttachFromBack(nodes[i]);
            return;
        }
        RedBlackTree::BuildBalanced(Header(), count, [nodes](uint64_t i) -> fRBNode* { return nodes[i]; });
        m_size = count;
        m_first = nodes[0];
        m_last = nodes[count - 1];
    }
    void DestroyDetached(Node* node) { Destroy(node); }

private:
    // A node built with build(raw) at parent's empty link; null when it cannot be allocated.
    template <typename Build>
    Node* Link(fRBNode* parent, bool asLeft, Build build)
    {
        void* raw = m_source.Alloc(sizeof(Node));
        if (!raw)
            return nullptr;
        Node* n = build(raw);
        LinkNode(parent, asLeft, n);
        return n;
    }
    void LinkNode(fRBNode* parent, bool asLeft, Node* n)
    {
        ++m_size;
        RedBlackTree::InsertAt(Header(), parent, asLeft, n);
        // Rotations keep the order, so only a link beside an end moves that end.
        if (!m_first)
            m_first = m_last = n;
        else if (asLeft && parent == m_first)
            m_first = n;
        else if (!asLeft && parent == m_last)
            m_last = n;
    }

    void Destroy(fRBNode* n)
    {
        Node* node = static_cast<Node*>(n);
        node->~Node();
        m_source.Free(node);
    }

    // The source comes first: the pool or arena pointer of those variants lies ahead of the size.
    [[no_unique_address]] Source m_source;
    uint64_t m_size = 0;
    fRBNode m_header{nullptr, nullptr, nullptr, RedBlackTree::kBlack};
    // Both null exactly when the tree is empty.
    fRBNode* m_first = nullptr;
    fRBNode* m_last = nullptr;
    [[no_unique_address]] Less m_less;
};
} // namespace fTreeDetail

template <typename K, typename V, typename Less = fTreeLess<K>, typename Source = fHeapNodeSource>
class fTreeMap
{
public:
    using Node = fTreeDetail::MapNode<K, V>;
    using iterator = fTreeDetail::Iterator<Node>;

    fTreeMap() = default;
    explicit fTreeMap(const Source& source) : m_tree(source) {}
    fTreeMap(const fTreeMap&) = delete;
    fTreeMap& operator=(const fTreeMap&) = delete;

    uint64_t Size() const { return m_tree.Size(); }
    bool IsEmpty() const { return m_tree.Size() == 0; }
    fRBNode* End() const { return m_tree.Header(); }
    fRBNode* Root() const { return m_tree.Root(); }
    Node* Begin() const { return static_cast<Node*>(m_tree.First()); }
    static Node* Next(fRBNode* n) { return static_cast<Node*>(RedBlackTree::Next(n)); }
    iterator begin() const { return iterator(m_tree.First()); }
    iterator end() const { return iterator(m_tree.Header()); }

    Node* LowerBound(const K& key) const { return static_cast<Node*>(m_tree.LowerBound(key)); }
    Node* Find(const K& key) const { return static_cast<Node*>(m_tree.Find(key)); }
    V* FindValue(const K& key) const
    {
        fRBNode* n = m_tree.Find(key);
        return n == End() ? nullptr : &static_cast<Node*>(n)->value;
    }
    bool Contains(const K& key) const { return m_tree.Find(key) != End(); }
    bool Contains(const char* text) const
        requires std::is_same_v<Less, fStringNoCaseLess>
    {
        return m_tree.ContainsNoCase(text);
    }
    V* FindValue(const char* text) const
        requires std::is_same_v<Less, fStringNoCaseLess>
    {
        fRBNode* n = m_tree.FindNoCase(text);
        return n == End() ? nullptr : &static_cast<Node*>(n)->value;
    }

    // Callers write through the reference, so a node that cannot be allocated is fatal rather
    // than a reference to nothing; the tree is left unchanged up to that point.
    V& FindOrAdd(const K& key)
    {
        bool inserted;
        Node* n = m_tree.FindOrInsert(key, inserted, [&](void* raw) { return ::new (raw) Node{{}, key, V()}; });
        if (!n)
            fContainerOutOfMemory("fTreeMap::FindOrAdd");
        return n->value;
    }
    V& operator[](const K& key) { return FindOrAdd(key); }
    // FindOrAdd for keys that mostly arrive in increasing order (queues by time): the same tree
    // results, and a key past the last one skips the descent.
    V& FindOrAddFromBack(const K& key)
    {
        bool inserted;
        Node* n = m_tree.FindOrInsertFromBack(key, inserted, [&](void* raw) { return ::new (raw) Node{{}, key, V()}; });
        if (!n)
            fContainerOutOfMemory("fTreeMap::FindOrAddFromBack");
        return n->value;
    }

    // Adds key with value when absent; null node when it could not be allocated.
    std::pair<Node*, bool> Insert(const K& key, const V& value)
    {
        bool inserted;
        Node* n = m_tree.FindOrInsert(key, inserted, [&](void* raw) { return ::new (raw) Node{{}, key, value}; });
        return {n, inserted && n};
    }

    // Adds key with a value built from args in its node (never copied or moved) when absent;
    // null node when it could not be allocated.
    template <typename... Args>
    std::pair<Node*, bool> Emplace(const K& key, Args&&... args)
    {
        bool inserted;
        Node* n = m_tree.FindOrInsert(key, inserted, [&](void* raw) {
            return ::new (raw) Node{{}, key, V(static_cast<Args&&>(args)...)};
        });
        return {n, inserted && n};
    }

    Node* Erase(fRBNode* node) { return static_cast<Node*>(m_tree.Erase(node)); }
    uint64_t EraseKey(const K& key)
    {
        fRBNode* n = m_tree.Find(key);
        if (n == End())
            return 0;
        m_tree.Erase(n);
        return 1;
    }
    void EraseRange(fRBNode* first, fRBNode* last) { m_tree.EraseRange(first, last); }
    void Clear() { m_tree.Clear(); }
    Source& NodeSource() { return m_tree.NodeSource(); }

    // Moving an element without reallocating it (a queue re-keying its entries): Detach unlinks a
    // node and gives it to the caller; DetachAll does so for every node at once, for a caller
    // that walked them all first. The caller then gives each node a new key and attaches it
    // (after equal keys), or destroys it; a detached node is never linked into another map.
    void Detach(Node* node) { m_tree.Detach(node); }
    void DetachAll() { m_tree.DetachAll(); }
    void AttachFromBack(Node* node, const K& key)
    {
        node->key = key;
        m_tree.AttachFromBack(node);
    }
    // Detached nodes whose keys the caller has already set (node->key), in key order: as
    // AttachFromBack of each in turn, and when the map is empty a balanced tree built at once.
    void AttachInOrder(Node* const* nodes, uint64_t count) { m_tree.AttachInOrder(nodes, count); }
    void DestroyDetached(Node* node) { m_tree.DestroyDetached(node); }

private:
    fTreeDetail::Tree<Node, K, Less, Source> m_tree;
};

template <typename K, typename V, typename Less = fTreeLess<K>>
using fArenaTreeMap = fTreeMap<K, V, Less, fArenaNodeSource>;

// A tree map whose nodes come from and go back to an fLockFreePool that the owner keeps alive
// longer than the map; several maps, on any threads, may share one pool. Build the pool with
// fPooledTreeNodeBytes<K, V>() blocks so nodes keep their 16-byte alignment.
template <typename K, typename V, typename Less = fTreeLess<K>>
using fPooledTreeMap = fTreeMap<K, V, Less, fPoolNodeSource>;

template <typename K, typename V>
constexpr size_t fPooledTreeNodeBytes()
{
    static_assert(alignof(fTreeDetail::MapNode<K, V>) <= 16, "pool blocks are 16-byte aligned at most");
    return (sizeof(fTreeDetail::MapNode<K, V>) + 15) & ~size_t(15);
}

template <typename K, typename Less = fTreeLess<K>, typename Source = fHeapNodeSource>
class fTreeSet
{
public:
    using Node = fTreeDetail::SetNode<K>;
    using iterator = fTreeDetail::Iterator<Node>;

    fTreeSet() = default;
    explicit fTreeSet(const Source& source) : m_tree(source) {}
    fTreeSet(const fTreeSet&) = delete;
    fTreeSet& operator=(const fTreeSet&) = delete;

    uint64_t Size() const { return m_tree.Size(); }
    fRBNode* End() const { return m_tree.Header(); }
    fRBNode* Root() const { return m_tree.Root(); }
    Node* Begin() const { return static_cast<Node*>(m_tree.First()); }
    static Node* Next(fRBNode* n) { return static_cast<Node*>(RedBlackTree::Next(n)); }
    iterator begin() const { return iterator(m_tree.First()); }
    iterator end() const { return iterator(m_tree.Header()); }

    bool Contains(const K& key) const { return m_tree.Find(key) != End(); }
    bool Contains(const char* text) const
        requires std::is_same_v<Less, fStringNoCaseLess>
    {
        return m_tree.ContainsNoCase(text);
    }
    Node* LowerBound(const K& key) const { return static_cast<Node*>(m_tree.LowerBound(key)); }
    // True when added; false when present or when no node could be allocated.
    bool Insert(const K& key)
    {
        bool inserted;
        Node* n = m_tree.FindOrInsert(key, inserted, [&](void* raw) { return ::new (raw) Node{{}, key}; });
        return inserted && n;
    }
    // Inserts each key of [first, last) of another set in order; a key whose node cannot be
    // allocated is skipped and the tree stays valid.
    void InsertRange(fRBNode* first, fRBNode* last)
    {
        for (; first != last; first = RedBlackTree::Next(first))
            Insert(static_cast<Node*>(first)->key);
    }
    Node* Erase(fRBNode* node) { return static_cast<Node*>(m_tree.Erase(node)); }
    uint64_t EraseKey(const K& key)
    {
        fRBNode* n = m_tree.Find(key);
        if (n == End())
            return 0;
        m_tree.Erase(n);
        return 1;
    }
    void EraseRange(fRBNode* first, fRBNode* last) { m_tree.EraseRange(first, last); }
    void Clear() { m_tree.Clear(); }

private:
    fTreeDetail::Tree<Node, K, Less, Source> m_tree;
};
