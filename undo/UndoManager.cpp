/*
 * Moves the world between undo tags by running operations, each of which counts as running while
 * its completion view is held. Preview, commit and cancel run one operation through RunStep, while
 * RestoreState queues a RestoreJob that walks the tag tree. Jobs run in queue order, and Update
 * resumes the front one until it releases its view. The current tag changes as soon as a restore
 * is queued, so it can be ahead of the world.
 */
#include "undo/UndoManager.h"

#include "kestro/src/core/log/fLog.h"

#include <utility>

// The undo module's channel, from the program's channel table.
KESTRO_LOG_CHANNEL_EXTERN(g_logUndo);
KESTRO_LOG_CHANNEL(g_logUndo, "Undo");

using namespace Kestro::Undo;

// Undoes from the most recent operation up to the common ancestor, then redoes from just below it
// down to the target, one step at a time.
class UndoManager::RestoreJob
{
public:
    // Collects the tags to undo, newest first, and the tags to redo, target first. For a root R
    // with child P, and C and D both under P, going from C to D gathers C, P, R and D, P, R;
    // popping the shared R and P leaves C to undo and D to redo.
    RestoreJob(UndoTag* current, UndoTag* target)
    {
        UndoTag* a = current;
        while (a && a != target)
        {
            m_undo.PushBack(UndoTagRef(a));
            a = a->Parent();
        }
        UndoTag* b = target;
        while (b && b != a && b != current)
        {
            m_redo.PushBack(UndoTagRef(b));
            b = b->Parent();
        }
        if (a == target)
            return;
        // The target lies below the current tag, so nothing is undone and the first walk's list is
        // discarded.
        if (b == current)
        {
            m_undo.Clear();
            return;
        }
        // Both walks reached roots: drop the shared part above the lowest common ancestor.
        if (m_undo.IsEmpty() || m_redo.IsEmpty() || m_undo.Back().Get() != m_redo.Back().Get())
        {
            m_unrelated = true;
            return;
        }
        while (!m_undo.IsEmpty() && !m_redo.IsEmpty() && m_undo.Back().Get() == m_redo.Back().Get())
        {
            m_undo.PopBack();
            m_redo.PopBack();
        }
    }

    bool Unrelated() const { return m_unrelated; }
    void TakeView(CompletionView view) { m_view = std::move(view); }
    bool HoldsView() const { return !m_view.IsNull(); }
    OperationRef& CurrentOperation() { return m_operation; }

    // True when a step was started; false while one runs or when everything is done.
    bool Step()
    {
        if (!m_stepOwner.IsComplete())
        {
            if (m_operation)
                m_operation->Update();
            return false;
        }
        while (!m_undo.IsEmpty() || !m_redo.IsEmpty())
        {
            const bool undo = !m_undo.IsEmpty();
            // Redo takes from the back, where the tag nearest the common ancestor sits. The local
            // reference keeps the tag alive once it is popped.
            UndoTagRef tag = undo ? m_undo.Front() : m_redo.Back();
            if (undo)
                m_undo.PopFront();
            else
                m_redo.PopBack();
            // Roots carry no operation: there is nothing to run for them.
            if (!tag->GetOperation())
                continue;
            // A fresh pair for each step: an operation that drops its view within the call lets
            // the next Step go straight on, so several steps can finish in one frame.
            OperationComplete::Handles step = OperationComplete::Create();
            m_stepOwner = std::move(step.owner);
            m_operation.Reset(tag->GetOperation());
            if (undo)
                OperationRef(m_operation)->Undo(std::move(step.view));
            else
                OperationRef(m_operation)->Do(std::move(step.view));
            return true;
        }
        // Ends the whole restore, and makes HoldsView false so that RunRestoreJobs can tell a
        // finished job from a waiting one.
        m_view.Release();
        return false;
    }

private:
    fDeque<UndoTagRef> m_undo;
    fDeque<UndoTagRef> m_redo;
    OperationRef m_operation;
    CompletionOwner m_stepOwner;
    CompletionView m_view;
    bool m_unrelated = false;
};

uint32_t UndoManager::ServiceTypeId()
{
    static const uint32_t id = fTakeWorldServiceTypeId();
    return id;
}

namespace
{
// Holds the manager's lock for a scope.
class UndoLockScope
{
public:
    explicit UndoLockScope(fTaskRecursiveMutex& lock) : m_lock(lock) { m_lock.Lock(); }
    ~UndoLockScope() { m_lock.Unlock(); }
    UndoLockScope(const UndoLockScope&) = delete;
    UndoLockScope& operator=(const UndoLockScope&) = delete;

private:
    fTaskRecursiveMutex& m_lock;
};
} // namespace

UndoManager::UndoManager(SaveSuspensionList* saves) : m_saves(saves)
{
    m_currentTag = UndoTag::Create(nullptr, nullptr);
    // Starts not busy: the first completion's view is already gone.
    OperationComplete::Handles first = OperationComplete::Create();
    m_completion = std::move(first.owner);
    if (m_saves)
        m_saves->Add(this);
}

