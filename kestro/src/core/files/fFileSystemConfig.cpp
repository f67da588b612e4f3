// The default and limited mount configurations.
#include "kestro/src/core/files/fFileSystemConfig.h"

#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/platform/PlatformFile.h"

#include <cstring>

// Supplies the mounts and the current directory that the file layer starts with. The default
// configuration turns the host's current directory into a native path and an engine path. The
// limited one takes the mount list of a wrapped configuration and, when it is too long, ranks the
// entries and keeps the best, while borrowing the native current directory from the default
// instance.
void fFileSystemDefaultConfig::GetMounts(fArray<fFileMountDesc>& list)
{
    // The host has no drive letters: its whole tree is the root "\".
    fFileMountDesc desc;
    desc.root = fStringA("\\");
    desc.nativeRoot = fStringA("/");
    desc.remote = true;
    list.PushBack(desc);
}

bool fFileSystemDefaultConfig::GetCurrentDirectory(fFileCurrentDirectory& out)
{
    out = fFileCurrentDirectory();
    char* cwd = static_cast<char*>(MemAllocAligned(16, kPathBufferSize));
    if (cwd && PlatformFile::GetCurrentDirectory(cwd, kPathBufferSize))
    {
        size_t n = strlen(cwd);
        fStringA native = fStringA::FromChars(cwd, n);
        if (n > 0 && cwd[n - 1] != '/' && n < kPathMaxLength)
            native.AppendChars("/", 1);
        // Taken before the loop below, which rewrites the separators in the same buffer.
        out.nativePath = native;
        // Engine form: '\' separators; "/" becomes "\".
        for (size_t i = 0; i < n; ++i)
            if (cwd[i] == '/')
                cwd[i] = '\\';
        // The n > 1 test keeps the host root as "\" instead of emptying it.
        if (n > 1 && cwd[n - 1] == '\\')
            cwd[--n] = 0;
        out.path = fStringA::FromChars(cwd, n);
    }
    MemFree(cwd);
    return true;
}

fFileSystemDefaultConfig& fFileSystemDefaultConfig::Instance()
{
    static fFileSystemDefaultConfig s_instance;
    return s_instance;
}

// The wrapped configuration is not owned and must outlive this object. With the default limit of
// 0, GetMounts adds nothing.
fFileSystemLimitedConfig::fFileSystemLimitedConfig(fFileSystemConfig* wrapped, uint64_t limit)
    : m_wrapped(wrapped ? wrapped : &fFileSystemDefaultConfig::Instance()), m_limit(limit)
{
}

bool fFileSystemLimitedConfig::GetCurrentDirectory(fFileCurrentDirectory& out)
{
    fFileCurrentDirectory host;
    fFileSystemDefaultConfig::Instance().GetCurrentDirectory(host);
    out = fFileCurrentDirectory();
    out.path = fStringA("\\Run");
    out.nativePath = host.nativePath;
    out.remote = false;
    return true;
}

namespace
{
bool IsDriveRoot(const fStringA& root)
{
    const char* t = root.CStr();
    size_t n = static_cast<size_t>(root.Length());
    return n >= 3 && t[n - 2] == ':' && (t[n - 1] == '\\' || t[n - 1] == '/');
}

bool IsPreferredDrive(const fStringA& root)
{
    const char* t = root.CStr();
    if (root.Length() < 2 || t[1] != ':')
        return false;
    char c = t[0] >= 'a' && t[0] <= 'z' ? static_cast<char>(t[0] - 32) : t[0];
    return c == 'C' || c == 'G' || c == 'H' || c == 'Z';
}
}  // namespace

void fFileSystemLimitedConfig::GetMounts(fArray<fFileMountDesc>& list)
{
    uint64_t allowed = m_limit;
    fFileCurrentDirectory cwd;
    // One place of the limit is set aside for the current directory, so a limit of 3 leaves 2 for
    // the wrapped mounts.
    if (m_limit != 0 && GetCurrentDirectory(cwd))
        allowed = m_limit - 1;
    fArray<fFileMountDesc> all;
    m_wrapped->GetMounts(all);
    if (all.Count() <= allowed)
    {
        for (const fFileMountDesc& d : all)
            list.PushBack(d);
        return;
    }
    // Rank in four steps; within a step entries take the next ranks in list order.
    fArray<uint64_t> rank;
    rank.Resize(all.Count());
    uint64_t next = 0;
    for (int step = 0; step < 4; ++step)
        for (uint64_t i = 0; i < all.Count(); ++i)
        {
            const fFileMountDesc& d = all[i];
            bool taken = false;
            // Works out again whether an earlier step already ranked this entry, so that it gets
            // exactly one rank.
            for (int earlier = 0; earlier < step && !taken; ++earlier)
                taken = (earlier == 0 && !IsDriveRoot(d.root)) || (earlier == 1 && IsPreferredDrive(d.root)) ||
                        (earlier == 2 && !d.remote);
            if (taken)
                continue;
            bool match = (step == 0 && !IsDriveRoot(d.root)) || (step == 1 && IsPreferredDrive(d.root)) ||
                         (step == 2 && !d.remote) || step == 3;
            if (match)
                rank[i] = next++;
        }
    // Ranks choose, but list order is kept. With 2 allowed, remote "D:\", "C:\" and "\" rank 2, 1
    // and 0, so "C:\" and then "\" are added.
    for (uint64_t i = 0; i < all.Count(); ++i)
        if (rank[i] < allowed)
            list.PushBack(all[i]);
}
