// SQLite's start-up: engine allocator, built-in layers taken out, and the shell's use count.
#include "data/database/DatabaseLayer.h"

#include "kestro/src/core/memory/fParentAllocator.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <sqlite3.h>

#include <cstring>
#include <new>

namespace
{
// Routes SQLite's memory through one engine allocator and strips SQLite of the file layers it
// brings along, remembering up to 16 for lookup by name. A use count wraps this start and the
// matching shutdown, and a second, independent count governs a symbol table. The counts are plain
// integers, so callers must not change them concurrently.
fParentAllocator* g_allocator = nullptr;

void* MemMalloc(int n) { return g_allocator->Alloc(size_t(n)); }
void MemFreeBlock(void* p) { g_allocator->Free(p); }
void* MemReallocBlock(void* p, int n) { return g_allocator->Realloc(p, size_t(n)); }
int MemSize(void* p) { return int(g_allocator->Size(p)); }
int MemRoundup(int n) { return n; }
// SQLite calls this while initialising, so a null allocator turns into a failed start instead of a
// later null dereference.
int MemInit(void*) { return g_allocator ? SQLITE_OK : SQLITE_ERROR; }
void MemShutdown(void*) {}

const sqlite3_mem_methods kMemMethods = {MemMalloc, MemFreeBlock, MemReallocBlock, MemSize,
                                         MemRoundup, MemInit,      MemShutdown,     nullptr};

constexpr int kMaxBuiltIn = 16;
sqlite3_vfs* g_builtIn[kMaxBuiltIn] = {};

// The shell's record of its start.
struct StartRecord
{
    fParentAllocator* given = nullptr;
    bool memoryStatistics = false;
    fParentAllocator* used = nullptr;
    bool ownsAllocator = false;
};
StartRecord* g_start = nullptr;
uint32_t g_useCount = 0;

SymbolTable* g_rideSymbols = nullptr;
uint32_t g_rideSymbolUses = 0;
} // namespace

bool DatabaseLayerStart(fParentAllocator* allocator, bool memoryStatistics)
{
    g_allocator = allocator;
    // SQLite accepts these settings only while it is not initialised, so they come before
    // sqlite3_initialize.
    sqlite3_config(SQLITE_CONFIG_MALLOC, &kMemMethods);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, memoryStatistics ? 1 : 0);
    sqlite3_config(SQLITE_CONFIG_LOG, nullptr, nullptr);
    if (sqlite3_initialize() != SQLITE_OK)
        return false;
    int kept = 0;
    // A null name asks for the default layer. Unregistering it makes another one the default, so
    // the loop ends when none is left. Layers past the sixteenth are unregistered too but cannot
    // be looked up later.
    while (sqlite3_vfs* layer = sqlite3_vfs_find(nullptr))
    {
        if (kept < kMaxBuiltIn)
            g_builtIn[kept++] = layer;
        sqlite3_vfs_unregister(layer);
    }
    return true;
}

void DatabaseLayerAddUse(fParentAllocator* allocator, bool memoryStatistics)
{
    // Later uses just raise the count; their allocator and statistics arguments have no effect.
    if (g_useCount++ > 0)
        return;
    g_start = new (std::nothrow) StartRecord{allocator, memoryStatistics, allocator, false};
    if (!g_start)
        return;
    if (!g_start->used)
    {
        g_start->used = new (std::nothrow) fParentAllocator();
        g_start->ownsAllocator = true;
    }
    DatabaseLayerStart(g_start->used, memoryStatistics);
}

void DatabaseLayerReleaseUse()
{
    if (g_useCount == 0 || --g_useCount > 0)
        return;
    // Shutdown still frees memory through g_allocator, so the allocator is deleted and cleared
    // afterwards.
    sqlite3_shutdown();
    std::memset(g_builtIn, 0, sizeof g_builtIn);
    if (g_start && g_start->ownsAllocator)
        delete g_start->used;
    delete g_start;
    g_start = nullptr;
    g_allocator = nullptr;
}

uint32_t DatabaseLayerUseCount() { return g_useCount; }

sqlite3_vfs* DatabaseLayerBuiltInLayer(const char* name)
{
    // Unused slots are null and are skipped, and a null name matches nothing.
    for (sqlite3_vfs* layer : g_builtIn)
        if (layer && name && std::strcmp(layer->zName, name) == 0)
            return layer;
    return nullptr;
}

void RideSymbolTableAddUse()
{
    if (g_rideSymbolUses++ > 0)
        return;
    g_rideSymbols = new (std::nothrow) SymbolTable(131072, 1024, true);
}

void RideSymbolTableReleaseUse()
{
    // A release without a matching use is ignored, so the count cannot wrap below zero.
    if (g_rideSymbolUses == 0 || --g_rideSymbolUses > 0)
        return;
    delete g_rideSymbols;
    g_rideSymbols = nullptr;
}

SymbolTable* RideSymbolTable() { return g_rideSymbols; }
