// The file layer's entry points: use-counted start and stop, path-level operations resolved
// through the file system, wildcard enumeration and the recursive tree walker.
#pragma once

#include "kestro/src/core/files/fFileSystem.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fFileSystemConfig;
struct fUserFolderState;

namespace fFileIO
{
// Use-counted: the first call builds the file system and mounts the configuration's devices
// (the default configuration when none is given); later calls only count.
void Initialise(fFileSystemConfig* config);
void Shutdown();
uint32_t GetUseCount();

bool FileExists(const fStringA& path);
bool GetFileInfo(const fStringA& path, fFileInfo* info);
bool DirectoryExists(const fStringA& path);
bool CreateDirectory(const fStringA& path);
bool CreateDirectoryTree(const fStringA& path);
bool CreateParameterDumpDirectory();
bool DeleteFile(const fStringA& path);
bool DeleteDirectoryTree(const fStringA& path);
// Never replaces an existing destination.
bool CopyFile(const fStringA& source, const fStringA& destination);
// Never replaces an existing destination.
bool MoveFile(const fStringA& source, const fStringA& destination);
// Replaces the destination with the source file once the source's data is on the disk; both on
// one device. For writing a file beside the old one and putting it in place only when whole.
bool ReplaceFile(const fStringA& source, const fStringA& destination);

// User folders (mounted by StartPlatform under "\Docs", "\AllUsersAppData", "\RoamingAppData",
// "\LocalAppData" and "\UserSaveGames") and the user's language and nation.
int32_t StartPlatform();
int32_t MountUserFolders(fUserFolderState* state);
void StopPlatform();
}  // namespace fFileIO

// Enumeration of one directory, keeping the entries whose names match a wildcard pattern.
class fFileFind
{
public:
    fFileFind(const fStringA& directory, const fStringA& pattern);
    explicit fFileFind(const char* directory);
    ~fFileFind();
    fFileFind(const fFileFind&) = delete;
    fFileFind& operator=(const fFileFind&) = delete;

    // Moves to the next matching entry; false at the end.
    bool Next();
    // Null when there are no more entries.
    const fFileFindState* GetState() const { return m_state; }
    const fStringA& GetName() const { return m_state->name; }
    FileKind GetKind() const { return m_state->kind; }
    const fStringA& GetDirectory() const { return m_directory; }
    int GetStatus() const { return m_status; }

private:
    void Start(const fStringA& directory);

    fStringA m_directory;
    fStringA m_pattern;
    fFileSystem* m_fileSystem = nullptr;
    fFileFindState* m_state = nullptr;
    int m_status = 1;
};

// Visits every entry below a root whose name matches the pattern; Visit returning false stops.
class fFileTreeWalker
{
public:
    fFileTreeWalker(const fStringA& root, const fStringA& pattern, uint32_t depthLimit);
    virtual ~fFileTreeWalker() = default;
    virtual bool Visit(const fStringA& path) = 0;
    bool Walk(const fStringA& directory, uint32_t depth);
    const fStringA& GetRoot() const { return m_root; }

private:
    fStringA m_root;
    fStringA m_pattern;
    uint32_t m_depthLimit;  // (uint32_t)-1: no limit
};
