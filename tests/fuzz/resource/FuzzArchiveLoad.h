// The resource loader of the archive fuzz targets: one blob type whose loader copies its chunks,
// and a pass that loads an archive set, its parts (at most four) and debug data, touches the
// loaded entries, builds entities from its prefabs and unloads it again.
#pragma once

#include "FuzzFiles.h"
#include "FuzzLoadedData.h"
#include "FuzzPrefabBuild.h"

#include "kestro/src/core/resource/DataResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceAddressInfo.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceLoader.h"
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

namespace FuzzArchive
{
// Takes every chunk size it is given, as a real type loader does: a size the archive does not
// hold must be stopped by the archive reader, and otherwise shows as an out-of-memory finding.
class ChunkLoader : public ResourceTypeLoaderBase
{
public:
    bool PrepareChunk(uint32_t size, uint32_t) override
    {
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

// Starts the engine heap, the file layer and the resource system once; the native folder of
// "\Fuzz".
inline const std::string& Start()
{
    static bool started = false;
    const std::string& folder = FuzzStartFiles();
    if (started)
        return folder;
    started = true;
    SetResourceArchiveFactory(&ResourcePackedArchive::Create);
    ResourceSystemAddUse();
    static FuzzType type;
    return folder;
}

// The input file of a target that reads whole archive sets: "\Fuzz\f.ovl", with "f.ovs" and
// "f.ovd" as links to it, so each input is written once, in place, and read as all three.
inline FuzzInputFile* OpenArchiveSetInput()
{
    const std::string& folder = FuzzStartFiles();
    const std::string archive = folder + "/f.ovl";
    auto* input = new FuzzInputFile(archive);
    for (const char* suffix : {".ovs", ".ovd"})
        if (link(archive.c_str(), (folder + "/f" + suffix).c_str()) != 0)
            std::abort();
    return input;
}
inline constexpr const char* kArchiveSetInputPath = "\\Fuzz\\f";

// Ends an input: the loader's shared stream (kept open for the next request of the same file) is
// closed, as the next input rewrites that file; then nothing of the input may remain for the
// next one to meet. A leftover is a finding: it aborts the run with the input as its artifact.
inline void EndInput()
{
    ResourceManager* m = ResourceManager::Get();
    ResourceLoader* loader = m->Loader();
    m->Lock();
    loader->ResetOpenStream();
    const char* leftover = nullptr;
    if (loader->CurrentRequest() || loader->RequestQueueLength() || loader->ActivationQueueLength() ||
        loader->UnloadQueueLength() || loader->OpenQueueLength())
        leftover = "a loader request";
    m->Unlock();
    ForEachResourceType([&](ResourceTypeDesc* type) {
        if (auto* data = dynamic_cast<DataResourceTypeDesc*>(type); data && data->ObjectCount() != 0)
            leftover = "a resource object of an unloaded archive";
    });
    if (leftover)
    {
        std::fprintf(stderr, "fuzz input left %s behind\n", leftover);
        std::abort();
    }
}

// What the archive targets do with a loaded archive: every reader of its linked data, then one
// entity from each of its prefabs.
inline void ReadAndBuild(ResourceArchiveHandle* handle)
{
    FuzzLoadedData::ReadAll(static_cast<ResourcePackedArchive*>(handle->Archive()));
    FuzzPrefabBuild::BuildAll(handle);
}

// Loads the archive set at the engine path, its parts and debug data, hands the loaded archive to
// visit, then unloads it: each step must end loaded or failed, and the input must leave nothing
// behind.
inline void LoadAndUnload(const char* path, void (*visit)(ResourceArchiveHandle*) = &ReadAndBuild)
{
    ResourceManager* m = ResourceManager::Get();
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA(path), nullptr);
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
        visit(h);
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
    EndInput();
}
} // namespace FuzzArchive

