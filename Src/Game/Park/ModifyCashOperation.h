// The undoable cash change: charged when an edit is done or its preview committed, refunded when
// it is undone. Every step finishes at once and lets its completion view go.
#pragma once

#include "undo/Operation.h"

#include <atomic>
#include <cstdint>

namespace Game::Park
{
class MoneyComponentManager;

class ModifyCashOperation final : public Kestro::Undo::Operation
{
public:
    // The manager is not owned and must outlive the operation's undo history.
    ModifyCashOperation(MoneyComponentManager* money, int64_t amount) : m_money(money), m_amount(amount) {}

    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
    void Preview(Kestro::Undo::CompletionView view) override { view.Release(); }
    void CancelPreview(Kestro::Undo::CompletionView view) override { view.Release(); }
    void CommitPreview(Kestro::Undo::CompletionView view) override;
    // No when a charge would leave the cash negative (the saturated sum is checked).
    Kestro::Undo::CommitCheck CanCommitPreview() override;

    void SetAmount(int64_t amount) { m_amount.store(amount, std::memory_order_relaxed); }
    int64_t GetAmount() const { return m_amount.load(std::memory_order_relaxed); }

private:
    void Apply(int64_t delta);

    MoneyComponentManager* m_money;
    std::atomic<int64_t> m_amount;
};
} // namespace Game::Park
