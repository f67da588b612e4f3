// The start and stop of SQLite for the engine: memory from the engine heaps, and none of SQLite's
// built-in file layers registered, so every database lives in an in-memory file of ours. Both are
// process-wide: one start per process, before the first database is made.
#pragma once

#include <cstdint>

class fParentAllocator;
class SymbolTable;
struct sqlite3_vfs;

// Configures SQLite (allocator, memory statistics, no log), initialises it and unregisters every
// file layer it registered itself. A null allocator leaves SQLite's own allocator in place.
// Without an allocator SQLite refuses to initialise (false).
bool DatabaseLayerStart(fParentAllocator* allocator, bool memoryStatistics);
// The use-counted start of the shell: the first use makes the default engine allocator when none
// is given and starts the layer; the last use shuts SQLite down and drops that allocator.
// The allocator must outlive the last use.
void DatabaseLayerAddUse(fParentAllocator* allocator, bool memoryStatistics);
void DatabaseLayerReleaseUse();
uint32_t DatabaseLayerUseCount();

// A built-in layer taken out at start ("memdb", "unix", ...), or null: measurements against
// SQLite's own layers register one again for themselves.
sqlite3_vfs* DatabaseLayerBuiltInLayer(const char* name);

// The second table of interned names that the database start-up keeps for the ride code's names
// (131072 bytes of name records, 1024 buckets, case-sensitive). Use-counted like the layer: the
// first use makes it, the last destroys it. Null while no use holds it.
void RideSymbolTableAddUse();
void RideSymbolTableReleaseUse();
SymbolTable* RideSymbolTable();
