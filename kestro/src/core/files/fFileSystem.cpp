// Mount table, path-to-device lookup and enumeration with mount roots as virtual directories.
#include "kestro/src/core/files/fFileSystem.h"

#include "kestro/src/core/files/fPath.h"

#include <cstring>
#include <new>

fFileSystem* fFileSystem::s_instance = nullptr;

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

namespace
{
int CompareBytes(const char* a, size_t la, const char* b, size_t lb)
{
    size_t n = la < lb ? la : lb;
    int c = memcmp(a, b, n);
    if (c != 0)
        return c;
    return la < lb ? -1 : la > lb ? 1 : 0;
}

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

fFileSystem::fFileSystem() { pthread_rwlock_init(&m_lock, nullptr); }

fFileSystem::~fFileSystem()
{
    // Dependents go before the devices they are layered over.
    while (m_mounts.Count() > 0)
    {
        bool removed = false;
        for (uint64_t i = 0; i < m_mounts.Count(); ++i)
        {
            fFileDevice* device = m_mounts[i].device;
            if (device->HasDependents())
                continue;
            AcquireExclusive();
            device->CanUnmount();
            m_mounts.Erase(i);
            ReleaseExclusive();
            delete device;
            removed = true;
            break;
        }
        if (!removed)
            break;  // a dependency cycle: leave the rest rather than free a device in use
    }
    delete m_pathFilter;
    pthread_rwlock_destroy(&m_lock);
}

uint32_t fFileSystem::LowerBound(const char* root, size_t length) const
{
    uint32_t lo = 0, hi = static_cast<uint32_t>(m_mounts.Count());
    while (lo < hi)
    {
        uint32_t mid = (lo + hi) / 2;
        const fStringA& r = m_mounts[mid].root;
        if (CompareBytes(r.CStr(), static_cast<size_t>(r.Length()), root, length) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool fFileSystem::HasRootLocked(const char* root, size_t length) const
{
    uint32_t i = LowerBound(root, length);
    if (i >= m_mounts.Count())
        return false;
    const fStringA& r = m_mounts[i].root;
    return CompareBytes(r.CStr(), static_cast<size_t>(r.Length()), root, length) == 0;
}

bool fFileSystem::IsMountRoot(const fStringA& path)
{
    AcquireShared();
    bool found = HasRootLocked(path.CStr(), static_cast<size_t>(path.Length()));
    ReleaseShared();
    return found;
}

uint32_t fFileSystem::MountCount()
{
    AcquireShared();
    uint32_t n = static_cast<uint32_t>(m_mounts.Count());
    ReleaseShared();
    return n;
}

bool fFileSystem::Mount(fFileDevice* device)
{
    if (!device)
        return false;
    const fStringA root = device->GetRoot();
    AcquireShared();
    bool refused = HasRootLocked(root.CStr(), static_cast<size_t>(root.Length())) || !device->OnMount();
    ReleaseShared();
    if (refused)
        return false;
    AcquireExclusive();
    // Checked again: the table may have changed between the two holds.
    bool inserted = false;
    if (!HasRootLocked(root.CStr(), static_cast<size_t>(root.Length())))
    {
        uint32_t at = LowerBound(root.CStr(), static_cast<size_t>(root.Length()));
        m_mounts.Insert(at, MountEntry{root, device});
        inserted = true;
    }
    ReleaseExclusive();
    return inserted;
}

bool fFileSystem::Unmount(const fStringA& root)
{
    AcquireExclusive();
    fFileDevice* device = nullptr;
    uint32_t i = LowerBound(root.CStr(), static_cast<size_t>(root.Length()));
    if (i < m_mounts.Count() && fStringA::Equals(m_mounts[i].root, root))
    {
        fFileDevice* d = m_mounts[i].device;
        if (!d->HasDependents() && d->CanUnmount())
        {
            device = d;
            m_mounts.Erase(i);
        }
    }
    ReleaseExclusive();
    delete device;
    return device != nullptr;
}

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
    for (uint64_t i = 0; i < m_mounts.Count(); ++i)
    {
        const fStringA& root = m_mounts[i].root;
        const size_t rl = static_cast<size_t>(root.Length());
        if (rl > pl)
            continue;
        size_t n = fPathCommonPrefixLength(p, pl, root.CStr(), rl);
        if (n == 0)
            continue;
        if (n == pl)
        {
            best = m_mounts[i].device;
            break;
        }
        const bool atBoundary = n == rl || (n + 1 == rl && (root.CStr()[n] == '\\' || root.CStr()[n] == '/'));
        if (atBoundary && n > bestN)
        {
            best = m_mounts[i].device;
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
    if (IsMountRoot(full) && FindNext(state) != 0)
    {
        FindClose(state);
        return nullptr;
    }
    return state;
}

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
        state->device->FindClose(state->deviceFind);
        state->deviceFind = nullptr;
        state->device = nullptr;
    }
    const char* dir = state->directory.CStr();
    const size_t dl = static_cast<size_t>(state->directory.Length());
    uint32_t seen = 0;
    int result = 1;
    AcquireShared();
    for (uint64_t i = 0; i < m_mounts.Count(); ++i)
    {
        const fStringA& root = m_mounts[i].root;
        size_t parentLen = fPathParentLength(root.CStr(), static_cast<size_t>(root.Length()));
        if (parentLen != dl || parentLen == 0 || !EqualNoCase(root.CStr(), dir, dl))
            continue;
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
