// The "Database" type's loader and the registration of the database resource types.
#include "data/database/DatabaseResourceTypes.h"

#include "data/database/DatabaseConnection.h"
#include "data/database/DatabaseRecords.h"
#include "data/database/MemoryDatabaseFile.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceDataCheck.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"

#include <cstring>
#include <new>

// Turns a two-part resource, a name and a database image, into a live connection, and sets up the
// record types for statements, collections and merge details. The loader gathers both parts in its
// own buffers, and once both are final it hands the image to the resource record and opens a file
// and connection over it. Releasing the image part takes these down again. The check functions
// test compiled records against the bounds of their data before other code follows the pointers.
KESTRO_LOG_CHANNEL(g_logDatabase, "Database");

namespace
{
DatabaseResourceType* g_databaseType = nullptr;
frXMLTypeDesc* g_statementType = nullptr;
frXMLTypeDesc* g_collectionType = nullptr;
frXMLTypeDesc* g_mergeDetailsType = nullptr;

// Reads n bytes, highest first. The bytes 0x10 0x00 give 16, then 16 * 256 + 0 = 4096. With n at
// most 4 the result fits.
uint32_t BigEndian(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// The parameters of one statement, their names and defaults, and its name and SQL text.
bool CheckStatement(const ResourceDataCheck& check, const PreparedStatementDesc& desc)
{
    const char* text = nullptr;
    const StatementParameterDesc* parameters = nullptr;
    // The parameter array is checked as a whole before the loop reads its elements. The text
    // pointer is a throwaway output; just the success of each check matters.
    if (!check.Text(&desc.name, text) || !check.Text(&desc.sql, text) ||
        !check.Array(&desc.parameters, desc.parameterCount, parameters))
        return false;
    for (uint32_t i = 0; i < desc.parameterCount; ++i)
    {
        const StatementDefaultValue* value = nullptr;
        if (!check.Text(&parameters[i].name, text) || !check.Optional(&parameters[i].defaultValue, value))
            return false;
        // A parameter may have no default, but a default record that is present must carry a text
        // that passes the check.
        if (value && !check.Text(&value->text, text))
            return false;
    }
    return true;
}

bool CheckStatementData(const ResourceDataCheck& check, const void* data)
{
    // The size and alignment test must come first, since the cast on the right reads the record.
    return check.Holds(data, sizeof(PreparedStatementDesc), alignof(PreparedStatementDesc)) &&
           CheckStatement(check, *static_cast<const PreparedStatementDesc*>(data));
}

bool CheckCollectionData(const ResourceDataCheck& check, const void* data)
{
    if (!check.Holds(data, sizeof(PreparedStatementCollectionDesc), alignof(PreparedStatementCollectionDesc)))
        return false;
    const auto& collection = *static_cast<const PreparedStatementCollectionDesc*>(data);
    const PreparedStatementDesc* statements = nullptr;
    // The count comes from the data itself, so the array is checked against it before any
    // statement is visited.
    if (!check.Array(&collection.statements, collection.count, statements))
        return false;
    for (uint32_t i = 0; i < collection.count; ++i)
        if (!CheckStatement(check, statements[i]))
            return false;
    return true;
}

bool CheckMergeDetailsData(const ResourceDataCheck& check, const void* data)
{
    if (!check.Holds(data, sizeof(MergeDetailsDesc), alignof(MergeDetailsDesc)))
        return false;
    const auto& details = *static_cast<const MergeDetailsDesc*>(data);
    const char* alias = nullptr;
    return check.TextList(&details.tables, details.tableCount, true) &&
           check.TextList(&details.views, details.viewCount, true) &&
           check.TextList(&details.statements, details.statementCount, true) && check.Text(&details.alias, alias);
}
} // namespace

// Returns a reason for the log, or null when the header and size agree. This looks at the header
// fields and the length, not at the contents of the pages.
const char* DatabaseResourceLoader::DamageOf(const uint8_t* image, uint64_t size)
{
    // An empty image is an empty database.
    if (size == 0)
        return nullptr;
    static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    // The length test comes before any read of the image; the last field used below ends at byte
    // 96.
    if (size < 100)
        return "shorter than the database header";
    if (std::memcmp(image, kMagic, sizeof kMagic) != 0)
        return "no database header";
    const uint32_t field = BigEndian(image + 16, 2);
    // The two-byte field cannot hold 65536, so the format stores 1 for it.
    const uint64_t pageSize = field == 1 ? 65536 : field;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
    // 992 and is rejected.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return "an impossible page size";
    if (size % pageSize != 0)
        return "not a whole number of pages";
    // The header's page count holds only while its version stamp matches the change counter.
    const uint32_t pages = BigEndian(image + 28, 4);
    // With 4096-byte pages, a header naming 5 pages needs 20480 bytes, so an image of 16384 is
    // truncated. The product is taken in 64 bits because a large page count would overflow 32. A
    // count of zero is not judged.
    if (pages != 0 && BigEndian(image + 92, 4) == BigEndian(image + 24, 4) && uint64_t(pages) * pageSize > size)
        return "truncated: the header names more pages than the image holds";
    return nullptr;
}

// Frees what Build has not taken over; after a completed Build both pointers are null.
DatabaseResourceLoader::~DatabaseResourceLoader()
{
    MemFree(m_image);
    MemFree(m_name);
}

// Part 0 is the name and part 1 the image; other parts are refused. Preparing a part again
// replaces its earlier buffer.
bool DatabaseResourceLoader::PrepareChunk(uint32_t size, uint32_t part)
{
    if (part == 0)
    {
        MemFree(m_name);
        // Zeroed, so the text ends in NUL whenever the asynchronous read completes.
        m_name = static_cast<char*>(MemAllocAligned(16, size_t(size) + 1));
        if (m_name)
            std::memset(m_name, 0, size_t(size) + 1);
        return m_name != nullptr;
    }
    if (part == 1)
    {
        MemFree(m_image);
        // An empty image still gets one byte, so a null pointer means a failed allocation and
        // Build can go ahead with length 0.
        m_image = static_cast<uint8_t*>(MemAllocAligned(16, size ? size : 1));
        m_imageLength = m_image ? size : 0;
        return m_image != nullptr;
    }
    return false;
}

bool DatabaseResourceLoader::ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t part)
{
    if (part == 0 && m_name)
        return reader.Read(m_name, size);
    // The size must equal the prepared length, so the read fills the buffer exactly.
    if (part == 1 && m_image && size == m_imageLength)
        return reader.Read(m_image, size);
    return false;
}

