// Byte-order writer: whole elements only; a trailing partial element is not written.
#include "kestro/src/core/utilities/fByteOrderWriter.h"

#include "kestro/src/platform/DebugOutput.h"

void fByteOrderWriter::Write(const void* buffer, size_t length, size_t elementSize)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8)
    {
        fPlatformDebugBreak();
        return;
    }
    for (size_t at = 0; at + elementSize <= length; at += elementSize)
    {
        // Elements are stored little-endian in memory.
        for (size_t i = 0; i < elementSize; ++i)
        {
            const size_t index = m_bigEndian ? elementSize - 1 - i : i;
            m_state = PutByte(m_state, p[at + index]);
        }
    }
}
