// Structure-of-arrays pools: a record is a slot index and each field lives in its own stream; all
// streams share one capacity and one data block. Free-list pools chain free slots through the
// first 32 bits of a link stream (0x80000000 ends the chain and marks a free slot); dense pools
// keep rows 0..count-1 live and fill a removed row with the last one.
#pragma once

#include <cstdint>

// Describes the streams of a pool: count, then each stream's element size and alignment.
class fSoALayout
{
public:
    virtual uint16_t StreamCount() const = 0;
    virtual void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const = 0;

protected:
    ~fSoALayout() = default;
};

class fSoAListener
{
public:
    virtual void SlotAllocated(uint32_t index) = 0;
    virtual void SlotFreed(uint32_t index) = 0;
    virtual void SlotMoved(uint32_t from, uint32_t to) = 0;
    virtual void CapacityGrown(uint32_t newCapacity) = 0;

protected:
    ~fSoAListener() = default;
};

// Called after a growth, while the old block still exists, so owners can rebase cached addresses.
struct fSoARelocation
{
    void (*function)(void* object, void* const* oldBases, uint32_t oldCapacity, void* const* newBases,
                     uint32_t newCapacity) = nullptr;
    void* object = nullptr;
    bool IsSet() const { return function != nullptr; }
};

class fSoAPool
{
public:
    static constexpr uint32_t kNone = 0x80000000u;

    explicit fSoAPool(const fSoALayout& layout);
    virtual ~fSoAPool();
    fSoAPool(const fSoAPool&) = delete;
    fSoAPool& operator=(const fSoAPool&) = delete;

    // Raises the capacity to max(wanted, 2 x capacity). False (pool unchanged) when the block
    // cannot be allocated.
    bool Grow(uint32_t wanted, fSoAListener* listener);

    uint16_t StreamCount() const { return m_streamCount; }
    uint32_t Capacity() const { return m_capacity; }
    void* Stream(uint16_t i) const { return m_bases[i]; }
    template <typename T>
    T* StreamAs(uint16_t i) const
    {
        return static_cast<T*>(m_bases[i]);
    }
    uint16_t ElementSize(uint16_t i) const { return m_sizes[i]; }
    void SetRelocation(const fSoARelocation& r) { m_relocation = r; }

protected:
    // Called after every growth with the old capacity.
    virtual void OnGrown(uint32_t oldCapacity) {}

    uint16_t m_streamCount = 0;
    uint32_t m_capacity = 0;
    void** m_bases = nullptr;
    uint16_t* m_sizes = nullptr;
    uint16_t* m_alignments = nullptr;
    fSoARelocation m_relocation;
};

// Slot pool with a free list threaded through one stream.
class fSoAFreeListPool : public fSoAPool
{
public:
    enum class Kind
    {
        Sorted,     // new slots join the free list in ascending order
        Prepended,  // new slots go to the head of the free list
    };

    fSoAFreeListPool(const fSoALayout& layout, uint16_t linkStream, Kind kind, fSoAListener* listener = nullptr);

    // One free slot; kNone only when the pool cannot grow.
    uint32_t Allocate();
    // First index of n consecutive free slots (found in list order); kNone when it cannot grow.
    uint32_t AllocateRun(uint32_t n);
    void Free(uint32_t slot);
    // Inserts slot (or the chain of free slots it starts) into the free list in ascending order.
    void FreeSorted(uint32_t slot);

    uint32_t FreeHead() const { return m_freeHead; }
    uint32_t Link(uint32_t slot) const { return LinkRef(slot); }
    bool IsFree(uint32_t slot) const;

protected:
    void OnGrown(uint32_t oldCapacity) override;

private:
    uint32_t& LinkRef(uint32_t slot) const
    {
        return *reinterpret_cast<uint32_t*>(static_cast<char*>(m_bases[m_linkStream]) + uint64_t(slot) * m_sizes[m_linkStream]);
    }

    uint16_t m_linkStream;
    uint32_t m_freeHead = kNone;
    fSoAListener* m_listener;
    Kind m_kind;
};

// Dense pool: rows 0..count-1 are all live.
class fSoADensePool : public fSoAPool
{
public:
    explicit fSoADensePool(const fSoALayout& layout, fSoAListener* listener = nullptr)
        : fSoAPool(layout), m_listener(listener)
    {
    }

    uint32_t Count() const { return m_count; }
    // Appends a row; kNone when the pool cannot grow.
    uint32_t AddRow();
    // Removes row i by copying the last row over it.
    void RemoveSwapLast(uint32_t row, fSoAListener* extraListener = nullptr);

private:
    uint32_t m_count = 0;
    fSoAListener* m_listener;
};
