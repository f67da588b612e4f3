// The process-wide command-line store: the arguments after the program path, UTF-8, one after
// another in a 4096-byte text with at most 128 entries. Written only while one thread uses it
// (the program entry, then the engine start-up before workers exist); read without a lock.
#pragma once

#include <cstdint>

class CommandLine
{
public:
    static constexpr uint32_t kTextSize = 4096;
    static constexpr uint32_t kMaxEntries = 128;

    // Stores argv[1..argc-1].
    static void StoreArguments(int argc, const char* const* argv);
    // Splits `text` at spaces in place and stores each piece; null does nothing.
    static void StoreString(char* text);
    static void StoreArgument(const char* argument);

    static uint32_t Count() { return s_count; }
    static const char* const* Entries() { return s_entries; }
    static uint64_t Used() { return s_used; }
    static bool IsInteractive() { return s_interactive != 0; }
    static void SetInteractive(bool interactive) { s_interactive = interactive ? 1 : 0; }
    // Index of the first entry equal to `option` ignoring case, -1 when absent.
    static int32_t Find(const char* option);
    // Back to the state at load (tests).
    static void Reset();

private:
    static char s_text[kTextSize];
    static uint64_t s_used;
    static uint32_t s_count;
    static const char* s_entries[kMaxEntries];
    static uint8_t s_interactive;
};
