// The suspended-task report: the scheduler's state and, for every parked fiber, its wait and
// its call stack with symbols. Meant for a stopped program (crash handling, a debugger call).
#pragma once

#include <cstddef>
#include <cstdint>

struct TaskFiber;

// Growable text the report is written into.
class fTaskReportText
{
public:
    fTaskReportText() = default;
    ~fTaskReportText();
    fTaskReportText(const fTaskReportText&) = delete;
    fTaskReportText& operator=(const fTaskReportText&) = delete;

    bool Reserve(size_t capacity);
    void Append(const char* text, size_t length);
    void AppendLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* CStr() const { return m_text ? m_text : ""; }
    size_t Length() const { return m_length; }

private:
    char* m_text = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

class fTask
{
public:
    // Builds the report into a scratch text and drops it (a debugger reads it on the way).
    static void PrintSuspendedCallStacks();
    // Appends the report to `out`. The calling thread must itself be a fiber.
    static void WriteSuspendedCallStacks(fTaskReportText* out);
    static const char* GetFiberStateName(uint32_t state);
};
