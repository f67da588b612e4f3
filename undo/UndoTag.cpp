#include "undo/UndoTag.h"

#include <utility>

namespace Kestro::Undo
{
UndoTagRef UndoTag::Create(UndoTag* parent, Operation* operation)
{
    auto* tag = new UndoTag;
    tag->m_parent.Reset(parent);
    tag->m_operation.Reset(operation);
    return UndoTagRef(tag);
}

void UndoTag::Detach()
{
    m_parent.Release();
    m_operation.Release();
}

UndoTag::~UndoTag()
{
    m_operation.Release();
    UndoTagRef parent = std::move(m_parent);
    // A parent held only by this chain dies next: take its own parent first so that its
    // destructor finds none, and go on up the chain.
    while (parent && parent->RefCount() == 1)
    {
        UndoTagRef above = std::move(parent->m_parent);
        parent = std::move(above);
    }
}
} // namespace Kestro::Undo