void DatabaseResourceLoader::FinaliseChunk(uint32_t part)
{
    if (part > 1)
        return;
    // Each part sets its own bit, 1 for the name and 2 for the image, so the parts may finish in
    // either order and the second one brings the value to 3.
    m_ready |= uint8_t(1u << part);
    if (m_ready == 3)
        Build();
}

void DatabaseResourceLoader::ReleaseChunk(uint32_t part)
{
    if (part > 1)
        return;
    // Clearing the bit means this part must be finalised again before Build can run.
    m_ready &= uint8_t(~(1u << part));
    if (part == 0)
    {
        MemFree(m_name);
        m_name = nullptr;
    }
    else
        TearDown(m_resource);
}

void DatabaseResourceLoader::Build()
{
    if (!m_resource || !m_image || !m_name)
        return;
    // A repeated build must first drop the connection, file and image of the previous one, or they
    // would leak when the fields are overwritten.
    TearDown(m_resource);
    // The record's address keeps layer names apart when two loaded resources carry the same name.
    const fStringA name = String::Format("%s_%p", m_name, static_cast<void*>(m_resource));
    // From here the record owns the image, which is why the loader's pointer is cleared below
    // without freeing it. If the file cannot be allocated, the record still holds the image and
    // TearDown frees it.
    m_resource->image = m_image;
    m_resource->imageSize = m_imageLength;
    // A damaged image still registers: its queries then fail with the error state, and this
    // line names the database once rather than every query.
    if (const char* damage = DamageOf(m_image, m_imageLength))
        fLogError(g_logDatabase, "Database", "Database \"%s\": damaged image (%s); its queries will fail", m_name, damage);
    auto* file = new (std::nothrow) MemoryDatabaseFile(name, m_image, m_imageLength);
    if (file)
    {
        // Registration comes before the connection, whose constructor opens through this layer.
        file->RegisterLayer();
        m_resource->file = file;
        m_resource->connection = new (std::nothrow) DatabaseConnection(file);
    }
    m_image = nullptr;
    m_imageLength = 0;
    MemFree(m_name);
    m_name = nullptr;
}

