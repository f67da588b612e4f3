// Crash report writer. Everything on the crash path works on storage fixed at install (the path,
// the section list) and writes with plain system calls: sections write straight into the report
// file, never into heap memory, so a crash inside the allocator still reports. The one step that
// needs the heap (the task report) runs only when the thread's heap lock can be taken, and runs
// guarded, so a fault inside it costs only its text.
#include "application/CrashHandler.h"

#include "kestro/src/core/files/fBinaryStream.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/tasks/fTaskReport.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/CrashSignals.h"
#include "kestro/src/platform/PlatformUserFolders.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct SectionNode
{
    SectionNode* next;
    SectionNode* prev;
    CrashDumpSection* section;
};

struct HandlerState
{
    fCriticalSection lock;
    SectionNode head{&head, &head, nullptr};
    char dumpPath[CrashHandler::kMaxPath] = {};
    std::atomic<int32_t> kind{kCrashDumpMini};
    bool pathIsComplete = true;
    std::atomic<bool> dumpInProgress{false};
};

alignas(HandlerState) unsigned char g_stateStorage[sizeof(HandlerState)];
std::atomic<HandlerState*> g_state{nullptr};

void Debug(const char* text)
{
    fPlatformCrashWrite(STDERR_FILENO, text);
}

bool AppendText(char* path, uint32_t capacity, const char* text)
{
    const size_t used = strlen(path);
    const size_t add = strlen(text);
    if (used + add + 1 > capacity)
        return false;
    memcpy(path + used, text, add + 1);
    return true;
}

bool MakeDirectory(const char* path)
{
    return mkdir(path, 0755) == 0 || errno == EEXIST;
}

void WriteHeader(int fd, const PlatformCrashInfo& info, int32_t kind)
{
    fPlatformCrashWrite(fd, "Kestro crash report\nKind: ");
    fPlatformCrashWrite(fd, CrashHandler::KindName(kind));
    fPlatformCrashWrite(fd, "\nSignal: ");
    fPlatformCrashWriteDecimal(fd, info.signal);
    fPlatformCrashWrite(fd, " (");
    fPlatformCrashWrite(fd, fPlatformSignalName(info.signal));
    fPlatformCrashWrite(fd, ")\nCode: ");
    fPlatformCrashWriteDecimal(fd, info.code);
    fPlatformCrashWrite(fd, "\nAddress: ");
    fPlatformCrashWriteHex(fd, reinterpret_cast<uintptr_t>(info.address));
    fPlatformCrashWrite(fd, "\nThread: ");
    fPlatformCrashWriteDecimal(fd, info.threadId);
    fPlatformCrashWrite(fd, "\nCall stack:\n");
    fPlatformCrashWriteBacktrace(fd);
    if (kind == kCrashDumpFull)
    {
        // The full kind adds the process's memory map, so that addresses can be placed.
        fPlatformCrashWrite(fd, "Memory map:\n");
        const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0)
        {
            char buffer[4096];
            ssize_t n;
            while ((n = read(maps, buffer, sizeof(buffer))) > 0)
                if (write(fd, buffer, static_cast<size_t>(n)) != n)
                    break;
            close(maps);
        }
    }
}

int CreateReportFile(const char* path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        Debug("Unable to create/open crash dump file.\n");
        return -1;
    }
    Debug("CreateFileW success for file: ");
    Debug(path);
    Debug("\n");
    return fd;
}

// A section's stream on the crash path: bytes go straight to the report file. The section's
// divider is written before its first byte, so a section that writes nothing adds nothing.
class CrashSectionStream final : public fBinaryStream
{
public:
    explicit CrashSectionStream(int fd) : m_fd(fd) {}
    bool CanRead() const override { return false; }
    uint64_t Read(void*, uint64_t) override { return 0; }
    bool AtEnd() override { return true; }
    uint64_t Write(const void* bytes, uint64_t n) override
    {
        if (n == 0)
            return 0;
        if (!m_started)
        {
            m_started = true;
            fPlatformCrashWrite(m_fd, "---- Section ----\n");
        }
        const char* at = static_cast<const char*>(bytes);
        uint64_t left = n;
        while (left > 0)
        {
            const ssize_t done = write(m_fd, at, left);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return n - left;
            at += done;
            left -= static_cast<uint64_t>(done);
        }
        return n;
    }
    bool Started() const { return m_started; }

private:
    int m_fd;
    bool m_started = false;
};

struct SectionsStep
{
    HandlerState* state;
    int fd;
};

void WriteSections(void* p)
{
    auto* step = static_cast<SectionsStep*>(p);
    fPlatformCrashWrite(step->fd, "Callback handlers.\n");
    for (SectionNode* n = step->state->head.next; n != &step->state->head; n = n->next)
    {
        CrashSectionStream stream(step->fd);
        n->section->WriteCrashDumpSection(stream);
        if (stream.Started())
            fPlatformCrashWrite(step->fd, "\n");
    }
    fPlatformCrashWrite(step->fd, "Callback handlers complete.\n");
}

