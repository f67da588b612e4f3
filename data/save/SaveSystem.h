// The saves of every user the player manager reports. A save belongs to one save type and holds
// one part per handler of the type; four kinds of operation (Load, Save, Autosave, Delete) run a
// step per frame over the user's storage device and end at their listeners. A save's content is
// gathered when it is requested, so it is a snapshot of that moment. Frame thread only, no lock.
#pragma once

#include "data/save/SaveBufferMap.h"
#include "data/save/SaveDevice.h"
#include "data/save/SaveDeviceOp.h"
#include "data/save/SaveSystemInterfaces.h"
#include "data/serialisation/SaveSuspension.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"

#include <cstdint>

class SaveSystem final : private SavePlayerListener, private SavePlatformListener
{
public:
    using Request = SaveSystemRequest;
    using RequestType = SaveRequestType;

    enum Error : int32_t
    {
        None = 0,
        Unknown = 1,
        InvalidRequest = 2,
        EnumInProgress = 3,
        EnumFailed = 4,
        SaveBusy = 5,
        NotOpen = 6,
        AccessDenied = 7,
        BlockTooLarge = 8,
        InvalidSaveName = 9,
        CouldNotDisambiguate = 10,
        DeviceLost = 11,
        NoSpace = 12,
        Corrupt = 13,
        NoSuchUser = 14,
        NoSuchSaveType = 15,
        NoAutosaveSet = 16,
        AutosaveSuspended = 17,
        SaveHandlerFailed = 18,
        SaveVersionIncompatible = 19,
        GenericCloudError = 20,
        CloudConflictError = 21,
        SaveCancelled = 22,
        SaveSuspended = 23,
    };

    enum OperationState : int32_t
    {
        Running = 1,
        Failed = 2,
        Succeeded = 3,
    };

    static constexpr uint32_t kBlobMagic = 0xFF00FE01u;
    static constexpr uint64_t kHeaderSize = 16;
    static constexpr float kDefaultAutosaveInterval = 600.0f;
    static constexpr double kSaveListMaxAge = 5.0;

    struct AutosaveEntry
    {
        LuaSaveRequest target;
        float interval = 0.0f;
        float elapsed = 0.0f;
        int32_t userData = 0;
    };

    struct SaveTypeSettings
    {
        int32_t count = 1;
        float interval = kDefaultAutosaveInterval;
    };

    enum SaveListState : int32_t
    {
        ListNotListed = 0,
        ListValid = 1,
        ListWaiting = 2,
        ListFailed = 3,
    };

    struct SaveListCache
    {
        SaveDevice* device = nullptr;
        SaveUserRef user;
        int32_t location = SaveLocationLocal;
        double listedAt = 0.0;
        double maxAge = kSaveListMaxAge;
        int32_t state = ListNotListed;
        fArray<LuaSaveRequest> tokens;
    };

    // Seconds since the engine clock started; a source of its own for tests.
    using Clock = double (*)();

    // application and platform may be null.
    SaveSystem(SaveSystemHost* host, SaveSystemPlatform* platform, SaveSystemApplication* application);
    ~SaveSystem();
    SaveSystem(const SaveSystem&) = delete;
    SaveSystem& operator=(const SaveSystem&) = delete;

    void RegisterHandler(int32_t saveType, SaveHandler* handler);
    void AddListener(SaveOperationListener* listener) { m_listeners.PushBack(listener); }
    void RemoveListener(SaveOperationListener* listener) { m_listeners.RemoveAll(listener); }
    SaveSuspensionList& GetSuspensionSources() { return m_suspension; }
    void SetTargetWorldSerialisation(Serialisation::WorldSaveRequests* target);

    int32_t RequestOperation(const Request& request, int32_t& operationId);
    int32_t FindSaveType(const char* name) const;
    const char* GetSaveTypeName(int32_t index) const;
    static const char* GetErrorName(int32_t code);
    static int32_t MapDeviceError(int32_t deviceError);
    bool IsSaveSuspended(const SaveUser* user, int32_t saveType) const { return m_suspension.IsSaveSuspended(user, saveType); }
    void Update(float frameTime);

