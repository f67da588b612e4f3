// Writes numbers in a chosen byte order through a put-byte step that derived writers supply;
// the state the step returns is passed to the next byte.
#pragma once

#include <cstddef>
#include <cstdint>

class fByteOrderWriter
{
public:
    explicit fByteOrderWriter(bool bigEndian, uint64_t state = 0) : m_bigEndian(bigEndian), m_state(state) {}
    virtual ~fByteOrderWriter() = default;

    // Element size 1, 2, 4 or 8; any other size writes nothing (and stops in a debugger).
    void Write(const void* buffer, size_t length, size_t elementSize);
    uint64_t State() const { return m_state; }

protected:
    virtual uint64_t PutByte(uint64_t state, uint8_t byte) = 0;

private:
    bool m_bigEndian;
    uint64_t m_state;
};
