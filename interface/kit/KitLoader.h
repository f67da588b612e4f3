// The interface kit's loader: holds the states the host installs and turns movie files into
// movie definitions. Files are opened only through the file-opener state; a packed file is
// unpacked through the zlib state. The loader keeps no cache: the host's loader does.
// Installing states is set-up work (one thread); loads may run on any thread.
#pragma once

#include "interface/kit/KitState.h"

#include <cstdint>

namespace uikit
{
class FileOpener;
class MovieDef;
class ZlibSupport;

class Loader
{
public:
    // The loader takes its own reference to both.
    Loader(FileOpener* opener, ZlibSupport* zlib);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Installs a state under its kind with a reference of the loader's (replacing and releasing
    // an earlier one); null clears the kind.
    void SetState(StateKind kind, State* state);
    // Not counted for the caller; null when none is installed.
    State* GetState(StateKind kind) const { return kind < kStateKindLimit ? m_states[kind] : nullptr; }

    // A definition with one reference for the caller, or null when the file cannot be opened or
    // is no movie (the reason is logged on the kit's channel).
    MovieDef* CreateMovieDef(const char* url, uint32_t flags);
    // Drops every load queued on the task manager state that has not started.
    void AbandonQueuedLoads();

    // Files read and refused: for the tests' and the run's counts.
    uint32_t LoadCount() const { return m_loads.load(std::memory_order_relaxed); }
    uint32_t FailedLoadCount() const { return m_failures.load(std::memory_order_relaxed); }

private:
    State* m_states[kStateKindLimit] = {};
    std::atomic<uint32_t> m_loads{0};
    std::atomic<uint32_t> m_failures{0};
};
}  // namespace uikit
