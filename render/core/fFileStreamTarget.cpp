/*
 * Forwards a binary stream's reads, writes and seeks to a borrowed file, turning negative results
 * into zero bytes and a failure flag that nothing here clears.
 */
#include "render/core/fFileStreamTarget.h"

#include "kestro/src/core/files/fFile.h"

uint64_t fFileStreamTarget::Write(const void* bytes, uint64_t n)
{
    const int64_t r = m_file ? m_file->Write(bytes, n) : -1;
    if (r < 0)
    {
        m_failed = true;
        return 0;
    }
    return static_cast<uint64_t>(r);
}

uint64_t fFileStreamTarget::Read(void* buffer, uint64_t n)
{
    const int64_t r = m_file ? m_file->Read(buffer, n) : -1;
    if (r < 0)
    {
        m_failed = true;
        return 0;
    }
    // A count shorter than requested is passed on without setting the failure flag.
    return static_cast<uint64_t>(r);
}

bool fFileStreamTarget::AtEnd()
{
    // Having no file counts as the end, so a loop that reads until the end stops.
    return !m_file || m_file->GetPosition() >= GetSize();
}

void fFileStreamTarget::Flush()
{
    if (m_file && !m_file->FlushWriteBuffer())
        m_failed = true;
}

uint64_t fFileStreamTarget::GetSize() const
{
    if (!m_file)
        return 0;
    const int64_t size = m_file->GetSize();
    // With 100 bytes on the device and a write position of 150, the result is 150.
    uint64_t result = size > 0 ? static_cast<uint64_t>(size) : 0;
    // Bytes still in the write buffer belong to the file but are not on the device yet.
    if ((m_file->GetFlags() & FileOpenWrite) && m_file->GetPosition() > result)
        result = m_file->GetPosition();
    return result;
}

uint64_t fFileStreamTarget::GetPosition() const
{
    return m_file ? m_file->GetPosition() : 0;
}

void fFileStreamTarget::SetPosition(uint64_t offset)
{
    if (!m_file || m_file->SetPosition(offset) < 0)
        m_failed = true;
}