    bool IsBusy() const { return m_first != nullptr; }
    // Whether the user has a record (the player manager reported it and it has not gone).
    bool HasUser(const SaveUser* user) const { return FindUser(user) != nullptr; }
    // A user without a record counts as disabled.
    bool IsUserDisabled(const SaveUser* user) const;
    // A new request or token: the current player, nothing else set.
    Request NewRequest() const;
    LuaSaveRequest NewToken() const;

    // Autosaves and their settings.
    int32_t SetAutosave(const LuaSaveRequest& token, float interval, int32_t userData);
    int32_t GetAutosave(const SaveUser* user, int32_t saveType, LuaSaveRequest& out) const;
    int32_t UnsetAutosave(const SaveUser* user, int32_t saveType);
    int32_t ResetAutosaveTimer(const SaveUser* user, int32_t saveType);
    int32_t RequestAutosave(SaveUser* user, int32_t saveType, bool force, int32_t& operationId);
    float GetAutosaveInterval(int32_t saveType) const;
    // The number of autosave slots of the type (1 without settings).
    int32_t GetAutosaveSlotCount(int32_t saveType) const;
    AutosaveSuspension GetAutosaveSuspension(const SaveUser* user, int32_t saveType) const
    {
        return m_suspension.GetAutosaveSuspension(user, saveType);
    }
    void StoreAutosaveSettings();

    // Cached lists of existing saves.
    int32_t GetExistingSaves(const SaveUser* user, int32_t location, SaveListReceiver& receiver);
    void AddSaveListDevice(SaveDevice* device, SaveUser* user);
    void RemoveSaveListDevice(SaveDevice* device);
    void InvalidateSaveList(SaveDevice* device);
    void InvalidateLocalSaveLists();
    void UpdateSaveLists();

    void SetClock(Clock clock) { m_clock = clock; }
    uint64_t GetUserCount() const { return m_users.Size(); }
    // Debug inspection entry: "SaveSystem" in "Saves", one item per user record.
    static const char* GetInspectionName() { return "SaveSystem"; }
    static const char* GetInspectionGroup() { return "Saves"; }
    fStringA GetInspectionItemName(uint32_t index) const { return String::Format("User %u", index); }

private:
    struct Operation;
    struct User;

    void OnUserAdded(SaveUser* user) override;
    void OnUserRemoved(SaveUser* user) override;
    void OnUserChanged(SaveUser* user) override { OnUserRemoved(SaveUserRef(user).Get()); }
    void OnPlatformEvent(int32_t kind) override;

    User* FindUser(const SaveUser* user) const;
    const fTreeSet<SaveHandler*>* Handlers(int32_t saveType) const;
    bool IsValidSaveType(int32_t saveType) const { return saveType > 0 && uint32_t(saveType) <= m_typeCount; }
    void GatherSaveData(Operation& op);
    void CreateNewDescriptor(Operation& op);
    bool StartDeviceOperation(Operation& op);
    // Drives the device operation's open, transfer and close; true once it is idle again.
    bool StepTransfer(Operation& op, void (SaveDeviceOp::*transfer)(SaveBufferMap&));
    void StepLoad(Operation& op);
    void StepSave(Operation& op);
    void StepDelete(Operation& op);
    void DispatchLoadedData(Operation& op);
    void NotifyListeners(Operation& op);
    void FinishOperation(Operation* op);
    void StepAutosaves(float frameTime);
    int32_t FindAutosave(const SaveUser* user, int32_t saveType, AutosaveEntry*& entry) const;
    void ReadAutosaveSettings();
    void FailOperation(Operation& op, int32_t error);

    fTreeMap<fStringA, int32_t> m_saveTypes;
    fTreeMap<int32_t, fTreeSet<SaveHandler*>*> m_handlers;
    Operation* m_first = nullptr;
    Operation* m_last = nullptr;
    fTreeMap<const SaveUser*, User*> m_users;
    fTreeMap<SaveDevice*, SaveListCache*> m_saveLists;
    SaveSystemApplication* m_application;
    SaveSystemHost* m_host;
    fArray<SaveOperationListener*> m_listeners;
    SaveSystemPlatform* m_platform;
    int32_t m_runningSaves = 0;
    bool m_enabled = true;
    fTreeMap<int32_t, SaveTypeSettings> m_autosaveSettings;
    SaveSuspensionList m_suspension;
    uint32_t m_typeCount = 0;
    Clock m_clock;
};
