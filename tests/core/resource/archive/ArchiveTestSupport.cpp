// The archive test fixture and its blob type.
#include "ArchiveTestSupport.h"

#include <cstring>
#include <unistd.h>

// No terminator is added: "alpha data" gives exactly 10 bytes, so readers of block data must take
// a fixed count.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// Copied as bytes because the address may not be aligned for a 64-bit read; the byte order is the
// machine's own.
uint64_t ReadU64(const void* at)
{
    uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
}

namespace
{
// Works on the newest buffer: PrepareChunk adds it, ReadChunk fills it and the finalise step
// copies it to the type's chunks. One chunk must therefore finish before the next is prepared. The
// loader writes to the type's log even from its destructor, so the type must outlive it.
class BlobLoader : public ResourceTypeLoaderBase
{
public:
    BlobLoader(BlobType& type, std::string name) : m_type(type), m_name(std::move(name)) {}
    ~BlobLoader() override { m_type.log.push_back("destroy " + m_name); }
    bool PrepareChunk(uint32_t size, uint32_t parameter) override
    {
        m_type.log.push_back("prepare " + m_name + " " + std::to_string(size) + " " + std::to_string(parameter));
        m_buffers.emplace_back(size, '\0');
        return true;
    }
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t parameter) override
    {
        if (m_type.refuseChunks)
            return false;
        m_reads.push_back(m_buffers.size() - 1);
        return reader.Read(m_buffers.back().data(), size);
    }
    void FinaliseChunkWithLinks(uint32_t parameter, ResourceNamedLink* links, uint64_t count) override
    {
        std::vector<std::string> names;
        // A link that is set becomes its name with "+", a null one its name with "-".
        for (uint64_t i = 0; i < count; ++i)
            names.push_back(links[i].name + std::string(links[i].link ? "+" : "-"));
        m_type.namedLinks.push_back(names);
        FinaliseChunk(parameter);
    }
    void FinaliseChunk(uint32_t parameter) override
    {
        m_type.log.push_back("finalise " + m_name + " " + std::to_string(parameter));
        m_type.chunks.push_back(m_buffers.empty() ? std::string() : m_buffers.back());
    }
    void ReleaseChunk(uint32_t parameter) override
    {
        m_type.log.push_back("release " + m_name + " " + std::to_string(parameter));
    }
    uint32_t DirectoryPass() override { return m_type.directoryPass; }

private:
    BlobType& m_type;
    std::string m_name;
    std::vector<std::string> m_buffers;
    std::vector<size_t> m_reads;
};
} // namespace

BlobType::BlobType(const char* name, const char* extension) : ResourceTypeDesc("Test", name, 1, fStringA(extension)) {}

ResourceTypeLoaderBase* BlobType::CreateLoader(const char* entryName, void* data, ResourceTypeDesc* archiveType)
{
    log.push_back(std::string("create ") + entryName);
    return new BlobLoader(*this, entryName);
}

// When "LOD2 delta" arrives with part LOD2 the line is "event 2 LOD2 L". Data must point to at
// least one byte.
void BlobType::OnResourceEvent(ResourceArchive* archive, void* data, ResourceEntry* entry, int32_t kind,
                               const char* partName)
{
    log.push_back("event " + std::to_string(kind) + " " + partName + " " +
                  std::string(static_cast<const char*>(data), 1));
}

void BlobType::ListReportColumns(fArray<fStringA>& columns)
{
    if (!reportColumns)
        return;
    columns.PushBack(fStringA("First"));
    columns.PushBack(fStringA("Size"));
}

void BlobType::GetReportValues(fArray<fStringA>& values, const void* data)
{
    if (!reportColumns || !data)
        return;
    values.PushBack(fStringA::FromChars(static_cast<const char*>(data), 1));
    values.PushBack(fStringA("n/a"));
}

bool BlobType::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    if (!data)
        return false;
    cpuBytes = 5;
    // Above 2147483647, the largest signed 32-bit value, so a size squeezed through one would come
    // out wrong in the report.
    gpuBytes = 3000000000ull;
    return true;
}

void BlobType::OnPartDataUnloading(void* data)
{
    // Null is recorded as a word, so an unexpected call shows in the list instead of crashing the
    // test.
    unloading.push_back(data ? std::string(static_cast<const char*>(data), 4) : std::string("null"));
}

