// Requests, the frame step of every operation kind, part blobs with their checked headers, and
// the user records. An operation ends failed or succeeded in the step that decides it and is
// told to the listeners and destroyed in that same step.
#include "data/save/SaveSystem.h"

#include "data/save/SavePayloadStream.h"
#include "data/save/SaveSystemRecords.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/time/fTime.h"
#include "kestro/src/platform/PlatformClock.h"

#include <zlib.h>

// The save system's channel, from the program's channel table.
KESTRO_LOG_CHANNEL_EXTERN(g_logSaveSystem);
// Queues loads, saves and deletes in a linked list and advances them from Update. RequestOperation
// gathers a save's bytes from its handlers at once, so the blobs hold the state at the request,
// while device work waits for the frame steps. StepLoad, StepSave and StepDelete drive a device
// operation, and DispatchLoadedData checks what a load read and hands it to the handlers. Steps
// only set an operation's state and error; FinishOperation reports, unlinks and deletes it. A user
// must have come through OnUserAdded first, because requests and device steps look up its record.
KESTRO_LOG_CHANNEL(g_logSaveSystem, "SaveSystem");

namespace
{
// Shared by all SaveSystem objects in the process. Ids start at 1 because RequestOperation gives
// back 0 when it queued nothing.
int32_t g_nextOperationId = 1;

double EngineSeconds() { return double(fGetTimeSinceStartNs()) / 1e9; }

// Table-driven reflected CRC-32 started at 0 and without the final complement: zlib's value of
// the same bytes is its complement when started from all ones.
uint32_t PayloadCrc(const uint8_t* data, uint64_t n)
{
    uLong crc = 0xFFFFFFFFul;
    while (n)
    {
        // zlib takes a 32-bit length, so larger payloads go through in steps of at most 1 GiB,
        // each continuing from the previous value.
        const uInt step = n > 0x40000000u ? 0x40000000u : uInt(n);
        crc = crc32(crc, data, step);
        data += step;
        n -= step;
    }
    // An empty payload skips the loop and gives ~0xFFFFFFFF, which is 0.
    return ~uint32_t(crc);
}

// Blob keys ignore case, so handlers named "World" and "world" collide, and the second insert
// fails the operation. A null name becomes the empty key.
fStringA LowerName(const char* name) { return fStringA(name ? name : "").ToLower(); }

// The wall clock in local time as a calendar record.
fCalendarTime LocalNow()
{
    PlatformClockSource& clock = fPlatformClock();
    uint64_t local = 0;
    PlatformSystemTime st{};
    fCalendarTime out;
    if (!clock.FileTimeUtcToLocal(clock.SystemFileTime(), &local) || !fPlatformFileTimeToSystemTime(local, &st))
        return out;
    out.year = st.year;
    // The record counts months from 0, so January, 1 in the system time, is stored as 0.
    out.month = int32_t(st.month) - 1;
    // Moves the start of the week by one day: 0 becomes 6, 1 becomes 0 and 6 becomes 5.
    out.weekday = (int32_t(st.dayOfWeek) + 6) % 7;
    out.dayOfMonth = uint8_t(st.day);
    out.hour = uint8_t(st.hour);
    out.minute = uint8_t(st.minute);
    out.second = uint8_t(st.second);
    out.nanoseconds = uint32_t(st.milliseconds) * 1000000u;
    return out;
}

bool IsSaveKind(SaveRequestType kind) { return kind == SaveRequestType::Save || kind == SaveRequestType::Autosave; }
} // namespace

SaveSystem::SaveSystem(SaveSystemHost* host, SaveSystemPlatform* platform, SaveSystemApplication* application)
    : m_application(application), m_host(host), m_platform(platform), m_clock(&EngineSeconds)
{
    if (m_application)
    {
        m_application->AddPlayerListener(this);
        m_application->AddPlatformListener(this);
    }
    m_typeCount = m_host ? m_host->GetSaveTypeCount() : 0;
    for (uint32_t j = 1; j <= m_typeCount; ++j)
    {
        const char* name = m_host->GetSaveTypeName(j);
        // Type indices run from 1 to m_typeCount. If two types share a name, the higher index
        // replaces the lower one.
        m_saveTypes[fStringA(name ? name : "")] = int32_t(j);
    }
    if (m_application && m_application->GetConfigManager())
        ReadAutosaveSettings();
}

