// The engine core: what the game main starts on the game thread before it builds the game, and
// shuts down after the game is gone. Start order: platform core use, engine heap (the default
// heap from then on), small-block allocator, file layer, global symbol table, user folders, then
// the extra arguments of "commandline.txt". Shutdown runs the reverse.
#pragma once

#include <cstdint>

class fHeap;

namespace EngineCore
{
// Reads fEngineStartDesc(). Once per process run, on the game thread, before workers exist.
void Start();
// After the game and its task threads are gone; the last step gives the platform core use back.
void Shutdown();

// The engine heap, null while none exists.
fHeap* MainHeap();
// Set when the environment names a build machine ("IsBuildMachine" exists).
bool IsBuildMachine();
// Reads "commandline.txt" (relative path first, else in the user "Config" folder) and stores
// its words after the stored arguments. True when a whole file was read.
bool ReadCommandLineFile();
}
