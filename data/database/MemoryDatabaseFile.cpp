// The layer and file methods of in-memory database images. An open of another file links both
// files (opened / openers) and, for safety, the open itself into the served file's list, so a
// served file that goes first leaves its opens answering I/O errors instead of freed memory.
#include "data/database/MemoryDatabaseFile.h"

#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/time/fTime.h"

#include <cstring>

namespace
{
// Milliseconds from the Julian day epoch to 1601-01-01.
constexpr int64_t kJulianMsAt1601 = 199222286400000;

// Changes only A to Z and ignores the locale, so bytes above 0x7F, as in UTF-8 names, must match
// exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Takes lengths instead of relying on terminators because IsOwnPath compares slices of a path: in
// "stats.db" the cut name is the first 5 characters, with no zero after them.
bool EqualNoCase(const char* a, size_t na, const char* b, size_t nb)
{
    if (na != nb)
        return false;
    for (size_t i = 0; i < na; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// The part after the last '\' or '/'.
const char* Leaf(const char* path)
{
    const char* leaf = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            leaf = p + 1;
    return leaf;
}

// Length of a leaf cut before its last '.' (uncut without one).
size_t CutLength(const char* leaf)
{
    // With several dots only the last part goes: "stats.v2.db" gives 8, which leaves "stats.v2".
    // The caller passes a leaf, so a dot in a directory name is never found here.
    const char* dot = std::strrchr(leaf, '.');
    return dot ? size_t(dot - leaf) : std::strlen(leaf);
}

// The fraction is cut, not rounded: 12 s and 345678901 ns give 12345 ms. Both clock methods add
// kJulianMsAt1601 to this, so the count has to start at 1601-01-01.
int64_t WallClockMs()
{
    const fTimeValue t = fGetTime(false);
    return t.seconds * 1000 + t.nanoseconds / 1000000;
}

// The cast holds because OpenFile begins with the methods pointer, the one member of sqlite3_file;
// that field must stay first. The result is null once the served file has been destroyed, so each
// caller tests it before use.
MemoryDatabaseFile* FileOf(sqlite3_file* file) { return reinterpret_cast<MemoryDatabaseFile::OpenFile*>(file)->served; }

// The database engine asks for randomness when its requests first need it, on whichever thread
// runs them: a generator of its own keeps those draws out of the engine's sequence, which the
// simulation draws from.
fRandomState g_databaseRandom;
} // namespace

// The static methods SQLite calls; friends of the file.
struct MemoryDatabaseLayer
{
    // Valid only for a layer filled by FillLayer, which stores the file in pAppData; another layer
    // may keep anything there.
    static MemoryDatabaseFile* Self(sqlite3_vfs* vfs) { return static_cast<MemoryDatabaseFile*>(vfs->pAppData); }

    // Layer methods.
    static int Open(sqlite3_vfs* vfs, const char* path, sqlite3_file* file, int flags, int* outFlags);
    static int Delete(sqlite3_vfs* vfs, const char* path, int sync);
    static int Access(sqlite3_vfs* vfs, const char* path, int kind, int* out);
    static int FullPathname(sqlite3_vfs*, const char* path, int size, char* out);
    // A null handle makes SQLite report that an extension could not be loaded, so DlSym and
    // DlClose have nothing to work on.
    static void* DlOpen(sqlite3_vfs*, const char*) { return nullptr; }
    static void DlError(sqlite3_vfs*, int, char*) {}
    static void (*DlSym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
    static void DlClose(sqlite3_vfs*, void*) {}
    static int Randomness(sqlite3_vfs*, int n, char* out);
    static int Sleep(sqlite3_vfs*, int microseconds);
    static int CurrentTime(sqlite3_vfs*, double* out);
    static int GetLastError(sqlite3_vfs*, int, char*) { return 0; }
    static int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out);

    // File methods.
    static int Close(sqlite3_file* file);
    static int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset);
    static int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset);
    static int Truncate(sqlite3_file* file, sqlite3_int64 size);
    static int Sync(sqlite3_file* file, int);
    static int FileSize(sqlite3_file* file, sqlite3_int64* out);
    // Locks are granted without keeping any state. What protects the bytes of a writable image is
    // m_imageLock, held for one transfer at a time.
    static int Lock(sqlite3_file*, int) { return SQLITE_OK; }
    static int Unlock(sqlite3_file*, int) { return SQLITE_OK; }
    static int CheckReservedLock(sqlite3_file*, int* out)
    {
        *out = 0;
        return SQLITE_OK;
    }
    static int FileControl(sqlite3_file*, int op, void*) { return op == SQLITE_FCNTL_PRAGMA ? SQLITE_NOTFOUND : SQLITE_OK; }
    // SQLite takes any sector size below 32 as 512 bytes, so 0 selects that default.
    static int SectorSize(sqlite3_file*) { return 0; }
    // A read-only image never changes while it is open: SQLite then takes no locks and reads no
    // change counter or journal state at the start of each read transaction.
    static int DeviceCharacteristics(sqlite3_file* file)
    {
        // An open whose served file is gone has no image to describe, so it claims no special
        // property.
        const MemoryDatabaseFile* g = FileOf(file);
        return g && g->IsReadOnly() ? SQLITE_IOCAP_IMMUTABLE : 0;
    }

