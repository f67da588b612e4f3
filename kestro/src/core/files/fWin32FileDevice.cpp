// The native device over the platform layer's POSIX calls. Handles are file descriptors + 1,
// so that a null handle means "not open".
#include "kestro/src/core/files/fWin32FileDevice.h"

#include "kestro/src/core/files/fFileDataProcessor.h"
#include "kestro/src/core/files/fWin32FileIoThread.h"
#include "kestro/src/platform/PlatformFile.h"

#include <cstring>
#include <new>

namespace
{
// Every fWin32FileDevice carries the address of this word as its class token.
const void* const s_classToken = &s_classToken;

inline bool DeviceIsSep(char c) { return c == '\\' || c == '/'; }
// Folds ASCII letters only, 'A' (65) to 'a' (97). Bytes of other characters pass unchanged, so
// accented letters must match exactly.
inline char DeviceFoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Descriptor 0 travels as handle 1 and descriptor 7 as handle 8. Callers test for null first,
// because null would turn into -1 here.
inline int ToFd(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1; }
inline void* ToHandle(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1); }

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (DeviceFoldCase(*a) != DeviceFoldCase(*b))
            return false;
    // The loop ends at the first terminator, so this is true only when both strings ended
    // together: "save" against "saves" compares the terminator with 's' and fails.
    return *a == *b;
}

// FNV-1a over the folded bytes. It must fold exactly as EqualNoCase does, or two spellings that
// compare equal would land in different cache slots.
uint32_t HashNoCase(const char* text, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<uint8_t>(DeviceFoldCase(text[i]))) * 16777619u;
    return h;
}

// A time that cannot be converted leaves the date as the caller had it.
void FillDate(int64_t fileTime, fFileDate* date)
{
    PlatformFile::CalendarTime c;
    if (!PlatformFile::FileTimeToCalendar(fileTime, &c))
        return;
    *date = fFileDate{c.year, c.month, c.day, c.hour, c.minute, c.second, 0};
}

// The caller reads name and kind from the base part; the open directory stays private to this
// device and lives until FindClose.
struct NativeFind : fFileDeviceFind
{
    void* dir = nullptr;
};

// Folds end of directory and read error into one false, which is enough for FindFirst. FindNext
// reads for itself because it passes the exact code on.
bool ReadEntry(NativeFind* find)
{
    PlatformFile::DirEntry e;
    if (PlatformFile::ReadDirectory(find->dir, &e) != 0)
        return false;
    find->name = fStringA(e.name);
    find->kind = e.isDirectory ? FileKindDirectory : FileKindFile;
    return true;
}
}  // namespace

fWin32FileDevice::fWin32FileDevice(const fStringA& root, const fStringA& nativeRoot, uint32_t kind)
    : fFileDevice(root), m_nativeRoot(nativeRoot), m_kind(kind)
{
    m_classToken = s_classToken;
    pthread_mutex_init(&m_caseCacheLock, nullptr);
    // The device still works without this object: synchronous calls go on, while SubmitAsync
    // returns false and GetWakeEvent returns null.
    m_ioThread = new (std::nothrow) fWin32FileIoThread(this);
}

fWin32FileDevice::~fWin32FileDevice()
{
    // Every queued and active request finishes before the device goes.
    delete m_ioThread;
    // Comes after the I/O object is gone, since a request that resolves a path takes this lock.
    pthread_mutex_destroy(&m_caseCacheLock);
}

PlatformEvent* fWin32FileDevice::GetWakeEvent() { return m_ioThread ? m_ioThread->GetWakeEvent() : nullptr; }

// Sets up the prefix and root that path mapping depends on, so it must run before any path is
// resolved. It edits a copy, leaving GetNativeRoot with the spelling that was configured.
bool fWin32FileDevice::OnMount()
{
    // Host folders are plain '/' paths; engine-style separators in a configured root are
    // accepted too.
    fStringA prefix = m_nativeRoot;
    char* t = prefix.MutableText();
    if (t)
        for (uint64_t i = 0; i < prefix.Length(); ++i)
            if (t[i] == '\\')
                t[i] = '/';
    if (prefix.Length() == 0 || prefix.CStr()[prefix.Length() - 1] != '/')
        prefix.AppendChars("/", 1);
    m_nativePrefix = prefix;
    m_engineRoot = m_root;
    if (m_ioThread)
        m_ioThread->OnMount(m_kind);
    return true;
}

