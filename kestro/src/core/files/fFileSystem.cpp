// Mount table, path-to-device lookup and enumeration with mount roots as virtual directories.
#include "kestro/src/core/files/fFileSystem.h"

#include "kestro/src/core/files/fPath.h"

#include <cstring>
#include <new>

// Keeps a table from root name to owned device and works out which device serves a path, under the
// lock the class inherits. FindDevice makes a path absolute and normalised, then LookupDevice
// scans the table for the longest matching root. Enumeration runs in two phases on one state
// object: the device's own entries, then the mount roots directly below the directory, with a
// device entry that names a mount root left to the second phase. FindFirst creates that state and
// FindClose must free it. Devices are deleted after the exclusive lock is released.
fFileSystem* fFileSystem::s_instance = nullptr;

// The copy is terminated even when cut: a capacity of 4 and a directory of 5 bytes copy 3 and
// return 3. Zero comes back for a missing file system as well as for an empty directory.
size_t fPathCopyCurrentDirectory(char* destination, size_t capacity)
{
    if (!destination || capacity == 0)
        return 0;
    destination[0] = 0;
    fFileSystem* fs = fFileSystem::Get();
    if (!fs)
        return 0;
    fStringA cwd = fs->GetCurrentDirectory();
    size_t n = static_cast<size_t>(cwd.Length());
    if (n >= capacity)
        n = capacity - 1;
    memcpy(destination, cwd.CStr(), n);
    destination[n] = 0;
    return n;
}

// Where one name is a prefix of the other, the shorter sorts first, so "\" comes before "\Run".
// memcmp with explicit lengths keeps a zero byte inside a name from ending the comparison.
bool fMountRootLess::operator()(const fStringA& a, const fStringA& b) const
{
    const size_t la = static_cast<size_t>(a.Length());
    const size_t lb = static_cast<size_t>(b.Length());
    const int c = memcmp(a.CStr(), b.CStr(), la < lb ? la : lb);
    return c < 0 || (c == 0 && la < lb);
}

namespace
{
// Folds ASCII letters alone and treats the two separators as equal. Both buffers need n readable
// bytes, which FindNext ensures by comparing lengths first.
bool EqualNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        char x = a[i], y = b[i];
        if ((x == '\\' || x == '/') && (y == '\\' || y == '/'))
            continue;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}
}  // namespace

fFileSystem::fFileSystem() = default;

fFileSystem::~fFileSystem()
{
    // Dependents go before the devices they are layered over.
    while (!m_mounts.IsEmpty())
    {
        // A pass removes at most one device and then starts over from the first node: the erased
        // node cannot be stepped from, and the removal may have freed another device of its last
        // dependent.
        bool removed = false;
        for (MountTable::Node* n = m_mounts.Begin(); n != m_mounts.End(); n = MountTable::Next(n))
        {
            fFileDevice* device = n->value;
            if (device->HasDependents())
                continue;
            AcquireExclusive();
            device->CanUnmount();
            m_mounts.Erase(n);
            ReleaseExclusive();
            delete device;
            removed = true;
            break;
        }
        if (!removed)
            break;  // a dependency cycle: leave the rest rather than free a device in use
    }
    delete m_pathFilter;
}

bool fFileSystem::IsMountRoot(const fStringA& path)
{
    AcquireShared();
    bool found = m_mounts.Contains(path);
    ReleaseShared();
    return found;
}

uint32_t fFileSystem::MountCount()
{
    AcquireShared();
    uint32_t n = static_cast<uint32_t>(m_mounts.Size());
    ReleaseShared();
    return n;
}

bool fFileSystem::Mount(fFileDevice* device)
{
    if (!device)
        return false;
    const fStringA root = device->GetRoot();
    AcquireShared();
    // The order of the two tests matters: OnMount is not called for a root that is already in the
    // table.
    bool refused = m_mounts.Contains(root) || !device->OnMount();
    ReleaseShared();
    if (refused)
        return false;
    AcquireExclusive();
    // Checked again: the table may have changed between the two holds.
    // A node that cannot be allocated refuses the mount; the device stays with the caller.
    bool inserted = false;
    if (!m_mounts.Contains(root))
        inserted = m_mounts.Insert(root, device).second;
    ReleaseExclusive();
    return inserted;
}

bool fFileSystem::Unmount(const fStringA& root)
{
    AcquireExclusive();
    fFileDevice* device = nullptr;
    MountTable::Node* n = m_mounts.Find(root);
    if (n != m_mounts.End())
    {
        fFileDevice* d = n->value;
        if (!d->HasDependents() && d->CanUnmount())
        {
            device = d;
            m_mounts.Erase(n);
        }
    }
    ReleaseExclusive();
    // Still null when the root is unknown or the device may not go, and deleting null does
    // nothing. Otherwise the node is already erased, so no new lookup can find the device while it
    // is destroyed.
    delete device;
    return device != nullptr;
}

