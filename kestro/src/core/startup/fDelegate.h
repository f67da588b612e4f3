// The engine's small callable object, and a delegate over any callable for code that builds one.
// Clones live on the engine heap and are released with DestroyAndFree.
#pragma once

#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

class fDelegate
{
public:
    virtual ~fDelegate() = default;
    // Runs the call; delegates that answer a value (CallOnWindowThread) return it here.
    virtual uint64_t Invoke() = 0;
    // A heap copy, null when it cannot be allocated.
    virtual fDelegate* Clone() const = 0;
    virtual void DestroyAndFree() = 0;
};

template <class F>
class fFunctionDelegate final : public fDelegate
{
public:
    explicit fFunctionDelegate(F f) : m_f(std::move(f)) {}

    uint64_t Invoke() override
    {
        if constexpr (std::is_void_v<decltype(m_f())>)
        {
            m_f();
            return 0;
        }
        else
        {
            return static_cast<uint64_t>(m_f());
        }
    }

    fDelegate* Clone() const override
    {
        void* mem = MemAllocAligned(16, sizeof(fFunctionDelegate));
        return mem ? new (mem) fFunctionDelegate(m_f) : nullptr;
    }

    void DestroyAndFree() override
    {
        this->~fFunctionDelegate();
        MemFree(this);
    }

private:
    F m_f;
};

template <class F>
fFunctionDelegate<F> fMakeDelegate(F f)
{
    return fFunctionDelegate<F>(std::move(f));
}
