// One committed operation and the tag before it: tags form the tree of edit states that the
// undo manager moves along.
#pragma once

#include "undo/Operation.h"

namespace Kestro::Undo
{
class UndoTag;
using UndoTagRef = fRefHandle<UndoTag>;

class UndoTag : public fRefCounted
{
public:
    static UndoTagRef Create(UndoTag* parent, Operation* operation);

    UndoTag* Parent() const { return m_parent.Get(); }
    Operation* GetOperation() const { return m_operation.Get(); }
    // Lets go of the parent and the operation: the tag becomes a root without an operation, so
    // that older states can be freed.
    void Detach();

protected:
    // Releases the operation, then the parent. A long chain of tags that nothing else holds is
    // freed in a loop, not by recursion.
    ~UndoTag() override;

private:
    UndoTag() = default;

    UndoTagRef m_parent;
    OperationRef m_operation;
};
} // namespace Kestro::Undo
