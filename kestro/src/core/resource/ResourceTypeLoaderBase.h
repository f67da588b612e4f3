// ResourceTypeLoaderBase: the content loader a resource type makes for one group of a loading
// part. The base answers so that a loader overriding nothing loads nothing and fails nothing.
#pragma once

#include <cstdint>

class ResourceContentReader;
struct ResourceNamedLink;
struct ResourceExternalLoad;

class ResourceTypeLoaderBase
{
public:
    ResourceTypeLoaderBase() = default;
    virtual ~ResourceTypeLoaderBase() = default;
    ResourceTypeLoaderBase(const ResourceTypeLoaderBase&) = delete;
    ResourceTypeLoaderBase& operator=(const ResourceTypeLoaderBase&) = delete;

    // The chunk of the current pass is size bytes; false fails the load.
    virtual bool PrepareChunk(uint32_t size, uint32_t parameter) { return true; }
    // Reads the chunk through the reader; false fails the load.
    virtual bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t parameter) { return true; }
    virtual ResourceExternalLoad* TakeExternalLoad() { return nullptr; }
    virtual void ReleaseData() {}
    virtual void FinaliseChunkWithLinks(uint32_t parameter, ResourceNamedLink* links, uint64_t count)
    {
        FinaliseChunk(parameter);
    }
    virtual void FinaliseChunk(uint32_t parameter) {}
    virtual void ReleaseChunk(uint32_t parameter) {}
    // The pass in which the loader takes the part directory's named links.
    virtual uint32_t DirectoryPass() { return 0; }
};
