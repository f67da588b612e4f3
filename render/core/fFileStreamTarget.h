// fFileStreamTarget: an fBinaryStream whose bytes go to and come from an open fFile (not
// owned). The file keeps the position; the stream holds no block of its own, so every typed
// value passes through Read or Write.
#pragma once

#include "kestro/src/core/files/fBinaryStream.h"

class fFile;

class fFileStreamTarget final : public fBinaryStream
{
public:
    explicit fFileStreamTarget(fFile* file, bool swap = false) : fBinaryStream(swap), m_file(file) {}
    ~fFileStreamTarget() override = default;

    // Bytes taken or delivered. The file answers -1 on a device failure; the stream interface
    // counts bytes, so that reads as 0 here and the failure stays visible through Failed().
    uint64_t Write(const void* bytes, uint64_t n) override;
    uint64_t Read(void* buffer, uint64_t n) override;
    // At or beyond the size that GetSize reports.
    bool AtEnd() override;
    // Writes the file's pending bytes, if it holds any.
    void Flush() override;
    bool HasSize() const override { return true; }
    // A file opened for reading: its size as the device saw it at open, section base included.
    // A file being written: that size or the end of what was written so far, whichever is larger.
    uint64_t GetSize() const override;
    bool HasPosition() const override { return true; }
    uint64_t GetPosition() const override;
    bool CanSeek() const override { return true; }
    // A position past the end of a file opened only for reading is refused (Failed() then).
    void SetPosition(uint64_t offset) override;

    fFile* GetFile() const { return m_file; }
    // A read, write, flush or seek of this target failed since it was made.
    bool Failed() const { return m_failed; }

private:
    fFile* m_file;
    bool m_failed = false;
};
