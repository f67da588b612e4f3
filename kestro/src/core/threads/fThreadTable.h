// The thread registration table: 32 entries of {registration id (0 = free), value}. Engine
// threads, task workers and the first thread register; the entry index lives in the context.
#pragma once

#include <cstdint>

constexpr uint32_t kThreadTableSize = 32;

// Registers the calling thread with the given value. On success writes the id and the entry
// index (also into the thread context) and returns true; with every entry in use both outputs
// are -1 and the result is false.
bool fRegisterThread(int64_t* id, int32_t* entryIndex, uint32_t value);
// Clears the calling thread's entry (the id last) and sets its context index to -1. Does
// nothing for an unregistered thread.
void fUnregisterThread();
// Clears all entries. The platform core's start does this before it registers the first thread;
// threads registered earlier keep a stale index, so nothing else may be registered then.
void fThreadTableClear();
// Reads one entry; false for an index outside the table.
bool fThreadTableRead(uint32_t entryIndex, uint32_t* id, uint32_t* value);