// An absolute path is joined to an empty base just to normalise it. resolvedPath is filled even
// when no device is found.
fFileDevice* fFileSystem::FindDevice(const fStringA& path, fStringA* resolvedPath)
{
    fStringA resolved;
    if (fPathIsAbsolute(path))
        fPathCombine(resolved, fStringA(), path, PathCombineNormalise);
    else
        fPathCombine(resolved, GetCurrentDirectory(), path, PathCombineNormalise);
    fFileDevice* device = LookupDevice(resolved);
    if (resolvedPath)
        *resolvedPath = resolved;
    return device;
}

fFileDevice* fFileSystem::LookupDevice(const fStringA& path)
{
    const char* p = path.CStr();
    const size_t pl = static_cast<size_t>(path.Length());
    if (pl == 0)
        return nullptr;
    fFileDevice* best = nullptr;
    size_t bestN = 0;
    AcquireShared();
    for (const MountTable::Node& entry : m_mounts)
    {
        const fStringA& root = entry.key;
        const size_t rl = static_cast<size_t>(root.Length());
        if (rl > pl)
            continue;
        size_t n = fPathCommonPrefixLength(p, pl, root.CStr(), rl);
        if (n == 0)
            continue;
        // Roots longer than the path were skipped above, so a match over the whole path means root
        // and path have the same length. No other root can beat that.
        if (n == pl)
        {
            best = entry.value;
            break;
        }
        // A root also counts when its last byte, a separator, is all that did not match: a 4-byte
        // root with n = 3 passes if its byte 3 is '\' or '/'.
        const bool atBoundary = n == rl || (n + 1 == rl && (root.CStr()[n] == '\\' || root.CStr()[n] == '/'));
        if (atBoundary && n > bestN)
        {
            best = entry.value;
            bestN = n;
        }
    }
    ReleaseShared();
    return best;
}

fStringA fFileSystem::GetCurrentDirectory()
{
    AcquireShared();
    fStringA cwd = m_currentDirectory;
    ReleaseShared();
    return cwd;
}

void fFileSystem::SetCurrentDirectory(const fStringA& path)
{
    AcquireExclusive();
    m_currentDirectory = path;
    ReleaseExclusive();
}

fFileFindState* fFileSystem::FindFirst(const fStringA& directory)
{
    fFileDevice* device = LookupDevice(directory);
    if (!device)
        return nullptr;
    fFileDeviceFind* find = device->FindFirst(directory);
    if (!find)
        return nullptr;
    fFileFindState* state = new (std::nothrow) fFileFindState;
    if (!state)
    {
        // The state would have taken over the device find; without it the find has to be closed
        // here.
        device->FindClose(find);
        return nullptr;
    }
    state->directory = directory;
    state->device = device;
    state->deviceFind = find;
    state->name = find->name;
    state->kind = find->kind;
    fStringA full;
    fPathCombine(full, directory, state->name, 0);
    // The device's first entry is already in the state, so a mount root there is passed over by
    // letting FindNext overwrite it. A non-zero result, end or error alike, closes the state and
    // gives null.
    if (IsMountRoot(full) && FindNext(state) != 0)
    {
        FindClose(state);
        return nullptr;
    }
    return state;
}

// Returns 0 with name and kind filled in, 1 at the end, and 2 for a null state or when the device
// itself answers 2.
int fFileSystem::FindNext(fFileFindState* state)
{
    if (!state)
        return 2;
    while (state->deviceFind)
    {
        int r = state->device->FindNext(state->deviceFind);
        if (r == 0)
        {
            fStringA full;
            fPathCombine(full, state->directory, state->deviceFind->name, 0);
            if (IsMountRoot(full))
                continue;
            state->name = state->deviceFind->name;
            state->kind = state->deviceFind->kind;
            return 0;
        }
        if (r == 2)
            return 2;
        // Any other non-zero result ends the device phase. Clearing deviceFind ends the loop,
        // sends later calls straight to the mount roots and keeps FindClose from closing the find
        // again.
        state->device->FindClose(state->deviceFind);
        state->deviceFind = nullptr;
        state->device = nullptr;
    }
    const char* dir = state->directory.CStr();
    const size_t dl = static_cast<size_t>(state->directory.Length());
    uint32_t seen = 0;
    int result = 1;
    AcquireShared();
    for (const MountTable::Node& entry : m_mounts)
    {
        const fStringA& root = entry.key;
        size_t parentLen = fPathParentLength(root.CStr(), static_cast<size_t>(root.Length()));
        // Direct children alone qualify: the root's parent part must have the directory's length
        // and equal it.
        if (parentLen != dl || parentLen == 0 || !EqualNoCase(root.CStr(), dir, dl))
            continue;
        // The lock is dropped between calls, so the place in the table is kept as a count rather
        // than a node. With 2 entries returned, matches 0 and 1 are passed over and match 2 is
        // reported.
        if (seen++ < state->virtualEntriesReturned)
            continue;
        fPathGetFileName(state->name, root);
        state->kind = FileKindDirectory;
        ++state->virtualEntriesReturned;
        result = 0;
        break;
    }
    ReleaseShared();
    return result;
}

int fFileSystem::FindClose(fFileFindState* state)
{
    if (!state)
        return 2;
    int r = 0;
    if (state->deviceFind)
        r = state->device->FindClose(state->deviceFind);
    delete state;
    return r;
}
