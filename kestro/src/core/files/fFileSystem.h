// The one file system: devices mounted under root names, a path served by the device whose root
// is its longest matching prefix. The mount table is read under the shared lock only, never
// while a device works; mounting and unmounting take it exclusively.
#pragma once

#include "kestro/src/core/files/fFileDevice.h"
#include "kestro/src/core/strings/fStringA.h"

#include <pthread.h>

// One directory enumeration: device entries first, then the mount roots below the directory.
struct fFileFindState
{
    fStringA directory;
    fFileDevice* device = nullptr;       // null once the device's entries are exhausted
    fFileDeviceFind* deviceFind = nullptr;
    uint32_t virtualEntriesReturned = 0;
    fStringA name;  // current entry, name only
    FileKind kind = FileKindNone;
};

// An optional path filter consulted by opening with FileOpenFiltered; nothing installs one.
class fFilePathFilter
{
public:
    virtual ~fFilePathFilter() = default;
    virtual bool IsAccepted(const fStringA& path) = 0;
};

class fFileSystem
{
public:
    fFileSystem();
    ~fFileSystem();
    fFileSystem(const fFileSystem&) = delete;
    fFileSystem& operator=(const fFileSystem&) = delete;

    // Null before fFileIO::Initialise and after the last fFileIO::Shutdown.
    static fFileSystem* Get() { return s_instance; }
    static void SetInstance(fFileSystem* fs) { s_instance = fs; }

    // The file system owns a mounted device; a refused device stays with the caller.
    bool Mount(fFileDevice* device);
    bool Unmount(const fStringA& root);
    fFileDevice* FindDevice(const fStringA& path, fStringA* resolvedPath);
    fFileDevice* LookupDevice(const fStringA& absolutePath);

    fFileFindState* FindFirst(const fStringA& directory);
    int FindNext(fFileFindState* state);
    int FindClose(fFileFindState* state);

    fStringA GetCurrentDirectory();
    void SetCurrentDirectory(const fStringA& path);
    fFilePathFilter* GetPathFilter() const { return m_pathFilter; }
    uint32_t MountCount();

private:
    struct MountEntry
    {
        fStringA root;
        fFileDevice* device;
    };

    void AcquireShared() { pthread_rwlock_rdlock(&m_lock); }
    void ReleaseShared() { pthread_rwlock_unlock(&m_lock); }
    void AcquireExclusive() { pthread_rwlock_wrlock(&m_lock); }
    void ReleaseExclusive() { pthread_rwlock_unlock(&m_lock); }
    // Index of the root in the table or of where it would go (byte-wise order); caller holds the lock.
    uint32_t LowerBound(const char* root, size_t length) const;
    bool HasRootLocked(const char* root, size_t length) const;
    bool IsMountRoot(const fStringA& path);

    static fFileSystem* s_instance;

    pthread_rwlock_t m_lock;
    // Mount table ordered by byte-wise comparison of the roots (case-sensitive).
    fArray<MountEntry> m_mounts;
    fStringA m_currentDirectory;
    fFilePathFilter* m_pathFilter = nullptr;
};
