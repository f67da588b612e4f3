// Chained hash maps and sets over a prime-sized bucket array. Each bucket word heads a circular
// chain whose last link points back at the bucket word; an empty bucket holds its own address.
// Nodes never move once linked, so pointers to values survive every rehash. Small nodes come from
// a lock-free pool per node size, larger ones from the engine heap.
#pragma once

#include "kestro/src/core/containers/fContainerFatal.h"
#include "kestro/src/core/containers/fHash.h"
#include "kestro/src/core/containers/fSharedNodePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fPrefetch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace fHashDetail
{
// Smallest prime greater than max(16, count + count / 2), by trial division.
uint64_t NextBucketCount(uint64_t count);

// Exact n % d for 32-bit n through one multiply (Lemire's fastmod); d < 2^32.
inline uint64_t FastModConstant(uint64_t d) { return ~uint64_t(0) / d + 1; }
inline uint64_t FastMod(uint32_t n, uint64_t m, uint64_t d)
{
    uint64_t low = m * n;
    return uint64_t((static_cast<unsigned __int128>(low) * d) >> 64);
}

// Nodes of up to this many bytes (rounded up to 16) are pooled. A pool hands out and takes back
// nodes without a lock, so maps on different threads share it.
constexpr size_t kPooledNodeBytes = 64;

// One pool per node size for every map and set in the program: built on first use in static
// storage and never destroyed (maps in static objects may free nodes late); the engine shutdown
// closes it (fSharedNodePool.h).
template <size_t Bytes>
fSharedNodePool& NodePool()
{
    alignas(fSharedNodePool) static unsigned char s_storage[sizeof(fSharedNodePool)];
    static fSharedNodePool* const s_pool = ::new (s_storage) fSharedNodePool(Bytes);
    return *s_pool;
}

template <typename Node>
constexpr size_t NodeBlockBytes() { return (sizeof(Node) + 15) & ~size_t(15); }

// Pool blocks lie 128 bytes into aligned chunks at multiples of 16, so nodes keep the 16-byte
// alignment of a heap node.
template <typename Node>
void* AllocNode()
{
    if constexpr (NodeBlockBytes<Node>() <= kPooledNodeBytes && alignof(Node) <= 16)
        return NodePool<NodeBlockBytes<Node>()>().AllocNode();
    else
        return MemAllocAligned(16, sizeof(Node));
}

template <typename Node>
void FreeNode(Node* node)
{
    if constexpr (NodeBlockBytes<Node>() <= kPooledNodeBytes && alignof(Node) <= 16)
        NodePool<NodeBlockBytes<Node>()>().FreeNode(node);
    else
        MemFree(node);
}

template <typename K, typename V>
struct MapNode
{
    void* link;
    K key;
    V value;
    const K& Key() const { return key; }
    V& Value() { return value; }
};

template <typename K>
struct SetNode
{
    void* link;
    K key;
    const K& Key() const { return key; }
};

// Keys compared with == (integers, enums, pointers other than C strings) whose node field sits
// right after the link.
template <typename K>
struct PlainKeyProbe
{
    void* link;
    K key;
};
template <typename K, typename Traits>
constexpr bool IsPlainKey()
{
    // C-string keys are pointers too, but compare their text.
    constexpr bool text = std::is_pointer_v<K> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<K>>, char>;
    if constexpr ((std::is_integral_v<K> || std::is_enum_v<K> || std::is_pointer_v<K>) && !text &&
                  sizeof(K) <= sizeof(void*) && alignof(K) <= alignof(void*))
        return offsetof(PlainKeyProbe<K>, key) == sizeof(void*) &&
               std::is_same_v<Traits, fHashTraits<K>>;
    else
        return false;
}

template <typename Node, typename K, typename Traits>
class Table
{
    static constexpr bool kPlainKey = IsPlainKey<K, Traits>();
    static constexpr size_t kKeyOffset = sizeof(void*);

public:
    Table()
    {
        m_buckets = static_cast<void**>(MemAllocAligned(16, (17 + 1) * sizeof(void*)));
        if (!m_buckets)
            fContainerOutOfMemory("fHashMap buckets");
        SetCount(17);
        InitBuckets();
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table()
    {
        Clear();
        MemFree(m_buckets);
    }

    uint64_t Size() const { return m_size; }
    uint64_t BucketCount() const { return m_bucketCount; }
    void** Buckets() const { return m_buckets; }

    // Every bucket empty; the spare word past the end (read only as an empty last bucket's
    // "key") is zero.
    void InitBuckets()
    {
        for (uint64_t i = 0; i < m_bucketCount; ++i)
            m_buckets[i] = &m_buckets[i];
        m_buckets[m_bucketCount] = nullptr;
    }

    // Reads the key's bucket word and asks for the node it leads to, so that a batch of lookups
    // waits on their misses together rather than one after the other.
    void Prefetch(const K& key) const
    {
        if (m_size == 0)
            return;
        const void* head = *BucketOf(key);
        fPrefetchLine(head);
    }

    Node* FindNode(const K& key) const
    {
        if (m_size == 0)
            return nullptr;
        void** bucket = BucketOf(key);
        if constexpr (kPlainKey)
        {
            // The head is either a node or the bucket word itself, and both can be read as a node:
            // an empty bucket's link is its own address and its "key" is the next bucket word (the
            // array has a spare word past its end). So the head's link and key load without first
            // branching on whether the bucket is empty: on a large map that branch waits for a
            // cache miss and, mispredicted, keeps the next lookup from starting early.
            void* head = *bucket;
            void* next = *static_cast<void**>(head);
            K headKey;
            std::memcpy(&headKey, static_cast<char*>(head) + kKeyOffset, sizeof(K));
            if ((head != bucket) & (headKey == key))
                return static_cast<Node*>(head);
            for (void* p = next; p != bucket; p = static_cast<Node*>(p)->link)
                if (static_cast<Node*>(p)->key == key)
                    return static_cast<Node*>(p);
            return nullptr;
        }
        for (void* p = *bucket; p != bucket; p = static_cast<Node*>(p)->link)
            if (Traits::Equal(key, static_cast<Node*>(p)->key))
                return static_cast<Node*>(p);
        return nullptr;
    }

    // Finds key or links a new node built by make(raw node) at the end of its chain.
    template <typename Make>
    Node* FindOrLink(const K& key, bool& inserted, Make make)
    {
        void** bucket = BucketOf(key);
        void** last = bucket;
        for (void* p = *bucket; p != bucket; p = static_cast<Node*>(p)->link)
        {
            if (Traits::Equal(key, static_cast<Node*>(p)->key))
            {
                inserted = false;
                return static_cast<Node*>(p);
            }
            last = &static_cast<Node*>(p)->link;
        }
        inserted = true;
        void* raw = AllocNode<Node>();
        if (!raw)
            return nullptr;
        Node* node = make(raw);
        ++m_size;
        node->link = *last;
        *last = node;
        if (m_size >= m_bucketCount)
            Rehash(NextBucketCount(m_bucketCount));
        return node;
    }

    uint64_t Erase(const K& key)
    {
        if (m_size == 0)
            return 0;
        void** bucket = BucketOf(key);
        void** prev = bucket;
        for (void* p = *bucket; p != bucket; p = static_cast<Node*>(p)->link)
        {
            Node* node = static_cast<Node*>(p);
            if (Traits::Equal(key, node->key))
            {
                *prev = node->link;
                --m_size;
                node->~Node();
                FreeNode(node);
                return 1;
            }
            prev = &node->link;
        }
        return 0;
    }

    void Clear()
    {
        for (uint64_t i = 0; i < m_bucketCount; ++i)
        {
            void** bucket = &m_buckets[i];
            void* p = *bucket;
            *bucket = bucket;
            while (p != bucket)
            {
                Node* node = static_cast<Node*>(p);
                p = node->link;
                node->~Node();
                FreeNode(node);
            }
        }
        m_size = 0;
    }

    // Relinks every node for a new bucket count. The old chains are taken in bucket order and
    // each node is pushed on the front of its new bucket, so nodes sharing a new bucket end up in
    // the reverse of that order. Old and new arrays live side by side, so this is one pass over
    // the nodes. When the new array cannot be had the map keeps its buckets (longer chains, never
    // a lost element).
    void Rehash(uint64_t newCount)
    {
        void** fresh = static_cast<void**>(MemAllocAligned(16, (newCount + 1) * sizeof(void*)));
        if (!fresh)
            return;
        void** old = m_buckets;
        const uint64_t oldCount = m_bucketCount;
        m_buckets = fresh;
        SetCount(newCount);
        InitBuckets();
        // Nodes lie scattered; fetching the head of a bucket a few ahead hides most of the misses
        // (chains are short: the load factor stays below 1).
        constexpr uint64_t kAhead = 8;
        for (uint64_t i = 0; i < oldCount; ++i)
        {
            if (i + kAhead < oldCount)
                __builtin_prefetch(old[i + kAhead]);
            void** bucket = &old[i];
            for (void* p = *bucket; p != bucket;)
            {
                Node* node = static_cast<Node*>(p);
                p = node->link;
                void** to = BucketOf(node->key);
                node->link = *to;
                *to = node;
            }
        }
        MemFree(old);
    }

    Node* Begin() const { return ScanFrom(0); }
    Node* Next(const Node* node) const
    {
        void* link = node->link;
        if (link >= static_cast<void*>(m_buckets) && link < static_cast<void*>(m_buckets + m_bucketCount))
            return ScanFrom(uint64_t(static_cast<void**>(link) - m_buckets) + 1);
        return static_cast<Node*>(link);
    }

private:
    void SetCount(uint64_t n)
    {
        m_bucketCount = n;
        m_fastMod = FastModConstant(n);
    }
    void** BucketOf(const K& key) const
    {
        return &m_buckets[FastMod(Traits::Hash(key), m_fastMod, m_bucketCount)];
    }
    Node* ScanFrom(uint64_t i) const
    {
        for (; i < m_bucketCount; ++i)
            if (m_buckets[i] != &m_buckets[i])
                return static_cast<Node*>(m_buckets[i]);
        return nullptr;
    }

    void** m_buckets = nullptr;
    uint64_t m_bucketCount = 0;
    uint64_t m_size = 0;
    uint64_t m_fastMod = 0;  // cached divisor constant for the bucket count
};

template <typename Owner, typename Node>
class Iterator
{
public:
    Iterator(const Owner* owner, Node* node) : m_owner(owner), m_node(node) {}
    Node& operator*() const { return *m_node; }
    Node* operator->() const { return m_node; }
    Iterator& operator++()
    {
        m_node = m_owner->Next(m_node);
        return *this;
    }
    bool operator!=(const Iterator& o) const { return m_node != o.m_node; }
    bool operator==(const Iterator& o) const { return m_node == o.m_node; }

private:
    const Owner* m_owner;
    Node* m_node;
};
} // namespace fHashDetail

template <typename K, typename V, typename Traits = fHashTraits<K>>
class fHashMap
{
public:
    using Node = fHashDetail::MapNode<K, V>;
    using iterator = fHashDetail::Iterator<fHashMap, Node>;
    struct InsertResult
    {
        fHashMap* map;
        Node* node;  // null only when the node could not be allocated
        bool inserted;
    };

    uint64_t Size() const { return m_table.Size(); }
    uint64_t BucketCount() const { return m_table.BucketCount(); }
    void** Buckets() const { return m_table.Buckets(); }

    V* Find(const K& key) const
    {
        Node* n = m_table.FindNode(key);
        return n ? &n->value : nullptr;
    }
    Node* FindNode(const K& key) const { return m_table.FindNode(key); }
    bool Contains(const K& key) const { return m_table.FindNode(key) != nullptr; }
    // Fetches what a Find of key reads ahead of it (the bucket word now, its first node on the way).
    void Prefetch(const K& key) const { m_table.Prefetch(key); }

    InsertResult Insert(const K& key, const V& value)
    {
        bool inserted;
        Node* n = m_table.FindOrLink(key, inserted, [&](void* raw) {
            return ::new (raw) Node{nullptr, key, value};
        });
        return {this, n, inserted && n};
    }

    // Finds key or adds it with a value built from args in its node, for values that can be
    // neither copied nor moved; node null when it could not be allocated.
    template <typename... Args>
    InsertResult Emplace(const K& key, Args&&... args)
    {
        bool inserted;
        Node* n = m_table.FindOrLink(key, inserted, [&](void* raw) {
            return ::new (raw) Node{nullptr, key, V(static_cast<Args&&>(args)...)};
        });
        return {this, n, inserted && n};
    }

    // Callers write through the result, so a node that cannot be allocated is fatal.
    Node* FindOrAdd(const K& key)
    {
        bool inserted;
        Node* n = m_table.FindOrLink(key, inserted, [&](void* raw) {
            return ::new (raw) Node{nullptr, key, V()};
        });
        if (!n)
            fContainerOutOfMemory("fHashMap::FindOrAdd");
        return n;
    }
    V& operator[](const K& key) { return FindOrAdd(key)->value; }

    uint64_t Erase(const K& key) { return m_table.Erase(key); }
    void Clear() { m_table.Clear(); }
    void Rehash(uint64_t count) { m_table.Rehash(count); }

    Node* Begin() const { return m_table.Begin(); }
    Node* Next(const Node* n) const { return m_table.Next(n); }
    iterator begin() const { return iterator(this, Begin()); }
    iterator end() const { return iterator(this, nullptr); }

private:
    fHashDetail::Table<Node, K, Traits> m_table;
};

template <typename K, typename Traits = fHashTraits<K>>
class fHashSet
{
public:
    using Node = fHashDetail::SetNode<K>;
    using iterator = fHashDetail::Iterator<fHashSet, Node>;

    fHashSet() = default;
    fHashSet(const fHashSet& other) { Assign(other); }
    fHashSet& operator=(const fHashSet& other)
    {
        Assign(other);
        return *this;
    }

    uint64_t Size() const { return m_table.Size(); }
    uint64_t BucketCount() const { return m_table.BucketCount(); }
    bool Contains(const K& key) const { return m_table.FindNode(key) != nullptr; }
    // True when the key was added; false when present or when no node could be allocated.
    bool Insert(const K& key)
    {
        bool inserted;
        Node* n = m_table.FindOrLink(key, inserted, [&](void* raw) { return ::new (raw) Node{nullptr, key}; });
        return inserted && n;
    }
    uint64_t Erase(const K& key) { return m_table.Erase(key); }
    void Clear() { m_table.Clear(); }

    void Assign(const fHashSet& other)
    {
        if (&other == this)
            return;
        Clear();
        for (Node* n = other.Begin(); n; n = other.Next(n))
            Insert(n->key);
    }

    Node* Begin() const { return m_table.Begin(); }
    Node* Next(const Node* n) const { return m_table.Next(n); }
    iterator begin() const { return iterator(this, Begin()); }
    iterator end() const { return iterator(this, nullptr); }

private:
    fHashDetail::Table<Node, K, Traits> m_table;
};
