// The engine's self-test registry: load-time initialisers push test records at the front of
// one list; the reporter marks the current test passed or failed and logs failures.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct UnitTestRecord
{
    enum State : uint32_t
    {
        kNotReported = 0,
        kPassed = 1,
        kFailed = 2,
    };

    const char* name;
    const char* group;
    void (*function)();
    uint32_t state = kNotReported;
    UnitTestRecord* next = nullptr;

    void Run() { function(); }
};

struct UnitTestRegistry
{
    UnitTestRecord* first = nullptr;    // most recently registered
    UnitTestRecord* current = nullptr;  // the running test
    uint8_t report = 1;                 // failures are logged while set
    fStringA suffix;                    // appended to every failure message

    // Created on first use, thread-safely.
    static UnitTestRegistry& Get();
    static void Register(UnitTestRecord* record);
};

namespace UnitTest
{
// Marks the current test; on failure logs message + suffix and stops in a debugger trap when a
// debugger is attached to an interactive process. Returns whether a debugger is attached.
bool ReportFailure(bool passed, const char* message);
// Formats the failure message of an expectation: "<file>(<line>) : error : expression not true: <expr>\n".
fStringA FormatFailure(const char* file, uint32_t line, const char* expression);
}

// Registers a test at load time: KESTRO_UNIT_TEST(KestroMath, TestMerge) { ... }
#define KESTRO_UNIT_TEST(group, name)                                               \
    static void group##_##name##_Body();                                            \
    static UnitTestRecord group##_##name##_Record{#name, #group, &group##_##name##_Body}; \
    static const bool group##_##name##_Registered =                                 \
        (UnitTestRegistry::Register(&group##_##name##_Record), true);               \
    static void group##_##name##_Body()
