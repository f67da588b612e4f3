// The application's own section of a crash report: its name, the program version and the tail
// of its log file. The application owns one for the span of its run loop and registers it with
// the crash handler; the log file is copied at most once per process.
#pragma once

#include "application/CrashHandler.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fFile;

class ApplicationCrashSection final : public CrashDumpSection
{
public:
    static constexpr uint32_t kTailLines = 200;

    ApplicationCrashSection(const char* applicationName, const fStringA& versionText);
    ~ApplicationCrashSection();
    ApplicationCrashSection(const ApplicationCrashSection&) = delete;
    ApplicationCrashSection& operator=(const ApplicationCrashSection&) = delete;

    // Takes over the open log writer; `path` is its engine path.
    void SetLogFile(fFile* writer, const fStringA& path);
    // Copy the whole log rather than its last kTailLines lines.
    void SetFullLog(bool full) { m_fullLog = full; }
    bool HasLogFile() const { return m_logWriter != nullptr; }

    // Runs on the faulting thread, without a lock: flushes and closes the log writer, then
    // copies the file's text.
    void WriteCrashDumpSection(fBinaryStream& stream) override;

private:
    void CopyLog(fBinaryStream& stream);

    fStringA m_applicationName;
    fStringA m_versionText;
    fStringA m_logPath;
    fFile* m_logWriter = nullptr;
    bool m_fullLog = false;
};
