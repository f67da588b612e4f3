// A world's save: clients register under a name and a version; the service writes their data as
// one world save stream (shared entity id and string tables, one block per client) and hands
// each registered client its own bytes back on load, with every saved entity given a new id.
// The stream is stored as a compressed file or inside a save of the save system.
#pragma once

#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SaveOwner.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>

class fMemoryStream;

namespace Serialisation
{
class BinaryReader;
class Reader;
class Writer;

// A load is staged: every client reads its bytes (Stage) without changing the world, and only
// when all of them read whole does each apply what it read (Load); otherwise every client drops
// it (Discard) and the world stays as it was.
class WorldSerialisationClient
{
public:
    virtual ~WorldSerialisationClient() = default;
    // Called twice per save (counting, then writing): it must write the same values both times.
    virtual void Save(Writer& writer) = 0;
    // Asked when the save holds the client's data under a version below its registered one.
    virtual bool AcceptsOlderVersion(uint32_t savedVersion) = 0;
    // Reads the client's bytes and keeps what they hold, changing nothing in the world; false
    // when they do not read whole. Entity ids read here are stand-ins: keep the indices and map
    // them in Load. A client that stages nothing takes its bytes as they are (the default).
    virtual bool Stage(Reader& reader, uint32_t savedVersion) { return true; }
    // Applies the load: what Stage kept when it staged, else the bytes (the reader covers exactly
    // this client's bytes, with the real entity ids). Called without Stage, a staging client
    // stages first and applies nothing when that fails.
    virtual void Load(Reader& reader, uint32_t savedVersion) = 0;
    // Drops what Stage kept: another client's bytes did not read.
    virtual void Discard() {}
};

// The most bytes a compressed world may inflate to, in world files and in park saves alike: a
// small crafted file must not grow until memory is gone.
constexpr uint64_t kMaxInflatedWorldSize = 256ull << 20;  // 256 MiB

// How a world file must load. A save loads what its registered clients read and skips blocks of
// unknown clients or newer versions. A file of the content (the run folder's own) must load
// whole: it ends in a check over its bytes that matches them, and no block of it is skipped.
enum class WorldFileRule : uint8_t
{
    kSave,
    kContent
};

// The client registry. Runs on the thread that calls it; no lock.
class WorldSerialisation final : public WorldService
{
public:
    static constexpr uint32_t kFormatVersion = 2;
    static constexpr uint32_t kEntityTableVersion = 2;
    static constexpr uint64_t kFileBuffer = 65536;

    static uint32_t ServiceTypeId();
    uint32_t GetServiceTypeId() const override { return ServiceTypeId(); }

    // entities: where loaded entities get their new ids (null: none are made).
    void Initialise(EntityIDSource* entities, SaveOwner* owner, const char* worldName);
    void RegisterClient(const char* name, uint32_t version, WorldSerialisationClient* client);
    void UnregisterClient(const char* name);
    // The client registered under the name, or null.
    WorldSerialisationClient* FindClient(const char* name) const;

    void WriteWorld(Writer& writer);
    // False when two accepted client blocks share a name, the stream is damaged before its
    // client section ends, or a client's bytes do not stage whole (or, under the content rule,
    // a block would be skipped): then no client is loaded and no entity is made. why (when
    // given) says which.
    bool ReadWorld(BinaryReader& reader, bool expectEnd, fStringA* why = nullptr, WorldFileRule rule = WorldFileRule::kSave);
    // A compressed world file, written beside the old one and put in its place only when whole.
    bool SaveWorldToFile(const fStringA& path, fStringA& error);
    // A compressed, plain or headerless compressed file. A compressed world that inflates past
    // kMaxInflatedWorldSize is refused, with an error logged, before it is read or held whole. A file that is
    // refused leaves the world as it was, and one error line names it and why. A file that ends
    // in a content check is loaded only when the check matches its bytes.
    bool LoadWorldFromFile(const fStringA& path, WorldFileRule rule = WorldFileRule::kSave);
    // The same from a file's bytes in memory; `source` names them in the refusal's line (null:
    // the world's name).
    bool LoadWorldFromBytes(const uint8_t* data, uint64_t size, const char* source = nullptr,
                            WorldFileRule rule = WorldFileRule::kSave);
    // Appends the check a content world file ends in to the file's bytes: a marker and the
    // CRC-32 of every byte before it, little-endian.
    static void AppendContentCheck(fMemoryStream& file);
    static bool DoesFileExist(const fStringA& path);
    // Deletes the temporaries a save left below the folder when it was stopped before putting its
    // file in place (a kill, a power cut): at start nothing writes them, and the old files beside
    // them are whole. Returns how many were deleted.
    static uint32_t SweepTemporaries(const fStringA& folder);

    const fStringA& GetName() const { return m_name; }
    SaveOwner* GetOwner() const { return m_owner; }
    // Set only while clients load, and only during WriteWorld.
    LoadedEntityIDs* GetCurrentLoadTable() const { return m_currentLoad; }
    EntityIDTable* GetCurrentSaveTable() const { return m_currentSave; }

    // Tests: a smaller bound than kMaxInflatedWorldSize.
    void SetInflateLimit(uint64_t bytes) { m_inflateLimit = bytes; }

private:
    static constexpr uint32_t kContentCheckSize = 12;
    static void MakeContentCheck(const uint8_t* data, uint64_t size, uint8_t (&check)[kContentCheckSize]);
    // The bytes' load; false with why set.
    bool LoadWorldBytes(const uint8_t* data, uint64_t size, fStringA& why, WorldFileRule rule);
    // Makes the entities a read stream holds, in the order the stream gave them stand-in ids
    // 1..count, and puts their ids in the table. False (nothing made) when memory runs out.
    bool MakeLoadedEntities(LoadedEntityIDs& loaded, uint64_t count);

    struct Registered
    {
        WorldSerialisationClient* client = nullptr;
        uint32_t version = 0;
    };

    EntityIDSource* m_entities = nullptr;
    fTreeMap<fStringA, Registered> m_clients;
    fStringA m_name;
    LoadedEntityIDs* m_currentLoad = nullptr;
    EntityIDTable* m_currentSave = nullptr;
    SaveOwner* m_owner = nullptr;
    uint64_t m_inflateLimit = kMaxInflatedWorldSize;
};
} // namespace Serialisation
