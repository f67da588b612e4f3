// The queue of path undo steps taken during a world frame, run at the frame's apply point.
#include "Src/Game/Paths/PathCommitQueue.h"

#include "Src/Game/Paths/PathChangeList.h"

#include <utility>

namespace Game::PathsLib
{
// Holds back path undo steps while a frame's reads are open and runs them later in arrival order.
// Defer and the close take the same lock, so a step is either in the batch about to be applied or
// refused and left to its caller. Each entry holds a reference to its list until the step has run.
struct PathCommitQueue::Entry
{
    PathChangeListRef list;
    PathCommitStep step;
    Kestro::Undo::CompletionView view;
};

PathCommitQueue::PathCommitQueue() = default;
PathCommitQueue::~PathCommitQueue() = default;

void PathCommitQueue::OpenFrameReads()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = true;
}

void PathCommitQueue::CloseFrameReadsAndApply()
{
    std::vector<Entry> queued;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = false;
        queued.swap(m_queued);
    }
    // Unlocked: a step's follow-ups may take further steps, which now run at once.
    for (Entry& e : queued)
    {
        e.list->RunStep(e.step);
        e.view.Release();
    }
}

bool PathCommitQueue::Defer(PathChangeList& list, PathCommitStep step, Kestro::Undo::CompletionView& view)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A refusal leaves the view unmoved, so the caller still holds it and can run the step itself.
    if (!m_open)
        return false;
    m_queued.push_back(Entry{PathChangeListRef(&list), step, std::move(view)});
    return true;
}

void PathCommitQueue::DiscardSystem(const PathSystem* system)
{
    // Declared outside the locked block so the dropped entries are destroyed after the unlock; the
    // mutex is not recursive, and a completing view might call back into this queue.
    std::vector<Entry> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<Entry> kept;
        for (Entry& e : m_queued)
            (e.list->System() == system ? dropped : kept).push_back(std::move(e));
        m_queued.swap(kept);
    }
}

bool PathCommitQueue::AreFrameReadsOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open;
}

uint64_t PathCommitQueue::QueuedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queued.size();
}
} // namespace Game::PathsLib
