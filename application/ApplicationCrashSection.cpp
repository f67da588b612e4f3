// The application crash section. The log is read through the C library in text mode after its
// writer has been flushed and closed, so the copy holds everything written before the fault.
#include "application/ApplicationCrashSection.h"

#include "kestro/src/core/files/fBinaryStream.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileDevice.h"
#include "kestro/src/core/files/fFileSystem.h"

#include <cstdio>
#include <cstring>

namespace
{
void WriteText(fBinaryStream& stream, const char* text)
{
    stream.Write(text, strlen(text));
}

// Positions `file` after the line feed that opens the last `lines` lines; a file with no more
// line feeds than that stays at its first byte.
void SeekToTail(FILE* file, uint32_t lines)
{
    if (fseek(file, 0, SEEK_END) != 0)
        return;
    const long length = ftell(file);
    uint32_t feeds = 0;
    long position = 0;
    for (long at = length - 1; at >= 0; --at)
    {
        if (fseek(file, at, SEEK_SET) != 0)
            break;
        if (fgetc(file) == '\n' && ++feeds == lines + 1)
        {
            position = at + 1;
            break;
        }
    }
    fseek(file, position, SEEK_SET);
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
}

void ApplicationCrashSection::WriteCrashDumpSection(fBinaryStream& stream)
{
    char line[512];
    snprintf(line, sizeof(line), "***BEGIN BaseGame CrashDump Handler for '%s'***\n",
             m_applicationName.CStr() ? m_applicationName.CStr() : "");
    WriteText(stream, line);
    WriteText(stream, m_versionText.CStr() ? m_versionText.CStr() : "");
    WriteText(stream, "\n");
    if (m_logWriter)
        CopyLog(stream);
    // With its terminating NUL: the comment ends in one.
    static const char kEnd[] = "\n***END BaseGame CrashDump Handler***\n";
    stream.Write(kEnd, sizeof(kEnd));
}

void ApplicationCrashSection::CopyLog(fBinaryStream& stream)
{
    WriteText(stream, "Begin Output:\n");
    m_logWriter->FlushWriteBuffer();
    delete m_logWriter;
    m_logWriter = nullptr;

    fStringA native;
    if (fFileSystem* fs = fFileSystem::Get())
    {
        fStringA resolved;
        if (fFileDevice* device = fs->FindDevice(m_logPath, &resolved))
            device->ToNativePath(native, resolved);
    }
    if (native.IsEmpty())
        native = m_logPath;
    FILE* file = fopen(native.CStr(), "r");
    if (!file)
        return;
    if (!m_fullLog)
        SeekToTail(file, kTailLines);
    char piece[100];
    while (fgets(piece, sizeof(piece), file))
        stream.Write(piece, strlen(piece));
    fclose(file);
}
