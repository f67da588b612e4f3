// MakePlatformContentPath.
#include "kestro/src/core/content/ContentPath.h"

#include "kestro/src/core/files/fFileSystem.h"
#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/memory/fMemory.h"

namespace Resource
{
fStringA MakePlatformContentPath(const fStringA& name, bool withPlatformFolder)
{
    fStringA root, rest;
    if (!fPathSplitRoot(root, rest, name))
    {
        root = fStringA();
        rest = name;
    }
    if (!root.IsEmpty())
    {
        root.AppendChars("\\", 1);
        fFileSystem* fs = fFileSystem::Get();
        if (!fs || !fs->FindDevice(root, nullptr))
            root = fStringA();
    }
    uint64_t skip = 0;
    while (skip < rest.Length() && rest[skip] == '\\')
        ++skip;
    fStringA result = root;
    if (withPlatformFolder)
        result.AppendChars("Win64\\", 6);
    result.AppendChars(rest.CStr() + skip, rest.Length() - skip);
    // Runs after the prefixes are joined, so root and platform folder are lowered too.
    result = result.ToLower();

    char* buffer = static_cast<char*>(MemAllocAligned(16, kPathBufferSize));
    // Without a scratch buffer the caller still gets the joined, lower-case path, only not
    // normalised.
    if (!buffer)
        return result;
    const size_t n = fPathNormalise(result.CStr(), buffer);
    fStringA normalised = fStringA::FromChars(buffer, n);
    MemFree(buffer);
    return normalised;
}
}  // namespace Resource
