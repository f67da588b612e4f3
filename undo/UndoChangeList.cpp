/*
 * Runs a list of child operations as one operation. Each public step goes through Transition,
 * which records the target state, and Step picks the child call from the pair of current and
 * target state. A parallel list hands every child a copy of the caller's view and changes state at
 * once. A sequential list holds the caller's view while Update starts the children one by one,
 * each with its own completion, and changes state after the last has finished.
 */
#include "undo/UndoChangeList.h"

#include <utility>

namespace Kestro::Undo
{
std::atomic<int64_t> UndoChangeList::s_live{0};

UndoChangeList::UndoChangeList(UndoManager* owner, bool sequential) : m_owner(owner), m_sequential(sequential)
{
    s_live.fetch_add(1, std::memory_order_relaxed);
}

UndoChangeList::~UndoChangeList()
{
    s_live.fetch_sub(1, std::memory_order_relaxed);
    m_state = ChangeListState::Destroyed;
    m_children.Destroy();
    m_stepOwner.Release();
    m_stepChild.Release();
    // Dropping the held view lets a waiting caller see completion even if the list dies in the
    // middle of a step.
    m_pendingView.Release();
}

fRefHandle<UndoChangeList> UndoChangeList::Create(UndoManager* owner, bool sequential)
{
    return fRefHandle<UndoChangeList>(new UndoChangeList(owner, sequential));
}

void UndoChangeList::AddOperation(Operation* operation)
{
    m_children.PushBack(OperationRef(operation));
}

void UndoChangeList::AddOperationWithCompletion(Operation* operation, CompletionView view)
{
    AddOperation(operation);
    if (operation)
        operation->Preview(std::move(view));
}

void UndoChangeList::RemoveOperation(Operation* operation)
{
    const uint64_t count = m_children.Count();
    for (uint64_t i = 0; i < count; ++i)
    {
        if (m_children[i].Get() != operation)
            continue;
        // Removing B from A, B, C, D leaves A, D, C, which also changes the order of later steps.
        if (i + 1 < count)
            OperationRef::Swap(m_children[i], m_children[count - 1]);
        m_children.Erase(count - 1);
        return;
    }
}

void UndoChangeList::RemoveOperationWithCompletion(Operation* operation, CompletionView view)
{
    // The list may hold the last reference, so this one keeps the operation alive for
    // CancelPreview.
    OperationRef keep(operation);
    RemoveOperation(operation);
    if (operation)
        operation->CancelPreview(std::move(view));
}

void UndoChangeList::Transition(ChangeListState target, CompletionView view)
{
    m_target = target;
    if (m_sequential)
    {
        // A different view marks a new step and restarts the walk at the first child.
        if (!(view == m_pendingView))
        {
            m_pendingView = std::move(view);
            m_nextChild = 0;
        }
        Update();
        return;
    }
    const uint64_t count = m_children.Count();
    for (uint64_t i = 0; i < count; ++i)
        Step(i, view);
    // Set after the loop because Step reads the old state to choose the call.
    m_state = target;
}

OperationRef UndoChangeList::Step(uint64_t i, CompletionView view)
{
    const uint64_t count = m_children.Count();
    if (i >= count)
        return OperationRef();
    // Undo and CancelPreview run backwards: with three children, i = 0 picks child 2.
    const uint64_t reverse = count - 1 - i;
    using S = ChangeListState;
    void (Operation::*step)(CompletionView) = nullptr;
    uint64_t child = i;
    if (m_state == S::Undone && m_target == S::Done)
        step = &Operation::Do;
    else if (m_state == S::Done && m_target == S::Undone)
        step = &Operation::Undo, child = reverse;
    else if (m_state == S::Initial && m_target == S::Previewing)
        step = &Operation::Preview;
    else if (m_state == S::Previewing && m_target == S::Initial)
        step = &Operation::CancelPreview, child = reverse;
    else if (m_state == S::Previewing && m_target == S::Done)
        step = &Operation::CommitPreview;
    // For example, Initial to Done calls nothing; the view is dropped on return, so the step
    // counts as complete.
    if (!step)
        return OperationRef();
    // The step holds its own reference: an operation may drop the list's during its step.
    OperationRef op(m_children[child]);
    (op.Get()->*step)(std::move(view));
    return op;
}

void UndoChangeList::Update()
{
    if (!m_sequential)
    {
        for (uint64_t i = 0; i < m_children.Count(); ++i)
            OperationRef(m_children[i])->Update();
        return;
    }
    // Loops so that children finishing at once all run within a single call.
    for (;;)
    {
        // The child running the current step is the one updated: in reverse order, and after a
        // restart at child 0, that is not child next - 1, and a step that advances only in
        // Update would otherwise never end.
        if (m_stepChild)
            OperationRef(m_stepChild)->Update();
        // A null owner reads as complete, so the very first pass goes on to start a child.
        if (!m_stepOwner.IsComplete())
            return;
        if (m_nextChild >= m_children.Count())
        {
            // The state is updated before the view is released, so it is already final when the
            // caller sees completion.
            m_state = m_target;
            m_pendingView.Release();
            return;
        }
        OperationComplete::Handles step = OperationComplete::Create();
        m_stepOwner = std::move(step.owner);
        m_stepChild = Step(m_nextChild, std::move(step.view));
        ++m_nextChild;
    }
}

// No outweighs Undecided, which outweighs Yes; an empty list answers Yes.
CommitCheck UndoChangeList::CanCommitPreview()
{
    CommitCheck result = CommitCheck::Yes;
    for (uint64_t i = 0; i < m_children.Count(); ++i)
    {
        const CommitCheck c = m_children[i]->CanCommitPreview();
        if (c == CommitCheck::Yes && result == CommitCheck::Yes)
            result = CommitCheck::Yes;
        else if (c == CommitCheck::No || result == CommitCheck::No)
            result = CommitCheck::No;
        else
            result = CommitCheck::Undecided;
    }
    return result;
}
} // namespace Kestro::Undo
