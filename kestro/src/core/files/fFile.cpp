// Buffered file over a device. A failed device call clears ok; a lost buffered write fails the
// flush and the close, and a short device read never passes zeros off as file contents.
#include "kestro/src/core/files/fFile.h"

#include "kestro/src/core/files/fFileListener.h"
#include "kestro/src/core/files/fFileSystem.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

namespace
{
// Alignment of the buffer's address only; its length is the block size given to the constructor.
constexpr uint64_t kBufferAlignment = 65536;
}

// A failed open can't be returned from here, so callers check IsOpen. With FileOpenDeferOpen the
// file starts ok but not open.
fFile::fFile(const fStringA& path, uint32_t flags, uint64_t blockSize)
    : m_path(path), m_originalPath(path), m_flags(flags), m_blockSize(blockSize)
{
    if (!(flags & FileOpenDeferOpen))
        Open();
}

fFile::fFile(const char* path, uint32_t flags, uint64_t blockSize) : fFile(fStringA(path), flags, blockSize) {}

fFile::~fFile()
{
    // Close comes first because its flush still needs the buffer, and the device was given the
    // processor map at open. Its result is dropped here, so a caller who must know about a lost
    // write calls Close itself.
    Close();
    m_processors.DeleteAll();
    MemFree(m_buffer);
}

bool fFile::Open()
{
    if (m_open)
        return true;
    if (!m_device)
    {
        fFileSystem* fs = fFileSystem::Get();
        m_device = fs ? fs->FindDevice(m_path, &m_path) : nullptr;
        if (!m_device)
        {
            m_ok = false;
            return false;
        }
    }
    // A flush writes exactly the pending bytes, not rounded to whole blocks, so a writable file
    // gives up unbuffered access.
    if ((m_flags & FileOpenWrite) && (m_flags & FileOpenUnbuffered))
        m_flags &= ~FileOpenUnbuffered;
    // The flag reaches the device only when a filter exists and rejects the path; otherwise it is
    // cleared.
    if (m_flags & FileOpenFiltered)
    {
        fFilePathFilter* filter = fFileSystem::Get() ? fFileSystem::Get()->GetPathFilter() : nullptr;
        if (!filter || filter->IsAccepted(m_path))
            m_flags &= ~FileOpenFiltered;
    }
    m_sizeAdjustment = 0;
    m_handle = m_device->Open(m_path, m_flags, m_sizeAdjustment, &m_processors, this, m_device);
    // A successful reopen also clears an earlier failure.
    m_open = m_ok = (m_handle != nullptr);
    if (!m_open)
    {
        fFileListener::RaiseOpenFailed(this);
        return false;
    }
    fFileListener::RaiseOpened(this);
    // The buffer outlives Close and is reused by a reopen. With block size 0, or when the
    // allocation fails, the file still opens and transfers go straight to the device.
    if (!m_buffer && m_blockSize > 0)
    {
        m_buffer = static_cast<uint8_t*>(MemAllocAligned(kBufferAlignment, m_blockSize));
        if (m_buffer)
        {
            memset(m_buffer, 0, m_blockSize);
            m_bufferCapacity = m_blockSize;
        }
    }
    // A read-only file asks for its size once; a writable one can grow, so ReadEnd and GetSize ask
    // the device each time.
    if (!(m_flags & FileOpenWrite))
        m_cachedSize = m_device->GetSize(m_handle, m_path);
    return true;
}

bool fFile::Close()
{
    if (m_open)
    {
        // Must precede the device close, since the flush needs the handle. When the device refuses
        // to close, the handle is kept and the file stays open.
        if (m_writeMode && m_buffer)
            FlushWriteBuffer();
        if (m_device->Close(m_handle))
        {
            m_open = false;
            m_handle = nullptr;
        }
        else
            m_ok = false;
        fFileListener::RaiseClosed(this);
    }
    return !m_open && m_ok;
}

