// The "UIMovieFile" resource type (category "VELK", version 3, extension "uimovie"): one loaded
// resource is one movie file's bytes in memory, found by the file opener when the kit opens the
// movie. Finished records wait on a pending list until the movie side registers its handler;
// an unload first drops the movie loader's cached definition of the file.
// Exactly one type exists, reached through Get(); its lock guards the handler and the list.
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

namespace movies
{
class MovieLoader;

// The loaded data of one movie resource (its archive record, all of it filled at run time).
struct MovieResourceRecord
{
    uint8_t* data;  // the file's bytes (MemAllocAligned), null once read by the kit or unloaded
    uint64_t size;
    char* name;     // the resource's name (owned, MemAllocAligned)
    MovieResourceRecord* next;  // pending list
};
static_assert(sizeof(MovieResourceRecord) == 32, "movie resource record");

class MovieResourceType final : public ResourceTypeDesc
{
public:
    using LoadHandler = void (*)(void* context, MovieResourceRecord* record);

    // Creates the type once; null when out of memory. Destroy unregisters it.
    static MovieResourceType* Create();
    static void Destroy();
    static MovieResourceType* Get() { return s_instance; }

    ResourceTypeLoaderBase* CreateLoader(const char* entryName, void* data, ResourceTypeDesc* archiveType) override;
    // GPU 0, CPU 32 plus the bytes the record still holds.
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;

    // A finished record: to the handler when one is registered, else onto the pending list.
    void Deliver(MovieResourceRecord* record);
    // False when a handler is registered already (nothing changes). Otherwise every pending record
    // goes to the handler, most recent first, and unloads drop definitions from the loader.
    bool RegisterHandler(void* handlerContext, MovieLoader* loader);
    // Clears the registration when it is this one.
    void UnregisterHandler(void* handlerContext, MovieLoader* loader);
    // Runs the unload callback (when registered), then frees what the record holds.
    void Unload(MovieResourceRecord* record);

    // Called once for each movie resource whose file is no movie (after its line is logged): the
    // shell counts it as refused content. Set at start-up, before archives load.
    using RefusalHook = void (*)();
    void SetRefusalHook(RefusalHook hook) { m_refused = hook; }
    // Logs and reports a record whose bytes are no movie; true when the movie reads.
    bool CheckRecord(const MovieResourceRecord* record);

    // Records waiting for a handler (a moment's look).
    uint32_t PendingCount();
    // The loader's definition of the record's name loses its list reference.
    static void DropMovieDefinition(MovieLoader* loader, MovieResourceRecord* record);

private:
    MovieResourceType();
    ~MovieResourceType() override;
    static void IgnoreRecord(void*, MovieResourceRecord*) {}

    static MovieResourceType* s_instance;
    fCriticalSection m_lock;
    std::atomic<LoadHandler> m_handler{nullptr};
    void* m_handlerContext = nullptr;
    MovieLoader* m_unloadLoader = nullptr;
    MovieResourceRecord* m_pending = nullptr;
    RefusalHook m_refused = nullptr;
};
}  // namespace movies