// Replaces the engine root with the host prefix. With root "\Docs" and prefix
// "/home/u/Documents/", the path "\Docs\Saves\a.txt" skips 5 characters and one separator, and
// gives "/home/u/Documents/Saves/a.txt". Only the root's length is used, not its text, so the
// caller must pass a path that belongs to this device.
bool fWin32FileDevice::MakeNativePath(const fStringA& path, fStringA& out) const
{
    out = m_nativePrefix;
    const char* p = path.CStr();
    const size_t n = static_cast<size_t>(path.Length());
    const size_t r = static_cast<size_t>(m_engineRoot.Length());
    // A path no longer than the root names the device's folder itself.
    if (n <= r)
        return true;
    size_t i = r;
    if (DeviceIsSep(p[i]))
        ++i;
    // Paths reach devices normalised, so a ".." here can only be an attempt to leave the folder.
    for (size_t s = i; s < n;)
    {
        size_t e = s;
        while (e < n && !DeviceIsSep(p[e]))
            ++e;
        // Only a whole component of exactly two dots is refused; names such as "a..b" or "..."
        // pass.
        if (e - s == 2 && p[s] == '.' && p[s + 1] == '.')
        {
            out = fStringA();
            return false;
        }
        s = e + 1;
    }
    const uint64_t base = out.Length();
    if (!out.AppendChars(p + i, n - i))
        return false;
    char* t = out.MutableText();
    if (!t)
        return false;
    // Starts at the appended part, because OnMount has already converted the prefix.
    for (uint64_t k = base; k < out.Length(); ++k)
        if (t[k] == '\\')
            t[k] = '/';
    return true;
}

// The key must also be null-terminated, since EqualNoCase reads up to the terminator. A hit says
// only that the spelling was resolved before; the caller still has to check that the file exists.
bool fWin32FileDevice::CaseCacheLookup(const char* key, size_t keyLength, fStringA& out)
{
    uint32_t slot = HashNoCase(key, keyLength) % kCaseCacheSlots;
    pthread_mutex_lock(&m_caseCacheLock);
    bool hit = m_caseCache[slot].key.Length() == keyLength && EqualNoCase(m_caseCache[slot].key.CStr(), key);
    // Copied under the lock, because another thread may overwrite the slot as soon as it is
    // released.
    if (hit)
        out = m_caseCache[slot].actual;
    pthread_mutex_unlock(&m_caseCacheLock);
    return hit;
}

void fWin32FileDevice::CaseCacheStore(const char* key, size_t keyLength, const fStringA& actual)
{
    uint32_t slot = HashNoCase(key, keyLength) % kCaseCacheSlots;
    fStringA k = fStringA::FromChars(key, keyLength);
    pthread_mutex_lock(&m_caseCacheLock);
    // Replaces whatever held the slot, so two paths with the same slot evict each other. Key and
    // result change under one lock and stay a matching pair.
    m_caseCache[slot].key = k;
    m_caseCache[slot].actual = actual;
    pthread_mutex_unlock(&m_caseCacheLock);
}

