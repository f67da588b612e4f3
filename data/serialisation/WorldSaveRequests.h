// The world's request holder: a file save that a script asks for runs later, from the world's
// frame task, once no undo operation is in progress; a world stream of a save-system load waits
// here until a script asks for it to be loaded.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>

class fBinaryStream;
class fMemoryStream;

namespace Serialisation
{
class SaveOwner;
class WorldSerialisation;

// The world's undo service as the pending save sees it.
class UndoOperationState
{
public:
    virtual bool IsOperationInProgress() const = 0;

protected:
    ~UndoOperationState() = default;
};

class WorldSaveRequests final : public WorldService
{
public:
    static uint32_t ServiceTypeId();
    uint32_t GetServiceTypeId() const override { return ServiceTypeId(); }

    WorldSaveRequests(WorldSerialisation* registry, UndoOperationState* undo, SaveOwner* owner)
        : m_registry(registry), m_undo(undo), m_owner(owner)
    {
    }
    ~WorldSaveRequests() override;
    WorldSaveRequests(const WorldSaveRequests&) = delete;
    WorldSaveRequests& operator=(const WorldSaveRequests&) = delete;

    WorldSerialisation* GetRegistry() const { return m_registry; }

    // Asks for a file save (clearing the last outcome).
    void RequestSave(const fStringA& path);
    bool IsSavePending() const { return m_pendingPath.Length() != 0; }
    bool IsCompleted() const { return m_completed; }
    bool GetResult() const { return m_result; }
    const fStringA& GetErrorText() const { return m_error; }
    void ClearOutcome();
    // Body of "Serialisation::WorldSerialisation::DoPendingSaveRequests".
    void DoPendingSaveRequests();

    // Keeps a copy of what the source has left to read; true.
    bool SetSavesystemBuffer(fBinaryStream& source);
    // Loads the kept copy (the end byte is not looked for) and drops it; false without one.
    bool LoadFromSavesystemBuffer();
    bool HasSavesystemBuffer() const { return m_buffer != nullptr; }

private:
    WorldSerialisation* m_registry;
    UndoOperationState* m_undo;
    fStringA m_pendingPath;
    bool m_completed = false;
    bool m_result = false;
    fStringA m_error;
    fMemoryStream* m_buffer = nullptr;
    SaveOwner* m_owner;
};
} // namespace Serialisation
