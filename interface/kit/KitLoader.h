// The interface kit's loader: holds the states the host installs and turns movie files into
// movie definitions. Files are opened only through the file-opener state; a packed file is
// unpacked through the zlib state. The loader keeps no cache: the host's loader does.
// Installing states is set-up work (one thread); loads may run on any thread. A load with
// kLoadOnThread runs as a task of the task-manager state when one is installed: the definition
// comes back still loading and its task fills it. The loader outlives its tasks: its destruction
// drops the queued ones and waits for the running ones.
#pragma once

#include "interface/kit/KitState.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace uikit
{
class FileOpener;
class MovieDef;
class ZlibSupport;

// Load flag: read and parse the file on a loader thread.
constexpr uint32_t kLoadOnThread = 64;
// The mask of the loader's tasks: worker threads whose mask shares it take them.
constexpr uint32_t kLoadTaskMask = 0x10000;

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
    // is no movie (the reason is logged on the kit's channel). With kLoadOnThread and a task
    // manager the definition is returned loading (null only when memory ran out); a load that
    // fails there ends in the definition's failed state.
    MovieDef* CreateMovieDef(const char* url, uint32_t flags);
    // Drops every load queued on the task manager state that has not started.
    void AbandonQueuedLoads();

    // Files read and refused: for the tests' and the run's counts.
    uint32_t LoadCount() const { return m_loads.load(std::memory_order_relaxed); }
    uint32_t FailedLoadCount() const { return m_failures.load(std::memory_order_relaxed); }
    // Loads queued on or running in loader tasks (a moment's look).
    uint32_t BackgroundLoadCount();

private:
    class LoadTask;
    // Reads the file of url and fills def; false (logged) when it fails.
    bool LoadInto(MovieDef* def, const char* url);
    void EndBackgroundLoad();

    State* m_states[kStateKindLimit] = {};
    std::atomic<uint32_t> m_loads{0};
    std::atomic<uint32_t> m_failures{0};
    pthread_mutex_t m_tasksMutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t m_tasksDone = PTHREAD_COND_INITIALIZER;
    uint32_t m_tasksInFlight = 0;  // under m_tasksMutex
};
}  // namespace uikit
