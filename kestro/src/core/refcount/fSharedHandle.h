// A handle to an object governed by a separate control block with weak and strong counts. Every
// handle holds one weak reference on its block and a strong one while it holds the object; a
// strong count that reached 0 never rises again.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

class fControlBlock
{
public:
    // Destroys and frees the block; the static empty block of a kind is never destroyed.
    virtual void DestroyAndFree() = 0;
    // Disposes of the governed object when the last strong reference goes.
    virtual void Dispose() = 0;

    std::atomic<uint32_t> weak{1};
    std::atomic<uint32_t> strong{1};

protected:
    ~fControlBlock() = default;
};

namespace fSharedDetail
{
template <typename T>
class OwningBlock final : public fControlBlock
{
public:
    explicit OwningBlock(T* object) : m_object(object) {}
    void DestroyAndFree() override { delete this; }
    void Dispose() override
    {
        delete m_object;
        m_object = nullptr;
    }

private:
    T* m_object;
};

// A block that holds its object in its own storage, so block and object are one allocation. The
// object pointer still follows the counts and is cleared when the object goes.
template <typename T>
class InlineBlock final : public fControlBlock
{
public:
    template <typename... Args>
    explicit InlineBlock(Args&&... args)
        : m_object(::new (static_cast<void*>(m_storage)) T(static_cast<Args&&>(args)...))
    {
    }
    void DestroyAndFree() override { delete this; }
    void Dispose() override
    {
        m_object->~T();
        m_object = nullptr;
    }
    T* Object() const { return m_object; }

private:
    T* m_object;
    alignas(T) unsigned char m_storage[sizeof(T)];
};

class EmptyBlock final : public fControlBlock
{
public:
    EmptyBlock() { strong.store(0, std::memory_order_relaxed); }
    void DestroyAndFree() override {}
    void Dispose() override {}
};

inline fControlBlock* Empty()
{
    static EmptyBlock block;
    return &block;
}
} // namespace fSharedDetail

template <typename T>
class fSharedHandle
{
public:
    fSharedHandle() : m_block(fSharedDetail::Empty()) { m_block->weak.fetch_add(1, std::memory_order_relaxed); }
    // Takes ownership of object; null (or no block to be had) gives a handle on the empty block.
    static fSharedHandle Make(T* object)
    {
        if (!object)
            return fSharedHandle();
        fControlBlock* block = new (std::nothrow) fSharedDetail::OwningBlock<T>(object);
        if (!block)
        {
            delete object;
            return fSharedHandle();
        }
        return fSharedHandle(block, object);
    }
    // Makes the object from args inside its control block (one allocation); a handle on the empty
    // block when there is no memory for it.
    template <typename... Args>
    static fSharedHandle MakeInPlace(Args&&... args)
    {
        auto* block = new (std::nothrow) fSharedDetail::InlineBlock<T>(static_cast<Args&&>(args)...);
        if (!block)
            return fSharedHandle();
        return fSharedHandle(block, block->Object());
    }
    // A held object keeps its strong count above 0 while it is copied, so the count cannot be
    // at its final release and a plain increment takes the reference.
    fSharedHandle(const fSharedHandle& o) : m_block(o.m_block), m_object(o.m_object)
    {
        if (m_object)
            m_block->strong.fetch_add(1, std::memory_order_relaxed);
        m_block->weak.fetch_add(1, std::memory_order_relaxed);
    }
    // The source is left naming the empty block, as a default handle does; no count of the moved
    // block changes.
    fSharedHandle(fSharedHandle&& o) noexcept : m_block(o.m_block), m_object(o.m_object)
    {
        o.m_object = nullptr;
        o.m_block = fSharedDetail::Empty();
        o.m_block->weak.fetch_add(1, std::memory_order_relaxed);
    }
    fSharedHandle& operator=(const fSharedHandle& o)
    {
        if (this != &o)
            AssignFromWeak(o.m_block, o.m_object);
        return *this;
    }
    // Drops what this handle held at once (as a copy would), then takes the source's references.
    fSharedHandle& operator=(fSharedHandle&& o) noexcept
    {
        if (this != &o)
        {
            Drop(m_block, m_object != nullptr);
            m_block = o.m_block;
            m_object = o.m_object;
            o.m_object = nullptr;
            o.m_block = fSharedDetail::Empty();
            o.m_block->weak.fetch_add(1, std::memory_order_relaxed);
        }
        return *this;
    }
    ~fSharedHandle() { Drop(m_block, m_object != nullptr); }

    // Points this handle at block and object, taking the strong reference only while the object
    // is alive; the compare-exchange keeps a concurrent last release from being undone.
    void AssignFromWeak(fControlBlock* block, T* object)
    {
        bool strong = false;
        uint32_t s = block->strong.load(std::memory_order_relaxed);
        while (s != 0)
        {
            if (block->strong.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            {
                strong = true;
                break;
            }
        }
        block->weak.fetch_add(1, std::memory_order_relaxed);
        fControlBlock* oldBlock = m_block;
        bool oldStrong = m_object != nullptr;
        m_object = strong ? object : nullptr;
        m_block = block;
        Drop(oldBlock, oldStrong);
    }

    // Drops the strong reference (when held) and the weak one; the handle then names the empty
    // block, as a default handle does.
    void Release()
    {
        Drop(m_block, m_object != nullptr);
        m_object = nullptr;
        m_block = fSharedDetail::Empty();
        m_block->weak.fetch_add(1, std::memory_order_relaxed);
    }

    // Drops the strong reference only; the handle keeps its weak one.
    void ReleaseStrong()
    {
        if (m_object)
        {
            m_object = nullptr;
            if (m_block->strong.fetch_sub(1, std::memory_order_acq_rel) == 1)
                m_block->Dispose();
        }
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    fControlBlock* Block() const { return m_block; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    // Adopts a new block's first strong and weak references.
    fSharedHandle(fControlBlock* block, T* object) : m_block(block), m_object(object) {}

    static void Drop(fControlBlock* block, bool strong)
    {
        if (strong && block->strong.fetch_sub(1, std::memory_order_acq_rel) == 1)
            block->Dispose();
        if (block->weak.fetch_sub(1, std::memory_order_acq_rel) == 1 && block != fSharedDetail::Empty())
            block->DestroyAndFree();
    }

    fControlBlock* m_block;
    T* m_object = nullptr;
};
