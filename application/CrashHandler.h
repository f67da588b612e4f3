// The process-wide crash handler: turns a fatal signal into the engine's own crash report on
// disk, a plain report first, then a detailed one (registered sections and the suspended-task
// report) that takes the plain one's place. Installed by the engine core start-up, uninstalled
// last at its shutdown; one report per process, the first fault wins.
#pragma once

#include <cstdint>

class fBinaryStream;
class fStringA;

enum CrashDumpKind : int32_t
{
    kCrashDumpNone = 0,
    kCrashDumpMini = 1,
    kCrashDumpFull = 2,
};

// A contributor of one text section to the detailed report. Owned by whoever registers it,
// which removes it before destroying it.
class CrashDumpSection
{
public:
    virtual void WriteCrashDumpSection(fBinaryStream& stream) = 0;

protected:
    ~CrashDumpSection() = default;
};

namespace CrashHandler
{
constexpr int kModeGivenPath = 0;
constexpr int kModeDefaultFolder = 1;
constexpr uint32_t kMaxPath = 4096;

// Mode 0: `path` is the complete report file name. Mode 1: `path` is the application name and
// the report goes to the default folder. Any other mode leaves no path (every crash then reports
// "no path"). Installs the signal handlers either way.
void Install(const char* path, int mode);
void Uninstall();
bool IsInstalled();

// Under the handler's lock; a section added twice is listed twice, and removal drops every entry.
void AddSection(CrashDumpSection* section);
void RemoveSection(CrashDumpSection* section);
uint32_t SectionCount();

// "-fullmemorydump": 2 (FullDump) when set, 1 (MiniDump) otherwise; no effect when not installed.
void SetFullMemoryDump(bool full);
int32_t DumpKind();
// The stored path: the complete file name, or the default folder ending with '/'.
const char* DumpPath();

// The default report folder for an application: <local app data>/Temp/Orvane/<name>/CrashDumps/,
// created as needed. False at the first failure (empty name, no folder, a directory that
// cannot be made).
bool DefaultDumpFolder(char* path, uint32_t capacity, const char* applicationName);
// Appends "%Y%m%d_%H%M%S_<kind>.dmp" (local time) to the folder path.
bool MakeDumpFileName(char* path, uint32_t capacity, int32_t kind);
const char* KindName(int32_t kind);

// Installs the handler as the engine start-up does: from "-ovpCrashDumpPath <file>" in the
// stored arguments when present and followed by a value that is not an option, else in the
// default folder of the application.
void InstallFromCommandLine(const char* applicationName);
}  // namespace CrashHandler
