// The in-memory movie file.
#include "interface/movies/MemoryFile.h"

#include "interface/movies/MovieResourceType.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

namespace movies
{
// Serves a movie's bytes to the kit as a read-only file. The constructor moves data and size out
// of the record, reads and seeks then work on a position within them, and the destructor frees
// them. Without a record or data the size stays 0, so reads return 0 and seeks fail. Operations
// that would write only set the access error.
MemoryFile::MemoryFile(const char* path, MovieResourceRecord* record) : m_path(path ? path : ""), m_record(record)
{
    if (!record)
        return;
    m_data = __atomic_exchange_n(&record->data, nullptr, __ATOMIC_ACQ_REL);
    if (m_data)
    {
        m_size = __atomic_load_n(&record->size, __ATOMIC_ACQUIRE);
        __atomic_store_n(&record->size, uint64_t(0), __ATOMIC_RELEASE);
    }
}

MemoryFile::~MemoryFile()
{
    MemFree(m_data);
}

const char* MemoryFile::FilePath()
{
    return m_path.IsEmpty() ? nullptr : m_path.CStr();
}

bool MemoryFile::IsValid()
{
    return m_data != nullptr;
}

int32_t MemoryFile::Length()
{
    return int32_t(Size());
}

int64_t MemoryFile::Length64()
{
    return int64_t(Size());
}

int32_t MemoryFile::Write(const void*, int32_t)
{
    m_error = uikit::kFileErrorAccess;
    return -1;
}

// Only works out how many bytes can be had; Read and Skip move the position themselves. With size
// 10 and position 8, a count of 5 gives 2.
uint64_t MemoryFile::Take(int32_t count)
{
    const uint64_t size = Size();
    const uint64_t left = m_position < size ? size - m_position : 0;
    const uint64_t n = count > 0 ? (uint64_t(count) < left ? uint64_t(count) : left) : 0;
    return n;
}

int32_t MemoryFile::Read(void* buffer, int32_t count)
{
    const uint64_t n = Take(count);
    if (n)
        std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return int32_t(n);
}

int32_t MemoryFile::Skip(int32_t count)
{
    const uint64_t n = Take(count);
    m_position += n;
    return int32_t(n);
}

int32_t MemoryFile::BytesAvailable()
{
    const uint64_t size = Size();
    return int32_t(m_position < size ? size - m_position : 0);
}

bool MemoryFile::Flush()
{
    m_error = uikit::kFileErrorAccess;
    return false;
}

// Unsigned arithmetic lets one test catch both ends: position 5 with offset -8 wraps to a huge
// value and fails like one past the end. With size 100, offset 10 from the end gives 90. A failed
// seek leaves the position unchanged.
int32_t MemoryFile::Seek(int32_t offset, int32_t origin)
{
    const uint64_t size = Size();
    uint64_t target = 0;
    if (origin == uikit::kSeekCurrent)
        target = m_position + uint64_t(int64_t(offset));
    else if (origin == uikit::kSeekEnd)
        target = size - uint64_t(int64_t(offset));
    else
        target = uint64_t(int64_t(offset));
    if (target < size)
    {
        m_position = target;
        return int32_t(target);
    }
    m_error = uikit::kFileErrorIO;
    return -1;
}

int64_t MemoryFile::Seek64(int64_t offset, int32_t origin)
{
    return Seek(int32_t(offset), origin);
}

bool MemoryFile::ChangeSize(int32_t)
{
    m_error = uikit::kFileErrorAccess;
    return false;
}

int32_t MemoryFile::CopyFrom(uikit::File*, int32_t)
{
    m_error = uikit::kFileErrorAccess;
    return -1;
}
}  // namespace movies
