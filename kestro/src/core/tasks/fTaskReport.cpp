// Report of parked fibers. Each parked fiber is resumed in the PrintCallStack state, captures
// its own stack in YieldPoint and switches straight back; state and return fiber are restored.
#include "kestro/src/core/tasks/fTaskReport.h"

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/platform/Fiber.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <cstdlib>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

namespace
{
constexpr int kMaxFrames = 64;
constexpr int kSkippedFrames = 2;  // the capture helper and YieldPoint itself

// Symbol session of one report; null while no report runs.
Dwfl* g_dwfl = nullptr;
fStringA* g_reportOut = nullptr;
fStringA* g_reportScratch = nullptr;

// One report line: formatted into the scratch string, then appended with a line feed.
__attribute__((format(printf, 2, 3))) void AppendLine(fStringA* out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (g_reportScratch)
    {
        *g_reportScratch = String::VFormat(format, args);
        out->Append(*g_reportScratch);
    }
    else
    {
        out->Append(String::VFormat(format, args));
    }
    va_end(args);
    out->AppendChars("\n", 1);
}

unsigned long Hex(const void* p)
{
    return reinterpret_cast<unsigned long>(p);
}

unsigned long Hex(Dwarf_Addr a)
{
    return static_cast<unsigned long>(a);
}

Dwfl* OpenSymbols()
{
    static char* debugInfoPath = nullptr;
    static const Dwfl_Callbacks callbacks = {
        dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, &debugInfoPath};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (!dwfl)
        return nullptr;
    dwfl_report_begin(dwfl);
    if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0)
    {
        dwfl_end(dwfl);
        return nullptr;
    }
    return dwfl;
}

void PrintStackFrame(fStringA* out, void* address, uint32_t number)
{
    const Dwarf_Addr addr = reinterpret_cast<Dwarf_Addr>(address);
    Dwfl_Module* module = g_dwfl ? dwfl_addrmodule(g_dwfl, addr - 1) : nullptr;
    GElf_Off offset = 0;
    GElf_Sym sym{};
    const char* name = module ? dwfl_module_addrinfo(module, addr - 1, &offset, &sym, nullptr, nullptr, nullptr)
                              : nullptr;
    if (!name)
    {
        AppendLine(out, "%i: (0x%016lx)", static_cast<int>(number), Hex(address));
        return;
    }
    const Dwarf_Addr symAddr = addr - 1 - offset;
    int status = -1;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled)
        name = demangled;
    Dwfl_Line* line = dwfl_module_getsrc(module, addr - 1);
    int lineNo = 0;
    const char* file = line ? dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr) : nullptr;
    if (file)
        AppendLine(out, "%u: (0x%016lx) 0x%016lx %s+0x%x (%s:%u+%u)", number, Hex(address), Hex(symAddr), name, static_cast<unsigned>(offset + 1), file,
                        static_cast<unsigned>(lineNo), 0u);
    else
        AppendLine(out, "%i: (0x%016lx) 0x%016lx %s", static_cast<int>(number), Hex(address), Hex(symAddr), name);
    free(demangled);
}

__attribute__((noinline)) void CaptureOwnStack(fStringA* out)
{
    void* frames[kMaxFrames + kSkippedFrames];
    const int total = backtrace(frames, kMaxFrames + kSkippedFrames);
    const int n = total > kSkippedFrames ? total - kSkippedFrames : 0;
    for (int i = 0; i < n; ++i)
        PrintStackFrame(out, frames[i + kSkippedFrames], static_cast<uint32_t>(n - i));
}
}

const char* fTask::GetFiberStateName(uint32_t state)
{
    return fTaskGetFiberStateName(state);
}

void TaskScheduler::YieldPoint(TaskFiber* fiber)
{
    while (fiber->state == kFiberPrintCallStack)
    {
        if (g_reportOut)
            CaptureOwnStack(g_reportOut);
        fFiberSwitch(fiber->returnFiber);
    }
}

void TaskScheduler::PrintFiber(TaskFiber* fiber)
{
    fStringA* out = g_reportOut;
    fFiber* savedReturn = fiber->returnFiber;
    const uint8_t savedState = fiber->state;
    AppendLine(out, "Fiber ID: %u", fiber->id);
    AppendLine(out, "Fiber State: %s", fTaskGetFiberStateName(fiber->state));
    if (fiber->state == kFiberWaitCounter)
        AppendLine(out, "Counter name: %s", "<feature disabled>");
    void* limit = nullptr;
    void* base = nullptr;
    fFiberStackBounds(fiber->fiber, &limit, &base);
    AppendLine(out, "Fiber: 0x%016lx", Hex(fiber->fiber));
    AppendLine(out, "Fiber stack: 0x%016lx - 0x%016lx (%u bytes)", Hex(limit), Hex(base),
                    static_cast<unsigned>(static_cast<char*>(base) - static_cast<char*>(limit)));
    AppendLine(out, "Fiber call stack:");
    fiber->state = kFiberPrintCallStack;
    fiber->returnFiber = fFiberCurrent();
    fFiberSwitch(fiber->fiber);
    AppendLine(out, "%s", "");
    fiber->returnFiber = savedReturn;
    fiber->state = savedState;
}

