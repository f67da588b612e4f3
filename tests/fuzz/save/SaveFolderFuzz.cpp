// Reads arbitrary bytes as a save folder of the save system: the first byte picks the file the
// bytes become (the part's blob with its header and CRC, or the folder's part index beside a
// whole part), then the folder is listed and loaded through the save system as a game would.
// Any input must list and load, or be refused; a refused load never reaches the handler.
// Built with KESTRO_FUZZ_SEED_WRITER it writes a save made by the save system itself.
#include "FuzzFiles.h"
#include "data/save/SaveDesc.h"
#include "data/save/SaveDevice.h"
#include "data/save/SaveSystem.h"
#include "kestro/src/core/files/fBinaryStream.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// The reference counts do nothing because the user is a member of FuzzSaves and is not freed
// through them.
struct FuzzSaveUser final : SaveUser
{
    void AddRef() override {}
    void Release() override {}
};

// Keeps the last player listener added, which FuzzSaves needs to announce its user, and ignores
// platform listeners. The user pointer must be set before the save system asks for the current
// player.
class FuzzSaveApplication final : public SaveSystemApplication
{
public:
    void AddPlayerListener(SavePlayerListener* l) override { players = l; }
    void RemovePlayerListener(SavePlayerListener*) override { players = nullptr; }
    void AddPlatformListener(SavePlatformListener*) override {}
    void RemovePlatformListener(SavePlatformListener*) override {}
    SaveUser* GetCurrentPlayer() override { return user; }
    fConfigManager* GetConfigManager() override { return nullptr; }
    fStringA GetUserDataFolder() override { return fStringA("\\Fuzz\\User\\"); }
    SavePlayerListener* players = nullptr;
    SaveUser* user = nullptr;
};

class FuzzSaveHost final : public SaveSystemHost
{
public:
    uint32_t GetSaveTypeCount() override { return 1; }
    // Save types are numbered from 1, so the single type is index 1 and index 0 has no name. The
    // same 1 is used to register the handler and in each request.
    const char* GetSaveTypeName(uint32_t index) override { return index == 1 ? "park" : nullptr; }
    bool AreAllHandlersRequired(int32_t) override { return false; }
    void OnSaveStarted(int32_t) override {}
    void OnAllSavesFinished() override {}
};

class FuzzSaveHandler final : public SaveHandler
{
public:
    int64_t GetPreparedSize(const SaveSystemRequest&) override { return 0; }
    bool HasPreparedData(const SaveSystemRequest&) override { return false; }
    const char* GetName() override { return "park"; }
    uint32_t GetVersion() override { return 3; }
    bool OnDataMissing(SaveUser*, const SaveSystemRequest&) override { return false; }
    bool WantsToSave(SaveUser*, const SaveSystemRequest&) override { return true; }
    bool WantsToLoad(SaveUser*, const SaveSystemRequest&) override { return true; }
    bool Save(SaveUser*, const SaveSystemRequest&, fBinaryStream& stream) override
    {
        // sizeof counts the terminating zero too, so 33 bytes are written for the 32 characters.
        static const char kPayload[] = "a park of three rides and a pond";
        stream.WriteBytes(kPayload, sizeof kPayload);
        return true;
    }
    int32_t Load(SaveUser*, const SaveSystemRequest&, uint32_t, fBinaryStream& stream) override
    {
        // Drains the stream in pieces of up to 256 bytes without looking at the content. A read
        // that gives nothing ends the loop even if the stream does not report its end.
        char buffer[256];
        while (!stream.AtEnd() && stream.Read(buffer, sizeof buffer) != 0)
        {
        }
        // Counted once per call, after the stream is drained; the fuzz target compares the count
        // before and after a load.
        ++loads;
        return 0;
    }
    int loads = 0;
};

// Records how operations end. Both outcomes set done, which tells Run to stop waiting, but only a
// success sets succeeded, so comparing both with the request's id tells success from failure.
class FuzzSaveListener final : public SaveOperationListener
{
public:
    void OnOperationFailed(int32_t id, int32_t error, const SaveSystemRequest&) override
    {
        done = id;
        lastError = error;
    }
    void OnOperationSucceeded(int32_t id, const SaveSystemRequest& r) override
    {
        done = id;
        succeeded = id;
        // A success without a descriptor leaves the earlier one in place, so the handle from the
        // first save stays usable.
        if (r.descriptor)
            descriptor = r.descriptor;
    }
    int32_t done = 0, succeeded = 0, lastError = 0;
    SaveDescHandle descriptor;
};

// A constant time, so that the same input gives the same run whatever the machine's clock says.
double FuzzSaveClock() { return 100.0; }