    // One table for every open: it must outlive any file whose opens another connection keeps.
    static const sqlite3_io_methods kMethods;
};

// Version 1 tells SQLite that the table ends at DeviceCharacteristics. The null entries after it
// are the shared memory and memory mapping methods, which SQLite must not call at this version.
const sqlite3_io_methods MemoryDatabaseLayer::kMethods = {
    1,
    &MemoryDatabaseLayer::Close,
    &MemoryDatabaseLayer::Read,
    &MemoryDatabaseLayer::Write,
    &MemoryDatabaseLayer::Truncate,
    &MemoryDatabaseLayer::Sync,
    &MemoryDatabaseLayer::FileSize,
    &MemoryDatabaseLayer::Lock,
    &MemoryDatabaseLayer::Unlock,
    &MemoryDatabaseLayer::CheckReservedLock,
    &MemoryDatabaseLayer::FileControl,
    &MemoryDatabaseLayer::SectorSize,
    &MemoryDatabaseLayer::DeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

MemoryDatabaseFile::MemoryDatabaseFile(const fStringA& name) : m_name(name)
{
    FillLayer();
}

MemoryDatabaseFile::MemoryDatabaseFile(const fStringA& name, const void* image, uint64_t length)
    : fMemoryStream(image, length), m_name(name), m_readOnly(1)
{
    FillLayer();
}

// Runs from the constructor bodies, when m_name is already built. SQLite keeps the pointers stored
// here, so neither the name's text nor the file's address may change while the layer is
// registered.
void MemoryDatabaseFile::FillLayer()
{
    std::memset(&m_layer, 0, sizeof m_layer);
    // Version 2 is the first that has xCurrentTimeInt64; with 1, SQLite would use only the
    // floating-point xCurrentTime.
    m_layer.iVersion = 2;
    // SQLite allocates this many bytes for each file it opens, which is what lets Open treat the
    // sqlite3_file it is given as an OpenFile.
    m_layer.szOsFile = int(sizeof(OpenFile));
    m_layer.mxPathname = 0x7fff;
    m_layer.zName = m_name.CStr() ? m_name.CStr() : "";
    m_layer.pAppData = this;
    m_layer.xOpen = &MemoryDatabaseLayer::Open;
    m_layer.xDelete = &MemoryDatabaseLayer::Delete;
    m_layer.xAccess = &MemoryDatabaseLayer::Access;
    m_layer.xFullPathname = &MemoryDatabaseLayer::FullPathname;
    m_layer.xDlOpen = &MemoryDatabaseLayer::DlOpen;
    m_layer.xDlError = &MemoryDatabaseLayer::DlError;
    m_layer.xDlSym = &MemoryDatabaseLayer::DlSym;
    m_layer.xDlClose = &MemoryDatabaseLayer::DlClose;
    m_layer.xRandomness = &MemoryDatabaseLayer::Randomness;
    m_layer.xSleep = &MemoryDatabaseLayer::Sleep;
    m_layer.xCurrentTime = &MemoryDatabaseLayer::CurrentTime;
    m_layer.xGetLastError = &MemoryDatabaseLayer::GetLastError;
    m_layer.xCurrentTimeInt64 = &MemoryDatabaseLayer::CurrentTimeInt64;
}

MemoryDatabaseFile::~MemoryDatabaseFile()
{
    // Comes first so that no lookup by name can find this file while its links are being taken
    // apart.
    UnregisterLayer();
    {
        // First the files that opened this one. Each opener's own lock is taken inside this one;
        // the two are never the same object's, because Open links a file only to a different file.
        fScopedLock hold(m_lockB);
        for (auto& opener : m_openers)
        {
            fScopedLock other(opener.key->m_lockA);
            opener.key->m_opened.EraseKey(this);
        }
        m_openers.Clear();
        // Only opens made through other layers are in this list. An open through the file's own
        // layer keeps its pointer, so that connection must be finished with the image before the
        // file is destroyed.
        for (OpenFile* open = m_foreignOpens; open; open = open->next)
            open->served = nullptr;
        m_foreignOpens = nullptr;
    }
    // Then the other direction: the files this one opened must forget it, or their m_openers would
    // keep a dangling pointer.
    fScopedLock hold(m_lockA);
    for (auto& opened : m_opened)
    {
        fScopedLock other(opened.key->m_lockB);
        opened.key->m_openers.EraseKey(this);
    }
    m_opened.Clear();
}

bool MemoryDatabaseFile::RegisterLayer()
{
    if (m_registered)
        return true;
    // sqlite3_vfs_register does not refuse a second layer with the same name, so the name is
    // looked up first. This lookup is case-sensitive, unlike IsOwnPath.
    if (sqlite3_vfs_find(m_layer.zName))
        return false;
    // The 0 asks not to become the default layer: a connection reaches the image by naming the
    // layer.
    m_registered = sqlite3_vfs_register(&m_layer, 0) == SQLITE_OK ? 1 : 0;
    return m_registered != 0;
}

void MemoryDatabaseFile::UnregisterLayer()
{
    if (!m_registered)
        return;
    sqlite3_vfs_unregister(&m_layer);
    m_registered = 0;
}

bool MemoryDatabaseFile::IsOwnPath(const char* path) const
{
    if (!path || !m_answersToName)
        return false;
    // One pass: where the leaf starts, where its last '.' is, where it ends. SQLite asks about
    // the own journal before every read transaction, so most paths fail on their lengths alone.
    const char* leaf = path;
    const char* dot = nullptr;
    const char* p = path;
    for (; *p; ++p)
    {
        if (*p == '\\' || *p == '/')
        {
            // The dot is reset along with the leaf. In "dir.x/stats" the earlier dot would lie
            // before the leaf, and dot - leaf would wrap to a huge length.
            leaf = p + 1;
            dot = nullptr;
        }
        else if (*p == '.')
            dot = p;
    }
    const size_t nameLength = size_t(m_name.Length());
    const char* name = m_name.CStr() ? m_name.CStr() : "";
    // With the name "stats", "C:\x\Stats.db" matches on its cut form, while "stats-journal" has no
    // dot and fails at once, 13 characters against 5.
    return EqualNoCase(leaf, size_t(p - leaf), name, nameLength) ||
           (dot && EqualNoCase(leaf, size_t(dot - leaf), name, nameLength));
}

// Reports links to other files only; an open of the file through its own layer is not recorded.
bool MemoryDatabaseFile::HasOpened(const MemoryDatabaseFile* other)
{
    fScopedLock hold(m_lockA);
    return m_opened.Contains(const_cast<MemoryDatabaseFile*>(other));
}

bool MemoryDatabaseFile::WasOpenedBy(const MemoryDatabaseFile* other)
{
    fScopedLock hold(m_lockB);
    return m_openers.Contains(const_cast<MemoryDatabaseFile*>(other));
}

int MemoryDatabaseLayer::Open(sqlite3_vfs* vfs, const char* path, sqlite3_file* file, int flags, int* outFlags)
{
    auto* open = reinterpret_cast<MemoryDatabaseFile::OpenFile*>(file);
    // SQLite calls xClose only when the methods pointer is set. Clearing it first means that a
    // failed open is never closed, so it must leave no links behind.
    open->methods = nullptr;
    if (!(flags & SQLITE_OPEN_MAIN_DB))
        return SQLITE_IOERR;
    MemoryDatabaseFile* self = Self(vfs);
    MemoryDatabaseFile* served = self;
    MemoryDatabaseFile* opener = nullptr;
    if (!self->IsOwnPath(path))
    {
        const char* leaf = Leaf(path ? path : "");
        // An ATTACH of "dir/stats.db" looks for a layer named "stats". The extension is always cut
        // here, so a file whose own name contains a dot needs a further extension in the path.
        const fStringA name = fStringA::FromChars(leaf, CutLength(leaf));
        sqlite3_vfs* other = sqlite3_vfs_find(name.CStr() ? name.CStr() : "");
        // Only layers of images are served; any other registered layer is not ours to read.
        if (!other || other->xOpen != &MemoryDatabaseLayer::Open)
            return SQLITE_IOERR;
        // The xOpen comparison above is what makes this cast valid. The result can still be this
        // file, for instance after Delete made it stop answering to its name; then no link is
        // needed.
        served = Self(other);
        if (served != self)
        {
            opener = self;
            {
                // The two locks are taken one after the other, never nested, so two files
                // attaching each other at the same time cannot block one another.
                fScopedLock hold(self->m_lockA);
                self->m_opened.Insert(served);
            }
            fScopedLock hold(served->m_lockB);
            served->m_openers.Insert(self);
            open->next = served->m_foreignOpens;
            open->prev = nullptr;
            if (open->next)
                open->next->prev = open;
            served->m_foreignOpens = open;
        }
    }
    if (outFlags)
        *outFlags = served->IsReadOnly() ? SQLITE_OPEN_READONLY
                                         : SQLITE_OPEN_READWRITE | (flags & SQLITE_OPEN_CREATE);
    open->methods = &kMethods;
    open->served = served;
    // Stays null for a file's own opens. Close relies on that, since next and prev are filled only
    // when there is an opener.
    open->opener = opener;
    return SQLITE_OK;
}

// A read-only image refuses before the path is looked at. For a writable one, a path that is not
// its own gets the code for a file that does not exist.
int MemoryDatabaseLayer::Delete(sqlite3_vfs* vfs, const char* path, int)
{
    MemoryDatabaseFile* self = Self(vfs);
    if (self->IsReadOnly())
        return SQLITE_IOERR_DELETE;
    if (!self->IsOwnPath(path))
        return SQLITE_IOERR_DELETE_NOENT;
    self->m_imageLock.LockExclusive();
    self->Clear();
    self->m_imageLock.UnlockExclusive();
    // From here IsOwnPath fails for every path, so Access reports the file as absent although the
    // layer stays registered.
    self->m_answersToName = 0;
    return SQLITE_OK;
}

// Answers only for this file: a name served by another layer is reported absent, though Open would
// find it. An empty writable image exists and is writable, but does not count as readable.
int MemoryDatabaseLayer::Access(sqlite3_vfs* vfs, const char* path, int kind, int* out)
{
    if (!out)
        return SQLITE_IOERR;
    *out = 0;
    MemoryDatabaseFile* self = Self(vfs);
    const bool own = self->IsOwnPath(path);
    switch (kind)
    {
    case SQLITE_ACCESS_EXISTS: *out = own; break;
    case SQLITE_ACCESS_READWRITE: *out = own && !self->IsReadOnly(); break;
    case SQLITE_ACCESS_READ: *out = own && self->GetSize() != 0; break;
    default: break;
    }
    return SQLITE_OK;
}

// The path is not made absolute, because Open and IsOwnPath look only at its last part. The size
// includes the terminator, so at most size - 1 characters are copied.
int MemoryDatabaseLayer::FullPathname(sqlite3_vfs*, const char* path, int size, char* out)
{
    if (size <= 0)
        return SQLITE_OK;
    const size_t n = path ? std::strlen(path) : 0;
    const size_t copied = n < size_t(size - 1) ? n : size_t(size - 1);
    if (copied)
        std::memcpy(out, path, copied);
    out[copied] = '\0';
    return SQLITE_OK;
}

int MemoryDatabaseLayer::Randomness(sqlite3_vfs*, int n, char* out)
{
    for (int i = 0; i < n; ++i)
        out[i] = char(g_databaseRandom.Next() % 128);
    return n;
}

int MemoryDatabaseLayer::Sleep(sqlite3_vfs*, int microseconds)
{
    // A wait below one millisecond is raised to 1 so that a retry loop really pauses: 300 becomes
    // 1 ms, and 2500 becomes 2 ms.
    uint32_t ms = microseconds > 0 ? uint32_t(microseconds) / 1000 : 0;
    if (microseconds > 0 && ms == 0)
        ms = 1;
    if (ms)
        fPlatformSleepMs(ms);
    return microseconds;
}

int MemoryDatabaseLayer::CurrentTime(sqlite3_vfs*, double* out)
{
    *out = double(WallClockMs() + kJulianMsAt1601) / 86400000.0;
    return SQLITE_OK;
}

int MemoryDatabaseLayer::CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    *out = WallClockMs() + kJulianMsAt1601;
    return SQLITE_OK;
}

