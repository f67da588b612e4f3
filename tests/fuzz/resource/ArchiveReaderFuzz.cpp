// Loads arbitrary bytes as an archive set (".ovl", with the same bytes as its ".ovs" and ".ovd")
// through the resource loader, then its parts and debug data, then unloads it: every input must
// end loaded or failed, with nothing read or written out of bounds and nothing leaked.
#include "../data/FuzzEngineMemory.h"

#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fFileSystem.h"
#include "kestro/src/core/files/fFileSystemConfig.h"
#include "kestro/src/core/resource/ResourceAddressInfo.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
class FuzzMounts : public fFileSystemConfig
{
public:
    explicit FuzzMounts(std::string native) : m_native(std::move(native)) {}
    void GetMounts(fArray<fFileMountDesc>& list) override
    {
        fFileMountDesc d;
        d.root = fStringA("\\Fuzz");
        d.nativeRoot = fStringA(m_native.c_str());
        list.PushBack(d);
    }
    bool GetCurrentDirectory(fFileCurrentDirectory& out) override
    {
        out.path = fStringA("\\Fuzz");
        out.nativePath = fStringA(m_native.c_str());
        return false;
    }

private:
    std::string m_native;
};

class ChunkLoader : public ResourceTypeLoaderBase
{
public:
    bool PrepareChunk(uint32_t size, uint32_t) override
    {
        if (size > (1u << 20))
            return false;
        m_buffer.assign(size, 0);
        return true;
    }
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t) override
    {
        return size <= m_buffer.size() && reader.Read(m_buffer.data(), size);
    }

private:
    std::vector<uint8_t> m_buffer;
};

class FuzzType : public ResourceTypeDesc
{
public:
    FuzzType() : ResourceTypeDesc("Test", "Blob", 1, fStringA("blob")) {}
    ResourceTypeLoaderBase* CreateLoader(const char*, void*, ResourceTypeDesc*) override { return new ChunkLoader; }
    bool WantsResourceEvents() override { return true; }
};

class PartNames : public ResourcePartNameVisitor
{
public:
    void VisitPartName(const char* name) override
    {
        if (names.size() < 4)
            names.emplace_back(name);
    }
    std::vector<std::string> names;
};

std::string g_folder;

void Start()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    FuzzStartEngineMemory();
    char tmpl[] = "/tmp/kestro_archive_fuzz_XXXXXX";
    if (!mkdtemp(tmpl))
        std::abort();
    g_folder = tmpl;
    static FuzzMounts mounts(g_folder);
    fFileIO::Initialise(&mounts);
    SetResourceArchiveFactory(&ResourcePackedArchive::Create);
    ResourceSystemAddUse();
    static FuzzType type;
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Start();
    for (const char* suffix : {".ovl", ".ovs", ".ovd"})
        WriteAll(g_folder + "/f" + suffix, data, size);
    ResourceManager* m = ResourceManager::Get();
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("\\Fuzz\\f"), nullptr);
    RequestLoad(h, nullptr, -1.0f);
    m->Flush();
    if (ArchiveLoadState(h) == 2)
    {
        PartNames parts;
        h->VisitPartNames(parts);
        for (const std::string& p : parts.names)
            h->RequestPart(fStringA(p.c_str()), fStringA(), 0, 0.0f);
        RequestDebugData(h);
        m->Flush();
        auto* archive = static_cast<ResourcePackedArchive*>(h->Archive());
        for (uint32_t e = 0; e < archive->EntryCount() && e < 8; ++e)
        {
            ResourceAddressInfo info;
            if (void* d = archive->Entry(e)->Data())
                DescribeResourceAddress(info, d);
        }
        for (const std::string& p : parts.names)
            h->ReleasePart(fStringA(p.c_str()));
        m->Flush();
    }
    RequestUnload(h);
    m->Flush();
    Release(h);
    return 0;
}
