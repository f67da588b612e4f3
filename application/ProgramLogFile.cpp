// The program's log file: a copy of the debug output lines in a buffered engine file.
#include "application/ProgramLogFile.h"

#include "kestro/src/core/files/fFile.h"
#include "kestro/src/platform/DebugOutput.h"

#include <cstring>
#include <new>

// Copies debug output lines to a file through CopyLine, which receives this object as its context.
// Open installs the copy once the writer is open, TakeWriter gives up ownership while copying goes
// on, and Stop removes the copy before it flushes the writer.
ProgramLogFile::~ProgramLogFile() { Stop(); }

bool ProgramLogFile::Open(const fStringA& folder, const char* applicationName)
{
    Stop();
    if (folder.IsEmpty() || !applicationName || !applicationName[0])
        return false;
    m_path = folder;
    m_path.AppendCString(applicationName);
    m_path.AppendCString(".log");
    auto* writer = new (std::nothrow) fFile(m_path, FileOpenWrite | FileOpenCreate, kBlockSize);
    if (!writer || !writer->Open())
    {
        delete writer;
        m_path = fStringA();
        return false;
    }
    // Set before the copy is installed, because CopyLine uses m_writer without a null check.
    m_writer = writer;
    m_owned = true;
    fPlatformSetDebugOutputCopy(&CopyLine, this);
    return true;
}

fFile* ProgramLogFile::TakeWriter()
{
    m_owned = false;
    return m_writer;
}

void ProgramLogFile::Stop()
{
    if (!m_writer)
        return;
    // Once the call returns no line is being written.
    fPlatformSetDebugOutputCopy(nullptr, nullptr);
    // Done for a taken writer too, which is not closed here.
    m_writer->FlushWriteBuffer();
    if (m_owned)
    {
        m_writer->Close();
        delete m_writer;
    }
    m_writer = nullptr;
    m_owned = false;
}

void ProgramLogFile::CopyLine(void* self, const char* text)
{
    fFile* writer = static_cast<ProgramLogFile*>(self)->m_writer;
    writer->Write(text, std::strlen(text));
    writer->Write("\n", 1);
}
