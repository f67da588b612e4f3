// ProgramLogFile: the program's log file, "<application>.log" in the user's cache folder,
// rewritten at each run. While it runs, every line of the engine's log output is copied into it
// (from any thread, one line at a time). Its writer is handed to the crash report's application
// section, which copies the file's tail when the program crashes: the copy must be stopped before
// that section deletes the writer.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

class fFile;

class ProgramLogFile
{
public:
    static constexpr uint64_t kBlockSize = 4096;

    ProgramLogFile() = default;
    ~ProgramLogFile();
    ProgramLogFile(const ProgramLogFile&) = delete;
    ProgramLogFile& operator=(const ProgramLogFile&) = delete;

    // Opens the file in folder (an engine path ending in '\') and starts copying; false, with
    // nothing copied, when no folder is given or the file cannot be made.
    bool Open(const fStringA& folder, const char* applicationName);
    // Hands the open writer over (the caller deletes it, after Stop); the copy goes on into it.
    fFile* TakeWriter();
    // Ends the copy and flushes what it wrote; the writer is not written after this returns. A
    // writer not taken is closed and deleted.
    void Stop();

    const fStringA& Path() const { return m_path; }
    bool IsCopying() const { return m_writer != nullptr; }

private:
    static void CopyLine(void* self, const char* text);

    fFile* m_writer = nullptr;
    bool m_owned = false;
    fStringA m_path;
};
