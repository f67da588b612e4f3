// The host file calls the native file device is built on, over POSIX. Paths here are native
// (narrow, '/'-separated); every call reports failure by its result and never throws.
// Writes pass through one process-wide fault seam so that tests can make a volume "full".
#pragma once

#include <cstddef>
#include <cstdint>

namespace PlatformFile
{
// Windows file times count 100 ns units from 1601-01-01 UTC.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

struct Stat
{
    bool isDirectory = false;
    bool writable = false;  // any write permission bit
    uint64_t size = 0;
    int64_t creationTime = 0;  // file times (1601 epoch); birth time where the file system has one
    int64_t writeTime = 0;
    int64_t accessTime = 0;
};

enum OpenFlags : uint32_t
{
    OpenRead = 1,
    OpenWrite = 2,
    OpenCreate = 4,    // create when missing
    OpenTruncate = 8,  // with OpenWrite: empty an existing file
    OpenDirect = 16,   // bypass the page cache where the file system allows it
};

// -1 on failure.
int Open(const char* path, uint32_t flags);
bool Close(int fd);
// Reads until length bytes or the end of the file; -1 on an error (nothing is reported as read).
int64_t ReadAt(int fd, uint64_t position, void* buffer, uint32_t length);
// Writes all bytes or fails with -1; a failure may leave a part written.
int64_t WriteAt(int fd, uint64_t position, const void* data, uint32_t length);
// origin: 0 begin, 1 current, 2 end. -1 on failure.
int64_t Seek(int fd, int64_t distance, int origin);
bool Sync(int fd);
bool Truncate(int fd, uint64_t size);
int64_t Size(int fd);

bool GetStat(const char* path, Stat* out);
bool Exists(const char* path);
bool SetWritable(const char* path, bool writable);
bool MakeDirectory(const char* path);
bool RemoveFile(const char* path);
bool RemoveDirectory(const char* path);
// Never replaces an existing destination; fails across volumes.
bool MoveNoReplace(const char* source, const char* destination);
// Syncs the source file's data, renames it over the destination (atomically replacing an
// existing file) and syncs the folder, so that after a crash either the old or the whole new
// file is there.
bool MoveReplacing(const char* source, const char* destination);
// Never replaces an existing destination; keeps the source's mode and write time.
bool CopyNoReplace(const char* source, const char* destination);
// Bytes free to the caller and total bytes of the volume holding path; false on failure.
bool GetSpace(const char* path, uint64_t* freeToCaller, uint64_t* total);

// Directory enumeration; entries come in the host's order, "." and ".." included.
struct DirEntry
{
    const char* name;  // valid until the next ReadDirectory or CloseDirectory
    bool isDirectory;
};
void* OpenDirectory(const char* path);
// 0 entry read, 1 no more entries, 2 error.
int ReadDirectory(void* dir, DirEntry* out);
bool CloseDirectory(void* dir);

// Writes the process's current directory; false (and an empty text) on failure.
bool GetCurrentDirectory(char* out, size_t capacity);

// Converts between file times and the UTC calendar. False when out of range.
struct CalendarTime
{
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};
bool FileTimeToCalendar(int64_t fileTime, CalendarTime* out);

// Fault seam for tests: after `bytes` more bytes have been written through WriteAt (or the copy
// calls) every further write fails as if the volume were full (ENOSPC). -1 lifts the limit.
void SetWriteBudget(int64_t bytes);
// Fault seams for tests: after `count` more successful calls, Sync (and the sync inside
// MoveReplacing) fails with EIO, and MoveReplacing's rename fails with EIO, leaving the source
// where it is. -1 lifts the limit.
void SetSyncBudget(int64_t count);
void SetRenameBudget(int64_t count);
// Crash seam for tests: after `count` more calls that change the disk (creating or truncating
// opens, writes, syncs, truncations, folder creations, removals and renames) the process kills
// itself with SIGKILL at the next one, before it runs. -1 lifts the limit.
void SetKillAfterCalls(int64_t count);
}  // namespace PlatformFile
