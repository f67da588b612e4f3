// A kit file over a movie resource's bytes in memory, read in place. The kit reads a movie file
// once and keeps its own parsed copy, so the file frees the bytes when the kit releases it: a
// second open of the same resource finds no data and is not valid. The file takes the bytes out
// of the record when it opens (one atomic exchange), so two loads of one movie on two threads
// never read bytes the other frees, and an unload while the kit reads frees nothing under it.
#pragma once

#include "interface/kit/KitFile.h"
#include "kestro/src/core/strings/fStringA.h"

namespace movies
{
struct MovieResourceRecord;

class MemoryFile final : public uikit::File
{
public:
    MemoryFile(const char* path, MovieResourceRecord* record);
    ~MemoryFile() override;

    const char* FilePath() override;
    bool IsValid() override;
    bool IsWritable() override { return false; }
    int32_t Tell() override { return int32_t(m_position); }
    int64_t Tell64() override { return int64_t(m_position); }
    int32_t Length() override;
    int64_t Length64() override;
    int32_t ErrorCode() override { return m_error; }
    int32_t Write(const void*, int32_t) override;
    // A negative count reads and skips nothing.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    int32_t BytesAvailable() override;
    bool Flush() override;
    // Origin 2 counts the offset back from the end; a result at or past the end fails with 4099.
    int32_t Seek(int32_t offset, int32_t origin) override;
    int64_t Seek64(int64_t offset, int32_t origin) override;
    bool ChangeSize(int32_t) override;
    int32_t CopyFrom(uikit::File*, int32_t) override;
    bool Close() override { return true; }

private:
    uint64_t Size() const { return m_size; }
    uint64_t Take(int32_t count);

    fStringA m_path;
    MovieResourceRecord* m_record;
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    int32_t m_error = 0;
    uint64_t m_position = 0;
};
}  // namespace movies
