// PathCommitQueue: the undo steps of path change lists taken while a world frame's tasks may read
// the path networks (the crowd's route-graph copy, the guests' route queries, the frame's geometry
// step). They wait here, each holding its completion view, and run in the order they came at the
// frame's apply point, on the main game thread once every frame task has ended; outside the frames
// they run at once. Invariant: no step changes a network between OpenFrameReads and the apply.
#pragma once

#include "undo/OperationComplete.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Game::PathsLib
{
class PathChangeList;
class PathSystem;

enum class PathCommitStep : uint8_t
{
    Do,
    Undo,
    CommitPreview,
    // The system's preview list (a preview's check and frozen result are the list's own).
    SetPreview,
    ClearPreview,
};

class PathCommitQueue
{
public:
    PathCommitQueue();
    ~PathCommitQueue();
    PathCommitQueue(const PathCommitQueue&) = delete;
    PathCommitQueue& operator=(const PathCommitQueue&) = delete;

    // From the start of a world frame's task graph: steps are queued until the apply.
    void OpenFrameReads();
    // The frame's apply point (main game thread, no frame task running): ends the frame's reads
    // and runs the queued steps in order, each completing its view as it ends.
    void CloseFrameReadsAndApply();
    // Queues the step (taking the view) and returns true while the frame's reads are open.
    bool Defer(PathChangeList& list, PathCommitStep step, Kestro::Undo::CompletionView& view);
    // Drops the queued steps of a path system that goes (their views complete, nothing runs).
    void DiscardSystem(const PathSystem* system);
    bool AreFrameReadsOpen() const;
    uint64_t QueuedCount() const;

private:
    struct Entry;
    mutable std::mutex m_lock;
    bool m_open = false;
    std::vector<Entry> m_queued;
};
} // namespace Game::PathsLib
