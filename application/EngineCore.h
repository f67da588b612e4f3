// The engine core: what the game's entry starts on the game thread before it builds the
// application, and shuts down after the application is gone. Start order: build-machine flag,
// symbol pool size, platform core use and engine heap, small-block allocator, file system,
// global symbol table, localised system texts, system-error keys, platform file layer with the
// user folders mounted, user folders, crash handler, then "commandline.txt". Shutdown runs the
// reverse. Every shared piece is use-counted, so nested starts by other owners are harmless.
#pragma once

#include <cstdint>

class fHeap;

namespace EngineCore
{
// Reads fEngineStartDesc() and fEngineMountConfig(). Once per start, on the game thread, before
// workers exist.
void Initialise();
inline void Start() { Initialise(); }
// After the application and its task threads are gone; the last step gives the platform core
// use back.
void Shutdown();

// The engine heap, null while none exists.
fHeap* MainHeap();
// Reads "commandline.txt" (relative path first, else in the user "Config" folder) and stores
// its words after the stored arguments. True when a whole file was read.
bool ReadCommandLineFile();

// Use counts of the pieces the engine core shares with other owners.
uint32_t SystemErrorUseCount();
uint32_t PlatformFileUseCount();
}

// Process-wide: 1 once the environment names a build machine ("IsBuildMachine" exists, even
// empty); the frame statistics read it. The start never clears it.
uint8_t& fFrameStatisticsFlag();
