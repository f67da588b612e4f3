// A group of operations run as one: every step on all children at once, or (sequential) one
// child after the other, each starting when the one before has finished. Used on one fiber at a
// time; its reference count is atomic like every operation's.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "undo/Operation.h"

#include <atomic>
#include <cstdint>

class UndoManager;

namespace Kestro::Undo
{
enum class ChangeListState : uint8_t
{
    Initial = 0,
    Previewing = 1,
    Done = 2,
    Undone = 3,
    Destroyed = 4,
};

class UndoChangeList : public Operation
{
public:
    // owner: the world's undo manager (kept for the callers; the list does not use it).
    static fRefHandle<UndoChangeList> Create(UndoManager* owner, bool sequential);
    // Change lists that exist in the process.
    static int64_t LiveCount() { return s_live.load(std::memory_order_relaxed); }

    // Appends without running any step for the new child.
    void AddOperation(Operation* operation);
    // Appends and previews the new child with the view: for lists that are previewing and settled.
    void AddOperationWithCompletion(Operation* operation, CompletionView view);
    // Removes the first child equal to the operation; the last child takes its place.
    void RemoveOperation(Operation* operation);
    void RemoveOperationWithCompletion(Operation* operation, CompletionView view);

    void Do(CompletionView view) override { Transition(ChangeListState::Done, std::move(view)); }
    void Undo(CompletionView view) override { Transition(ChangeListState::Undone, std::move(view)); }
    void Preview(CompletionView view) override { Transition(ChangeListState::Previewing, std::move(view)); }
    void CancelPreview(CompletionView view) override { Transition(ChangeListState::Initial, std::move(view)); }
    void CommitPreview(CompletionView view) override { Transition(ChangeListState::Done, std::move(view)); }
    CommitCheck CanCommitPreview() override;
    void Update() override;

    ChangeListState State() const { return m_state; }
    ChangeListState TargetState() const { return m_target; }
    bool IsSequential() const { return m_sequential; }
    UndoManager* Owner() const { return m_owner; }
    uint64_t ChildCount() const { return m_children.Count(); }
    Operation* Child(uint64_t i) const { return m_children[i].Get(); }

protected:
    ~UndoChangeList() override;

private:
    UndoChangeList(UndoManager* owner, bool sequential);
    void Transition(ChangeListState target, CompletionView view);
    // Runs the step of the current edge for the i-th child in its order; returns the child that
    // ran, or null when the edge runs nothing.
    OperationRef Step(uint64_t i, CompletionView view);

    static std::atomic<int64_t> s_live;

    UndoManager* m_owner;
    bool m_sequential;
    ChangeListState m_state = ChangeListState::Initial;
    ChangeListState m_target = ChangeListState::Initial;
    CompletionView m_pendingView;
    CompletionOwner m_stepOwner;
    // The child whose step the step owner tracks.
    OperationRef m_stepChild;
    uint64_t m_nextChild = 0;
    fArray<OperationRef> m_children;
};
} // namespace Kestro::Undo
