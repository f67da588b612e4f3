// The debug value interface ("IDEBUGVALUE"): objects that answer a name and write a report as
// lines of text to an output the debug tools supply.
#pragma once

class DebugReportOutput
{
public:
    virtual void WriteLine(const char* text) = 0;

protected:
    ~DebugReportOutput() = default;
};

class IDebugValue
{
public:
    static constexpr const char* kTypeName = "IDEBUGVALUE";

    virtual ~IDebugValue() = default;
    virtual const char* GetDebugValueName() const = 0;
    virtual void WriteReport(DebugReportOutput& output) const = 0;
};
