// The one file system: devices mounted under root names, a path served by the device whose root
// is its longest matching prefix. The mount table is read under the shared lock only, never
// while a device works; mounting and unmounting take it exclusively.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/files/fFileDevice.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fReadWriteLock.h"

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

// Byte-wise (case-sensitive) order of mount roots, embedded bytes included.
struct fMountRootLess
{
    bool operator()(const fStringA& a, const fStringA& b) const;
};

// Lookups and enumeration hold the base lock shared; mounting and unmounting hold it exclusively.
class fFileSystem : public fReadWriteLock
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
    using MountTable = fTreeMap<fStringA, fFileDevice*, fMountRootLess>;

    bool IsMountRoot(const fStringA& path);

    static fFileSystem* s_instance;

    // Root name to device, ordered byte-wise; the file system owns the devices in it.
    MountTable m_mounts;
    fStringA m_currentDirectory;
    fFilePathFilter* m_pathFilter = nullptr;
};