SaveSystem::~SaveSystem()
{
    if (m_application)
    {
        m_application->RemovePlayerListener(this);
        m_application->RemovePlatformListener(this);
    }
    // Operations still queued are dropped here without a word to the listeners.
    while (m_first)
    {
        Operation* op = m_first;
        m_first = op->next;
        delete op;
    }
    m_last = nullptr;
    for (auto it = m_saveLists.begin(); it != m_saveLists.end(); ++it)
        delete it->value;
    for (auto it = m_users.begin(); it != m_users.end(); ++it)
        delete it->value;
    // Deletes the sets only. The handlers in them belong to whoever registered them.
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it)
        delete it->value;
}

void SaveSystem::RegisterHandler(int32_t saveType, SaveHandler* handler)
{
    fTreeSet<SaveHandler*>*& set = m_handlers[saveType];
    if (!set)
        set = new fTreeSet<SaveHandler*>;
    set->Insert(handler);
}

// Reaches only the handlers registered by now, and calls a handler once for each save type it is
// registered under.
void SaveSystem::SetTargetWorldSerialisation(Serialisation::WorldSaveRequests* target)
{
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it)
        for (auto h = it->value->begin(); h != it->value->end(); ++h)
            h->key->SetTargetWorldSerialisation(target);
}

int32_t SaveSystem::FindSaveType(const char* name) const
{
    const int32_t* index = m_saveTypes.FindValue(fStringA(name ? name : ""));
    return index ? *index : -1;
}

// Searches the name map backwards by value. The returned pointer lies inside a map key, so it
// lasts no longer than that entry.
const char* SaveSystem::GetSaveTypeName(int32_t index) const
{
    for (auto it = m_saveTypes.begin(); it != m_saveTypes.end(); ++it)
        if (it->value == index)
            return it->key.CStr();
    return nullptr;
}

// The table is indexed by the error code, so its order must follow the enum's: code 5 gives
// "SaveBusy". Negative codes and codes from 24 up give "InvalidErrorCode".
const char* SaveSystem::GetErrorName(int32_t code)
{
    static const char* const kNames[] = {
        "None", "Unknown", "InvalidRequest", "EnumInProgress", "EnumFailed", "SaveBusy", "NotOpen", "AccessDenied",
        "BlockTooLarge", "InvalidSaveName", "CouldNotDisambiguate", "DeviceLost", "NoSpace", "Corrupt", "NoSuchUser",
        "NoSuchSaveType", "NoAutosaveSet", "AutosaveSuspended", "SaveHandlerFailed", "SaveVersionIncompatible",
        "GenericCloudError", "CloudConflictError", "SaveCancelled", "SaveSuspended",
    };
    return code >= 0 && code < int32_t(sizeof(kNames) / sizeof(kNames[0])) ? kNames[code] : "InvalidErrorCode";
}

// Device errors have their own numbering and cannot be cast to the system's codes. Numbers without
// a case, such as 10, become Unknown.
int32_t SaveSystem::MapDeviceError(int32_t deviceError)
{
    switch (deviceError)
    {
    case 0: return None;
    case 1: return NotOpen;
    case 2: return AccessDenied;
    case 3: return BlockTooLarge;
    case 4: return InvalidSaveName;
    case 5: return CouldNotDisambiguate;
    case 6: return NoSpace;
    case 7: return DeviceLost;
    case 8: return GenericCloudError;
    case 9: return CloudConflictError;
    // The file device's part index refused the folder: a load of it would mix writes.
    case 11: return Corrupt;
    default: return Unknown;
    }
}

SaveSystem::User* SaveSystem::FindUser(const SaveUser* user) const
{
    User* const* found = m_users.FindValue(user);
    return found ? *found : nullptr;
}

// A user without a record counts as disabled.
bool SaveSystem::IsUserDisabled(const SaveUser* user) const
{
    const User* record = FindUser(user);
    return !record || record->disabled;
}

// Returns null for an empty set as well as for an unknown type, so callers need only one test
// before they walk the handlers.
const fTreeSet<SaveHandler*>* SaveSystem::Handlers(int32_t saveType) const
{
    fTreeSet<SaveHandler*>* const* set = m_handlers.FindValue(saveType);
    return set && (*set)->Size() ? *set : nullptr;
}

SaveSystem::Request SaveSystem::NewRequest() const
{
    Request request;
    request.user = SaveUserRef(m_application ? m_application->GetCurrentPlayer() : nullptr);
    return request;
}

LuaSaveRequest SaveSystem::NewToken() const
{
    LuaSaveRequest token;
    token.user = SaveUserRef(m_application ? m_application->GetCurrentPlayer() : nullptr);
    return token;
}