// End of the readable bytes: size 1000 with adjustment -16 gives 984, while size 10 gives 0 rather
// than a huge unsigned value.
uint64_t fFile::ReadEnd()
{
    int64_t size = (m_flags & FileOpenWrite) ? m_device->GetSize(m_handle, m_path) : m_cachedSize;
    int64_t end = size + m_sizeAdjustment;
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

int64_t fFile::Read(void* buffer, uint64_t n)
{
    if (!(m_flags & FileOpenRead) || !m_open)
        return -1;
    if (n == 0)
        return 0;
    // Large reads skip the buffer: with a capacity of 65536, 100000 bytes go direct and 65536 do
    // not. Unbuffered files stay on the buffered path because FillReadBuffer aligns offset and
    // length to blocks.
    if (!m_buffer || (!(m_flags & FileOpenUnbuffered) && m_processors.IsEmpty() && n > m_bufferCapacity))
    {
        // Pending bytes must reach the file before a read that bypasses the buffer.
        if (m_writeMode && m_bufferValid > 0 && !FlushWriteBuffer())
            return -1;
        return ReadDirect(n, buffer);
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < n)
    {
        uint64_t chunk = n - done < m_bufferCapacity ? n - done : m_bufferCapacity;
        if (m_writeMode && !SetMode(true, m_position))
            return -1;
        int64_t got = ReadBuffered(m_position, chunk, out + done);
        if (got < 0)
            return -1;
        m_position += static_cast<uint64_t>(got);
        done += static_cast<uint64_t>(got);
        if (static_cast<uint64_t>(got) < chunk)
            break;
    }
    return static_cast<int64_t>(done);
}

// Copies from the buffered window and refills it whenever the offset falls outside. With 64-byte
// blocks, 40 bytes at offset 50 take 14 from the first block and 26 from the next. The file
// position is left to the caller, and bytes copied before a failed fill are still returned.
int64_t fFile::ReadBuffered(uint64_t offset, uint64_t n, uint8_t* destination)
{
    const uint64_t end = ReadEnd();
    uint64_t done = 0;
    while (done < n)
    {
        uint64_t at = offset + done;
        if (at < m_bufferFileOffset || at >= m_bufferFileOffset + m_bufferValid)
        {
            if (at >= end)
                break;
            if (!FillReadBuffer(at, end))
                return done > 0 ? static_cast<int64_t>(done) : -1;
            if (at >= m_bufferFileOffset + m_bufferValid)
                break;  // the file ended before `at` (it shrank): nothing more to copy
        }
        m_bufferPosition = at - m_bufferFileOffset;
        uint64_t available = m_bufferValid - m_bufferPosition;
        uint64_t take = n - done < available ? n - done : available;
        memcpy(destination + done, m_buffer + m_bufferPosition, take);
        m_bufferPosition += take;
        done += take;
    }
    return static_cast<int64_t>(done);
}

bool fFile::FillReadBuffer(uint64_t offset, uint64_t end)
{
    // Only reached with a buffer, which exists only for a nonzero block size. With blocks of 4096,
    // offset 5000 and end 6000, start is 4096, the buffer position 904 and valid 1904; an
    // unbuffered read asks for the full 4096.
    const uint64_t start = offset - offset % m_blockSize;
    m_bufferFileOffset = start;
    m_bufferPosition = offset - start;
    uint64_t valid = end > start ? end - start : 0;
    if (valid > m_bufferCapacity)
        valid = m_bufferCapacity;
    uint64_t length = valid;
    if ((m_flags & FileOpenUnbuffered) && length % m_blockSize != 0)
        length += m_blockSize - length % m_blockSize;
    if (length > m_bufferCapacity)
        length = m_bufferCapacity;
    // Emptied before the device call, so a failed read can't leave old bytes posing as contents of
    // the new offset.
    m_bufferValid = 0;
    if (valid == 0)
        return true;
    int64_t got = m_device->Read(m_handle, m_flags, start, static_cast<uint32_t>(length), m_buffer);
    if (got < 0)
    {
        m_ok = false;
        return false;
    }
    // Only bytes the device delivered are file contents; the rest of the buffer stays zero.
    m_bufferValid = static_cast<uint64_t>(got) < valid ? static_cast<uint64_t>(got) : valid;
    memset(m_buffer + m_bufferValid, 0, m_bufferCapacity - m_bufferValid);
    return true;
}

bool fFile::SetMode(bool read, uint64_t offset)
{
    if (read)
    {
        if (!m_writeMode)
            return true;
        // The flush must run while write mode is still set, as it does nothing in read mode. The
        // count is then cleared even on failure, so unwritten bytes are never read back as
        // contents.
        bool flushed = FlushWriteBuffer();
        m_writeMode = false;
        m_bufferValid = 0;
        if (!flushed)
            return false;
        // ReadEnd is asked after the flush, so it can take in the bytes just written.
        return FillReadBuffer(offset, ReadEnd());
    }
    if (!m_writeMode)
    {
        m_writeMode = true;
        m_bufferFileOffset = offset;
        m_bufferValid = m_bufferPosition = 0;
    }
    return true;
}

// Gathers adjoining writes into one device call and leaves the file position to Write.
int64_t fFile::WriteAt(uint64_t offset, uint64_t n, const void* data)
{
    if (!m_buffer || n > m_bufferCapacity)
        return -1;
    if (!m_writeMode)
        SetMode(false, offset);
    if (n == 0)
        return 0;
    // With a capacity of 4096 and 4000 bytes pending from offset 0, 96 more at 4000 are appended;
    // 97 would flush the 4000 and start a new window there.
    if (offset == m_bufferFileOffset + m_bufferPosition && m_bufferCapacity - m_bufferValid >= n)
    {
        memcpy(m_buffer + m_bufferPosition, data, n);
        m_bufferPosition += n;
        m_bufferValid = m_bufferPosition;
        return static_cast<int64_t>(n);
    }
    if (!FlushWriteBuffer())
        return -1;
    m_bufferFileOffset = offset;
    memcpy(m_buffer, data, n);
    m_bufferValid = m_bufferPosition = n;
    return static_cast<int64_t>(n);
}

bool fFile::FlushWriteBuffer()
{
    // In read mode the count describes file contents, not pending bytes, so there is nothing to
    // write.
    if (!m_writeMode || m_bufferValid == 0)
        return true;
    const uint64_t pending = m_bufferValid;
    int64_t written = (m_open && m_handle)
                          ? m_device->Write(m_handle, m_flags, m_bufferFileOffset, static_cast<uint32_t>(pending), m_buffer)
                          : -1;
    // The pending bytes are gone either way; a refused write is reported, never swallowed.
    m_bufferFileOffset += pending;
    m_bufferValid = m_bufferPosition = 0;
    // A partial write counts as lost too, as does a flush with no open handle.
    if (written != static_cast<int64_t>(pending))
    {
        m_ok = false;
        return false;
    }
    return true;
}

int64_t fFile::Write(const void* data, uint64_t n)
{
    if (!m_open || !(m_flags & FileOpenWrite))
        return -1;
    // Success here means only that the buffer took the bytes; a device refusal shows up at a later
    // flush or at Close.
    if (m_buffer && m_bufferCapacity >= n)
    {
        int64_t r = WriteAt(m_position, n, data);
        if (r > 0)
            m_position += static_cast<uint64_t>(r);
        return r;
    }
    if (m_writeMode && !FlushWriteBuffer())
        return -1;
    return WriteDirect(n, data);
}

int64_t fFile::ReadDirect(uint64_t n, void* buffer)
{
    if (!buffer || n == 0 || !m_handle || !m_open || !m_ok)
        return -1;
    uint64_t end = ReadEnd();
    uint64_t available = end > m_position ? end - m_position : 0;
    uint64_t want = n < available ? n : available;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    // Device transfers carry 32-bit lengths.
    while (done < want)
    {
        uint64_t step = want - done;
        // A read of 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        if (step > 0x40000000u)
            step = 0x40000000u;
        int64_t got = m_device->Read(m_handle, m_flags, m_position + done, static_cast<uint32_t>(step), out + done);
        if (got < 0)
        {
            m_ok = false;
            return -1;
        }
        done += static_cast<uint64_t>(got);
        if (static_cast<uint64_t>(got) < step)
            break;
    }
    m_position += done;
    fFileListener::RaiseRead(this, buffer, static_cast<int64_t>(done));
    return static_cast<int64_t>(done);
}

int64_t fFile::WriteDirect(uint64_t n, const void* data)
{
    if (!data || n == 0 || !m_handle || !m_open || !m_ok)
        return -1;
    // The read buffer may mirror the range about to change.
    if (!m_writeMode)
        m_bufferValid = 0;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < n)
    {
        uint64_t step = n - done;
        if (step > 0x40000000u)
            step = 0x40000000u;
        int64_t put = m_device->Write(m_handle, m_flags, m_position + done, static_cast<uint32_t>(step), in + done);
        // Unlike a read, which may end short, a write must be complete.
        if (put != static_cast<int64_t>(step))
        {
            m_ok = false;
            return -1;
        }
        done += step;
    }
    m_position += done;
    return static_cast<int64_t>(done);
}

