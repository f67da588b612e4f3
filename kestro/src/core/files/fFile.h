// fFile: the synchronous file of the engine, reading and writing through one block-sized buffer
// with positional device calls. The buffer either mirrors file contents (read mode) or holds
// pending bytes (write mode); every switch from write to read flushes first.
#pragma once

#include "kestro/src/core/files/fFileDataProcessor.h"
#include "kestro/src/core/files/fFileDevice.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fFile
{
public:
    fFile(const fStringA& path, uint32_t flags, uint64_t blockSize);
    fFile(const char* path, uint32_t flags, uint64_t blockSize);
    ~fFile();
    fFile(const fFile&) = delete;
    fFile& operator=(const fFile&) = delete;

    bool Open();
    // True when the file is closed and no device call failed (a lost buffered write included).
    bool Close();

    // Sequential at the position; -1 on failure. Reads are short at the end of the file.
    int64_t Read(void* buffer, uint64_t n);
    int64_t Write(const void* data, uint64_t n);
    // Buffered positional write of at most one block; n, or -1 when pending bytes were lost.
    int64_t WriteAt(uint64_t offset, uint64_t n, const void* data);
    // Writes the pending bytes; false (and the file no longer ok) when the device refused them.
    bool FlushWriteBuffer();
    // Unbuffered at the position; on failure the position stays where it was.
    int64_t ReadDirect(uint64_t n, void* buffer);
    int64_t WriteDirect(uint64_t n, const void* data);

    int64_t SetPosition(uint64_t offset);
    int64_t Seek(uint64_t offset);
    int64_t GetSize();

    bool IsOpen() const { return m_open; }
    bool IsOk() const { return m_ok; }
    uint64_t GetPosition() const { return m_position; }
    uint32_t GetFlags() const { return m_flags; }
    const fStringA& GetPath() const { return m_path; }
    const fStringA& GetOriginalPath() const { return m_originalPath; }
    fFileDevice* GetDevice() const { return m_device; }
    void* GetHandle() const { return m_handle; }
    uint64_t GetBlockSize() const { return m_blockSize; }
    fFileProcessorMap& GetProcessors() { return m_processors; }

private:
    bool SetMode(bool read, uint64_t offset);
    int64_t ReadBuffered(uint64_t offset, uint64_t n, uint8_t* destination);
    bool FillReadBuffer(uint64_t offset, uint64_t end);
    uint64_t ReadEnd();

    fStringA m_path;          // resolved absolute path once opened
    fStringA m_originalPath;  // as the caller gave it
    uint32_t m_flags;
    fFileDevice* m_device = nullptr;
    void* m_handle = nullptr;
    uint64_t m_position = 0;
    int64_t m_cachedSize = 0;
    int64_t m_sizeAdjustment = 0;
    uint64_t m_blockSize;

    uint8_t* m_buffer = nullptr;
    uint64_t m_bufferFileOffset = 0;
    uint64_t m_bufferValid = 0;  // read mode: valid bytes; write mode: pending bytes
    uint64_t m_bufferPosition = 0;
    uint64_t m_bufferCapacity = 0;
    bool m_writeMode = false;

    fFileProcessorMap m_processors;
    bool m_open = false;
    bool m_ok = true;
};