void WriteTaskReport(void* p)
{
    const int fd = *static_cast<int*>(p);
    fStringA report;
    fTask::WriteSuspendedCallStacks(&report);
    fPlatformCrashWrite(fd, "---- Suspended tasks ----\n");
    fPlatformCrashWrite(fd, report.CStr() ? report.CStr() : "");
}

// Whether the lock of the heap the crashing thread allocates from could be taken without waiting
// (false when another, possibly stopped, thread holds it). The lock is given back at once: holding it while the report allocates would take the small-block
// locks after the heap's, the reverse of every allocation's order, and a thread holding one of
// those while it waits for the heap would never let the report go on.
bool HeapIsFree()
{
    fMemorySystem* memory = fMemorySystem::Get();
    fHeap* heap = memory ? memory->DefaultHeap() : nullptr;
    if (!heap || !heap->Lock().TryLock())
        return false;
    heap->Lock().Unlock();
    return true;
}

void WriteDumps(HandlerState* state, const PlatformCrashInfo& info)
{
    Debug("Crash detected, attempting to write out dump.\n");
    const int32_t kind = state->kind.load(std::memory_order_relaxed);
    if (state->dumpPath[0] == 0 ||
        (!state->pathIsComplete && !CrashHandler::MakeDumpFileName(state->dumpPath, CrashHandler::kMaxPath, kind)))
    {
        Debug("Unable to create/open crash dump file: no path.\n");
        return;
    }
    int fd = CreateReportFile(state->dumpPath);
    if (fd < 0)
        return;
    WriteHeader(fd, info, kind);
    fsync(fd);
    close(fd);

    Debug("Writing detailed crash dump.\n");
    char detailed[CrashHandler::kMaxPath];
    detailed[0] = 0;
    if (!AppendText(detailed, sizeof(detailed), state->dumpPath) || !AppendText(detailed, sizeof(detailed), ".detailed"))
        return;
    fd = CreateReportFile(detailed);
    if (fd < 0)
        return;
    WriteHeader(fd, info, kind);
    // Only tried: a lock held by a crashed or stopped thread costs the sections, not the report.
    const bool locked = state->lock.TryLock();
    if (locked)
    {
        // A section that faults takes every section's text with it, and the task report too: the
        // file is cut back to where the sections began, so no half-written section is left.
        const off_t sectionsStart = lseek(fd, 0, SEEK_CUR);
        SectionsStep step{state, fd};
        const bool sectionsWritten = fPlatformRunCrashGuarded(&WriteSections, &step);
        if (!sectionsWritten)
        {
            Debug("Minidump metadata generation failed.\n");
            if (sectionsStart >= 0 && ftruncate(fd, sectionsStart) == 0)
                lseek(fd, sectionsStart, SEEK_SET);
        }
        // The task report builds its text on the heap: skipped when another thread holds the
        // heap's lock, as waiting for it could wait for ever.
        if (!sectionsWritten)
            Debug("fTask stack capture skipped: a section faulted.\n");
        else if (HeapIsFree())
        {
            if (!fPlatformRunCrashGuarded(&WriteTaskReport, &fd))
                Debug("fTask stack capture failed.\n");
        }
        else
            Debug("fTask stack capture skipped: the heap is locked.\n");
        Debug("fTask stack capture complete.\n");
    }
    Debug("Writing minidump...\n");
    if (fsync(fd) == 0)
        Debug("MiniDumpWriteDump success.\n");
    close(fd);
    rename(detailed, state->dumpPath);
    Debug("Crash dump writer complete.\n");
    if (locked)
        state->lock.Unlock();
}

void OnCrash(const PlatformCrashInfo& info)
{
    Debug("EXCEPTION HANDLER: Entered Unhandled Exception Handler Thread\n");
    HandlerState* state = g_state.load(std::memory_order_acquire);
    if (!state)
        return;
    // A second fault while a report is written is left to the system.
    if (state->dumpInProgress.exchange(true))
        return;
    WriteDumps(state, info);
}
}  // namespace

