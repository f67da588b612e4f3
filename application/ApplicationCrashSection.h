// The application's own section of a crash report: its name, the program version and the tail
// of its log file. The application owns one for the span of its run loop and registers it with
// the crash handler; the log file is copied at most once per process. Writing the section runs in
// the fatal-signal handler: it allocates nothing and uses only system calls, on the native log
// path formatted when the log was handed over.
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
    bool HasLogFile() const { return m_logWriter != nullptr && !m_logCopied; }

    // Runs on the faulting thread, without a lock: flushes the log writer, then copies the file's
    // text. The writer is not destroyed there (that would free heap memory); it is done with, and
    // the destructor deletes it.
    void WriteCrashDumpSection(fBinaryStream& stream) override;

    static constexpr uint32_t kMaxNativePath = 1024;

private:
    void CopyLog(fBinaryStream& stream);

    fStringA m_applicationName;
    fStringA m_versionText;
    fStringA m_logPath;
    fFile* m_logWriter = nullptr;
    char m_nativeLogPath[kMaxNativePath] = {};
    bool m_logCopied = false;
    bool m_fullLog = false;
};
