// The world save stream: each client's block is encoded into memory first, so that the table
// sections before the client blocks are complete when they are written; read with a load list
// that is only acted on once the client section has read whole.
#include "data/serialisation/WorldSerialisation.h"

#include "data/serialisation/SaveStringTable.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"
#include "kestro/src/core/log/fLog.h"

#include <cstring>
#include <strings.h>
#include <zlib.h>

KESTRO_LOG_CHANNEL_EXTERN(g_logSerialisation);

namespace Serialisation
{
namespace
{
constexpr char kMagic[8] = {'Q', 'u', 'M', 'r', 'W', 'o', 'S', 'a'};
constexpr char kCompressedMagic[12] = {'Q', 'u', 'M', 'r', 'C', 'o', 'm', 'p', 'W', 'o', 'S', 'a'};
constexpr uint64_t kInflateStep = 1024;
constexpr char kContentCheckMagic[8] = {'Q', 'u', 'M', 'r', 'S', 'u', 'm', '>'};

uint32_t WorldBytesCrc(const uint8_t* data, uint64_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes 32-bit lengths.
    for (uint64_t at = 0; at < size;)
    {
        const uInt n = uInt(size - at < (1ull << 30) ? size - at : (1ull << 30));
        crc = crc32(crc, data + at, n);
        at += n;
    }
    return uint32_t(crc);
}

const uint32_t g_registryTypeId = fTakeWorldServiceTypeId();

// Stands in for the entity manager while the stream's sections are read: hands out 1, 2, 3...
// in creation order and makes nothing, so a stream that fails before its clients load leaves
// the world as it was. The real entities are made afterwards, in the same order.
class DeferredEntities final : public EntityIDSource
{
public:
    EntityID CreateEntity() override { return ++count; }
    uint64_t count = 0;
};

fStringA Temporary(const fStringA& path) { return fStringA::Concat(path.CStr(), path.Length(), ".tmp", 4); }
} // namespace

uint32_t WorldSerialisation::ServiceTypeId() { return g_registryTypeId; }

void WorldSerialisation::Initialise(EntityIDSource* entities, SaveOwner* owner, const char* worldName)
{
    m_entities = entities;
    m_owner = owner;
    m_name.AppendCString("[");
    m_name.AppendCString(worldName ? worldName : "");
    m_name.AppendCString("F]");
}

void WorldSerialisation::RegisterClient(const char* name, uint32_t version, WorldSerialisationClient* client)
{
    m_clients.Insert(fStringA(name ? name : ""), Registered{client, version});
}

void WorldSerialisation::UnregisterClient(const char* name) { m_clients.EraseKey(fStringA(name ? name : "")); }

WorldSerialisationClient* WorldSerialisation::FindClient(const char* name) const
{
    const Registered* found = m_clients.FindValue(fStringA(name ? name : ""));
    return found ? found->client : nullptr;
}

void WorldSerialisation::WriteWorld(Writer& writer)
{
    EntityIDTable ids;
    StringTable strings;
    writer.SetEntityIDTable(&ids);
    writer.SetStringTable(&strings);
    m_currentSave = &ids;

    // Every client saves once, into a block of its own: the blocks' strings and entities get their
    // indices in the tables, which the stream holds before the blocks. The blocks take the base
    // encodings (BinaryWriter's), whatever the target writer is.
    struct ClientBlock
    {
        const fStringA* name;
        uint32_t version;
        fMemoryStream bytes;
    };
    fArray<ClientBlock*> blocks;
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
    {
        auto* block = new ClientBlock{&it->key, it->value.version, fMemoryStream()};
        BinaryWriter encoder(&block->bytes);
        encoder.SetEntityIDTable(&ids);
        encoder.SetStringTable(&strings);
        encoder.SetOwner(m_owner);
        it->value.client->Save(encoder);
        if (block->bytes.GetSize() > 0)
            blocks.PushBack(block);
        else
            delete block;
    }

    writer.PushInline();
    writer.BeginFile(kMagic, kFormatVersion);
    writer.WriteUInt(kEntityTableVersion, 32);
    writer.WriteStringRef(m_name);
    writer.WriteTag("#EntIDs>");
    ids.Write(writer);
    writer.WriteTag("Strings>");
    writer.WriteStringTable(strings.NarrowStrings());
    writer.WriteTag("WString>");
    writer.WriteWStringTable(strings.WideStrings());
    strings.SetWritten(true);
    writer.WriteTag("Clients>");
    writer.WriteUInt(uint32_t(blocks.Count()), 32);
    writer.PopInline();

    for (ClientBlock* block : blocks)
    {
        writer.WriteTag("Client>>");
        writer.PushInline();
        writer.WriteStringRef(*block->name);
        writer.PopInline();
        writer.WriteUInt(block->version, 32);
        writer.WriteUInt(uint32_t(block->bytes.GetSize()), 32);
        writer.WriteBytes(block->bytes.GetConstData(), block->bytes.GetSize());
        writer.WriteTag("<<Client");
        delete block;
    }
    writer.WriteTag("<Clients");
    writer.WriteEnd();

    writer.SetEntityIDTable(nullptr);
    writer.SetStringTable(nullptr);
    m_currentSave = nullptr;
}

bool WorldSerialisation::ReadWorld(BinaryReader& reader, bool expectEnd, fStringA* why, WorldFileRule rule)
{
    const uint32_t formatVersion = reader.BeginFile(kMagic);
    const uint32_t entityVersion = reader.ReadUInt(32);
    fStringA ignoredName;
    reader.ReadStringRef(ignoredName);

    reader.ExpectTag("#EntIDs>");
    LoadedEntityIDs loaded;
    reader.SetEntityIDs(&loaded);
    DeferredEntities deferred;
    if (entityVersion >= 2)
        reader.ReadEntityIDTable(deferred);
    else
        reader.ReadEntityIDTableV1(deferred);

    fArray<fStringA> narrow;
    fArray<fStringW> wide;
    reader.ExpectTag("Strings>");
    reader.ReadStringTable(narrow);
    if (formatVersion >= 2)
    {
        reader.ExpectTag("WString>");
        reader.ReadWStringTable(wide);
    }
    LoadedStringTables tables{&narrow, &wide};
    reader.SetStringTables(&tables);

    struct Entry
    {
        WorldSerialisationClient* client;
        uint32_t savedVersion;
        const uint8_t* data;
        uint32_t size;
    };
    fTreeMap<fStringA, Entry> loadList;
    reader.ExpectTag("Clients>");
    const uint32_t count = reader.ReadUInt(32);
    for (uint32_t i = 0; i < count && !reader.HasFailed(); ++i)
    {
        reader.ExpectTag("Client>>");
        fStringA name;
        reader.ReadStringRef(name);
        const uint32_t savedVersion = reader.ReadUInt(32);
        const uint32_t size = reader.ReadUInt(32);
        const uint8_t* data = reader.GetCursor();
        if (reader.HasFailed())
            break;
        if (loadList.Contains(name))
        {
            if (why)
                *why = String::Format("two blocks of client \"%s\"", name.CStr());
            return false;
        }
        const Registered* registered = m_clients.FindValue(name);
        if (registered && registered->version >= savedVersion && size <= reader.BytesLeft() &&
            (registered->version == savedVersion || registered->client->AcceptsOlderVersion(savedVersion)))
            loadList.Insert(name, Entry{registered->client, savedVersion, data, size});
        else if (rule == WorldFileRule::kContent && size <= reader.BytesLeft())
        {
            // Content loads whole: a park without the part a skipped block holds is not the park.
            if (why)
            {
                if (!registered)
                    *why = String::Format("no client reads its block of client \"%s\"", name.CStr());
                else
                    *why = String::Format("client \"%s\" (version %u) does not read its block of version %u", name.CStr(),
                                          registered->version, savedVersion);
            }
            return false;
        }
        reader.Skip(size);
        reader.ExpectTag("<<Client");
    }
    reader.ExpectTag("<Clients");
    // A stream damaged before here loads nothing: its client blocks cannot be trusted.
    if (reader.HasFailed())
    {
        if (why)
            *why = fStringA("the stream is damaged before its clients end");
        return false;
    }
    // A file that ends anywhere but at its end marker was cut short or had bytes added.
    if (expectEnd)
    {
        reader.ExpectEnd();
        if (reader.HasFailed())
        {
            if (why)
                *why = fStringA("the stream does not end where its end marker says");
            return false;
        }
    }

    // A reader over exactly one client's bytes, with the tables of this stream.
    auto clientReaderOf = [&](const fStringA& name, const Entry& entry) {
        BinaryReader clientReader(entry.data, entry.size);
        clientReader.SetClientVersion(entry.savedVersion);
        clientReader.SetClientName(name);
        clientReader.SetEntityIDs(&loaded);
        clientReader.SetStringTables(&tables);
        clientReader.SetOwner(m_owner);
        return clientReader;
    };
    // Every client stages its bytes against the stand-in ids; the first that does not read whole
    // refuses the load, and nothing of the world has changed yet.
    bool staged = true;
    for (auto it = loadList.begin(); staged && it != loadList.end(); ++it)
    {
        BinaryReader clientReader = clientReaderOf(it->key, it->value);
        staged = it->value.client->Stage(clientReader, it->value.savedVersion) && !clientReader.HasFailed();
        if (!staged && why)
            *why = String::Format("client \"%s\" did not read whole", it->key.CStr());
    }
    if (staged && !MakeLoadedEntities(loaded, deferred.count))
    {
        staged = false;
        if (why)
            *why = fStringA("out of memory");
    }
    if (!staged)
    {
        for (auto it = loadList.begin(); it != loadList.end(); ++it)
            it->value.client->Discard();
        return false;
    }

    m_currentLoad = &loaded;
    for (auto it = loadList.begin(); it != loadList.end(); ++it)
    {
        BinaryReader clientReader = clientReaderOf(it->key, it->value);
        it->value.client->Load(clientReader, it->value.savedVersion);
    }
    m_currentLoad = nullptr;
    return true;
}

bool WorldSerialisation::MakeLoadedEntities(LoadedEntityIDs& loaded, uint64_t count)
{
    fArray<EntityID> made;
    if (m_entities && count)
    {
        if (!made.Reserve(count))
            return false;
        made.Resize(count);
        m_entities->BeginCreate();
        for (uint64_t i = 0; i < count; ++i)
            made[i] = m_entities->CreateEntity();
        m_entities->EndCreate();
    }
    // Without an entity manager no entity is made and every saved one loads as 0.
    for (EntityID& id : loaded.Table())
        if (id != 0)
            id = m_entities && id <= count ? made[id - 1] : 0;
    return true;
}

bool WorldSerialisation::SaveWorldToFile(const fStringA& path, fStringA& error)
{
    fMemoryStream compressed;
    {
        // The world goes into memory value by value (stores in place), then through zlib in one
        // piece: a deflate call per value of a few bytes costs more than the save's encoding.
        fMemoryStream plain;
        {
            BinaryWriter writer(&plain);
            writer.SetOwner(m_owner);
            WriteWorld(writer);
        }
        fZlibStream deflate(&compressed, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 1);
        deflate.Write(plain.GetConstData(), plain.GetSize());
        deflate.Flush();
        if (deflate.Failed())
        {
            error = String::Format("writing to file file \"%s\" failed", path.CStr());
            return false;
        }
    }
    const fStringA temporary = Temporary(path);
    bool written = false;
    {
        fFile file(temporary, FileOpenWrite | FileOpenCreate, kFileBuffer);
        if (!file.IsOpen())
        {
            error = String::Format("failed to save to file \"%s\" - failed to open file for write.", path.CStr());
            return false;
        }
        const uint64_t size = compressed.GetSize();
        written = file.GetDevice() && file.GetDevice()->Truncate(file.GetHandle(), 0) &&
                  file.Write(kCompressedMagic, sizeof kCompressedMagic) == int64_t(sizeof kCompressedMagic) &&
                  (size == 0 || file.Write(compressed.GetConstData(), size) == int64_t(size));
        written = file.Close() && written;
    }
    // The old file is replaced only by a whole new one.
    if (!written || !fFileIO::ReplaceFile(temporary, path))
    {
        fFileIO::DeleteFile(temporary);
        error = String::Format("writing to file file \"%s\" failed", path.CStr());
        return false;
    }
    return true;
}

void WorldSerialisation::MakeContentCheck(const uint8_t* data, uint64_t size, uint8_t (&check)[kContentCheckSize])
{
    memcpy(check, kContentCheckMagic, sizeof kContentCheckMagic);
    const uint32_t crc = WorldBytesCrc(data, size);
    for (uint32_t i = 0; i < 4; ++i)
        check[sizeof kContentCheckMagic + i] = uint8_t(crc >> (8 * i));
}

void WorldSerialisation::AppendContentCheck(fMemoryStream& file)
{
    uint8_t check[kContentCheckSize];
    MakeContentCheck(file.GetConstData(), file.GetSize(), check);
    file.Write(check, sizeof check);
}

bool WorldSerialisation::LoadWorldFromFile(const fStringA& path, WorldFileRule rule)
{
    fArray<uint8_t> block;
    {
        fFile file(path, FileOpenRead, kFileBuffer);
        if (!file.IsOpen())
        {
            fLogError(g_logSerialisation, "Serialisation", "World file '%s' refused: it cannot be opened", path.CStr());
            return false;
        }
        const int64_t size = file.GetSize();
        if (size <= 0 || !block.Reserve(uint64_t(size)))
        {
            fLogError(g_logSerialisation, "Serialisation", "World file '%s' refused: %s", path.CStr(),
                      size <= 0 ? "it is empty" : "out of memory");
            return false;
        }
        block.Resize(uint64_t(size));
        if (file.Read(block.Data(), uint64_t(size)) != size)
        {
            fLogError(g_logSerialisation, "Serialisation", "World file '%s' refused: it cannot be read", path.CStr());
            return false;
        }
    }
    return LoadWorldFromBytes(block.Data(), block.Count(), path.CStr(), rule);
}

bool WorldSerialisation::LoadWorldFromBytes(const uint8_t* data, uint64_t size, const char* source, WorldFileRule rule)
{
    fStringA why;
    // A file that ends in a content check loads only when the check matches the bytes before it.
    const bool checked = data && size >= kContentCheckSize &&
                         memcmp(data + size - kContentCheckSize, kContentCheckMagic, sizeof kContentCheckMagic) == 0;
    bool loaded = false;
    if (checked)
    {
        uint8_t check[kContentCheckSize];
        MakeContentCheck(data, size - kContentCheckSize, check);
        if (memcmp(check, data + size - kContentCheckSize, kContentCheckSize) != 0)
            why = fStringA("its bytes do not match the check it ends in");
        else
            loaded = LoadWorldBytes(data, size - kContentCheckSize, why, rule);
    }
    else if (rule == WorldFileRule::kContent && data && size != 0)
        why = fStringA("it does not end in a check over its bytes");
    else
        loaded = LoadWorldBytes(data, size, why, rule);
    if (loaded)
        return true;
    if (source)
        fLogError(g_logSerialisation, "Serialisation", "World file '%s' refused: %s", source, why.CStr());
    else
        fLogError(g_logSerialisation, "Serialisation", "World '%s': a saved world refused: %s",
                  m_name.CStr() ? m_name.CStr() : "", why.CStr());
    return false;
}

bool WorldSerialisation::LoadWorldBytes(const uint8_t* data, uint64_t size, fStringA& why, WorldFileRule rule)
{
    if (!data || size == 0)
    {
        why = fStringA("it is empty");
        return false;
    }
    if (size >= sizeof kMagic && strncasecmp(reinterpret_cast<const char*>(data), kMagic, sizeof kMagic) == 0)
    {
        BinaryReader reader(data, size);
        reader.SetOwner(m_owner);
        return ReadWorld(reader, true, &why, rule);
    }
    const uint64_t start = size >= sizeof kCompressedMagic &&
                                   strncasecmp(reinterpret_cast<const char*>(data), kCompressedMagic, sizeof kCompressedMagic) == 0
                               ? sizeof kCompressedMagic
                               : 0;
    // Two passes: the first only counts, so a stream past the bound is refused having held one
    // step of it, and the second fills an array of exactly the counted size (no growth copies,
    // so the peak is the world itself).
    uint8_t step[kInflateStep];
    uint64_t inflatedSize = 0;
    {
        fMemoryStream source(data + start, size - start);
        // One byte past the bound tells a world at the bound from one beyond it.
        fZlibStream inflate(&source, fZlibStream::kUnlimited, m_inflateLimit + 1, 1);
        while (!inflate.AtEnd())
        {
            const uint64_t got = inflate.Read(step, sizeof step);
            if (got == 0)
                break;
            inflatedSize += got;
            if (inflatedSize > m_inflateLimit)
            {
                why = String::Format("it inflates past %llu bytes", static_cast<unsigned long long>(m_inflateLimit));
                return false;
            }
        }
    }
    fArray<uint8_t> inflated;
    if (inflatedSize != 0 && !inflated.Reserve(inflatedSize))
    {
        why = fStringA("out of memory inflating it");
        return false;
    }
    inflated.Resize(inflatedSize);
    {
        fMemoryStream source(data + start, size - start);
        fZlibStream inflate(&source, fZlibStream::kUnlimited, inflatedSize, 1);
        uint64_t at = 0;
        while (at < inflatedSize)
        {
            const uint64_t got = inflate.Read(inflated.Data() + at, inflatedSize - at);
            if (got == 0)
                break;
            at += got;
        }
        if (at != inflatedSize)
        {
            why = fStringA("it does not inflate the same twice");
            return false;
        }
    }
    BinaryReader reader(inflated.Data(), inflated.Count());
    reader.SetOwner(m_owner);
    if (ReadWorld(reader, true, &why, rule))
        return true;
    if (why.IsEmpty())
        why = fStringA("it is not a saved world");
    return false;
}

uint32_t WorldSerialisation::SweepTemporaries(const fStringA& folder)
{
    // Collected first: the folder is not changed while it is being listed.
    struct Temporaries final : fFileTreeWalker
    {
        using fFileTreeWalker::fFileTreeWalker;
        bool Visit(const fStringA& path) override
        {
            found.PushBack(path);
            return true;
        }
        fArray<fStringA> found;
    } temporaries(folder, fStringA("*.tmp"), 8);
    temporaries.Walk(folder, 0);
    uint32_t deleted = 0;
    for (const fStringA& path : temporaries.found)
        if (fFileIO::DeleteFile(path))
        {
            ++deleted;
            fLogInfo(g_logSerialisation, "Serialisation", "World save temporary '%s' left by an unfinished save deleted",
                     path.CStr());
        }
    return deleted;
}

bool WorldSerialisation::DoesFileExist(const fStringA& path)
{
    fFile file(path, FileOpenRead, kFileBuffer);
    return file.IsOpen() && file.GetSize() > 0;
}
} // namespace Serialisation
