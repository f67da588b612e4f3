// The interface kit's file interface and the file opener through which the kit opens every file
// it reads. The kit opens nothing itself: the host's opener decides what a path names.
// Files are reference-counted; the kit releases what it opened.
#pragma once

#include "interface/kit/KitState.h"

#include <atomic>
#include <cstdint>

namespace uikit
{
// The kit's error codes of a file.
enum FileError : int32_t
{
    kFileErrorNone = 0,
    kFileErrorAccess = 4098,
    kFileErrorIO = 4099,
};

enum SeekOrigin : int32_t
{
    kSeekSet = 0,
    kSeekCurrent = 1,
    kSeekEnd = 2,
};

class File
{
public:
    virtual ~File() = default;
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Null when the file has no path.
    virtual const char* FilePath() = 0;
    virtual bool IsValid() = 0;
    virtual bool IsWritable() = 0;
    virtual int32_t Tell() = 0;
    virtual int64_t Tell64() = 0;
    virtual int32_t Length() = 0;
    virtual int64_t Length64() = 0;
    virtual int32_t ErrorCode() = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Bytes read or skipped, 0 at the end.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Skip(int32_t count) = 0;
    virtual int32_t BytesAvailable() = 0;
    virtual bool Flush() = 0;
    // The new position, -1 on failure.
    virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
    virtual int64_t Seek64(int64_t offset, int32_t origin) = 0;
    virtual int32_t Rewind() { return Seek(0, kSeekSet); }
    virtual bool ChangeSize(int32_t newSize) = 0;
    virtual int32_t CopyFrom(File* other, int32_t count) = 0;
    virtual bool Close() = 0;

private:
    std::atomic<int32_t> m_refs{1};
};

class FileOpener : public State
{
public:
    FileOpener() : State(kStateFileOpener) {}
    // A file with one reference for the caller, or null when the path names nothing.
    virtual File* OpenFile(const char* path, int32_t flags, int32_t mode) = 0;
    virtual int64_t ModificationTime(const char* path) { return 0; }
};
}  // namespace uikit
