// Archive tests run the real file layer over a temporary folder ("\Scratch") and the resource
// system with packed archives; archive sets are written there by the project's archive writer.
#pragma once

#include "../../files/FilesTestFixture.h"

#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"
#include "kestro/src/platform/DebugOutput.h"
#include "tools/kestro_archive/ArchiveWriter.h"

#include <mutex>

#include <string>
#include <vector>

// Lines of the debug output while alive; stages run on the loader's thread.
class ArchiveLogLines
{
public:
    ArchiveLogLines() { m_previous = fPlatformSetDebugOutputHook(&Add, this); }
    ~ArchiveLogLines() { fPlatformSetDebugOutputHook(m_previous, nullptr); }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::move(m_lines);
    }

private:
    static void Add(void* user, const char* text)
    {
        auto* self = static_cast<ArchiveLogLines*>(user);
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_lines.emplace_back(text);
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
    PlatformDebugOutputHook m_previous = nullptr;
};

// Bytes of a text, for block contents.
std::vector<uint8_t> Bytes(const std::string& text);
// A block of n zero bytes (room for pointer slots).
std::vector<uint8_t> Zeros(size_t n);
uint64_t ReadU64(const void* at);

// The resource type of the test archives: "Test:Blob:blob", version 1. Its loaders copy every
// chunk into a buffer and log what they were told.
class BlobType : public ResourceTypeDesc
{
public:
    BlobType(const char* name = "Blob", const char* extension = "blob");
    ResourceTypeLoaderBase* CreateLoader(const char* entryName, void* data, ResourceTypeDesc* archiveType) override;
    bool WantsResourceEvents() override { return wantEvents; }
    void OnResourceEvent(ResourceArchive* archive, void* data, ResourceEntry* entry, int32_t kind,
                         const char* partName) override;
    void ListReportColumns(fArray<fStringA>& columns) override;
    void GetReportValues(fArray<fStringA>& values, const void* data) override;
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;
    // Records the first 4 bytes of each datum it is told of.
    void OnPartDataUnloading(void* data) override;
    void SetRecord(uint32_t bytes, uint32_t runtimeOffset = 0, uint32_t runtimeBytes = 0)
    {
        SetDataRecord(bytes, runtimeOffset, runtimeBytes);
    }
    void SetLayout(uint32_t bytes, ResourceDataCheckFn check) { SetDataLayout(bytes, check); }

    bool wantEvents = false;
    bool refuseChunks = false;
    bool reportColumns = false;
    uint32_t directoryPass = 0;
    std::vector<std::string> log;
    std::vector<std::string> chunks;  // bytes each loader read, in order
    std::vector<std::vector<std::string>> namedLinks;
    std::vector<std::string> unloading;
};

class ArchiveTest : public FilesTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the set under "\Scratch\<name>"; returns the written index map.
    ArchiveWriter::ArchiveMap Write(const std::string& name, const ArchiveWriter::ArchiveDesc& desc);
    // Writes raw bytes as a file of the scratch folder.
    void WriteRaw(const std::string& file, const std::vector<uint8_t>& bytes);
    // Acquires and requests the archive and runs frames until the loader is idle.
    ResourceArchiveHandle* Load(const std::string& name, ResourceContext* context = nullptr);
    void Unload(ResourceArchiveHandle* handle);
    void Settle(int maxFrames = 200);
    ResourcePackedArchive* Archive(ResourceArchiveHandle* h)
    {
        return static_cast<ResourcePackedArchive*>(h->Archive());
    }
    // The data of "name:blob" in provider, or null.
    void* Data(ResourceProvider* provider, const char* name);

    BlobType* blob = nullptr;
    bool taskScheduler = false;
};

// One main part "main" with two entries "alpha" and "beta", each with one block holding its text.
ArchiveWriter::ArchiveDesc SimpleDesc();