// Undoes the links made by Open. When the served file went first, its destructor has already
// cleared both sides, so only the pointer is left to reset.
int MemoryDatabaseLayer::Close(sqlite3_file* file)
{
    auto* open = reinterpret_cast<MemoryDatabaseFile::OpenFile*>(file);
    MemoryDatabaseFile* served = open->served;
    if (MemoryDatabaseFile* opener = open->opener)
    {
        {
            fScopedLock hold(opener->m_lockA);
            if (served)
                opener->m_opened.EraseKey(served);
        }
        if (served)
        {
            fScopedLock hold(served->m_lockB);
            served->m_openers.EraseKey(opener);
            // No previous entry means this open is the head of the list, so the head moves on.
            if (open->prev)
                open->prev->next = open->next;
            else
                served->m_foreignOpens = open->next;
            if (open->next)
                open->next->prev = open->prev;
        }
    }
    open->served = nullptr;
    return SQLITE_OK;
}

int MemoryDatabaseLayer::Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    MemoryDatabaseFile* g = FileOf(file);
    if (!g || offset < 0)
        return SQLITE_IOERR_READ;
    // Read-only images skip the lock because nothing changes their bytes or size.
    const bool shared = !g->IsReadOnly();
    if (shared)
        g->m_imageLock.LockShared();
    const uint64_t size = g->GetSize();
    int result = SQLITE_OK;
    // Positional copy: the stream's cursor is not shared between readers. A read past the end
    // is short, not an error: SQLite reads header fields of images that are still empty.
    const uint64_t left = uint64_t(offset) < size ? size - uint64_t(offset) : 0;
    // For a 4096-byte image, 200 bytes at offset 4000 give left = 96: 96 bytes are copied and the
    // other 104 are zeroed, as SQLite requires for a short read.
    const uint64_t n = uint64_t(amount) < left ? uint64_t(amount) : left;
    if (n)
        std::memcpy(buffer, g->GetConstData() + offset, size_t(n));
    if (n < uint64_t(amount))
    {
        std::memset(static_cast<uint8_t*>(buffer) + n, 0, size_t(uint64_t(amount) - n));
        result = SQLITE_IOERR_SHORT_READ;
    }
    if (shared)
        g->m_imageLock.UnlockShared();
    return result;
}

