// Start and stop of the file layer, the path-level operations, enumeration and tree walking.
// Start and stop run on the thread that starts the engine, before other threads use files.
#include "kestro/src/core/files/fFileIO.h"

#include "kestro/src/core/files/fDataProcessorPool.h"
#include "kestro/src/core/files/fFileListener.h"
#include "kestro/src/core/files/fFileRecordPool.h"
#include "kestro/src/core/files/fFileSystemConfig.h"
#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/files/fWin32FileDevice.h"
#include "kestro/src/core/files/fFileLog.h"

#include <cstring>
#include <new>

// Runs the file layer from a use count and turns path-level calls into calls on devices. Each
// operation resolves its path through the current fFileSystem instance to a device and a resolved
// path, then hands over to that device; with no instance or no matching device it fails.
// Initialise must therefore come before any path operation, and the last Shutdown takes the
// instance away again. Enumeration holds a find state from the file system, and the recursive
// delete and the tree walker are both built on it.
KESTRO_LOG_CHANNEL(g_logFileIO, "fFileIO_fFileIO");

namespace
{
uint32_t g_fileIoUseCount = 0;

// Callers that recurse must skip these two entries, or they would re-enter the same directory or
// climb to its parent. Only the exact names count, so "..data" is an ordinary entry.
bool IsDotEntry(const fStringA& name)
{
    const char* n = name.CStr();
    return strcmp(n, ".") == 0 || strcmp(n, "..") == 0;
}

void MountConfiguration(fFileSystem* fs, fFileSystemConfig* config)
{
    fArray<fFileMountDesc> mounts;
    config->GetMounts(mounts);
    for (const fFileMountDesc& m : mounts)
    {
        fWin32FileDevice* device = new (std::nothrow) fWin32FileDevice(m.root, m.nativeRoot, m.remote ? 6 : 0);
        // A mounted device is left to the file system; one that was refused still belongs to this
        // function. A refusal does not stop the remaining mounts.
        if (device && !fs->Mount(device))
            delete device;
    }
    fFileCurrentDirectory cwd;
    if (!config->GetCurrentDirectory(cwd))
        return;
    fWin32FileDevice* device = new (std::nothrow) fWin32FileDevice(cwd.path, cwd.nativePath, cwd.remote ? 6 : 0);
    if (!device)
        return;
    if (!fs->Mount(device))
    {
        delete device;
        return;
    }
    // The current directory is set only once its own device is mounted and the path can be found
    // through the file system.
    if (!cwd.path.IsEmpty() && fs->FindDevice(cwd.path, nullptr))
        fs->SetCurrentDirectory(cwd.path);
}
}  // namespace

void fFileIO::Initialise(fFileSystemConfig* config)
{
    // The count rises even if the file system cannot be allocated below, so every Initialise is
    // still paired with one Shutdown.
    if (g_fileIoUseCount++ > 0)
        return;
    fFileRecordPool::CreatePools();
    fDataProcessorPool::OnFileIoInitialise();
    fFileListener::StartRegistry();
    fFileSystem* fs = new (std::nothrow) fFileSystem;
    fFileSystem::SetInstance(fs);
    if (!fs)
        return;
    if (config)
        MountConfiguration(fs, config);
    else
    {
        fFileSystemDefaultConfig defaults;
        MountConfiguration(fs, &defaults);
    }
}

void fFileIO::Shutdown()
{
    if (g_fileIoUseCount == 0)
        return;
    // Teardown runs in the reverse order of Initialise, and the count drops only afterwards, so
    // GetUseCount still gives 1 while it runs.
    if (g_fileIoUseCount == 1)
    {
        fFileSystem* fs = fFileSystem::Get();
        // The instance is withdrawn before the delete, so a path operation made during destruction
        // finds no file system instead of a half-destroyed one.
        fFileSystem::SetInstance(nullptr);
        delete fs;
        fFileListener::StopRegistry();
        fDataProcessorPool::OnFileIoShutdown();
        fFileRecordPool::DestroyPools();
    }
    --g_fileIoUseCount;
}

