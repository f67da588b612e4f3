// Report of parked fibers. Each parked fiber is resumed in the PrintCallStack state, captures
// its own stack in YieldPoint and switches straight back; state and return fiber are restored.
#include "kestro/src/core/tasks/fTaskReport.h"

#include "kestro/src/core/memory/fMemory.h"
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
fTaskReportText* g_reportOut = nullptr;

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

void PrintStackFrame(fTaskReportText* out, void* address, uint32_t number)
{
    const Dwarf_Addr addr = reinterpret_cast<Dwarf_Addr>(address);
    Dwfl_Module* module = g_dwfl ? dwfl_addrmodule(g_dwfl, addr - 1) : nullptr;
    GElf_Off offset = 0;
    GElf_Sym sym{};
    const char* name = module ? dwfl_module_addrinfo(module, addr - 1, &offset, &sym, nullptr, nullptr, nullptr)
                              : nullptr;
    if (!name)
    {
        out->AppendLine("%i: (0x%016lx)", static_cast<int>(number), Hex(address));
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
        out->AppendLine("%u: (0x%016lx) 0x%016lx %s+0x%x (%s:%u+%u)", number, Hex(address), Hex(symAddr), name, static_cast<unsigned>(offset + 1), file,
                        static_cast<unsigned>(lineNo), 0u);
    else
        out->AppendLine("%i: (0x%016lx) 0x%016lx %s", static_cast<int>(number), Hex(address), Hex(symAddr), name);
    free(demangled);
}

__attribute__((noinline)) void CaptureOwnStack(fTaskReportText* out)
{
    void* frames[kMaxFrames + kSkippedFrames];
    const int total = backtrace(frames, kMaxFrames + kSkippedFrames);
    const int n = total > kSkippedFrames ? total - kSkippedFrames : 0;
    for (int i = 0; i < n; ++i)
        PrintStackFrame(out, frames[i + kSkippedFrames], static_cast<uint32_t>(n - i));
}
}

fTaskReportText::~fTaskReportText()
{
    MemFree(m_text);
}

bool fTaskReportText::Reserve(size_t capacity)
{
    if (capacity + 1 <= m_capacity)
        return true;
    size_t newCapacity = m_capacity ? m_capacity : 256;
    while (newCapacity < capacity + 1)
        newCapacity *= 2;
    auto* text = static_cast<char*>(MemAllocAligned(16, newCapacity));
    if (!text)
        return false;
    if (m_length)
        memcpy(text, m_text, m_length);
    text[m_length] = 0;
    MemFree(m_text);
    m_text = text;
    m_capacity = newCapacity;
    return true;
}

void fTaskReportText::Append(const char* text, size_t length)
{
    if (!Reserve(m_length + length))
        return;
    memcpy(m_text + m_length, text, length);
    m_length += length;
    m_text[m_length] = 0;
}

void fTaskReportText::AppendLine(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    if (n >= static_cast<int>(sizeof(line)))
        n = sizeof(line) - 1;
    Append(line, static_cast<size_t>(n));
    Append("\n", 1);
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
    fTaskReportText* out = g_reportOut;
    fFiber* savedReturn = fiber->returnFiber;
    const uint8_t savedState = fiber->state;
    out->AppendLine("Fiber ID: %u", fiber->id);
    out->AppendLine("Fiber State: %s", fTaskGetFiberStateName(fiber->state));
    if (fiber->state == kFiberWaitCounter)
        out->AppendLine("Counter name: %s", "<feature disabled>");
    void* limit = nullptr;
    void* base = nullptr;
    fFiberStackBounds(fiber->fiber, &limit, &base);
    out->AppendLine("Fiber: 0x%016lx", Hex(fiber->fiber));
    out->AppendLine("Fiber stack: 0x%016lx - 0x%016lx (%u bytes)", Hex(limit), Hex(base),
                    static_cast<unsigned>(static_cast<char*>(base) - static_cast<char*>(limit)));
    out->AppendLine("Fiber call stack:");
    fiber->state = kFiberPrintCallStack;
    fiber->returnFiber = fFiberCurrent();
    fFiberSwitch(fiber->fiber);
    out->AppendLine("%s", "");
    fiber->returnFiber = savedReturn;
    fiber->state = savedState;
}

void fTask::WriteSuspendedCallStacks(fTaskReportText* out)
{
    TaskScheduler* s = TaskScheduler::Get();
    out->AppendLine("fTask::PrintSuspendedCallStacks");
    if (!s)
        return;
    // The report switches into parked fibers, which switch back to the calling fiber.
    const bool converted = fFiberConvertThread(nullptr) != nullptr;
    g_reportOut = out;
    s->m_reportOutput = out;
    g_dwfl = OpenSymbols();

    out->AppendLine("---- System state ----");
    out->AppendLine("FiberStackSize:  %u", static_cast<unsigned>(kFiberStackReserve));
    out->AppendLine("ThreadStackSize: %u", TaskScheduler::kWorkerStackSize);
    out->AppendLine("Yieldiness:      %u", TaskScheduler::kYieldiness);
    out->AppendLine("%s", "");
    out->AppendLine("Total fibers:     %u", s->FiberCount());
    out->AppendLine("Free fibers:      %u", s->FreeFiberCount());
    out->AppendLine("%s", "");
    out->AppendLine("Queued tasks: %u", s->QueuedTaskCount());
    out->AppendLine("%s", "");

    auto printList = [out](const TaskFiberArray& list) {
        if (list.Empty())
        {
            out->AppendLine("No suspended fibers.");
            return;
        }
        out->AppendLine("Suspended fibers: %u\n", list.Size());
        for (uint32_t i = 0; i < list.Size(); ++i)
            TaskScheduler::PrintFiber(list[i]);
    };
    out->AppendLine("---- Thread affinity: None ----");
    printList(s->GlobalWaiting());
    for (uint32_t q = 0; q < 2; ++q)
    {
        const TaskAffinityQueue& queue = s->AffinityQueue(q);
        out->AppendLine("---- Thread affinity: %s ----", queue.affinity == kTaskAffinityMain ? "Main"
                                                            : queue.affinity == kTaskAffinityRender ? "Render"
                                                                                                    : "ERROR");
        printList(queue.waiting);
    }

    if (g_dwfl)
        dwfl_end(g_dwfl);
    g_dwfl = nullptr;
    g_reportOut = nullptr;
    s->m_reportOutput = nullptr;
    if (converted)
        fFiberConvertBack();
}

void fTask::PrintSuspendedCallStacks()
{
    fTaskReportText text;
    text.Reserve(8191);
    WriteSuspendedCallStacks(&text);
}