void DatabaseResourceLoader::TearDown(DatabaseResource* resource)
{
    if (!resource)
        return;
    // Goes in reverse order of Build: the connection uses the file, and the file was made over the
    // image. The connection does not own this file, so it is deleted here. Cleared fields make a
    // second call find nothing left to delete.
    delete resource->connection;
    resource->connection = nullptr;
    if (resource->file)
    {
        resource->file->UnregisterLayer();
        delete resource->file;
        resource->file = nullptr;
    }
    MemFree(resource->image);
    resource->image = nullptr;
    resource->imageSize = 0;
}

DatabaseResourceType::DatabaseResourceType() : ResourceTypeDesc("VELK", "Database", 1, fStringA("fDB"))
{
    // Every word of the record is the loader's: the image, its size, the file and the connection.
    SetDataRecord(sizeof(DatabaseResource), 0, sizeof(DatabaseResource));
}

// The loader writes straight into the given record, so the record must outlive it.
ResourceTypeLoaderBase* DatabaseResourceType::CreateLoaderForData(void* data, void*, ResourceTypeDesc*)
{
    return new (std::nothrow) DatabaseResourceLoader(static_cast<DatabaseResource*>(data));
}

// Without data it returns false and leaves both outputs untouched. An image of 8192 bytes reports
// 32 + 8192 = 8224 CPU bytes and no GPU bytes.
bool DatabaseResourceType::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    if (!data)
        return false;
    gpuBytes = 0;
    cpuBytes = sizeof(DatabaseResource) + static_cast<const DatabaseResource*>(data)->imageSize;
    return true;
}

// Each type is made just when its pointer is null, so a repeated call keeps existing types and
// retries one whose allocation failed.
void RegisterDatabaseResourceTypes()
{
    if (!g_databaseType)
        g_databaseType = new (std::nothrow) DatabaseResourceType();
    if (!g_statementType)
    {
        g_statementType = new (std::nothrow)
            frXMLTypeDesc(fStringA("Kestro"), fStringA("PreparedStatement"), 1, fStringA("preparedstatement"), false);
        // Ties the record size to the check that vets such data.
        if (g_statementType)
            g_statementType->SetDataLayout(sizeof(PreparedStatementDesc), &CheckStatementData);
    }
    if (!g_collectionType)
    {
        g_collectionType = new (std::nothrow) frXMLTypeDesc(fStringA("Kestro"), fStringA("PreparedStatementCollection"),
                                                            1, fStringA("pscollection"), false);
        if (g_collectionType)
            g_collectionType->SetDataLayout(sizeof(PreparedStatementCollectionDesc), &CheckCollectionData);
    }
    if (!g_mergeDetailsType)
    {
        g_mergeDetailsType = new (std::nothrow)
            frXMLTypeDesc(fStringA("Kestro"), fStringA("MergeDetails"), 1, fStringA("mergedetails"), false);
        if (g_mergeDetailsType)
            g_mergeDetailsType->SetDataLayout(sizeof(MergeDetailsDesc), &CheckMergeDetailsData);
    }
}

void UnregisterDatabaseResourceTypes()
{
    delete g_databaseType;
    delete g_statementType;
    delete g_collectionType;
    delete g_mergeDetailsType;
    // Null pointers make the accessors below report no type and let a later registration create
    // them anew.
    g_databaseType = nullptr;
    g_statementType = nullptr;
    g_collectionType = nullptr;
    g_mergeDetailsType = nullptr;
}

DatabaseResourceType* DatabaseType() { return g_databaseType; }
frXMLTypeDesc* PreparedStatementType() { return g_statementType; }
frXMLTypeDesc* PreparedStatementCollectionType() { return g_collectionType; }
frXMLTypeDesc* MergeDetailsType() { return g_mergeDetailsType; }
