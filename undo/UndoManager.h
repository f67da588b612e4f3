// The edit state of a game world as a position in the tree of undo tags. One edit at a time runs
// through preview, cancel and commit; RestoreState moves the world to any tag by undoing up to
// the common ancestor and redoing down to the target, across frames when operations need time.
// A world service. Scripts call it from the main script while the world's frame task drives it, so
// every entry point takes the manager's task lock (recursive: operations may call back in).
#pragma once

#include "data/serialisation/SaveSuspension.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "kestro/src/core/containers/fDeque.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "kestro/src/core/world/WorldService.h"
#include "undo/UndoTag.h"

class UndoManager final : public WorldService, public SaveSuspensionSource, public Serialisation::UndoOperationState
{
public:
    static uint32_t ServiceTypeId();

    // saves: the save system's suspension list, or null when there is none.
    explicit UndoManager(SaveSuspensionList* saves);
    ~UndoManager() override;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    uint32_t GetServiceTypeId() const override { return ServiceTypeId(); }

    Kestro::Undo::CompletionOwner PreviewChangeList(Kestro::Undo::Operation* operation);
    Kestro::Undo::CompletionOwner CommitPreview();
    Kestro::Undo::CompletionOwner CancelPreview();
    Kestro::Undo::UndoTag* GetCommitedTag() const;
    Kestro::Undo::CompletionOwner RestoreState(Kestro::Undo::UndoTag* target);
    // Once per frame: drives the running restore or the running step.
    void Update();

    bool IsBusy() const;
    int32_t GetSaveSuspension() const { return IsBusy() ? 2 : 0; }
    bool IsPreviewing() const;
    Kestro::Undo::UndoTag* CurrentTag() const;
    // Yes/No/Undecided of the previewed list; Undecided when nothing is previewed.
    Kestro::Undo::CommitCheck CanCommitPreview() const;

    AutosaveSuspension GetAutosaveSuspension(const SaveUser*, int32_t) override
    {
        return static_cast<AutosaveSuspension>(GetSaveSuspension());
    }
    bool IsSaveSuspended(const SaveUser*, int32_t) override { return IsBusy(); }
    // A pending world file save waits while this holds.
    bool IsOperationInProgress() const override { return IsBusy(); }

private:
    class RestoreJob;

    void RunStep(Kestro::Undo::Operation* operation, void (Kestro::Undo::Operation::*step)(Kestro::Undo::CompletionView));
    void RunRestoreJobs();

    SaveSuspensionList* m_saves;
    mutable fTaskRecursiveMutex m_lock;
    Kestro::Undo::UndoTagRef m_currentTag;
    bool m_previewing = false;
    Kestro::Undo::OperationRef m_currentOperation;
    Kestro::Undo::CompletionOwner m_completion;
    // The running restore first; a restore asked for while one runs waits behind it.
    fDeque<RestoreJob*> m_restoreJobs;
};
