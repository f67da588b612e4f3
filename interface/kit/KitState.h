// The interface kit's configuration objects ("states"): the host installs them on the kit's
// loader under numeric kinds, and the loader and its movies consult them. States are
// reference-counted; an installed state holds one reference for the loader.
#pragma once

#include <atomic>
#include <cstdint>

namespace uikit
{
enum StateKind : uint32_t
{
    kStateTranslator = 1,
    kStateExternalInterface = 6,
    kStateMultitouch = 7,
    kStateFileOpener = 12,
    kStateImageCreator = 14,
    kStateGlyphPacking = 19,
    kStateFontLibrary = 20,
    kStateFontMap = 23,
    kStateTaskManager = 24,
    kStateZlibSupport = 29,
    kStateScriptSupport = 40,
    kStateKindLimit = 41,
};

class State
{
public:
    explicit State(StateKind kind) : m_kind(kind) {}
    virtual ~State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    StateKind Kind() const { return m_kind; }
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

private:
    StateKind m_kind;
    std::atomic<int32_t> m_refs{1};
};
}  // namespace uikit