int32_t SaveSystem::RequestOperation(const Request& request, int32_t& operationId)
{
    operationId = 0;
    // Descriptors are compared by value against every queued operation, finished or not, so one
    // save never has two operations at a time. A new save has no descriptor yet and passes this
    // test.
    if (request.descriptor)
        for (Operation* op = m_first; op; op = op->next)
            if (op->request.descriptor && op->request.descriptor->Equals(*request.descriptor.Get()))
                return SaveBusy;
    User* user = FindUser(request.user.Get());
    if (!user)
        return NoSuchUser;
    // A disabled user's request is accepted but does nothing: the result is None and operationId
    // stays 0. Callers that wait for a listener call must check the id.
    if (user->disabled)
        return None;
    if (!IsValidSaveType(request.saveType))
        return NoSuchSaveType;
    const bool saving = IsSaveKind(request.kind);
    if (!saving && !request.descriptor)
        return InvalidRequest;
    if (saving && IsSaveSuspended(request.user.Get(), request.saveType))
        return SaveSuspended;

    Operation* op = new Operation;
    op->id = g_nextOperationId++;
    op->request = request;
    // The operation is linked before any data is gathered. If gathering fails, the request still
    // returns None with an id, and the next Update reports the failure to the listeners.
    op->previous = m_last;
    (m_last ? m_last->next : m_first) = op;
    m_last = op;
    operationId = op->id;
    if (saving)
    {
        if (m_host)
            m_host->OnSaveStarted(request.saveType);
        ++m_runningSaves;
        GatherSaveData(*op);
        // Skipped when gathering failed or when no handler had anything to save, so such a request
        // makes no descriptor.
        if (op->state == Running && !op->request.descriptor)
            CreateNewDescriptor(*op);
    }
    return None;
}

// The first real error is kept. Passing None fails the operation without a reason, and
// FinishOperation later turns that into Unknown.
void SaveSystem::FailOperation(Operation& op, int32_t error)
{
    op.state = Failed;
    if (op.error == None)
        op.error = error;
}

// Builds one blob per willing handler: a 16-byte header of magic, CRC, version and payload length,
// then the payload. The header is filled in last because the CRC and length are known only after
// the handler has written.
void SaveSystem::GatherSaveData(Operation& op)
{
    const fTreeSet<SaveHandler*>* handlers = Handlers(op.request.saveType);
    if (!handlers)
    {
        FailOperation(op, NoSuchSaveType);
        return;
    }
    const bool required = m_host && m_host->AreAllHandlersRequired(op.request.saveType);
    SaveUser* user = op.request.user.Get();
    // A failure stops the gathering; nothing of the operation is written.
    for (auto it = handlers->begin(); it != handlers->end() && op.state == Running; ++it)
    {
        SaveHandler* handler = it->key;
        const bool has = handler->HasPreparedData(op.request);
        // This test comes before WantsToSave, so when the type requires all handlers, even one
        // that would decline must have prepared data.
        if (required && !has)
        {
            FailOperation(op, None);
            break;
        }
        if (!handler->WantsToSave(user, op.request))
            continue;
        if (!op.buffers)
            op.buffers = fSharedHandle<SaveBufferMap>::Make(new SaveBufferMap);
        auto [entry, inserted] = op.buffers->Insert(LowerName(handler->GetName()), SaveBufferWrite);
        if (!inserted)
        {
            FailOperation(op, None);
            break;
        }
        fMemoryStream& stream = entry->stream;
        uint64_t prepared = 0;
        if (has)
        {
            const int64_t size = handler->GetPreparedSize(op.request);
            // A negative size counts as 0. With 100 bytes announced, the stream is sized to 116.
            prepared = size > 0 ? uint64_t(size) : 0;
            // Zero-filled: a payload shorter than announced saves zeros, not old heap bytes.
            stream.SetSize(prepared + kHeaderSize, true);
            if (stream.GetSize() != prepared + kHeaderSize)
            {
                FailOperation(op, SaveHandlerFailed);
                break;
            }
        }
        uint8_t placeholder[8];
        // Random bytes stand in for the header while the handler writes. The same eight are
        // written twice to fill 16 bytes, which also leaves the cursor where the payload starts.
        for (uint8_t& b : placeholder)
            b = uint8_t(g_fRandomState.Next() & 0x7F);
        stream.SetPosition(0);
        stream.WriteBytes(placeholder, 8);
        stream.WriteBytes(placeholder, 8);
        const bool ok = handler->Save(user, op.request, stream);
        bool intact = ok && stream.GetSize() >= kHeaderSize;
        // Checks that the handler left the header area alone. One that moved back to position 0
        // and wrote there would lose those bytes to the real header, so its save fails instead.
        for (uint64_t i = 0; intact && i < kHeaderSize; ++i)
            intact = stream.GetConstData()[i] == placeholder[i % 8];
        // A payload that overran what the handler announced is not cut silently.
        if (intact && has && stream.GetSize() != prepared + kHeaderSize)
            intact = false;
        if (!intact)
        {
            FailOperation(op, SaveHandlerFailed);
            break;
        }
        const uint64_t size = stream.GetSize();
        op.totalBytes += int64_t(size);
        stream.SetPosition(0);
        stream.WriteU32(kBlobMagic);
        // The CRC covers the payload alone, so the header fields can be written in any order
        // around it.
        stream.WriteU32(PayloadCrc(stream.GetConstData() + kHeaderSize, size - kHeaderSize));
        stream.WriteU32(handler->GetVersion());
        stream.WriteU32(uint32_t(size - kHeaderSize));
        stream.SetPosition(size);
    }
    // No handler wanted to save, so there is nothing to write and the operation succeeds without
    // touching a device. A save that stays Running therefore always has buffers, which
    // StepTransfer relies on.
    if (op.state == Running && !op.buffers)
        op.state = Succeeded;
}