struct FuzzSaves
{
    FuzzSaves()
    {
        app.user = &user;
        system = new SaveSystem(&host, nullptr, &app);
        system->SetClock(&FuzzSaveClock);
        system->AddListener(&listener);
        system->RegisterHandler(1, &handler);
        // players is filled when the save system adds its listener to the application, so this
        // must follow the system's construction. The handler and the listener are registered
        // first, so they are in place when the user appears.
        app.players->OnUserAdded(&user);
    }
    // Runs one request to its end; true when it succeeded.
    bool Run(SaveRequestType kind, const SaveDescHandle& descriptor, uint32_t flags = 0)
    {
        SaveSystem::Request r = system->NewRequest();
        r.kind = kind;
        r.saveType = 1;
        r.descriptor = descriptor;
        r.flags |= flags;
        int32_t id = 0;
        // A request that is refused, or that gets no id, has nothing to wait for and returns at
        // once. Id 0 cannot be waited on, as the listener's fields start at 0.
        if (system->RequestOperation(r, id) != SaveSystem::None || id == 0)
            return false;
        // Operations advance in Update, so frames are run until the listener reports this id, 50
        // at most.
        for (int frame = 0; frame < 50 && listener.done != id; ++frame)
            system->Update(0.0f);
        if (listener.done != id)
            std::abort();  // an operation that never ends
        return listener.succeeded == id;
    }
    FuzzSaveUser user;
    FuzzSaveApplication app;
    FuzzSaveHost host;
    FuzzSaveHandler handler;
    FuzzSaveListener listener;
    SaveSystem* system = nullptr;  // kept to the process's end with the file layer
};

// Creates the one instance at first use. The file layer is started before the save system that
// works through it, and the instance is reused by all later inputs.
FuzzSaves& Saves()
{
    static FuzzSaves* saves = nullptr;
    if (!saves)
    {
        FuzzStartFiles();
        saves = new FuzzSaves();
    }
    return *saves;
}

// Makes the one save the inputs replace parts of; its folder's native path.
std::string MakeSave(FuzzSaves& saves)
{
    // The empty descriptor asks for a new save instead of naming an existing one; the listener
    // then holds the descriptor that the system gave it.
    if (!saves.Run(SaveRequestType::Save, SaveDescHandle(), SaveFlagUnique))
    {
        std::fprintf(stderr, "the fuzz save failed: error %d\n", int(saves.listener.lastError));
        std::abort();
    }
    const auto* d = static_cast<const SaveDesc_File*>(saves.listener.descriptor.Get());
    // FuzzStartFiles is called again for the native root path it returns; the save's folder lies
    // below it under User.
    return FuzzStartFiles() + "/User/" + d->GetFolderName().CStr();
}

// A file that cannot be opened gives an empty vector, not an error; the seed writer tests for
// that.
std::vector<uint8_t> ReadNativeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string folder = MakeSave(Saves());
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* file : {"/fsave_park", "/fsave.index"})
    {
        // The number of seeds so far is the selector byte: 0 for the part's blob and 1 for the
        // index. The order of the file list must therefore match the bit the fuzz target tests.
        std::vector<uint8_t> seed{uint8_t(seeds.size())};
        const std::vector<uint8_t> bytes = ReadNativeFile(folder + file);
        if (bytes.empty())
            return 1;
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        seeds.push_back(seed);
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzSaves& saves = Saves();
    // These three statics are set once, in this order: the save is made, then both files are read
    // before any input overwrites them. Moving them below the writes would keep fuzzed bytes as
    // the originals.
    static const std::string folder = MakeSave(saves);
    static const std::vector<uint8_t> part = ReadNativeFile(folder + "/fsave_park");
    static const std::vector<uint8_t> index = ReadNativeFile(folder + "/fsave.index");
    // Only bit 0 counts: a first byte of 6 replaces the part's blob, 7 replaces the index.
    const bool asIndex = data[0] & 1;
    // Both files are written for every input, the one not chosen from its original bytes, so
    // nothing of the previous input remains in the folder.
    FuzzWriteNative(folder + "/fsave_park", asIndex ? part.data() : data + 1, asIndex ? part.size() : size - 1);
    FuzzWriteNative(folder + "/fsave.index", asIndex ? data + 1 : index.data(), asIndex ? size - 1 : index.size());
    const int loadsBefore = saves.handler.loads;
    // A handle of its own, because a successful load can replace the listener's; the load and the
    // listing below then use the same descriptor.
    SaveDescHandle descriptor = saves.listener.descriptor;
    const bool loaded = saves.Run(SaveRequestType::Load, descriptor);
    // A load that fails may have called the handler once or not at all; any other change in the
    // count aborts.
    if (!loaded && saves.handler.loads != loadsBefore && saves.handler.loads != loadsBefore + 1)
        std::abort();
    // The listing reads the folder's index the same way.
    SaveDevice* device = descriptor->GetDevice();
    // The saves found are ignored: the listing is run for the parsing it does.
    struct Ignore final : SaveEnumReceiver
    {
        void OnSaveFound(const SaveDesc&) override {}
    } ignore;
    device->Enumerate(ignore);
    return 0;
}
#endif
