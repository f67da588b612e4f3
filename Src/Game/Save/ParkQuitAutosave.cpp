// The park's autosave at the quit.
#include "Src/Game/Save/ParkQuitAutosave.h"

#include "data/save/SaveRequest.h"
#include "data/save/SaveSystem.h"

namespace
{
// Hears the end of one operation of the save system.
class QuitAutosaveListener final : public SaveOperationListener
{
public:
    // Holds a reference, because the listener is built while the id is still -1 and
    // RequestAutosave fills it in later.
    explicit QuitAutosaveListener(int32_t& operationId) : m_operationId(operationId) {}
    void OnOperationFailed(int32_t operationId, int32_t error, const SaveSystemRequest&) override
    {
        if (operationId == m_operationId)
        {
            // Finished means ended, not succeeded; the error tells the two apart.
            finished = true;
            this->error = error;
        }
    }
    void OnOperationSucceeded(int32_t operationId, const SaveSystemRequest&) override
    {
        // The second operand keeps the flag set when another operation succeeds afterwards.
        finished = operationId == m_operationId || finished;
    }
    bool finished = false;
    int32_t error = SaveSystem::None;

private:
    const int32_t& m_operationId;
};

// Steps the save system without advancing its autosave timers until no operation is left; false
// when the bound is reached first.
bool DrainQuitSaves(SaveSystem& saves)
{
    // IsBusy is tested before the bound, so a system that falls idle on the last permitted update
    // still counts as drained.
    for (uint32_t step = 0; saves.IsBusy(); ++step)
    {
        if (step == ParkQuitAutosave::kMaxSteps)
            return false;
        saves.Update(0.0f);
    }
    return true;
}
} // namespace

ParkQuitAutosave::Outcome ParkQuitAutosave::Run(SaveSystem& saves, SaveUser* user, fStringA& customName, fStringA& error)
{
    const int32_t type = saves.FindSaveType("prk_auto");
    LuaSaveRequest target;
    if (!user || saves.GetAutosave(user, type, target) != SaveSystem::None)
        return Outcome::kNoneSet;
    // Filled before anything can fail, so the caller has the name with kFailed as well.
    customName = target.customName;
    if (!DrainQuitSaves(saves))
    {
        error = fStringA("the save system stayed busy");
        return Outcome::kFailed;
    }
    int32_t operationId = -1;
    QuitAutosaveListener listener(operationId);
    saves.AddListener(&listener);
    const int32_t answer = saves.RequestAutosave(user, type, true, operationId);
    // A refused request is not driven at all.
    const bool drained = answer == SaveSystem::None && DrainQuitSaves(saves);
    // The listener lives on this stack frame, so it is removed before any return.
    saves.RemoveListener(&listener);
    // Refusal is tested first, then an unfinished run, since the listener's error is still None
    // when no end was heard.
    if (answer != SaveSystem::None)
        error = fStringA(SaveSystem::GetErrorName(answer));
    else if (!drained || !listener.finished)
        error = fStringA("the autosave did not finish");
    else if (listener.error != SaveSystem::None)
        error = fStringA(SaveSystem::GetErrorName(listener.error));
    // The outcome is read off the error text, so the caller must pass it in empty.
    return error.IsEmpty() ? Outcome::kWritten : Outcome::kFailed;
}
