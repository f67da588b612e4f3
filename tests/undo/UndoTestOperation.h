// A recording undo operation: every step is written to a shared log as "<name>:<step>". An
// operation told to keep its view holds it for that many Update calls before letting it go.
#pragma once

#include "undo/Operation.h"

#include <string>
#include <vector>

class TestOperation final : public Kestro::Undo::Operation
{
public:
    using View = Kestro::Undo::CompletionView;

    TestOperation(std::vector<std::string>* log, std::string name, int keepFor = 0,
                  Kestro::Undo::CommitCheck answer = Kestro::Undo::CommitCheck::Yes)
        : m_log(log), m_name(std::move(name)), m_keepFor(keepFor), m_answer(answer)
    {
    }

    void Do(View view) override { Run("Do", std::move(view)); }
    void Undo(View view) override { Run("Undo", std::move(view)); }
    void Preview(View view) override { Run("Preview", std::move(view)); }
    void CancelPreview(View view) override { Run("CancelPreview", std::move(view)); }
    void CommitPreview(View view) override { Run("CommitPreview", std::move(view)); }
    Kestro::Undo::CommitCheck CanCommitPreview() override { return m_answer; }
    void Update() override
    {
        ++updates;
        // Counts down only while a view is held: kept for 2, the first call leaves 1 and the
        // second logs and releases. The entry is written before the release, so it stands ahead of
        // whatever the release sets off.
        if (!m_held.IsNull() && --m_left <= 0)
        {
            m_log->push_back(m_name + ":finished");
            m_held.Release();
        }
    }

    bool Busy() const { return !m_held.IsNull(); }
    int updates = 0;

private:
    void Run(const char* step, View view)
    {
        m_log->push_back(m_name + ":" + step);
        // With keepFor 0 the view parameter dies on return, so the operation is done with the step
        // within the call.
        if (m_keepFor > 0)
        {
            // A view still held from an earlier step is replaced and the count starts over, with
            // no finished entry for that step.
            m_held = std::move(view);
            m_left = m_keepFor;
        }
    }

    // Not owned: the log must outlive the operation.
    std::vector<std::string>* m_log;
    std::string m_name;
    int m_keepFor;
    int m_left = 0;
    Kestro::Undo::CommitCheck m_answer;
    View m_held;
};

using TestOperationRef = fRefHandle<TestOperation>;
