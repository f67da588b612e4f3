// The cash operation's steps.
#include "Src/Game/Park/ModifyCashOperation.h"

#include "Src/Game/Park/MoneyComponentManager.h"

namespace Game::Park
{
void ModifyCashOperation::Apply(int64_t delta)
{
    if (m_money)
        m_money->ModifyCash(delta, true);
}

void ModifyCashOperation::Do(Kestro::Undo::CompletionView view)
{
    Apply(GetAmount());
    view.Release();
}

void ModifyCashOperation::Undo(Kestro::Undo::CompletionView view)
{
    // The negation of the most negative amount is itself: refund by the largest amount instead.
    const int64_t amount = GetAmount();
    Apply(amount == INT64_MIN ? INT64_MAX : -amount);
    view.Release();
}

void ModifyCashOperation::CommitPreview(Kestro::Undo::CompletionView view)
{
    Apply(GetAmount());
    view.Release();
}

Kestro::Undo::CommitCheck ModifyCashOperation::CanCommitPreview()
{
    const int64_t amount = GetAmount();
    if (!m_money || amount >= 0)
        return Kestro::Undo::CommitCheck::Yes;
    return SaturatingCashSum(m_money->GetCash(), amount) < 0 ? Kestro::Undo::CommitCheck::No
                                                              : Kestro::Undo::CommitCheck::Yes;
}
} // namespace Game::Park
