// The application crash section. The log is read back with plain system calls after its
// writer has been flushed, so the copy holds everything written before the fault; nothing here
// allocates, as it runs inside the fatal-signal handler.
#include "application/ApplicationCrashSection.h"

#include "kestro/src/core/files/fBinaryStream.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileDevice.h"
#include "kestro/src/core/files/fFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
void WriteText(fBinaryStream& stream, const char* text)
{
    stream.Write(text, strlen(text));
}

// The offset just after the line feed that opens the last `lines` lines; 0 for a file with no
// more line feeds than that. Reads backwards in fixed pieces.
off_t TailStart(int fd, uint32_t lines)
{
    const off_t length = lseek(fd, 0, SEEK_END);
    if (length <= 0)
        return 0;
    char piece[4096];
    uint32_t feeds = 0;
    off_t end = length;
    while (end > 0)
    {
        const off_t begin = end > off_t(sizeof(piece)) ? end - off_t(sizeof(piece)) : 0;
        const ssize_t got = pread(fd, piece, static_cast<size_t>(end - begin), begin);
        if (got != end - begin)
            return 0;
        for (ssize_t at = got - 1; at >= 0; --at)
            if (piece[at] == '\n' && ++feeds == lines + 1)
                return begin + at + 1;
        end = begin;
    }
    return 0;
}
} // namespace

ApplicationCrashSection::ApplicationCrashSection(const char* applicationName, const fStringA& versionText)
    : m_applicationName(applicationName ? applicationName : ""), m_versionText(versionText)
{
}

ApplicationCrashSection::~ApplicationCrashSection()
{
    delete m_logWriter;
}

void ApplicationCrashSection::SetLogFile(fFile* writer, const fStringA& path)
{
    delete m_logWriter;
    m_logWriter = writer;
    m_logPath = path;
    m_logCopied = false;
    // Resolved now, while the file layer may allocate: the crash path only opens the result.
    fStringA native;
    if (fFileSystem* fs = fFileSystem::Get())
    {
        fStringA resolved;
        if (fFileDevice* device = fs->FindDevice(m_logPath, &resolved))
            device->ToNativePath(native, resolved);
    }
    if (native.IsEmpty())
        native = m_logPath;
    const char* text = native.CStr() ? native.CStr() : "";
    const size_t length = strlen(text);
    // A path that does not fit is not cut short into another file's name: the log is not copied.
    if (length < sizeof(m_nativeLogPath))
        memcpy(m_nativeLogPath, text, length + 1);
    else
        m_nativeLogPath[0] = 0;
}

void ApplicationCrashSection::WriteCrashDumpSection(fBinaryStream& stream)
{
    WriteText(stream, "***BEGIN BaseGame CrashDump Handler for '");
    WriteText(stream, m_applicationName.CStr() ? m_applicationName.CStr() : "");
    WriteText(stream, "'***\n");
    WriteText(stream, m_versionText.CStr() ? m_versionText.CStr() : "");
    WriteText(stream, "\n");
    if (HasLogFile())
        CopyLog(stream);
    // With its terminating NUL: the comment ends in one.
    static const char kEnd[] = "\n***END BaseGame CrashDump Handler***\n";
    stream.Write(kEnd, sizeof(kEnd));
}

void ApplicationCrashSection::CopyLog(fBinaryStream& stream)
{
    WriteText(stream, "Begin Output:\n");
    m_logWriter->FlushWriteBuffer();
    m_logCopied = true;
    if (m_nativeLogPath[0] == 0)
        return;
    const int fd = open(m_nativeLogPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const off_t start = m_fullLog ? 0 : TailStart(fd, kTailLines);
    if (lseek(fd, start, SEEK_SET) == start)
    {
        char piece[4096];
        for (;;)
        {
            const ssize_t got = read(fd, piece, sizeof(piece));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            stream.Write(piece, static_cast<uint64_t>(got));
        }
    }
    close(fd);
}
