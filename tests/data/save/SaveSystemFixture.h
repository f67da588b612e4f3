// A save system over a temporary user folder with recording collaborators: the application
// (player and platform listeners, current player), a host of three save types, handlers whose
// answers the tests set, and a listener that keeps every finished operation.
#pragma once

#include "SaveFilesFixture.h"

#include "data/save/SaveSystem.h"
#include "kestro/src/core/files/fBinaryStream.h"

#include <memory>
#include <string>
#include <vector>

// Counts references without ever deleting itself, so it can live on the stack or in a fixture.
// Zero means that every AddRef was paired with a Release.
struct TestUser final : SaveUser
{
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    int refs = 0;
};

// Holds one listener of each kind, and a second Add replaces the first. Tests use the stored
// pointers to send player and platform events to the save system by hand.
class TestApplication final : public SaveSystemApplication
{
public:
    void AddPlayerListener(SavePlayerListener* l) override { players = l; }
    void RemovePlayerListener(SavePlayerListener* l) override
    {
        // Only the registered listener can clear the slot, so a late removal by an older one
        // leaves its successor in place.
        if (players == l)
            players = nullptr;
    }
    void AddPlatformListener(SavePlatformListener* l) override { platform = l; }
    void RemovePlatformListener(SavePlatformListener* l) override
    {
        if (platform == l)
            platform = nullptr;
    }
    SaveUser* GetCurrentPlayer() override { return current; }
    fConfigManager* GetConfigManager() override { return config; }
    fStringA GetUserDataFolder() override { return fStringA("\\Scratch\\User\\"); }

    SavePlayerListener* players = nullptr;
    SavePlatformListener* platform = nullptr;
    SaveUser* current = nullptr;
    fConfigManager* config = nullptr;
};

// Save types count from 1: "player" is 1, "park" 2 and "prk_auto" 3. Index 0 and those above 3
// have no name.
class TestHost final : public SaveSystemHost
{
public:
    uint32_t GetSaveTypeCount() override { return 3; }
    const char* GetSaveTypeName(uint32_t index) override
    {
        static const char* const kNames[] = {nullptr, "player", "park", "prk_auto"};
        return index <= 3 ? kNames[index] : nullptr;
    }
    // One switch for all types; when set, a save fails if a handler has no data to give.
    bool AreAllHandlersRequired(int32_t) override { return required; }
    void OnSaveStarted(int32_t) override { ++started; }
    void OnAllSavesFinished() override { ++allFinished; }
    bool required = false;
    int started = 0;
    int allFinished = 0;
};

// Answers from public fields, which a test may change between operations, and counts the calls it
// gets. The defaults save and load successfully but refuse missing data.
class TestHandler final : public SaveHandler
{
public:
    // The name is kept as a pointer, so the string must outlive the handler; the tests pass
    // literals.
    explicit TestHandler(const char* n, std::string data = "") : name(n), payload(std::move(data)) {}
    int64_t GetPreparedSize(const SaveSystemRequest&) override { return preparedSize; }
    bool HasPreparedData(const SaveSystemRequest&) override { return hasPrepared; }
    const char* GetName() override { return name; }
    uint32_t GetVersion() override { return version; }
    bool OnDataMissing(SaveUser*, const SaveSystemRequest&) override
    {
        ++missingCalls;
        return acceptMissing;
    }
    bool WantsToSave(SaveUser*, const SaveSystemRequest&) override { return wantsSave; }
    bool WantsToLoad(SaveUser*, const SaveSystemRequest&) override { return wantsLoad; }
    bool Save(SaveUser*, const SaveSystemRequest&, fBinaryStream& stream) override
    {
        ++saveCalls;
        // Position 0 is where the part header lies, so this makes the payload overwrite it.
        // Without rewind the payload goes where the system left the stream.
        if (rewind)
            stream.SetPosition(0);
        stream.WriteBytes(payload.data(), payload.size());
        // The bytes are written even when the answer is false, so a refusal comes with a partly
        // filled stream.
        return saveOk;
    }
    int32_t Load(SaveUser*, const SaveSystemRequest&, uint32_t savedVersion, fBinaryStream& stream) override
    {
        ++loadCalls;
        loadedVersion = savedVersion;
        // Holds the latest load only, so repeated loads don't add up.
        loaded.clear();
        char buffer[256];
        while (!stream.AtEnd())
        {
            const uint64_t n = stream.Read(buffer, sizeof buffer);
            // A read of zero bytes ends the loop even if the stream doesn't report its end, so a
            // test can't hang here.
            if (!n)
                break;
            loaded.append(buffer, n);
        }
        return loadResult;
    }