void fTask::WriteSuspendedCallStacks(fStringA* out)
{
    TaskScheduler* s = TaskScheduler::Get();
    AppendLine(out, "fTask::PrintSuspendedCallStacks");
    if (!s)
        return;
    // The report switches into parked fibers, which switch back to the calling fiber.
    const bool converted = fFiberConvertThread(nullptr) != nullptr;
    fStringA scratch;
    scratch.Reserve(255);
    g_reportOut = out;
    g_reportScratch = &scratch;
    s->m_reportOutput = out;
    s->m_reportScratch = &scratch;
    g_dwfl = OpenSymbols();

    AppendLine(out, "---- System state ----");
    AppendLine(out, "FiberStackSize:  %u", static_cast<unsigned>(kFiberStackReserve));
    AppendLine(out, "ThreadStackSize: %u", TaskScheduler::kWorkerStackSize);
    AppendLine(out, "Yieldiness:      %u", TaskScheduler::kYieldiness);
    AppendLine(out, "%s", "");
    AppendLine(out, "Total fibers:     %u", s->FiberCount());
    AppendLine(out, "Free fibers:      %u", s->FreeFiberCount());
    AppendLine(out, "%s", "");
    AppendLine(out, "Queued tasks: %u", s->QueuedTaskCount());
    AppendLine(out, "%s", "");

    // Workers go on running while a report is written (a crash report among them): a fiber is
    // only entered while its list's lock keeps every worker from taking it, since a fiber on a
    // list has switched out and leaves it only through a pick under that lock. A lock that stays
    // held (by the thread that crashed, say) leaves its list unprinted rather than waiting.
    // A list's ready fibers (their counter reached 0, not yet resumed) are suspended too.
    auto take = [](TaskLock& l) {
        bool locked = false;
        for (int attempt = 0; attempt < 1000 && !(locked = l.TryLock()); ++attempt)
            usleep(100);
        return locked;
    };
    // `lists` are an affinity's parked fibers (its ready fibers last) under `locks`, which are
    // taken in the scheduler's order.
    auto printLists = [out, &take](const TaskFiberArray* const* lists, uint32_t n, TaskLock* const* locks,
                                   uint32_t lockCount) {
        uint32_t locked = 0;
        while (locked < lockCount && take(*locks[locked]))
            ++locked;
        if (locked == lockCount)
        {
            uint32_t count = 0;
            for (uint32_t i = 0; i < n; ++i)
                count += lists[i]->Size();
            if (count == 0)
                AppendLine(out, "No suspended fibers.");
            else
            {
                AppendLine(out, "Suspended fibers: %u\n", count);
                for (uint32_t i = 0; i < n; ++i)
                    for (uint32_t k = 0; k < lists[i]->Size(); ++k)
                        TaskScheduler::PrintFiber((*lists[i])[k]);
            }
        }
        else
        {
            AppendLine(out, "Suspended fibers: not printed, their list stayed locked.");
        }
        while (locked > 0)
            locks[--locked]->Unlock();
    };
    AppendLine(out, "---- Thread affinity: None ----");
    s->SpillKeptFibers();
    {
        constexpr uint32_t n = TaskScheduler::kZeroWaitShards + 2;
        const TaskFiberArray* lists[n];
        TaskLock* locks[n];
        lists[0] = &s->m_globalWaiting;
        locks[0] = &s->m_globalWaitingLock;
        for (uint32_t i = 0; i < TaskScheduler::kZeroWaitShards; ++i)
        {
            lists[i + 1] = &s->m_zeroWaits[i].waiting;
            locks[i + 1] = &s->m_zeroWaits[i].lock;
        }
        lists[n - 1] = &s->m_globalReady;
        locks[n - 1] = &s->m_globalReadyLock;
        printLists(lists, n, locks, n);
    }
    for (uint32_t q = 0; q < 2; ++q)
    {
        TaskAffinityQueue& queue = s->m_affinityQueues[q];
        AppendLine(out, "---- Thread affinity: %s ----", queue.affinity == kTaskAffinityMain ? "Main"
                                                            : queue.affinity == kTaskAffinityRender ? "Render"
                                                                                                    : "ERROR");
        // Both lists are under the queue's one lock.
        const TaskFiberArray* lists[2] = {&queue.waiting, &queue.ready};
        TaskLock* locks[1] = {&queue.lock};
        printLists(lists, 2, locks, 1);
    }

    if (g_dwfl)
        dwfl_end(g_dwfl);
    g_dwfl = nullptr;
    g_reportOut = nullptr;
    g_reportScratch = nullptr;
    s->m_reportOutput = nullptr;
    s->m_reportScratch = nullptr;
    if (converted)
        fFiberConvertBack();
}

void fTask::PrintSuspendedCallStacks()
{
    fStringA text;
    text.Reserve(8191);
    WriteSuspendedCallStacks(&text);
}