void ArchiveTest::SetUp()
{
    FilesTest::SetUp();
    // The factory is set before the resource system comes up, and the blob type is made once the
    // manager exists.
    SetResourceArchiveFactory(&ResourcePackedArchive::Create);
    ResourceSystemAddUse();
    ASSERT_NE(ResourceManager::Get(), nullptr);
    // Read once here, so a derived fixture has to set the flag before SetUp runs.
    if (taskScheduler)
    {
        ASSERT_TRUE(ResourceManager::Get()->InstallTaskSystemScheduler());
    }
    blob = new BlobType();
}

void ArchiveTest::TearDown()
{
    // Goes first, while blob is alive: loaders destroyed on the way down write to its log. The
    // manager must then be gone, which exposes a use that a test left behind.
    ResourceSystemReleaseUse();
    EXPECT_EQ(ResourceManager::Get(), nullptr);
    delete blob;
    SetResourceArchiveFactory(nullptr);
    FilesTest::TearDown();
}

ArchiveWriter::ArchiveMap ArchiveTest::Write(const std::string& name, const ArchiveWriter::ArchiveDesc& desc)
{
    ArchiveWriter::ArchiveFiles files;
    ArchiveWriter::ArchiveMap map;
    std::string error;
    EXPECT_TRUE(ArchiveWriter::Build(desc, files, &map, &error)) << error;
    EXPECT_TRUE(ArchiveWriter::WriteFiles(files, Native(name)));
    return map;
}

void ArchiveTest::WriteRaw(const std::string& file, const std::vector<uint8_t>& bytes)
{
    ArchiveWriter::ArchiveFiles files{{"", bytes}};
    EXPECT_TRUE(ArchiveWriter::WriteFiles(files, Native(file)));
}

void ArchiveTest::Settle(int maxFrames)
{
    ResourceManager* m = ResourceManager::Get();
    // By default 200 * 100 = 20000 passes with a pause of at least 100 microseconds, so 2 seconds
    // or more go by before the failure.
    for (int i = 0; i < maxFrames * 100; ++i)
    {
        m->Lock();
        m->Loader()->AdmitRequests();
        m->Loader()->ProcessCompletedRequests();
        m->Loader()->ProcessUnloadRequests();
        m->Loader()->RunStages();
        // Taken before the second round of completions, which may let new requests in; hence the
        // check is repeated after another AdmitRequests.
        const bool idle = !m->Loader()->IsBusy() && !m->Loader()->HasUnloadRequests();
        m->Loader()->ProcessCompletedRequests();
        m->Unlock();
        if (idle)
        {
            m->Lock();
            m->Loader()->AdmitRequests();
            const bool still = !m->Loader()->IsBusy() && !m->Loader()->HasUnloadRequests();
            m->Unlock();
            if (still)
                return;
        }
        usleep(100);
    }
    ADD_FAILURE() << "loader did not settle";
}

ResourceArchiveHandle* ArchiveTest::Load(const std::string& name, ResourceContext* context)
{
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA(("\\Scratch\\" + name).c_str()), context);
    EXPECT_NE(h, nullptr);
    if (!h)
        return nullptr;
    RequestLoad(h, nullptr, -1.0f);
    Settle();
    return h;
}

void ArchiveTest::Unload(ResourceArchiveHandle* handle)
{
    RequestUnload(handle);
    Settle();
    Release(handle);
}

void* ArchiveTest::Data(ResourceProvider* provider, const char* name)
{
    // The lock covers the lookup, not the returned pointer, which is good until the part holding
    // the data unloads. "delta" is looked up as "delta:blob".
    ResourceLockScope lock;
    ResourceEntry* e = LookupInProvider(provider, fStringA((std::string(name) + ":blob").c_str()),
                                        SymbolHash(fStringA((std::string(name) + ":blob").c_str())));
    return e ? e->Data() : nullptr;
}

ArchiveWriter::ArchiveDesc SimpleDesc()
{
    ArchiveWriter::ArchiveDesc s;
    s.types.push_back({"Test", "Blob", "blob", 1});
    s.entries = {{"alpha", 0}, {"beta", 0}};
    ArchiveWriter::PartDesc main;
    main.name = "main";
    main.blocks.push_back({Bytes("alpha data"), 16, 0, {}});
    main.blocks.push_back({Bytes("beta data!"), 16, 1, {}});
    // Entry 0 takes block 0 and entry 1 takes block 1, so what tests add to main starts at index 2
    // for both.
    main.links = {{0, 0, 0}, {1, 1, 0}};
    s.parts.push_back(main);
    return s;
}