void SaveSystem::CreateNewDescriptor(Operation& op)
{
    const char* typeName = GetSaveTypeName(op.request.saveType);
    if (!typeName)
    {
        FailOperation(op, NoSuchSaveType);
        return;
    }
    User* user = FindUser(op.request.user.Get());
    if (!user)
    {
        FailOperation(op, NoSuchUser);
        return;
    }
    // Type "Campaign" with custom name "slot1" gives "Campaign-slot1".
    const fStringA name = String::Format("%s-%s", typeName, op.request.customName.CStr());
    for (const fSharedHandle<SaveDevice>& device : user->devices)
    {
        if (device->GetKind() != SaveDevice::kKindLocalFile)
            continue;
        // Only local saves get a descriptor here. Any other location leaves it empty, and the
        // operation fails below with Unknown, as it does when the user has no local file device.
        if (op.request.location == SaveLocationLocal)
            op.request.descriptor = SaveDescHandle::Make(device->CreateDescriptor(name, LocalNow()));
        break;
    }
    op.request.flags |= SaveFlagNewDescriptor;
    if (!op.request.descriptor)
    {
        FailOperation(op, Unknown);
        return;
    }
    if (op.request.flags & SaveFlagUnique)
        op.request.descriptor->MakeUnique();
}

bool SaveSystem::StartDeviceOperation(Operation& op)
{
    // The descriptor's device must still belong to the user: a removed user's device is gone.
    User* user = FindUser(op.request.user.Get());
    SaveDevice* device = op.request.descriptor ? op.request.descriptor->GetDevice() : nullptr;
    // The device pointer comes from the descriptor and may be stale, so it must not be
    // dereferenced before Owns has accepted it. The serial is compared too, because a later device
    // could sit at the same address.
    if (!user || !device || !user->Owns(device, op.request.descriptor->GetDeviceSerial()))
    {
        FailOperation(op, user ? InvalidRequest : NoSuchUser);
        return false;
    }
    op.deviceOp = fSharedHandle<SaveDeviceOp>::Make(device->CreateOperation(*op.request.descriptor.Get()));
    if (!op.deviceOp || op.deviceOp->GetState() != SaveOpIdle)
    {
        FailOperation(op, Unknown);
        return false;
    }
    return true;
}

// Shared by loads and saves after Open. Returns true once the device operation is neither failed
// nor open, which callers take as closed. With a device that opens at once, the steps run open,
// transfer, close, finish, one per Update. An error from the transfer or the close shows up as
// SaveOpFailed in the following step, before success is declared.
bool SaveSystem::StepTransfer(Operation& op, void (SaveDeviceOp::*transfer)(SaveBufferMap&))
{
    switch (op.deviceOp->GetState())
    {
    case SaveOpFailed:
        FailOperation(op, MapDeviceError(op.deviceOp->GetError()));
        return false;
    case SaveOpOpen:
        // The transfer once, then the close on the following step.
        if (!op.issued)
        {
            (op.deviceOp.Get()->*transfer)(*op.buffers.Get());
            op.issued = true;
        }
        else
        {
            op.deviceOp->Close();
        }
        return false;
    default:
        return true;
    }
}