namespace CrashHandler
{
void Install(const char* path, int mode)
{
    HandlerState* state = g_state.load(std::memory_order_acquire);
    if (!state)
    {
        state = new (g_stateStorage) HandlerState;
        g_state.store(state, std::memory_order_release);
    }
    state->kind.store(kCrashDumpMini, std::memory_order_relaxed);
    state->dumpInProgress.store(false, std::memory_order_relaxed);
    state->dumpPath[0] = 0;
    if (mode == kModeGivenPath)
    {
        state->pathIsComplete = true;
        if (path)
            AppendText(state->dumpPath, kMaxPath, path);
    }
    else if (mode == kModeDefaultFolder)
    {
        state->pathIsComplete = false;
        DefaultDumpFolder(state->dumpPath, kMaxPath, path);
    }
    else
    {
        state->pathIsComplete = true;
    }
    fPlatformInstallCrashSignals(&OnCrash);
}

void Uninstall()
{
    HandlerState* state = g_state.load(std::memory_order_acquire);
    if (!state)
        return;
    fPlatformUninstallCrashSignals();
    g_state.store(nullptr, std::memory_order_release);
    while (state->head.next != &state->head)
    {
        SectionNode* n = state->head.next;
        state->head.next = n->next;
        MemFree(n);
    }
    state->~HandlerState();
}

bool IsInstalled()
{
    return g_state.load(std::memory_order_acquire) != nullptr;
}

void AddSection(CrashDumpSection* section)
{
    HandlerState* state = g_state.load(std::memory_order_acquire);
    if (!state || !section)
        return;
    auto* node = static_cast<SectionNode*>(MemAllocAligned(16, sizeof(SectionNode)));
    if (!node)
        return;
    fScopedLock hold(state->lock);
    node->section = section;
    node->next = &state->head;
    node->prev = state->head.prev;
    state->head.prev->next = node;
    state->head.prev = node;
}

void RemoveSection(CrashDumpSection* section)
{
    HandlerState* state = g_state.load(std::memory_order_acquire);
    if (!state)
        return;
    fScopedLock hold(state->lock);
    for (SectionNode* n = state->head.next; n != &state->head;)
    {
        SectionNode* next = n->next;
        if (n->section == section)
        {
            n->prev->next = n->next;
            n->next->prev = n->prev;
            MemFree(n);
        }
        n = next;
    }
}

uint32_t SectionCount()
{
    HandlerState* state = g_state.load(std::memory_order_acquire);
    if (!state)
        return 0;
    fScopedLock hold(state->lock);
    uint32_t count = 0;
    for (SectionNode* n = state->head.next; n != &state->head; n = n->next)
        ++count;
    return count;
}

void SetFullMemoryDump(bool full)
{
    if (HandlerState* state = g_state.load(std::memory_order_acquire))
        state->kind.store(full ? kCrashDumpFull : kCrashDumpMini, std::memory_order_relaxed);
}

int32_t DumpKind()
{
    HandlerState* state = g_state.load(std::memory_order_acquire);
    return state ? state->kind.load(std::memory_order_relaxed) : kCrashDumpNone;
}

const char* DumpPath()
{
    HandlerState* state = g_state.load(std::memory_order_acquire);
    return state ? state->dumpPath : "";
}

const char* KindName(int32_t kind)
{
    switch (kind)
    {
    case kCrashDumpNone: return "None";
    case kCrashDumpMini: return "MiniDump";
    case kCrashDumpFull: return "FullDump";
    default: return "UNKNOWN";
    }
}

bool DefaultDumpFolder(char* path, uint32_t capacity, const char* applicationName)
{
    if (!applicationName || !applicationName[0])
        return false;
    char folder[kMaxPath];
    if (!PlatformUserFolders::GetFolder(PlatformUserFolders::KnownFolder::LocalAppData, folder, sizeof(folder)))
        return false;
    path[0] = 0;
    if (!AppendText(path, capacity, folder))
        return false;
    const char* const parts[] = {"Temp", "Orvane", applicationName, "CrashDumps"};
    for (const char* part : parts)
    {
        if (!AppendText(path, capacity, "/") || !AppendText(path, capacity, part) || !MakeDirectory(path))
            return false;
    }
    return AppendText(path, capacity, "/");
}

bool MakeDumpFileName(char* path, uint32_t capacity, int32_t kind)
{
    // localtime_r is not async-signal-safe in general (it may read the zone file), but the
    // zone was loaded at install by tzset, and the crash path runs this once per process.
    const time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local))
        return false;
    char name[80];
    if (strftime(name, sizeof(name), "%Y%m%d_%H%M%S", &local) == 0)
        return false;
    return AppendText(path, capacity, name) && AppendText(path, capacity, "_") &&
           AppendText(path, capacity, KindName(kind)) && AppendText(path, capacity, ".dmp");
}

void InstallFromCommandLine(const char* applicationName)
{
    tzset();
    const uint32_t count = CommandLine::Count();
    const char* const* entries = CommandLine::Entries();
    for (uint32_t i = 0; i < count; ++i)
    {
        if (strcmp(entries[i], "-ovpCrashDumpPath") != 0)
            continue;
        // The first match counts; without a value (last, or followed by an option) the default
        // folder is used.
        if (i + 1 < count && entries[i + 1][0] != '-')
        {
            Install(entries[i + 1], kModeGivenPath);
            return;
        }
        break;
    }
    Install(applicationName, kModeDefaultFolder);
}
}  // namespace CrashHandler