UndoManager::~UndoManager()
{
    while (!m_restoreJobs.IsEmpty())
    {
        delete m_restoreJobs.Front();
        m_restoreJobs.PopFront();
    }
    if (m_saves)
        m_saves->Remove(this);
    m_completion.Release();
    m_currentOperation.Release();
    m_currentTag.Release();
}

// Installs the new completion before the step starts, so calls made from inside the step already
// see it. With a null operation the view dies with the local handles, which completes the step at
// once.
void UndoManager::RunStep(Operation* operation, void (Operation::*step)(CompletionView))
{
    OperationComplete::Handles h = OperationComplete::Create();
    m_currentOperation.Reset(operation);
    m_completion = std::move(h.owner);
    if (operation)
        (OperationRef(operation).Get()->*step)(std::move(h.view));
}

CompletionOwner UndoManager::PreviewChangeList(Operation* operation)
{
    UndoLockScope lock(m_lock);
    // A second preview while one is open is ignored, and its caller gets the completion already in
    // place.
    if (!m_previewing)
    {
        m_currentTag = UndoTag::Create(m_currentTag.Get(), operation);
        m_previewing = true;
        RunStep(m_currentTag->GetOperation(), &Operation::Preview);
    }
    return m_completion;
}

CompletionOwner UndoManager::CommitPreview()
{
    UndoLockScope lock(m_lock);
    if (m_previewing)
    {
        RunStep(m_currentTag->GetOperation(), &Operation::CommitPreview);
        // Cleared after the step, so GetCommitedTag still gives the parent during that call;
        // afterwards the previewed tag is the committed one.
        m_previewing = false;
    }
    return m_completion;
}

CompletionOwner UndoManager::CancelPreview()
{
    UndoLockScope lock(m_lock);
    if (m_previewing)
    {
        RunStep(m_currentTag->GetOperation(), &Operation::CancelPreview);
        // The temporary reference takes hold of the parent before the old tag, perhaps its only
        // holder, is let go.
        m_currentTag = UndoTagRef(m_currentTag->Parent());
        m_previewing = false;
    }
    return m_completion;
}

UndoTag* UndoManager::GetCommitedTag() const
{
    UndoLockScope lock(m_lock);
    return m_previewing ? m_currentTag->Parent() : m_currentTag.Get();
}

CommitCheck UndoManager::CanCommitPreview() const
{
    UndoLockScope lock(m_lock);
    Operation* op = m_previewing ? m_currentTag->GetOperation() : nullptr;
    return op ? op->CanCommitPreview() : CommitCheck::Undecided;
}

CompletionOwner UndoManager::RestoreState(UndoTag* target)
{
    UndoLockScope lock(m_lock);
    OperationComplete::Handles h = OperationComplete::Create();
    m_currentOperation.Release();
    m_completion = std::move(h.owner);
    if (m_previewing || !target || target == m_currentTag.Get())
        return m_completion;
    auto* job = new RestoreJob(m_currentTag.Get(), target);
    if (job->Unrelated())
    {
        // Tags without a common root (one kept from before the history let its ancestors go):
        // there is no road between them, so the world stays where it is.
        fLogWarn(g_logUndo, "Undo", "UndoManager: no common state between the current tag and the restore target");
        delete job;
        return m_completion;
    }
    job->TakeView(std::move(h.view));
    // Set before the job runs, so a restore requested meanwhile plans its path from this target
    // and queued jobs join end to end.
    m_currentTag.Reset(target);
    m_restoreJobs.PushBack(job);
    // With an earlier job still queued, even one whose step is calling back in, the new job only
    // waits its turn.
    if (m_restoreJobs.Count() == 1)
        RunRestoreJobs();
    return m_completion;
}

void UndoManager::RunRestoreJobs()
{
    while (!m_restoreJobs.IsEmpty())
    {
        RestoreJob* job = m_restoreJobs.Front();
        while (job->Step())
        {
        }
        if (job->HoldsView())
            return;
        delete job;
        m_restoreJobs.PopFront();
    }
}

bool UndoManager::IsBusy() const
{
    UndoLockScope lock(m_lock);
    return !m_completion.IsNull() && m_completion.ViewCount() != 0;
}

bool UndoManager::IsPreviewing() const
{
    UndoLockScope lock(m_lock);
    return m_previewing;
}

UndoTag* UndoManager::CurrentTag() const
{
    UndoLockScope lock(m_lock);
    return m_currentTag.Get();
}

void UndoManager::Update()
{
    UndoLockScope lock(m_lock);
    // Restore jobs update their own operations, so m_currentOperation is not driven until the
    // queue is empty.
    if (!m_restoreJobs.IsEmpty())
    {
        RunRestoreJobs();
        return;
    }
    if (m_currentOperation && IsBusy())
        OperationRef(m_currentOperation)->Update();
}