void SaveSystem::StepLoad(Operation& op)
{
    if (!op.deviceOp)
    {
        if (!StartDeviceOperation(op))
            return;
        op.buffers = fSharedHandle<SaveBufferMap>::Make(new SaveBufferMap);
        const fTreeSet<SaveHandler*>* handlers = Handlers(op.request.saveType);
        if (!handlers)
        {
            FailOperation(op, NoSuchSaveType);
            return;
        }
        // Only handlers that want to load get a buffer. The names must be in the map before
        // ReadEntries is handed it.
        for (auto it = handlers->begin(); it != handlers->end(); ++it)
        {
            if (!it->key->WantsToLoad(op.request.user.Get(), op.request))
                continue;
            if (!op.buffers->Insert(LowerName(it->key->GetName()), SaveBufferRead).second)
            {
                FailOperation(op, None);
                return;
            }
        }
        op.deviceOp->Open(SaveOpenAny);
        return;
    }
    if (StepTransfer(op, &SaveDeviceOp::ReadEntries))
        DispatchLoadedData(op);
}

// Walks all handlers of the type, not just those given a buffer, so a handler that declined to
// load is asked through OnDataMissing as well.
void SaveSystem::DispatchLoadedData(Operation& op)
{
    const fTreeSet<SaveHandler*>* handlers = Handlers(op.request.saveType);
    if (!handlers)
    {
        FailOperation(op, NoSuchSaveType);
        return;
    }
    SaveUser* user = op.request.user.Get();
    for (auto it = handlers->begin(); it != handlers->end(); ++it)
    {
        SaveHandler* handler = it->key;
        SaveBufferEntry* entry = op.buffers ? op.buffers->Find(LowerName(handler->GetName())) : nullptr;
        // A blob of 16 bytes or less has no payload and is treated as missing. This also keeps the
        // subtraction in the length check below from wrapping.
        if (!entry || entry->stream.GetSize() <= kHeaderSize)
        {
            if (!handler->OnDataMissing(user, op.request))
            {
                FailOperation(op, None);
                return;
            }
            continue;
        }
        fMemoryStream& blob = entry->stream;
        blob.SetPosition(0);
        const uint32_t magic = blob.ReadU32();
        const uint32_t crc = blob.ReadU32();
        const uint32_t version = blob.ReadU32();
        const uint32_t length = blob.ReadU32();
        const uint8_t* payload = blob.GetConstData() + kHeaderSize;
        // The length is tested before the CRC runs, so a damaged length cannot make it read past
        // the blob: a blob of 116 bytes admits at most 100.
        if (magic != kBlobMagic || length > blob.GetSize() - kHeaderSize || PayloadCrc(payload, length) != crc)
        {
            FailOperation(op, Corrupt);
            return;
        }
        // The handler reads the blob's own memory without a copy and must not keep the stream or
        // its pointer after Load returns.
        SavePayloadStream stream(payload, length, blob.GetSwap());
        const int32_t result = handler->Load(user, op.request, version, stream);
        if (result == SaveLoadVersionRefused)
        {
            FailOperation(op, SaveVersionIncompatible);
            return;
        }
        if (result != SaveLoadOk)
        {
            FailOperation(op, None);
            return;
        }
    }
    op.state = Succeeded;
}

void SaveSystem::StepSave(Operation& op)
{
    if (!op.deviceOp)
    {
        if (!StartDeviceOperation(op))
            return;
        // Flags 0x8 alone ask for a new folder. With 0x48 the save is new but unique, so it opens
        // its fixed folder whether or not that exists, and an overwrite without 0x8 does the same.
        const bool newFolder = (op.request.flags & (SaveFlagNewDescriptor | SaveFlagUnique)) == SaveFlagNewDescriptor;
        op.deviceOp->Open(newFolder ? SaveOpenNewFolder : SaveOpenAny);
        return;
    }
    if (!StepTransfer(op, &SaveDeviceOp::WriteEntries))
        return;
    // A new save changes which folders exist, so the device's list must be read again. An
    // overwrite leaves the list as it is.
    if (op.request.flags & SaveFlagNewDescriptor)
        InvalidateSaveList(op.request.descriptor->GetDevice());
    op.state = Succeeded;
}

