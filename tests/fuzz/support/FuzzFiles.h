// The file layer of a fuzz target: one temporary native folder mounted as "\Fuzz", which is also
// the current folder, so targets hand their input to readers as files.
#pragma once

#include "FuzzEngineMemory.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fFileSystemConfig.h"
#include "kestro/src/core/files/fWin32FileIoThread.h"
#include "kestro/src/platform/PlatformAsyncIo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

class FuzzMounts : public fFileSystemConfig
{
public:
    explicit FuzzMounts(std::string native) : m_native(std::move(native)) {}
    void GetMounts(fArray<fFileMountDesc>& list) override
    {
        fFileMountDesc d;
        d.root = fStringA("\\Fuzz");
        d.nativeRoot = fStringA(m_native.c_str());
        list.PushBack(d);
    }
    bool GetCurrentDirectory(fFileCurrentDirectory& out) override
    {
        out.path = fStringA("\\Fuzz");
        out.nativePath = fStringA(m_native.c_str());
        return false;
    }

private:
    std::string m_native;
};

// Starts the engine heap and the file layer once; the native folder behind "\Fuzz".
inline const std::string& FuzzStartFiles()
{
    static std::string folder;
    if (!folder.empty())
        return folder;
    FuzzStartEngineMemory();
    // Targets rewrite their files for every input: in a memory file system when there is one,
    // as creating and truncating files on a disk costs more than most inputs take to run.
    char shm[] = "/dev/shm/kestro_fuzz_XXXXXX";
    char tmp[] = "/tmp/kestro_fuzz_XXXXXX";
    const char* made = mkdtemp(shm);
    if (!made)
        made = mkdtemp(tmp);
    if (!made)
        std::abort();
    folder = made;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    static FuzzMounts mounts(folder);
    // Requests are served on the submitting thread, each operation inside its step: the same
    // requests, steps and completions as with the device's I/O thread, without a thread hand-off
    // (and its wake-ups) per read.
    fWin32FileIoThread::SetInlineService(true);
    fFileIO::Initialise(&mounts);
    return folder;
}

// Writes the bytes to a native file; a failure ends the run (the target could test nothing).
inline void FuzzWriteNative(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();
}

// A native file that a target rewrites for every input: kept open, overwritten in place and cut
// to the input's length. Truncating to nothing first would free the file's pages and have the
// next write fault in and clear as many again, which costs more than a large input's load.
class FuzzInputFile
{
public:
    explicit FuzzInputFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
        if (m_fd < 0)
            std::abort();
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    void Write(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t done = 0; done < size;)
        {
            const ssize_t n = ::pwrite(m_fd, bytes + done, size - done, off_t(done));
            if (n <= 0)
                std::abort();
            done += size_t(n);
        }
        if (::ftruncate(m_fd, off_t(size)) != 0)
            std::abort();
    }

private:
    int m_fd;
};