uint32_t fFileIO::GetUseCount() { return g_fileIoUseCount; }

namespace
{
fFileDevice* Resolve(const fStringA& path, fStringA& resolved)
{
    fFileSystem* fs = fFileSystem::Get();
    return fs ? fs->FindDevice(path, &resolved) : nullptr;
}
}  // namespace

bool fFileIO::FileExists(const fStringA& path)
{
    if (path.IsEmpty())
        return false;
    fStringA resolved;
    fFileDevice* device = Resolve(path, resolved);
    bool exists = device && device->Exists(resolved);
    // Listeners hear of failed tests too; without a device there is no resolved path to report, so
    // they get the caller's.
    fFileListener::RaiseExistenceTested(device ? resolved : path, exists);
    return exists;
}

bool fFileIO::GetFileInfo(const fStringA& path, fFileInfo* info)
{
    fStringA resolved;
    fFileDevice* device = Resolve(path, resolved);
    return device && device->GetFileInfo(resolved, info);
}

bool fFileIO::DirectoryExists(const fStringA& path)
{
    fFileInfo info = {};
    // Going through FileExists rejects an empty path and also raises an existence event, so each
    // call here is visible to listeners.
    return FileExists(path) && GetFileInfo(path, &info) && info.kind == FileKindDirectory;
}

bool fFileIO::CreateDirectory(const fStringA& path)
{
    fStringA resolved;
    fFileDevice* device = Resolve(path, resolved);
    return device && device->CreateDirectory(resolved);
}

bool fFileIO::CreateDirectoryTree(const fStringA& path)
{
    if (path.IsEmpty())
        return false;
    // An existing file at the path gives false, because no directory can be made there.
    if (FileExists(path))
        return DirectoryExists(path);
    fStringA parent, name;
    fPathSplit(parent, name, path);
    // A path that splits without a last name stands for its parent, so the work continues there.
    if (name.IsEmpty())
        return CreateDirectoryTree(parent);
    fStringA root, rest;
    fPathSplitRoot(root, rest, path);
    // A path that is its own parent cannot be shortened further; without this test the recursion
    // would not end.
    if (fStringA::Equals(parent, path))
        return false;
    // Parents are made first. For a\b\c where only a exists, the call for a\b creates b, and then
    // this call creates c. The root itself is never created.
    if (!fStringA::Equals(parent, root) && !CreateDirectoryTree(parent))
        return false;
    return CreateDirectory(path);
}

bool fFileIO::CreateParameterDumpDirectory() { return CreateDirectory(fStringA("ParameterDump")); }

bool fFileIO::DeleteFile(const fStringA& path)
{
    fStringA resolved;
    fFileDevice* device = Resolve(path, resolved);
    return device && device->Delete(resolved);
}

// Deletes depth first, since a device removes a directory only when it is empty. A path that names
// a file yields no entries and goes straight to the final DeleteFile. The first failure stops the
// work, and what was deleted before it stays deleted.
bool fFileIO::DeleteDirectoryTree(const fStringA& path)
{
    {
        fFileFind find(path, fStringA("*"));
        for (; find.GetState(); find.Next())
        {
            if (IsDotEntry(find.GetName()))
                continue;
            fStringA full;
            fPathCombine(full, find.GetDirectory(), find.GetName(), 0);
            bool ok = find.GetKind() == FileKindDirectory ? DeleteDirectoryTree(full) : DeleteFile(full);
            if (!ok)
                return false;
        }
    }
    return DeleteFile(path);
}

bool fFileIO::CopyFile(const fStringA& source, const fStringA& destination)
{
    fStringA from, to;
    fFileDevice* sourceDevice = Resolve(source, from);
    fFileDevice* destinationDevice = Resolve(destination, to);
    if (!sourceDevice || !destinationDevice)
        return false;
    if (sourceDevice == destinationDevice)
        return sourceDevice->Copy(from, to);
    // Each side gets its already resolved path, so the source device need not know how the
    // destination was found.
    return sourceDevice->CopyToDevice(from, destinationDevice, to);
}