int64_t fFile::SetPosition(uint64_t offset)
{
    if (!m_buffer)
        return Seek(offset);
    if (!m_open)
        return -1;
    // A readable file flushes pending writes and reloads at the new offset; a write-only one just
    // enters write mode, and WriteAt moves the window later.
    if (!SetMode((m_flags & FileOpenRead) != 0, offset))
        return -1;
    // For a read-only file of size 1000, offset 999 is accepted and 1000 gives -1.
    if (!(m_flags & FileOpenWrite) && static_cast<int64_t>(offset) >= m_cachedSize + m_sizeAdjustment)
        return -1;
    m_device->Seek(m_handle, static_cast<int64_t>(m_bufferFileOffset), 0);
    m_position = offset;
    return static_cast<int64_t>(offset);
}

int64_t fFile::Seek(uint64_t offset)
{
    if (!m_handle || !m_open || !m_ok)
        return -1;
    int64_t r = m_device->Seek(m_handle, static_cast<int64_t>(offset), 0);
    // A refused seek returns the old position, not -1, so callers check IsOk; later calls then
    // return -1.
    m_ok = r != -1;
    if (r != -1)
        m_position = static_cast<uint64_t>(r);
    return static_cast<int64_t>(m_position);
}

int64_t fFile::GetSize()
{
    if (!(m_flags & FileOpenWrite))
        return m_cachedSize + m_sizeAdjustment;
    // Bytes still pending in the buffer have not reached the device and are not counted.
    return m_open ? m_device->GetSize(m_handle, m_path) : -1;
}
