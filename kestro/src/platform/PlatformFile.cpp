// POSIX back end of the host file calls. Every loop retries EINTR and short transfers, so a
// result is either the whole transfer (or the bytes up to the end of the file) or a failure.
#include "kestro/src/platform/PlatformFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// Wraps POSIX descriptors, paths and directory streams in calls that report failure through their
// return value. Writes, syncs and replacing moves first pass through test seams: process-wide
// atomic counters, loaded by the Set functions, that can cut a write short, fail a call or kill
// the process. Reads and writes carry their own position, so they neither use nor move the offset
// that Seek sets. CopyNoReplace is built from Open, ReadAt and WriteAt and therefore draws on the
// same budgets.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace PlatformFile
{
namespace
{
// A negative budget means no limit, and 0 refuses the next request. This one counts bytes; the
// other three count calls.
std::atomic<int64_t> g_writeBudget{-1};
std::atomic<int64_t> g_syncBudget{-1};
std::atomic<int64_t> g_renameBudget{-1};
std::atomic<int64_t> g_killBudget{-1};

// One call through a counted seam: false once the budget is spent (never with no budget set).
bool TakeCall(std::atomic<int64_t>& budget)
{
    int64_t left = budget.load(std::memory_order_relaxed);
    while (left >= 0)
    {
        if (left == 0)
            return false;
        // A failed exchange reloads left and the loop checks it again, so two threads cannot spend
        // the same unit. A budget of 2 lets two calls through and refuses the third.
        if (budget.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return true;
    }
    return true;
}

// The crash seam: before each call that changes the disk, once the budget is spent, the process
// is killed on the spot, as a power cut or a kill -9 would stop it.
void KillPoint()
{
    // A budget of n lets n of these points pass and kills at the next one; 0 kills at the first.
    if (!TakeCall(g_killBudget))
        kill(getpid(), SIGKILL);
}

bool SeamSync(int fd)
{
    KillPoint();
    if (!TakeCall(g_syncBudget))
    {
        errno = EIO;
        return false;
    }
    return fsync(fd) == 0;
}

// How many of `length` bytes the fault seam lets through (all of them when no budget is set).
size_t TakeWriteBudget(size_t length)
{
    int64_t budget = g_writeBudget.load(std::memory_order_relaxed);
    while (budget >= 0)
    {
        // With a budget of 10, a request for 4 bytes gets 4 and leaves 6; a following request for
        // 8 gets 6 and leaves 0.
        int64_t take = budget < static_cast<int64_t>(length) ? budget : static_cast<int64_t>(length);
        if (g_writeBudget.compare_exchange_weak(budget, budget - take, std::memory_order_relaxed))
            return static_cast<size_t>(take);
    }
    return length;
}

// pwrite under the fault seam: a cut write is a short write, the next one fails with ENOSPC.
ssize_t SeamWrite(int fd, const void* data, size_t length, off_t position)
{
    KillPoint();
    size_t allowed = TakeWriteBudget(length);
    // With 60 bytes of budget, a WriteAt of 100 first writes 60, then asks for the other 40 and
    // fails here. It returns -1 although the 60 bytes are in the file. An empty write is let
    // through.
    if (allowed == 0 && length != 0)
    {
        errno = ENOSPC;
        return -1;
    }
    return pwrite(fd, data, allowed, position);
}

int64_t ToFileTime(const struct timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 10000000LL + t.tv_nsec / 100 + kFileTimeUnixEpoch;
}

void FillStat(const struct stat& st, Stat* out)
{
    out->isDirectory = S_ISDIR(st.st_mode);
    // Tells whether anyone has write permission, not whether this process may write.
    out->writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    out->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    out->creationTime = ToFileTime(st.st_ctim);
    out->writeTime = ToFileTime(st.st_mtim);
    out->accessTime = ToFileTime(st.st_atim);
}

// What the opaque handle from OpenDirectory points to. The descriptor belongs to the stream and
// closedir closes it, so it must not be closed on its own.
struct Directory
{
    DIR* dir;
    int fd;
};
}  // namespace

void SetWriteBudget(int64_t bytes) { g_writeBudget.store(bytes, std::memory_order_relaxed); }
void SetSyncBudget(int64_t count) { g_syncBudget.store(count, std::memory_order_relaxed); }
void SetRenameBudget(int64_t count) { g_renameBudget.store(count, std::memory_order_relaxed); }
void SetKillAfterCalls(int64_t count) { g_killBudget.store(count, std::memory_order_relaxed); }

int Open(const char* path, uint32_t flags)
{
    if (!path || !*path)
        return -1;
    int mode = O_RDONLY;
    if ((flags & OpenRead) && (flags & OpenWrite))
        mode = O_RDWR;
    else if (flags & OpenWrite)
        mode = O_WRONLY;
    int oflags = mode | O_CLOEXEC;
    if (flags & OpenCreate)
        oflags |= O_CREAT;
    // Truncation counts only together with write access; POSIX leaves O_TRUNC on a read-only open
    // undefined.
    if ((flags & OpenTruncate) && (flags & OpenWrite))
        oflags |= O_TRUNC;
    // Counted once per Open, before the retry loop, so an interrupted attempt does not use up
    // another kill point.
    if (oflags & (O_CREAT | O_TRUNC))
        KillPoint();
    int fd;
    do
    {
        fd = ::open(path, oflags | ((flags & OpenDirect) ? O_DIRECT : 0), 0666);
        // Some file systems (tmpfs) refuse O_DIRECT: bypassing the cache is only a hint.
        if (fd < 0 && errno == EINVAL && (flags & OpenDirect))
            fd = ::open(path, oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    // A read-only open of a directory succeeds, so the kind has to be checked on the descriptor
    // afterwards.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Close(int fd) { return fd >= 0 && ::close(fd) == 0; }

// Returns fewer bytes than asked only at the end of the file, and 0 when the position is already
// there. An error after some bytes were read still gives -1.
int64_t ReadAt(int fd, uint64_t position, void* buffer, uint32_t length)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    bool retriedBuffered = false;
    while (done < length)
    {
        ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(position + done));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            // O_DIRECT wants aligned buffers, offsets and lengths; an unaligned caller falls
            // back to cached reads rather than failing.
            if (errno == EINVAL && !retriedBuffered)
            {
                // Clearing the flag changes the open file itself, so later reads through this
                // descriptor are cached too. The loop goes on from the bytes already read, and the
                // switch is tried only once per call.
                int fl = fcntl(fd, F_GETFL);
                if (fl >= 0 && (fl & O_DIRECT) && fcntl(fd, F_SETFL, fl & ~O_DIRECT) == 0)
                {
                    retriedBuffered = true;
                    continue;
                }
            }
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t WriteAt(int fd, uint64_t position, const void* data, uint32_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < length)
    {
        ssize_t n = SeamWrite(fd, in + done, length - done, static_cast<off_t>(position + done));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // A write without progress is a failure here, as retrying it could loop forever.
        if (n == 0)
            return -1;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t Seek(int fd, int64_t distance, int origin)
{
    // Origin 0 is the start of the file, 1 the current offset and 2 the end; other values are
    // refused below before lseek runs.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    if (origin < 0 || origin > 2)
        return -1;
    off_t r = lseek(fd, static_cast<off_t>(distance), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

bool Sync(int fd) { return SeamSync(fd); }

bool Truncate(int fd, uint64_t size)
{
    KillPoint();
    int r;
    do
        r = ftruncate(fd, static_cast<off_t>(size));
    while (r != 0 && errno == EINTR);
    return r == 0;
}

int64_t Size(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool GetStat(const char* path, Stat* out)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return false;
    FillStat(st, out);
#ifdef STATX_BTIME
    struct statx sx;
    // The call can succeed without supplying a birth time, so the mask has to be checked as well.
    // Otherwise the status-change time from FillStat stays.
    if (statx(AT_FDCWD, path, 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    {
        struct timespec bt = {static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
        out->creationTime = ToFileTime(bt);
    }
#endif
    return true;
}

bool Exists(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0;
}

bool SetWritable(const char* path, bool writable)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return false;
    // Keeps the permission bits and drops the file type. Clearing takes write access from
    // everyone, but setting gives it back to the owner alone: 0666 becomes 0444 and then 0644.
    mode_t mode = st.st_mode & 07777;
    if (writable)
        mode |= S_IWUSR;
    else
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    return chmod(path, mode) == 0;
}

bool MakeDirectory(const char* path)
{
    KillPoint();
    return path && mkdir(path, 0777) == 0;
}
bool RemoveFile(const char* path)
{
    KillPoint();
    return path && unlink(path) == 0;
}
bool RemoveDirectory(const char* path)
{
    KillPoint();
    return path && rmdir(path) == 0;
}

bool MoveReplacing(const char* source, const char* destination)
{
    if (!source || !destination)
        return false;
    const int fd = open(source, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The source's data must reach the disk before the rename does. Otherwise a crash could leave
    // the destination's name on a file whose contents were not yet stored.
    const bool synced = SeamSync(fd);
    close(fd);
    if (!synced)
        return false;
    // Refusing at this point leaves both names as they were, with the source already synced.
    if (!TakeCall(g_renameBudget))
    {
        errno = EIO;
        return false;
    }
    KillPoint();
    if (rename(source, destination) != 0)
        return false;
    // The rename itself lives in the folder's entries.
    const char* slash = strrchr(destination, '/');
    char folder[4096];
    if (slash && static_cast<size_t>(slash - destination) < sizeof(folder))
    {
        // For "/a" the only slash is the first character and has to be kept, giving "/"; for
        // "/x/y" the two characters "/x" are copied. A name without a slash uses ".".
        const size_t n = slash == destination ? 1 : static_cast<size_t>(slash - destination);
        memcpy(folder, destination, n);
        folder[n] = 0;
    }
    else
    {
        strcpy(folder, ".");
    }
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool MoveNoReplace(const char* source, const char* destination)
{
    if (!source || !destination)
        return false;
    KillPoint();
    if (syscall(SYS_renameat2, AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0)
        return true;
    // Only the errors that mean the flag or the call is not supported go on to the fallback; an
    // existing destination ends here.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing destination
    // atomically; directories fall back to a checked rename.
    struct stat st;
    if (stat(source, &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
    {
        if (link(source, destination) != 0)
            return false;
        // Until this succeeds the file has both names. If the source name cannot be removed, the
        // new one is taken back, so that a failed move leaves the file where it was.
        if (unlink(source) != 0)
        {
            unlink(destination);
            return false;
        }
        return true;
    }
    // lstat does not follow links, so even a dangling link counts as an existing destination.
    if (lstat(destination, &st) == 0)
        return false;
    return rename(source, destination) == 0;
}

bool CopyNoReplace(const char* source, const char* destination)
{
    int in = Open(source, OpenRead);
    if (in < 0)
        return false;
    struct stat st;
    if (fstat(in, &st) != 0)
    {
        ::close(in);
        return false;
    }
    // O_EXCL refuses an existing destination, and that failure returns before the clean-up at the
    // end. The unlink there therefore only concerns a file this call created.
    int out = ::open(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0)
    {
        ::close(in);
        return false;
    }
    static constexpr uint32_t kChunk = 1u << 20;
    char* buffer = new (std::nothrow) char[kChunk];
    bool ok = buffer != nullptr;
    uint64_t position = 0;
    while (ok)
    {
        int64_t n = ReadAt(in, position, buffer, kChunk);
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else if (WriteAt(out, position, buffer, static_cast<uint32_t>(n)) != n)
            ok = false;
        else
            position += static_cast<uint64_t>(n);
    }
    delete[] buffer;
    if (ok)
    {
        // Set after the last write, since a write would move the modification time again.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
    }
    // The close comes first in the expression so that it runs even after a failed copy; its own
    // failure also fails the copy.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok)
        unlink(destination);
    return ok;
}

bool GetSpace(const char* path, uint64_t* freeToCaller, uint64_t* total)
{
    // The free figure uses the blocks open to unprivileged users, so it can be smaller than all
    // the unused space.
    struct statvfs vs;
    if (!path || statvfs(path, &vs) != 0)
        return false;
    *freeToCaller = static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
    *total = static_cast<uint64_t>(vs.f_blocks) * vs.f_frsize;
    return true;
}

void* OpenDirectory(const char* path)
{
    if (!path)
        return nullptr;
    DIR* d = opendir(path);
    if (!d)
        return nullptr;
    Directory* dir = new (std::nothrow) Directory{d, dirfd(d)};
    if (!dir)
        closedir(d);
    return dir;
}

// Answers 0 for an entry, 1 at the end and 2 on failure. The "." and ".." entries are passed on as
// well.
int ReadDirectory(void* handle, DirEntry* out)
{
    Directory* dir = static_cast<Directory*>(handle);
    if (!dir)
        return 2;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be cleared first.
    errno = 0;
    struct dirent* e = readdir(dir->dir);
    if (!e)
        return errno == 0 ? 1 : 2;
    out->name = e->d_name;
    if (e->d_type == DT_DIR)
        out->isDirectory = true;
    else if (e->d_type == DT_REG)
        out->isDirectory = false;
    else
    {
        // Links and file systems without entry types: ask for the target's kind.
        struct stat st;
        // A link whose target cannot be examined is reported as not a directory, rather than as a
        // failure.
        out->isDirectory = fstatat(dir->fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    return 0;
}

bool CloseDirectory(void* handle)
{
    Directory* dir = static_cast<Directory*>(handle);
    if (!dir)
        return false;
    bool ok = closedir(dir->dir) == 0;
    delete dir;
    return ok;
}

bool GetCurrentDirectory(char* out, size_t capacity)
{
    if (!out || capacity == 0)
        return false;
    // A path that does not fit the buffer also fails, and the caller then finds an empty string.
    if (!getcwd(out, capacity))
    {
        out[0] = 0;
        return false;
    }
    return true;
}

bool FileTimeToCalendar(int64_t fileTime, CalendarTime* out)
{
    if (fileTime < 0)
        return false;
    int64_t unixSeconds = (fileTime - kFileTimeUnixEpoch);
    // Rounds down on both sides of 1970: one tick before it gives -((1 + 9999999) / 10000000) =
    // -1, the last second of 1969, where plain division would give 0.
    unixSeconds = unixSeconds >= 0 ? unixSeconds / 10000000LL : -((-unixSeconds + 9999999) / 10000000LL);
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tmv;
    if (!gmtime_r(&t, &tmv))
        return false;
    int year = tmv.tm_year + 1900;
    if (year < 1601 || year > 30827)
        return false;
    out->year = static_cast<uint16_t>(year);
    out->month = static_cast<uint8_t>(tmv.tm_mon + 1);
    out->day = static_cast<uint8_t>(tmv.tm_mday);
    out->hour = static_cast<uint8_t>(tmv.tm_hour);
    out->minute = static_cast<uint8_t>(tmv.tm_min);
    out->second = static_cast<uint8_t>(tmv.tm_sec);
    return true;
}
}  // namespace PlatformFile