void SaveSystem::StepDelete(Operation& op)
{
    if (!op.deviceOp)
    {
        if (!StartDeviceOperation(op))
            return;
        op.deviceOp->Delete();
        op.issued = true;
        // The list is invalidated as soon as the delete is issued, so it is refreshed even if the
        // delete turns out to have failed.
        InvalidateSaveList(op.request.descriptor->GetDevice());
        return;
    }
    const int32_t state = op.deviceOp->GetState();
    if (state == SaveOpFailed)
        FailOperation(op, MapDeviceError(op.deviceOp->GetError()));
    else if (state == SaveOpIdle)
        op.state = Succeeded;
}

void SaveSystem::NotifyListeners(Operation& op)
{
    // A listener may add or remove listeners while it is told: walk by index over the array
    // as it stands.
    if (op.state == Failed)
    {
        for (uint64_t i = 0; i < m_listeners.Count(); ++i)
            m_listeners[i]->OnOperationFailed(op.id, op.error, op.request);
        return;
    }
    // Listeners get the descriptor as the device operation now holds it, not the one made before
    // the folder was opened. Cloning keeps it valid after the operation is deleted.
    if ((op.request.flags & SaveFlagNewDescriptor) && op.deviceOp)
        op.request.descriptor = SaveDescHandle::Make(op.deviceOp->GetDescriptor().Clone());
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        m_listeners[i]->OnOperationSucceeded(op.id, op.request);
}

// The operation stays linked while listeners are told, so a listener that requests the same save
// from its callback gets SaveBusy. It is unlinked afterwards, when its next pointer includes
// whatever the listeners appended.
void SaveSystem::FinishOperation(Operation* op)
{
    if (IsSaveKind(op->request.kind))
    {
        // The host is told while the count is still 1. The count drops before the listeners run,
        // so a save they start is counted afresh.
        if (m_runningSaves == 1 && m_host)
            m_host->OnAllSavesFinished();
        --m_runningSaves;
    }
    if (op->state == Failed && op->error == None)
        op->error = Unknown;
    NotifyListeners(*op);
    (op->previous ? op->previous->next : m_first) = op->next;
    (op->next ? op->next->previous : m_last) = op->previous;
    delete op;
}

void SaveSystem::Update(float frameTime)
{
    if (m_platform)
        m_platform->Update(frameTime);
    UpdateSaveLists();
    for (Operation* op = m_first; op;)
    {
        if (op->state == Running)
        {
            switch (op->request.kind)
            {
            case RequestType::Load: StepLoad(*op); break;
            case RequestType::Save:
            case RequestType::Autosave: StepSave(*op); break;
            case RequestType::Delete: StepDelete(*op); break;
            default: FailOperation(*op, InvalidRequest); break;
            }
        }
        // Operations that listeners request are appended: those after the last one of this
        // step take their first step in the next frame.
        Operation* next = op->next;
        // The successor was read first because this call deletes op. Operations whose gathering
        // already failed or succeeded arrive here without having taken a step.
        if (op->state != Running)
            FinishOperation(op);
        op = next;
    }
    StepAutosaves(frameTime);
}

// Ignores null users and repeated sign-ins. The record holds a reference to the user, which keeps
// the raw pointer used as the map key valid.
void SaveSystem::OnUserAdded(SaveUser* user)
{
    if (!m_enabled || !user || FindUser(user))
        return;
    User* record = new User;
    record->user = SaveUserRef(user);
    // Takes the low 32 bits of the time since start. A result of 0 is replaced by 1 below, so the
    // device never receives a zero seed.
    const uint32_t seed = uint32_t(uint64_t(fGetTimeSinceStartNs()));
    fStringA folder = m_application ? m_application->GetUserDataFolder() : fStringA();
    auto device = fSharedHandle<SaveDevice>::Make(new SaveDevice_File(folder, seed ? seed : 1));
    record->devices.PushBack(device);
    m_users.Insert(user, record);
    AddSaveListDevice(device.Get(), user);
}

void SaveSystem::OnUserRemoved(SaveUser* user)
{
    auto* node = m_users.Find(user);
    if (node == m_users.End())
        return;
    User* record = node->value;
    // The save lists were given raw device pointers, so they must let go before deleting the
    // record releases its handles. Operations of this user that have not started on a device then
    // fail with NoSuchUser.
    for (const fSharedHandle<SaveDevice>& device : record->devices)
        RemoveSaveListDevice(device.Get());
    m_users.Erase(node);
    delete record;
}

void SaveSystem::OnPlatformEvent(int32_t kind)
{
    if (kind == SavePlatformEventLocalSavesChanged)
        InvalidateLocalSaveLists();
}