// Tries the spelling as given, then the cache, then a walk through the directories. True does not
// mean that the path exists: a missing file also yields a path, so that it can be created. False
// comes only from MakeNativePath.
bool fWin32FileDevice::ResolveNativePath(const fStringA& path, fStringA& out)
{
    fStringA spelled;
    if (!MakeNativePath(path, spelled))
        return false;
    out = spelled;
    // The exact spelling wins, so where "Save" and "save" both exist each can be reached by its
    // own name, and the common case needs no directory scan.
    if (PlatformFile::Exists(spelled.CStr()))
        return true;
    const char* s = spelled.CStr();
    const size_t n = static_cast<size_t>(spelled.Length());
    fStringA cached;
    if (CaseCacheLookup(s, n, cached) && PlatformFile::Exists(cached.CStr()))
    {
        out = cached;
        return true;
    }
    // Component-wise from the device's folder (whose own spelling is taken as configured).
    fStringA resolved = m_nativePrefix;
    size_t i = static_cast<size_t>(m_nativePrefix.Length());
    bool allFound = true;
    // Suppose the prefix is "/data/", the request "Saves/Slot1.dat" and the disk holds
    // "saves/slot1.DAT". "/data/Saves" is missing, so a scan of "/data/" finds "saves"; the next
    // round scans "/data/saves/" and finds "slot1.DAT". The result is "/data/saves/slot1.DAT".
    while (i < n)
    {
        size_t e = i;
        while (e < n && s[e] != '/')
            ++e;
        fStringA component = fStringA::FromChars(s + i, e - i);
        fStringA candidate = resolved;
        candidate.Append(component);
        // After one component has no match, nothing below it can exist, so the rest is appended as
        // given without further scans.
        if (allFound && !PlatformFile::Exists(candidate.CStr()))
        {
            // Pick the byte-wise smallest name that matches, so the choice is stable.
            fStringA match;
            void* dir = PlatformFile::OpenDirectory(resolved.CStr());
            PlatformFile::DirEntry entry;
            while (dir && PlatformFile::ReadDirectory(dir, &entry) == 0)
                if (EqualNoCase(entry.name, component.CStr()) &&
                    (match.IsEmpty() || strcmp(entry.name, match.CStr()) < 0))
                    match = fStringA(entry.name);
            if (dir)
                PlatformFile::CloseDirectory(dir);
            if (match.IsEmpty())
                allFound = false;
            else
            {
                candidate = resolved;
                candidate.Append(match);
            }
        }
        resolved = candidate;
        if (e < n)
            resolved.AppendChars("/", 1);
        i = e + 1;
    }
    out = resolved;
    // A partly matched path is not cached, since its missing components may later be created with
    // another spelling.
    if (allFound)
        CaseCacheStore(s, n, resolved);
    return true;
}

// A refused path gives an empty string, the only sign of failure, as the return value is always
// the out argument.
fStringA& fWin32FileDevice::ToNativePath(fStringA& out, const fStringA& path)
{
    if (!ResolveNativePath(path, out))
        out = fStringA();
    return out;
}

bool fWin32FileDevice::SubmitAsync(fFileRequest* request)
{
    // False means the request was not taken, either for want of an I/O object or because Submit
    // refused it.
    return m_ioThread && m_ioThread->Submit(request);
}

void* fWin32FileDevice::Open(const fStringA& path, uint32_t& flags, int64_t& sizeAdjustment,
                             fFileProcessorMap* processors, fFile* file, fFileDevice*& device)
{
    // Set before anything can fail, so the caller gets the device and a zero adjustment even when
    // null is returned.
    device = this;
    sizeAdjustment = 0;
    GetReservedWord();
    fStringA native;
    if (!ResolveNativePath(path, native))
        return nullptr;
    uint32_t p = 0;
    if (flags & FileOpenRead)
        p |= PlatformFile::OpenRead;
    if (flags & FileOpenWrite)
    {
        // Opening for writing creates a missing file, but existing content survives unless
        // FileOpenCreate is also given. FileOpenCreate without FileOpenWrite has no effect, and
        // unbuffered access is honoured only when not writing.
        p |= PlatformFile::OpenWrite | PlatformFile::OpenCreate;
        if (flags & FileOpenCreate)
            p |= PlatformFile::OpenTruncate;
    }
    else if (flags & FileOpenUnbuffered)
        p |= PlatformFile::OpenDirect;
    int fd = PlatformFile::Open(native.CStr(), p);
    return fd < 0 ? nullptr : ToHandle(fd);
}

bool fWin32FileDevice::Close(void* handle) { return handle && PlatformFile::Close(ToFd(handle)); }

int64_t fWin32FileDevice::Read(void* handle, uint32_t flags, uint64_t position, uint32_t length, void* buffer)
{
    // A null buffer is refused even when the length is 0.
    if (!handle || !buffer)
        return -1;
    return PlatformFile::ReadAt(ToFd(handle), position, buffer, length);
}

int64_t fWin32FileDevice::Write(void* handle, uint32_t flags, uint64_t position, uint32_t length, const void* data)
{
    if (!handle || !data)
        return -1;
    return PlatformFile::WriteAt(ToFd(handle), position, data, length);
}

int64_t fWin32FileDevice::Seek(void* handle, int64_t position, int origin)
{
    return handle ? PlatformFile::Seek(ToFd(handle), position, origin) : -1;
}

