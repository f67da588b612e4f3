// Content reads through the archive's stream, one tracker slot per read.
#include "kestro/src/core/resource/archive/ResourceContentReader.h"

#include "kestro/src/core/resource/archive/ResourceFileStream.h"

// Each read takes a tracker slot for the archive and passes it to the stream; a failed read, seek
// or skip sets m_error.
bool ResourceContentReader::Read(void* buffer, uint64_t size)
{
    const int32_t slot = m_tracker.AllocateSlot(m_archive);
    if (slot < 0)
    {
        m_error = true;
        return false;
    }
    const bool ok = m_stream.Read(buffer, size, uint32_t(slot), m_tracker);
    if (!ok)
    {
        // The slot is already taken by now, so the failure must be recorded on it too.
        m_tracker.SetSlotState(uint32_t(slot), false);
        m_error = true;
    }
    return ok;
}

bool ResourceContentReader::Seek(uint64_t position)
{
    const bool ok = m_stream.Seek(position);
    // The |= keeps an earlier failure even when this seek succeeds.
    m_error |= !ok;
    return ok;
}

bool ResourceContentReader::Skip(uint64_t count)
{
    const bool ok = m_stream.Skip(int64_t(count));
    m_error |= !ok;
    return ok;
}

uint64_t ResourceContentReader::Tell() const { return m_stream.Tell(); }
