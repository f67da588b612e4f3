// What the save system asks of its collaborators and tells its listeners: the application's
// host of save types, the handlers of the named parts, listeners of finished operations, and the
// narrow views of the player manager, the notification source and the configuration it needs.
#pragma once

#include "data/save/SaveRequest.h"

#include <cstdint>

class fBinaryStream;
class fConfigManager;

namespace Serialisation
{
class WorldSaveRequests;
}

class SaveSystemHost
{
public:
    virtual ~SaveSystemHost() = default;
    virtual uint32_t GetSaveTypeCount() = 0;
    // Index 1 to the count; null or empty for a type without a name.
    virtual const char* GetSaveTypeName(uint32_t index) = 0;
    // True: every handler of the type must have prepared data for a save.
    virtual bool AreAllHandlersRequired(int32_t saveType) = 0;
    virtual void OnSaveStarted(int32_t saveType) = 0;
    virtual void OnAllSavesFinished() = 0;
};

enum SaveHandlerLoadResult : int32_t
{
    SaveLoadOk = 0,
    SaveLoadVersionRefused = 1,
};

// One named part of the saves of a type.
class SaveHandler
{
public:
    virtual ~SaveHandler() = default;
    virtual int64_t GetPreparedSize(const SaveSystemRequest& request) = 0;
    virtual bool HasPreparedData(const SaveSystemRequest& request) = 0;
    // Lower-cased before use; must then be a valid part name.
    virtual const char* GetName() = 0;
    virtual uint32_t GetVersion() = 0;
    // A load found no part (or an empty one): true accepts that.
    virtual bool OnDataMissing(SaveUser* user, const SaveSystemRequest& request) = 0;
    virtual bool WantsToSave(SaveUser* user, const SaveSystemRequest& request) = 0;
    virtual bool WantsToLoad(SaveUser* user, const SaveSystemRequest& request) = 0;
    // Writes the payload at the stream's cursor.
    virtual bool Save(SaveUser* user, const SaveSystemRequest& request, fBinaryStream& stream) = 0;
    // Reads the payload from a read-only stream; a SaveHandlerLoadResult or another failure.
    virtual int32_t Load(SaveUser* user, const SaveSystemRequest& request, uint32_t savedVersion, fBinaryStream& stream) = 0;
    virtual void SetTargetWorldSerialisation(Serialisation::WorldSaveRequests* target) {}
};

class SaveOperationListener
{
public:
    virtual ~SaveOperationListener() = default;
    virtual void OnOperationFailed(int32_t operationId, int32_t error, const SaveSystemRequest& request) = 0;
    // After a new save the request's descriptor names the save that was written.
    virtual void OnOperationSucceeded(int32_t operationId, const SaveSystemRequest& request) = 0;
};

// The receiver of GetExistingSaves: Add per listed save, then End once.
class SaveListReceiver
{
public:
    virtual ~SaveListReceiver() = default;
    virtual void Add(const LuaSaveRequest& token) = 0;
    virtual void End() = 0;
};

// Told by the player manager when users come and go.
class SavePlayerListener
{
public:
    virtual void OnUserAdded(SaveUser* user) = 0;
    virtual void OnUserRemoved(SaveUser* user) = 0;
    virtual void OnUserChanged(SaveUser* user) = 0;

protected:
    ~SavePlayerListener() = default;
};

// Kinds of platform notifications the save system reads.
enum SavePlatformEventKind : int32_t
{
    SavePlatformEventLocalSavesChanged = 3,
};

class SavePlatformListener
{
public:
    virtual void OnPlatformEvent(int32_t kind) = 0;

protected:
    ~SavePlatformListener() = default;
};

// What the save system needs of the application: its player manager's listener registration and
// current player, its notification source, its configuration and the user data folder.
class SaveSystemApplication
{
public:
    virtual void AddPlayerListener(SavePlayerListener* listener) = 0;
    virtual void RemovePlayerListener(SavePlayerListener* listener) = 0;
    virtual void AddPlatformListener(SavePlatformListener* listener) = 0;
    virtual void RemovePlatformListener(SavePlatformListener* listener) = 0;
    // The player new requests and tokens belong to (null when there is none).
    virtual SaveUser* GetCurrentPlayer() = 0;
    virtual fConfigManager* GetConfigManager() = 0;
    // The base user data folder, ending in a backslash.
    virtual fStringA GetUserDataFolder() = 0;

protected:
    ~SaveSystemApplication() = default;
};

class SaveSystemPlatform
{
public:
    virtual ~SaveSystemPlatform() = default;
    virtual void Update(float frameTime) {}
};