bool fWin32FileDevice::Flush(void* handle) { return handle && PlatformFile::Sync(ToFd(handle)); }

bool fWin32FileDevice::Truncate(void* handle, uint64_t size)
{
    return handle && PlatformFile::Truncate(ToFd(handle), size);
}

// An open handle takes precedence and the path is then ignored. Without one the size comes from
// the path, and -1 means that no information could be read.
int64_t fWin32FileDevice::GetSize(void* handle, const fStringA& path)
{
    if (handle)
        return PlatformFile::Size(ToFd(handle));
    fFileInfo info = {};
    return GetFileInfo(path, &info) ? static_cast<int64_t>(info.size) : -1;
}

bool fWin32FileDevice::GetFileInfo(const fStringA& path, fFileInfo* info)
{
    fStringA native;
    PlatformFile::Stat st;
    // All checks come before the first write to info, so on failure the caller's record is
    // unchanged.
    if (!info || !ResolveNativePath(path, native) || !PlatformFile::GetStat(native.CStr(), &st))
        return false;
    info->creationTime = st.creationTime;
    FillDate(st.creationTime, &info->creationDate);
    info->writeTime = st.writeTime;
    FillDate(st.writeTime, &info->writeDate);
    info->accessTime = st.accessTime;
    FillDate(st.accessTime, &info->accessDate);
    info->size = st.size;
    info->kind = st.isDirectory ? FileKindDirectory : FileKindFile;
    // Only two attributes have a host meaning: read-only (no write permission) and hidden
    // (a name that starts with a dot). A plain file with neither reads as Normal.
    uint32_t attributes = 0;
    if (!st.writable)
        attributes |= FileAttributeReadOnly;
    // Uses the resolved host name. For the device's own folder the path ends in '/', so the name
    // is empty and the folder is not marked hidden, even if its host name starts with a dot.
    const char* name = strrchr(native.CStr(), '/');
    name = name ? name + 1 : native.CStr();
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        attributes |= FileAttributeHidden;
    if (attributes == 0 && !st.isDirectory)
        attributes = FileAttributeNormal;
    info->attributes = attributes;
    info->reserved = 0;
    info->valid = 1;
    return true;
}

bool fWin32FileDevice::SetAttributes(const fStringA& path, const fFileInfo* info)
{
    fStringA native;
    if (!info || !ResolveNativePath(path, native))
        return false;
    // Normal stands alone and clears read-only; the other bits have no host meaning.
    const bool readOnly = !(info->attributes & FileAttributeNormal) && (info->attributes & FileAttributeReadOnly);
    return PlatformFile::SetWritable(native.CStr(), !readOnly);
}

bool fWin32FileDevice::Exists(const fStringA& path)
{
    fStringA native;
    // The second test is needed because resolving succeeds for missing files too.
    return ResolveNativePath(path, native) && PlatformFile::Exists(native.CStr());
}

bool fWin32FileDevice::CreateDirectory(const fStringA& path)
{
    fStringA native;
    // Existing parents take their spelling on disk, while a new last component keeps the requested
    // one.
    return ResolveNativePath(path, native) && PlatformFile::MakeDirectory(native.CStr());
}

bool fWin32FileDevice::Delete(const fStringA& path)
{
    fFileInfo info = {};
    // Nothing to find counts as deleted, so deleting the same file twice succeeds both times. The
    // information also decides between the directory and the file call below.
    if (!GetFileInfo(path, &info))
        return true;
    fStringA native;
    if (!ResolveNativePath(path, native))
        return false;
    return info.kind == FileKindDirectory ? PlatformFile::RemoveDirectory(native.CStr())
                                          : PlatformFile::RemoveFile(native.CStr());
}

// Both ends are resolved, so a destination that exists in another letter case counts as that
// existing file.
bool fWin32FileDevice::Move(const fStringA& source, const fStringA& destination)
{
    fStringA from, to;
    return ResolveNativePath(source, from) && ResolveNativePath(destination, to) &&
           PlatformFile::MoveNoReplace(from.CStr(), to.CStr());
}

// If "save.dat" exists, a destination of "SAVE.DAT" resolves to it, so that file is the target and
// no second one differing only in case appears.
bool fWin32FileDevice::MoveReplacing(const fStringA& source, const fStringA& destination)
{
    fStringA from, to;
    return ResolveNativePath(source, from) && ResolveNativePath(destination, to) &&
           PlatformFile::MoveReplacing(from.CStr(), to.CStr());
}