int MemoryDatabaseLayer::Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    MemoryDatabaseFile* g = FileOf(file);
    if (!g || g->IsReadOnly() || offset < 0)
        return SQLITE_IOERR_WRITE;
    g->m_imageLock.LockExclusive();
    // Bytes between the old end and the offset are zeros, never stale heap bytes.
    if (g->GetSize() < uint64_t(offset))
        g->SetSize(uint64_t(offset), true);
    // Unlike Read, this moves the stream's cursor, so position and write must stay under the same
    // exclusive hold.
    g->SetPosition(uint64_t(offset));
    const bool all = g->fMemoryStream::Write(buffer, uint64_t(amount)) == uint64_t(amount);
    g->m_imageLock.UnlockExclusive();
    return all ? SQLITE_OK : SQLITE_IOERR_WRITE;
}

int MemoryDatabaseLayer::Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    MemoryDatabaseFile* g = FileOf(file);
    if (!g || g->IsReadOnly() || size < 0)
        return SQLITE_IOERR;
    g->m_imageLock.LockExclusive();
    g->SetSize(uint64_t(size), true);
    g->m_imageLock.UnlockExclusive();
    return SQLITE_OK;
}

// The image lives in memory, so there is nothing to flush; the call only tells a writable image
// from one that is read-only or gone.
int MemoryDatabaseLayer::Sync(sqlite3_file* file, int)
{
    MemoryDatabaseFile* g = FileOf(file);
    return !g || g->IsReadOnly() ? SQLITE_IOERR_FSYNC : SQLITE_OK;
}

int MemoryDatabaseLayer::FileSize(sqlite3_file* file, sqlite3_int64* out)
{
    MemoryDatabaseFile* g = FileOf(file);
    if (!g)
        return SQLITE_IOERR_FSTAT;
    const bool shared = !g->IsReadOnly();
    if (shared)
        g->m_imageLock.LockShared();
    *out = sqlite3_int64(g->GetSize());
    if (shared)
        g->m_imageLock.UnlockShared();
    return SQLITE_OK;
}
