// The byte stream interface that compressed streams layer over: write, read, end test and
// finish, with defaults that do nothing. Stands in for the persistence layer's stream base
// until that layer exists.
#pragma once

#include <cstdint>

class fByteStream
{
public:
    virtual ~fByteStream() = default;
    virtual bool CanWrite() const { return false; }
    virtual uint64_t Write(const void* data, uint64_t length) { return 0; }
    virtual bool CanRead() const { return false; }
    virtual uint64_t Read(void* buffer, uint64_t length) { return 0; }
    virtual bool AtEnd() { return true; }
    virtual void Finish() {}
    virtual uint64_t GetPosition() const { return 0; }
};
