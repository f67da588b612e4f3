// The resource types of the named databases: "Database" (category VELK, version 1, extension
// "fDB"), whose loader turns a name part and an image part into a read-only database opened
// in place, and the XML-described "PreparedStatement", "PreparedStatementCollection" and
// "MergeDetails" (category Kestro, version 1), whose compiled records the code reads.
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"
#include "kestro/src/core/resource/frXMLTypeDesc.h"

#include <cstdint>

struct DatabaseResource;

// Parts of a database resource: 0 the database's name text, 1 the image.
class DatabaseResourceLoader final : public ResourceTypeLoaderBase
{
public:
    explicit DatabaseResourceLoader(DatabaseResource* resource) : m_resource(resource) {}
    // Frees what a load that stopped half-way still holds.
    ~DatabaseResourceLoader() override;

    bool PrepareChunk(uint32_t size, uint32_t part) override;
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t part) override;
    void FinaliseChunk(uint32_t part) override;
    void ReleaseChunk(uint32_t part) override;

    // Closes the connection, unregisters and destroys the file, frees the image.
    static void TearDown(DatabaseResource* resource);
    // What is wrong with an image's header, or null when nothing is seen there: the magic, the
    // page size, whole pages and the header's page count against the image's size.
    static const char* DamageOf(const uint8_t* image, uint64_t size);

private:
    void Build();

    DatabaseResource* m_resource;
    uint8_t* m_image = nullptr;
    uint64_t m_imageLength = 0;
    char* m_name = nullptr;
    uint8_t m_ready = 0;  // bit per part
};

class DatabaseResourceType final : public ResourceTypeDesc
{
public:
    DatabaseResourceType();
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType) override;
    // CPU bytes: the record and the image.
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;
};

// The four types, created once (later calls do nothing) and destroyed together.
void RegisterDatabaseResourceTypes();
void UnregisterDatabaseResourceTypes();
DatabaseResourceType* DatabaseType();
frXMLTypeDesc* PreparedStatementType();
frXMLTypeDesc* PreparedStatementCollectionType();
frXMLTypeDesc* MergeDetailsType();
