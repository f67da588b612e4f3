// Completion of one undo step. Whoever starts a step keeps an owner handle and gives the
// operation a view handle; the step is complete when no view is left. Counts are atomic, so
// handles may be copied and released on any thread. A null handle reads as complete.
#pragma once

#include <atomic>
#include <cstdint>

namespace Kestro::Undo
{
class OperationComplete
{
public:
    class Owner;
    class View;
    struct Handles;

    // A new state with one owner and one view (strong count 2, view count 1).
    static Handles Create();

    int32_t StrongCount() const { return m_strong.load(std::memory_order_acquire); }
    // A strong reference without a view, as script handles of the token hold: keeping one never
    // delays completion.
    void AddRef() { AddStrong(); }
    void Release() { ReleaseStrong(); }
    int32_t ViewCount() const { return m_views.load(std::memory_order_acquire); }

private:
    OperationComplete() = default;
    void AddStrong() { m_strong.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseStrong()
    {
        if (m_strong.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    std::atomic<int32_t> m_strong{0};
    std::atomic<int32_t> m_views{0};
};

// One strong reference.
class OperationComplete::Owner
{
public:
    Owner() = default;
    Owner(const Owner& o) : m_state(o.m_state)
    {
        if (m_state)
            m_state->AddStrong();
    }
    Owner(Owner&& o) noexcept : m_state(o.m_state) { o.m_state = nullptr; }
    Owner& operator=(Owner o) noexcept
    {
        Swap(o);
        return *this;
    }
    ~Owner() { Release(); }

    void Release()
    {
        if (OperationComplete* s = m_state)
        {
            m_state = nullptr;
            s->ReleaseStrong();
        }
    }
    bool IsNull() const { return m_state == nullptr; }
    bool IsComplete() const { return !m_state || m_state->ViewCount() == 0; }
    int32_t ViewCount() const { return m_state ? m_state->ViewCount() : 0; }
    OperationComplete* State() const { return m_state; }

private:
    friend class OperationComplete;
    void Swap(Owner& o) noexcept
    {
        OperationComplete* t = m_state;
        m_state = o.m_state;
        o.m_state = t;
    }
    OperationComplete* m_state = nullptr;
};

// One strong reference and one view: the step is running while any view exists.
class OperationComplete::View
{
public:
    View() = default;
    View(const View& o) : m_state(o.m_state)
    {
        if (m_state)
        {
            m_state->AddStrong();
            m_state->m_views.fetch_add(1, std::memory_order_relaxed);
        }
    }
    View(View&& o) noexcept : m_state(o.m_state) { o.m_state = nullptr; }
    View& operator=(View o) noexcept
    {
        OperationComplete* t = m_state;
        m_state = o.m_state;
        o.m_state = t;
        return *this;
    }
    ~View() { Release(); }

    void Release()
    {
        if (OperationComplete* s = m_state)
        {
            m_state = nullptr;
            s->m_views.fetch_sub(1, std::memory_order_acq_rel);
            s->ReleaseStrong();
        }
    }
    bool IsNull() const { return m_state == nullptr; }
    bool operator==(const View& o) const { return m_state == o.m_state; }
    OperationComplete* State() const { return m_state; }

private:
    friend class OperationComplete;
    OperationComplete* m_state = nullptr;
};

struct OperationComplete::Handles
{
    Owner owner;
    View view;
};

inline OperationComplete::Handles OperationComplete::Create()
{
    auto* state = new OperationComplete;
    state->m_strong.store(2, std::memory_order_relaxed);
    state->m_views.store(1, std::memory_order_relaxed);
    Handles h;
    h.owner.m_state = state;
    h.view.m_state = state;
    return h;
}

using CompletionOwner = OperationComplete::Owner;
using CompletionView = OperationComplete::View;
} // namespace Kestro::Undo