bool fWin32FileDevice::MoveToDevice(const fStringA& source, fFileDevice* destinationDevice, const fStringA& destination)
{
    if (!destinationDevice)
        return false;
    // The token proves that the other device is of this class, which makes the cast below valid.
    // Other devices go through the base class.
    if (destinationDevice->GetClassToken() != s_classToken)
        return fFileDevice::MoveToDevice(source, destinationDevice, destination);
    fStringA from, to;
    return ResolveNativePath(source, from) &&
           static_cast<fWin32FileDevice*>(destinationDevice)->ResolveNativePath(destination, to) &&
           PlatformFile::MoveNoReplace(from.CStr(), to.CStr());
}

bool fWin32FileDevice::Copy(const fStringA& source, const fStringA& destination)
{
    fStringA from, to;
    return ResolveNativePath(source, from) && ResolveNativePath(destination, to) &&
           PlatformFile::CopyNoReplace(from.CStr(), to.CStr());
}

bool fWin32FileDevice::CopyToDevice(const fStringA& source, fFileDevice* destinationDevice, const fStringA& destination)
{
    if (!destinationDevice)
        return false;
    // As in MoveToDevice, the host copy needs a host path at both ends, which only a device of
    // this class can supply.
    if (destinationDevice->GetClassToken() != s_classToken)
        return fFileDevice::CopyToDevice(source, destinationDevice, destination);
    fStringA from, to;
    return ResolveNativePath(source, from) &&
           static_cast<fWin32FileDevice*>(destinationDevice)->ResolveNativePath(destination, to) &&
           PlatformFile::CopyNoReplace(from.CStr(), to.CStr());
}

int64_t fWin32FileDevice::GetFreeSpace()
{
    uint64_t freeBytes, total;
    if (!PlatformFile::GetSpace(m_nativePrefix.CStr(), &freeBytes, &total))
        return -1;
    return static_cast<int64_t>(freeBytes);
}

int64_t fWin32FileDevice::GetUsedSpace()
{
    uint64_t freeBytes, total;
    if (!PlatformFile::GetSpace(m_nativePrefix.CStr(), &freeBytes, &total))
        return -1;
    // Total minus free: with 500 in total and 120 free, 380 is used.
    return static_cast<int64_t>(total - freeBytes);
}

// The returned object already holds the first entry, so the caller uses it before calling FindNext
// and ends with FindClose. Null covers a folder that cannot be opened as well as one that yields
// no entry, and then there is nothing to close.
fFileDeviceFind* fWin32FileDevice::FindFirst(const fStringA& directory)
{
    fStringA native;
    if (!ResolveNativePath(directory, native))
        return nullptr;
    NativeFind* find = new (std::nothrow) NativeFind;
    if (!find)
        return nullptr;
    find->dir = PlatformFile::OpenDirectory(native.CStr());
    if (!find->dir || !ReadEntry(find))
    {
        if (find->dir)
            PlatformFile::CloseDirectory(find->dir);
        delete find;
        return nullptr;
    }
    return find;
}

// Returns 0 with a new entry, or the reader's own code otherwise, in which case name and kind
// still show the previous entry. The handle must come from this class's FindFirst.
int fWin32FileDevice::FindNext(fFileDeviceFind* handle)
{
    NativeFind* find = static_cast<NativeFind*>(handle);
    if (!find || !find->dir)
        return 2;
    PlatformFile::DirEntry e;
    int r = PlatformFile::ReadDirectory(find->dir, &e);
    if (r != 0)
        return r;
    find->name = fStringA(e.name);
    find->kind = e.isDirectory ? FileKindDirectory : FileKindFile;
    return 0;
}

// Frees the object on each path, so the handle must not be used afterwards, even when 1 reports
// that closing the directory failed.
int fWin32FileDevice::FindClose(fFileDeviceFind* handle)
{
    NativeFind* find = static_cast<NativeFind*>(handle);
    if (!find || !find->dir)
    {
        delete find;
        return 2;
    }
    bool closed = PlatformFile::CloseDirectory(find->dir);
    delete find;
    return closed ? 0 : 1;
}
