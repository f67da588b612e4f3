// The interface of every undoable edit: a counted object that previews a change, cancels or
// commits the preview, and undoes and redoes it. Each step gets its own copy of a completion
// view; an operation that needs more frames keeps the copy and lets it go when it is done, and
// Update is called meanwhile so that it can go on.
#pragma once

#include "kestro/src/core/refcount/fRefCounted.h"
#include "undo/OperationComplete.h"

#include <cstdint>

namespace Kestro::Undo
{
enum class CommitCheck : uint8_t
{
    Yes = 0,
    No = 1,
    Undecided = 2,
};

class Operation : public fRefCounted
{
public:
    virtual void Do(CompletionView view) = 0;
    virtual void Undo(CompletionView view) = 0;
    virtual void Preview(CompletionView view) = 0;
    virtual void CancelPreview(CompletionView view) = 0;
    virtual void CommitPreview(CompletionView view) = 0;
    virtual CommitCheck CanCommitPreview() = 0;
    // Called while a step still has views out; operations that finish at once do nothing.
    virtual void Update() {}
};

using OperationRef = fRefHandle<Operation>;
} // namespace Kestro::Undo