bool fFileIO::MoveFile(const fStringA& source, const fStringA& destination)
{
    fStringA from, to;
    fFileDevice* sourceDevice = Resolve(source, from);
    fFileDevice* destinationDevice = Resolve(destination, to);
    if (!sourceDevice || !destinationDevice)
        return false;
    if (sourceDevice == destinationDevice)
        return sourceDevice->Move(from, to);
    return sourceDevice->MoveToDevice(from, destinationDevice, to);
}

bool fFileIO::ReplaceFile(const fStringA& source, const fStringA& destination)
{
    fStringA from, to;
    fFileDevice* sourceDevice = Resolve(source, from);
    fFileDevice* destinationDevice = Resolve(destination, to);
    // There is no fallback to copy and delete across devices: that could leave a half-written
    // destination, so different devices give false.
    return sourceDevice && sourceDevice == destinationDevice && sourceDevice->MoveReplacing(from, to);
}

fFileFind::fFileFind(const fStringA& directory, const fStringA& pattern)
{
    fWildcardSimplify(m_pattern, pattern);
    Start(directory);
}

fFileFind::fFileFind(const char* directory) : m_pattern("*") { Start(fStringA(directory)); }

void fFileFind::Start(const fStringA& directory)
{
    m_fileSystem = fFileSystem::Get();
    if (!m_fileSystem)
        return;
    m_fileSystem->FindDevice(directory, &m_directory);
    fFileInfo info = {};
    // Leaving here keeps m_state null and m_status 1, so a missing directory or a plain file looks
    // like an empty enumeration.
    if (!fFileIO::GetFileInfo(m_directory, &info) || info.valid != 1 || info.kind != FileKindDirectory)
        return;
    m_state = m_fileSystem->FindFirst(m_directory);
    m_status = m_state ? 0 : 1;
    // FindFirst knows nothing of the pattern, so its entry is tested here and passed over if it
    // does not match.
    if (m_state && !fWildcardMatch(m_pattern.CStr(), m_state->name.CStr()))
        Next();
}

fFileFind::~fFileFind()
{
    // Needed when a caller leaves its loop early; an enumeration that ran to its end was already
    // closed by Next.
    if (m_state)
        m_fileSystem->FindClose(m_state);
}

bool fFileFind::Next()
{
    if (!m_state)
        return false;
    for (;;)
    {
        m_status = m_fileSystem->FindNext(m_state);
        if (m_status != 0)
        {
            // Closing at once and clearing m_state keeps the destructor from closing twice.
            // GetName and GetKind read through m_state, so callers test GetState first; m_status
            // still tells the end (1) from an error (2).
            m_fileSystem->FindClose(m_state);
            m_state = nullptr;
            return false;
        }
        if (fWildcardMatch(m_pattern.CStr(), m_state->name.CStr()))
            return true;
    }
}

fFileTreeWalker::fFileTreeWalker(const fStringA& root, const fStringA& pattern, uint32_t depthLimit)
    : m_root(root), m_depthLimit(depthLimit)
{
    fWildcardSimplify(m_pattern, pattern);
}

bool fFileTreeWalker::Walk(const fStringA& directory, uint32_t depth)
{
    // Every entry is listed and the pattern applied later, so directories whose names do not match
    // are still searched.
    fFileFind find(directory, fStringA("*"));
    for (; find.GetState(); find.Next())
    {
        const fStringA& name = find.GetName();
        if (IsDotEntry(name))
            continue;
        fStringA full;
        fPathCombine(full, directory, name, 0);
        if (fWildcardMatch(m_pattern.CStr(), name.CStr()) && !Visit(full))
            return false;
        // Started at depth 0, a limit of 0 visits only the directory's own entries and a limit of
        // 1 adds one level below. A false from Visit passes up through every level and ends the
        // whole walk.
        if (depth < m_depthLimit && find.GetKind() == FileKindDirectory && !Walk(full, depth + 1))
            return false;
    }
    return true;
}