    const char* name;
    std::string payload;
    uint32_t version = 2;
    bool hasPrepared = false;
    int64_t preparedSize = 0;
    bool wantsSave = true, wantsLoad = true, saveOk = true, acceptMissing = false, rewind = false;
    // Zero is success. A test sets SaveLoadVersionRefused to turn the saved version down.
    int32_t loadResult = 0;
    int saveCalls = 0, loadCalls = 0, missingCalls = 0;
    uint32_t loadedVersion = 0;
    std::string loaded;
};

struct Finished
{
    int32_t id;
    bool ok;
    int32_t error;
    std::string folder;  // of the request's descriptor, when it has one
};

class SaveRecordingListener final : public SaveOperationListener
{
public:
    void OnOperationFailed(int32_t id, int32_t error, const SaveSystemRequest& r) override { Record(id, false, error, r); }
    void OnOperationSucceeded(int32_t id, const SaveSystemRequest& r) override { Record(id, true, 0, r); }
    void Record(int32_t id, bool ok, int32_t error, const SaveSystemRequest& r)
    {
        // The cast holds only for file descriptors, the kind these tests get. An operation without
        // one is recorded with an empty folder name.
        const auto* d = static_cast<const SaveDesc_File*>(r.descriptor.Get());
        finished.push_back({id, ok, error, d ? d->GetFolderName().CStr() : ""});
        // A failure keeps the descriptor of the last success, so a test can load the earlier save
        // after a failed one.
        if (ok && r.descriptor)
            lastDescriptor = r.descriptor;
    }
    std::vector<Finished> finished;
    SaveDescHandle lastDescriptor;
};

class SaveSystemTest : public SaveFilesTest
{
protected:
    void SetUp() override
    {
        SaveFilesTest::SetUp();
        // The current player is set before the system exists, so it's there for anything the
        // system asks of the application.
        app.current = &user;
        MakeSystem();
    }
    void TearDown() override
    {
        // The system goes first, while the temporary folder and the application it unregisters
        // from are still there.
        system.reset();
        SaveFilesTest::TearDown();
    }
    void MakeSystem()
    {
        // The old system leaves the application before the new one registers, so the two never
        // share it. Tests call this again when they need a system without handlers.
        system.reset();
        system = std::make_unique<SaveSystem>(&host, nullptr, &app);
        system->SetClock(&Now);
        system->AddListener(&listener);
        // No player manager runs here, so the sign-in is sent by hand. It needs the listener that
        // the constructor registered, and without it requests for this user would be refused with
        // NoSuchUser.
        app.players->OnUserAdded(&user);
    }
    // Steps frames until the operation is told to the listener; its record.
    Finished RunUntilDone(int32_t id, int maxFrames = 20)
    {
        for (int i = 0; i < maxFrames; ++i)
        {
            // Looking before stepping means an operation that is already finished costs no frame.
            for (const Finished& f : listener.finished)
                if (f.id == id)
                    return f;
            system->Update(0.0f);
        }
        // The last Update of the loop may have finished the operation, so the records are searched
        // once more.
        for (const Finished& f : listener.finished)
            if (f.id == id)
                return f;
        ADD_FAILURE() << "operation " << id << " never finished";
        // The error -1 lies outside the system's codes, so it can't pass for a real result.
        return {id, false, -1, ""};
    }
    SaveSystem::Request Request(SaveRequestType kind, int32_t type, const SaveDescHandle& descriptor = SaveDescHandle())
    {
        // The fields not set here keep NewRequest's values; tests change user, location, flags or
        // name on the returned copy.
        SaveSystem::Request r = system->NewRequest();
        r.kind = kind;
        r.saveType = type;
        r.descriptor = descriptor;
        return r;
    }
    // Requests and runs an operation; its record (id 0 and the code when refused).
    Finished Run(const SaveSystem::Request& r)
    {
        int32_t id = 0;
        const int32_t code = system->RequestOperation(r, id);
        // An accepted request has a nonzero id. Code None with id 0 also counts as failed here,
        // though its error reads as None.
        if (code != SaveSystem::None || id == 0)
            return {0, false, code, ""};
        return RunUntilDone(id);
    }

    static double Now() { return s_now; }
    // Static because the clock is a plain function pointer. It isn't reset between tests, so they
    // may rely on differences in time but not on its value.
    static inline double s_now = 100.0;

    TestUser user;
    TestApplication app;
    TestHost host;
    SaveRecordingListener listener;
    std::unique_ptr<SaveSystem> system;
};
