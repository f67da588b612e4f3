// The archive object: construction and teardown, file names, part lookups by name, part
// requests, memory estimates and unloading.
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"

#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceLoadedBlocks.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceStage.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"
#include "kestro/src/core/resource/archive/ArchiveLinkWalk.h"
#include "kestro/src/core/resource/archive/ArchiveMemory.h"

#include <new>
#include <strings.h>

using namespace ArchiveFormat;
using ArchiveMemory::FreeArray;

namespace
{
// Folder prefix from the manager: rootPrefix with a '\' added, then the sub-prefix without a
// leading '\' and with a trailing one.
fStringA PrefixedFolder(const fStringA& sub)
{
    ResourceManager* m = ResourceManager::Get();
    fStringA out;
    if (!m)
        return out;
    out = m->rootPrefix;
    // An empty root gets no separator, which would otherwise turn a relative folder into a rooted
    // one. Root "data" with sub-prefix "\loc" gives "data\loc\".
    if (!out.IsEmpty() && out[out.Length() - 1] != '\\')
        out.AppendChars("\\", 1);
    const char* s = sub.CStr();
    uint64_t n = sub.Length();
    if (n && s[0] == '\\')
    {
        ++s;
        --n;
    }
    // A sub-prefix of just "\" is empty by now; the test also keeps s[n - 1] from reading before
    // the text.
    if (n)
    {
        out.AppendChars(s, n);
        if (s[n - 1] != '\\')
            out.AppendChars("\\", 1);
    }
    return out;
}
} // namespace

ResourcePackedArchive::ResourcePackedArchive(ResourceArchiveHandle* owner, const fStringA& name,
                                             ResourceContext* context, ResourceLoader* loader)
    : ResourceArchive(owner, name, context, loader)
{
    // Until a header is read no part is the main one. FreeHeaderData restores the same value.
    m_header.mainPart = kPartNone;
}

ResourcePackedArchive::~ResourcePackedArchive()
{
    ResourceLockScope lock;
    if (GetState() != kUnloaded)
        UnloadContent();
    // These run even when UnloadContent has just done the same work, so FreeHeaderData and
    // FreeTask must both stay callable on an archive that is already empty.
    FreeHeaderData();
    FreeTask();
    if (m_stage)
        m_stage->Release();
    m_stage = nullptr;
}

ResourceArchive* ResourcePackedArchive::Create(ResourceArchiveHandle* owner, const fStringA& name,
                                               ResourceContext* context, ResourceLoader* loader)
{
    return new (std::nothrow) ResourcePackedArchive(owner, name, context, loader);
}

// A name with a drive letter or a leading "//" is used as it stands. Any other name is appended
// directly to rootPrefix, with no separator added in between.
fStringA ResourcePackedArchive::BasePath() const
{
    const fStringA& n = Name();
    const char* s = n.CStr();
    const uint64_t len = n.Length();
    if ((len > 2 && s[1] == ':') || (len > 3 && s[0] == '/' && s[1] == '/'))
        return n;
    ResourceManager* m = ResourceManager::Get();
    fStringA out = m ? m->rootPrefix : fStringA();
    out.Append(n);
    return out;
}

// The main part, and every part of an archive without kFlagStreamed, lives in the ".ovl" file.
// Other parts share one ".ovs" file, or have one each with kFlagPerPartFiles: part "Lod1" of
// "park" is then read from "park.ovs.Lod1".
fStringA ResourcePackedArchive::PartFilePath(uint32_t part) const
{
    fStringA path = BasePath();
    if (part == m_header.mainPart || !(m_header.flags & kFlagStreamed))
    {
        path.AppendCString(".ovl");
        return path;
    }
    path.AppendCString(".ovs");
    if (m_header.flags & kFlagPerPartFiles)
    {
        path.AppendChars(".", 1);
        path.AppendCString(PartName(part));
    }
    return path;
}

fStringA ResourcePackedArchive::DebugFilePath() const
{
    const fStringA& n = Name();
    fStringA path;
    if (!(n.Length() > 1 && n[1] == ':'))
    {
        ResourceManager* m = ResourceManager::Get();
        path = PrefixedFolder(m ? m->thirdPrefix : fStringA());
    }
    path.Append(n);
    path.AppendCString(".ovd");
    return path;
}

// Returns an empty string, not null, for a missing table or a bad index, so FindPart can pass the
// result straight to strcasecmp.
const char* ResourcePackedArchive::PartName(uint32_t part) const
{
    if (!m_partRecords || part >= m_header.partCount)
        return "";
    return PoolString(m_partNamePool, m_header.partNamePoolSize, m_partRecords[part].nameOffset);
}

const char* ResourcePackedArchive::EntryName(uint32_t index) const
{
    if (!m_entryRecords || index >= m_header.entryCount)
        return "";
    return NameAt(m_entryRecords[index].nameOffset);
}

ResourceTypeDesc* ResourcePackedArchive::EntryType(uint32_t index) const
{
    if (!m_entryRecords || index >= m_header.entryCount)
        return nullptr;
    return TypeAt(m_entryRecords[index].typeIndex);
}

// Gives "name:extension", or an empty string when the entry has no resolved type.
fStringA ResourcePackedArchive::EntryFullName(uint32_t index) const
{
    ResourceTypeDesc* type = EntryType(index);
    if (!type)
        return fStringA();
    fStringA out(EntryName(index));
    out.AppendChars(":", 1);
    out.Append(type->Extension());
    return out;
}

// Turns an entry pointer back into its index by its place in m_entries. A pointer outside the
// array gives 0xFFFFFFFF, which EntryType answers with null, so the two calls can be chained
// without a check.
uint32_t ResourcePackedArchive::EntryIndex(const ResourceEntry* entry) const
{
    if (!m_entries || entry < m_entries || entry >= m_entries + m_header.entryCount)
        return 0xFFFFFFFFu;
    return uint32_t(entry - m_entries);
}

// Linear search in which the first record with the hash wins. Without a match the hash itself is
// returned, so the caller has to tell an index from an unmatched hash.
uint32_t ResourcePackedArchive::EntryByHash(uint32_t hash) const
{
    for (uint32_t i = 0; i < m_header.entryCount; ++i)
        if (m_entryRecords[i].symbolHash == hash)
            return i;
    return hash;
}

// Null means either a bad index or a part that has no run-time record at present; callers treat
// both as not loaded.
ResourceArchivePart* ResourcePackedArchive::PartRuntime(uint32_t part) const
{
    if (!m_parts || part >= m_header.partCount)
        return nullptr;
    return m_parts[part];
}

// Creates the record on first use and returns the existing one after that. Null means a bad index,
// no part table or a failed allocation.
ResourceArchivePart* ResourcePackedArchive::CreatePartRuntime(uint32_t part)
{
    if (!m_parts || part >= m_header.partCount)
        return nullptr;
    if (!m_parts[part])
    {
        m_parts[part] = new (std::nothrow) ResourceArchivePart();
        if (m_parts[part])
            m_parts[part]->index = part;
    }
    return m_parts[part];
}

void ResourcePackedArchive::FreePartScratch(ResourceArchivePart& p)
{
    FreeArray(p.rawRecords);
    FreeArray(p.rawEntryFixups);
    FreeArray(p.rawLinks);
    FreeArray(p.rawDirectory);
}

void ResourcePackedArchive::FreePartRuntime(uint32_t part)
{
    ResourceArchivePart* p = PartRuntime(part);
    if (!p)
        return;
    FreePartScratch(*p);
    // Only blocks flagged kOwnsMemory are freed here; other block memory belongs elsewhere.
    // UnloadOnePart clears the flags after freeing, so a block is not freed twice. The block count
    // comes from m_partRecords, which therefore has to outlive the run-time records.
    if (p->blocks)
        for (uint32_t b = 0; b < m_partRecords[part].blockCount; ++b)
            if (p->blocks[b].runtimeFlags & BlockRecord::kOwnsMemory)
                MemFree(p->blocks[b].memory);
    FreeArray(p->links);
    FreeArray(p->linkRecords);
    FreeArray(p->heaps);
    FreeArray(p->blocks);
    FreeArray(p->groups);
    FreeArray(p->chunks);
    FreeArray(p->entryFixups);
    FreeArray(p->groupRanges);
    FreeArray(p->namedLinkRecords);
    FreeArray(p->namedLinks);
    FreeArray(p->sites);
    delete p;
    m_parts[part] = nullptr;
}

// Finds a part by name without regard to case. With a hash table it searches by hash, which needs
// the table sorted by ascending hash; without one it searches the part records directly, which
// needs them sorted by name in strcasecmp order.
uint32_t ResourcePackedArchive::FindPart(const char* name) const
{
    if (!m_partRecords || !name)
        return kPartNone;
    const uint32_t n = m_header.partCount;
    if (m_partHashes)
    {
        const uint32_t hash = ResourceHash(name);
        uint32_t lo = 0, hi = n;
        // Finds the first record whose hash is not below the wanted one. For hashes 3, 7, 7, 9 and
        // a wanted 7, hi drops to 2 and then 1, lo rises to 1, and the scan below starts at record
        // 1.
        while (lo < hi)
        {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (m_partHashes[mid].hash < hash)
                lo = mid + 1;
            else
                hi = mid;
        }
        // Different names can share a hash, so each record of the run is compared by name. The
        // index is checked against the part count before it is used.
        for (uint32_t i = lo; i < n && m_partHashes[i].hash == hash; ++i)
            if (m_partHashes[i].index < n && strcasecmp(PartName(m_partHashes[i].index), name) == 0)
                return m_partHashes[i].index;
        return kPartNone;
    }
    uint32_t lo = 0, hi = n;
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int c = strcasecmp(PartName(mid), name);
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return kPartNone;
}

// A part without a run-time record reports 0, the same state UnloadOnePart sets before it frees
// the record.
int32_t ResourcePackedArchive::PartState(uint32_t part)
{
    fScopedLock hold(m_lock);
    ResourceArchivePart* p = PartRuntime(part);
    return p ? p->state : 0;
}

fStringA ResourcePackedArchive::PartRequestName(uint32_t part)
{
    // kPartDebug and kPartMain are special numbers rather than table indexes, so they are handled
    // before the part table is consulted.
    if (part == kPartDebug)
        return m_debugRequestName;
    if (part == kPartMain)
        return RequestName();
    fScopedLock hold(m_lock);
    ResourceArchivePart* p = PartRuntime(part);
    return p ? p->requestName : fStringA();
}

void ResourcePackedArchive::SetTimings(uint32_t part, int64_t queueMs, int64_t loadMs)
{
    if (part == kPartDebug)
    {
        m_debugQueueMs = queueMs;
        m_debugLoadMs = loadMs;
        return;
    }
    if (part == kPartMain)
        part = m_header.mainPart;
    // Timings for a part that has no run-time record are dropped.
    fScopedLock hold(m_lock);
    if (ResourceArchivePart* p = PartRuntime(part))
    {
        p->queueMs = queueMs;
        p->loadMs = loadMs;
    }
}

void ResourcePackedArchive::VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b)
{
    // Archives may link to each other in a ring, since OpenLinkedArchives refuses only a direct
    // link to itself. Each recursive method here opens an ArchiveLinkWalk and gives up once it
    // reports TooDeep, so such a ring cannot recurse without end.
    const ArchiveLinkWalk walk;
    if (!walk.TooDeep())
        ResourceArchive::VisitArchives(visitor, a, b);
}

uint32_t ResourcePackedArchive::DepthOf(const ResourceProvider* other)
{
    const ArchiveLinkWalk walk;
    return walk.TooDeep() ? 0 : ResourceArchive::DepthOf(other);
}

bool ResourcePackedArchive::HasPart(const fStringA& partName)
{
    const ArchiveLinkWalk walk;
    if (walk.TooDeep())
        return false;
    if (FindPart(partName.CStr()) != kPartNone)
        return true;
    for (uint32_t i = 0; i < LinkedArchiveCount(); ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            if (h->Archive() && h->Archive()->HasPart(partName))
                return true;
    return false;
}

// Returns 0 when neither this archive nor a linked one has the part, 2 when every archive that has
// it is in state 4 or 5, and 1 as soon as one of them is in another state. An own state of 5 with
// a linked archive answering 1 therefore gives 1.
int32_t ResourcePackedArchive::IsPartLoaded(const fStringA& partName)
{
    const ArchiveLinkWalk walk;
    if (walk.TooDeep())
        return 0;
    int32_t result = 0;
    const uint32_t part = FindPart(partName.CStr());
    if (part != kPartNone)
    {
        const int32_t s = PartState(part);
        if (s != 4 && s != 5)
            return 1;
        result = 2;
    }
    for (uint32_t i = 0; i < LinkedArchiveCount(); ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            if (ResourceArchive* a = h->Archive())
            {
                const int32_t m = a->IsPartLoaded(partName);
                if (m == 1)
                    return 1;
                if (m == 2)
                    result = 2;
            }
    return result;
}

// Keeps "this archive has no such part" (-1) apart from "the part exists but has no run-time
// record" (0).
int32_t ResourcePackedArchive::OwnPartLoadState(uint32_t part)
{
    if (part == kPartNone)
        return -1;
    return PartState(part);
}

int32_t ResourcePackedArchive::PartLoadState(const fStringA& partName)
{
    const ArchiveLinkWalk walk;
    if (walk.TooDeep())
        return -1;
    int32_t r = OwnPartLoadState(FindPart(partName.CStr()));
    for (uint32_t i = 0; i < LinkedArchiveCount(); ++i)
    {
        ResourceArchiveHandle* h = LinkedArchive(i);
        // The cast is unchecked, so this relies on linked handles holding archives of this class.
        ResourcePackedArchive* a = h ? static_cast<ResourcePackedArchive*>(h->Archive()) : nullptr;
        if (!a)
            continue;
        const int32_t m = a->PartLoadState(partName);
        if (m == r)
            continue;
        // Folds two differing states into one. An archive without the part (-1) leaves the other
        // state as it is, and 5 wins over everything. 0 with 1 gives 1, 3 with 4 gives 3, and
        // other mixtures give 2. Starting from 4, a linked 3 makes it 3 and a following 0 makes it
        // 2.
        const int32_t hi = r > m ? r : m, lo = r < m ? r : m;
        if (lo == -1 || hi == 5)
            r = hi;
        else if (hi == 1 && lo == 0)
            r = 1;
        else if (hi == 4 && lo == 3)
            r = 3;
        else
            r = 2;
    }
    return r;
}

bool ResourcePackedArchive::PartMemory(uint32_t part, uint64_t& cpuBytes, uint64_t& gpuBytes)
{
    cpuBytes = gpuBytes = 0;
    if (part == kPartNone || !m_partRecords || part >= m_header.partCount)
        return false;
    // Stored sizes answer without the lock and whether or not the part is loaded.
    if (m_partSizes)
    {
        cpuBytes = m_partSizes[part].cpuBytes;
        gpuBytes = m_partSizes[part].gpuBytes;
        return true;
    }
    fScopedLock hold(m_lock);
    ResourceArchivePart* mainRt = PartRuntime(m_header.mainPart);
    ResourceArchivePart* p = PartRuntime(part);
    // Without stored sizes the figures come from run-time records, which count only while both the
    // main part and this part are in states 3 to 5.
    if (!mainRt || !p || mainRt->state < 3 || mainRt->state > 5 || p->state < 3 || p->state > 5)
        return false;
    const PartRecord& r = m_partRecords[part];
    // Bookkeeping grows with the link count: 9 links give 2 * (32 + 26 * 10) = 584 bytes plus the
    // directory. The count is widened before 1 is added, so the largest 32-bit value does not wrap
    // to zero.
    uint64_t cpu = 2 * (32 + 26 * (uint64_t(r.linkCount) + 1)) + p->directoryBytes;
    if (p->blocks)
        for (uint32_t b = 0; b < r.blockCount; ++b)
            cpu += p->blocks[b].size;
    uint64_t gpu = 0;
    if (p->groups)
        for (uint32_t g = 0; g < r.groupCount; ++g)
        {
            cpu += p->groups[g].cpuBytes;
            gpu += p->groups[g].gpuBytes;
        }
    cpuBytes = cpu;
    gpuBytes = gpu;
    return true;
}

// Adds this archive's and the linked archives' bytes to cpuBytes and gpuBytes instead of
// overwriting them, so the caller must initialise both. The return value covers this call alone,
// and is -1 when nothing was counted.
int64_t ResourcePackedArchive::GetMemoryUse(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes)
{
    const ArchiveLinkWalk walk;
    if (walk.TooDeep())
        return -1;
    uint64_t cpu = 0, gpu = 0;
    // The result can be ignored because PartMemory zeroes both outputs before it can fail.
    PartMemory(FindPart(partName.CStr()), cpu, gpu);
    int64_t total = int64_t(cpu + gpu);
    for (uint32_t i = 0; i < LinkedArchiveCount(); ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            if (ResourceArchive* a = h->Archive())
            {
                uint64_t c = 0, g = 0;
                const int64_t t = a->GetMemoryUse(partName, c, g);
                cpu += c;
                gpu += g;
                // A linked archive answers -1 when it has nothing to count; adding that would take
                // a byte off the total.
                total += t < 0 ? 0 : t;
            }
    cpuBytes += cpu;
    gpuBytes += gpu;
    return total == 0 ? -1 : total;
}

// Visits the archive's own names first, then the linked archives if the visitor wants them.
// keepGoing is tested before every step, so the visitor can stop the walk from inside a callback.
void ResourcePackedArchive::VisitPartNames(ResourcePartNameVisitor& visitor)
{
    const ArchiveLinkWalk walk;
    if (walk.TooDeep())
        return;
    for (uint32_t p = 0; m_partRecords && p < m_header.partCount && visitor.keepGoing; ++p)
        visitor.VisitPartName(PartName(p));
    if (!visitor.keepGoing || !visitor.VisitLinked())
        return;
    for (uint32_t i = 0; i < LinkedArchiveCount() && visitor.keepGoing; ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            h->VisitPartNames(visitor);
}

// Queues a request here and in every linked archive that has the part. True means at least one
// request was created somewhere along the links.
bool ResourcePackedArchive::RequestPart(const fStringA& partName, const fStringA& requesterName, int32_t priority,
                                        uint64_t order)
{
    const ArchiveLinkWalk walk;
    if (walk.TooDeep())
        return false;
    bool added = false;
    const uint32_t part = FindPart(partName.CStr());
    if (part != kPartNone)
        if (ResourceRequest* r = ResourceRequest::Create(this, part, requesterName, priority, order))
        {
            Loader()->AddPartRequest(r);
            added = true;
        }
    // The |= always makes the call; a short-circuiting || would stop asking linked archives after
    // the first success.
    for (uint32_t i = 0; i < LinkedArchiveCount(); ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            if (ResourceArchive* a = h->Archive())
                added |= a->RequestPart(partName, requesterName, priority, order);
    return added;
}

// Passes the release to linked archives before queueing its own, the reverse of RequestPart. Their
// answers are ignored: the result tells only whether this archive has the part.
bool ResourcePackedArchive::ReleasePart(const fStringA& partName)
{
    const ArchiveLinkWalk walk;
    if (walk.TooDeep())
        return false;
    for (uint32_t i = 0; i < LinkedArchiveCount(); ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            if (ResourceArchive* a = h->Archive())
                a->ReleasePart(partName);
    const uint32_t part = FindPart(partName.CStr());
    if (part == kPartNone)
        return false;
    if (ResourceRequest* r = ResourceRequest::Create(this, part, fStringA(), 0, 0))
        Loader()->AddReleaseRequest(r);
    return true;
}

void ResourcePackedArchive::RequestDebugData()
{
    const ArchiveLinkWalk walk;
    if (walk.TooDeep())
        return;
    // Loaded debug data is not requested again, but linked archives are still asked, as each keeps
    // its own.
    if (!m_debugLoaded)
        if (ResourceRequest* r = ResourceRequest::Create(this, kPartDebug, fStringA(), -1, 0))
            Loader()->AddPartRequest(r);
    for (uint32_t i = 0; i < LinkedArchiveCount(); ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            if (ResourceArchive* a = h->Archive())
                a->RequestDebugData();
}

// Opens the archives named in the header and places a dependent request on each for this archive's
// owner. Does nothing unless PendingLinks still equals the full link count.
void ResourcePackedArchive::OpenLinkedArchives()
{
    const uint32_t n = m_header.linkedArchiveCount;
    if (n == 0 || PendingLinks() != n || !m_linked)
        return;
    const char* name = Name().CStr();
    uint64_t folderLength = 0;
    // Linked names are relative to this archive's folder. For "park\main" the length becomes 5, so
    // a linked "props" opens as "park\props"; a name without a separator leaves the prefix empty.
    for (uint64_t i = 0; i < Name().Length(); ++i)
        if (name[i] == '\\' || name[i] == '/')
            folderLength = i + 1;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (m_linked[i])
            continue;
        fStringA path = fStringA::FromChars(name, folderLength);
        path.AppendCString(NameAt(m_linkedNames[i]));
        ResourceArchiveHandle* h = AcquireArchiveHandle(path, Context());
        if (h == Owner())
        {
            // An archive that names itself gains nothing from the link.
            ::Release(h);
            continue;
        }
        // A link that could not be acquired, like the self link above, leaves its slot null, which
        // is why every loop over linked archives tests the handle.
        if (!h)
            continue;
        m_linked[i] = h;
        // Records that a dependent request is outstanding, so that OnRequestsReleased or
        // FreeHeaderData gives it back, whichever comes first, and not both.
        m_linkedRequested[i] = true;
        ::AddDependentRequest(h, Owner(), RequestName(), Loader()->OpenChainEnd());
    }
}

void ResourcePackedArchive::OnRequestsReleased()
{
    for (uint32_t i = 0; i < LinkedArchiveCount(); ++i)
        if (m_linked[i] && m_linkedRequested[i])
        {
            // Only the request ends here; the handle stays in m_linked until FreeHeaderData
            // releases it.
            m_linkedRequested[i] = false;
            ReleaseDependentRequest(m_linked[i]);
        }
    // UnloadOnePart leaves the main part out of its own event, so this is where the main part's is
    // sent.
    if (m_header.mainPart != kPartNone)
        SendResourceEvent(m_header.mainPart, 1);
}

void ResourcePackedArchive::UnloadPart(uint32_t part)
{
    if (part == kPartMain)
        part = m_header.mainPart;
    UnloadOnePart(part);
}

// Takes one part down and frees its run-time record. The type callbacks come first, while the data
// is still in place; then content is released and links are undone, and only after that is block
// memory freed. Does nothing for a part without a record.
void ResourcePackedArchive::UnloadOnePart(uint32_t part)
{
    fScopedLock hold(m_lock);
    ResourceArchivePart* p = PartRuntime(part);
    if (!p)
        return;
    // A part in any other state has not had its data announced, so it is freed without type
    // callbacks, block removal, cross fix-ups or an event.
    const bool wasLoaded = p->state >= 3 && p->state <= 5;
    if (wasLoaded)
        for (uint32_t i = 0; i < p->linkCount; ++i)
        {
            const uint32_t e = EntryIndex(p->links[i].entry);
            ResourceTypeDesc* type = EntryType(e);
            if (type && p->links[i].data)
                type->OnPartDataUnloading(reinterpret_cast<void*>(p->links[i].data));
        }
    ReleaseContent(*p);
    UnlinkPart(*p);
    if (p->blocks)
        for (uint32_t b = 0; b < m_partRecords[part].blockCount; ++b)
        {
            // The block leaves the loaded-block registry before its memory is freed, so the
            // registry never lists an address that may already have been reused.
            if (wasLoaded && p->blocks[b].memory)
                ResourceLoadedBlocks::Remove(p->blocks[b].memory);
            if (p->blocks[b].runtimeFlags & BlockRecord::kOwnsMemory)
                MemFree(p->blocks[b].memory);
            p->blocks[b].memory = nullptr;
            // Clearing the flags keeps FreePartRuntime, called below, from freeing the same memory
            // again.
            p->blocks[b].runtimeFlags = 0;
        }
    p->state = 0;
    p->requestName.Release();
    if (wasLoaded)
    {
        // Slots elsewhere that pointed into this part now read null.
        ApplyIncomingCrossFixups(*p);
        if (part != m_header.mainPart)
            SendResourceEvent(part, 1);
    }
    // Has to be last: it deletes p, which the steps above still use.
    FreePartRuntime(part);
}

void ResourcePackedArchive::FreeDebugData()
{
    FreeArray(m_debugBlock);
    FreeArray(m_debugSpans);
    FreeArray(m_debugFileWords);
    FreeArray(m_debugSources);
    m_debugPool = nullptr;
    m_debugLoaded = false;
    m_debugDataSize = 0;
}

// Empties the archive from the top down: the running task and stage, then the secondary parts, the
// debug data, the main part and finally the header tables. The header goes last because unloading
// a part reads its part and entry records.
void ResourcePackedArchive::UnloadContent()
{
    FreeTask();
    if (m_stage)
        m_stage->Release();
    m_stage = nullptr;
    if (m_parts)
    {
        for (uint32_t p = 0; p < m_header.partCount; ++p)
            if (p != m_header.mainPart && PartRuntime(p))
                UnloadOnePart(p);
        FreeDebugData();
        // Without a header mainPart is kPartNone, and the range test skips the unload.
        if (m_header.mainPart < m_header.partCount)
            UnloadOnePart(m_header.mainPart);
    }
    // Covers an archive with no part table, for which the branch above did not run.
    FreeDebugData();
    FreeHeaderData();
}

void ResourcePackedArchive::FreeTask()
{
    // Content loaders are destroyed first, while the task they were working on is still intact.
    DestroyContentLoaders();
    FreeArray(m_task.pointerFixups);
    FreeArray(m_task.rawPointerFixups);
    m_task.pointerFixupCount = 0;
    m_task.requestName.Release();
    if (m_task.tag)
        m_task.tag->Release();
    m_task.tag = nullptr;
    // The stream is only forgotten, not deleted: the task does not own it.
    m_task.stream = nullptr;
    m_task.part = kPartNone;
    m_task.pass = -1;
    m_task.finaliseCursor = 0;
    m_task.rangeFetched = false;
    m_task.partEnd = 0;
}

// Frees every table built from the header and returns the archive to its state after construction.
// The loops take their counts from m_header, so it may be reset only after all of them have run.
void ResourcePackedArchive::FreeHeaderData()
{
    // Part records have to go before m_partRecords, from which FreePartRuntime reads each block
    // count.
    if (m_parts)
        for (uint32_t p = 0; p < m_header.partCount; ++p)
            FreePartRuntime(p);
    FreeArray(m_parts);
    if (m_holders)
        for (uint32_t i = 0; i < m_header.referenceCount; ++i)
            delete m_holders[i];
    FreeArray(m_holders);
    if (m_entries)
    {
        // Last first: every reference resolved to an entry is moved off it before it goes.
        for (uint32_t i = m_header.entryCount; i-- > 0;)
        {
            m_entries[i].data = 1;
            ResourceReference::EvictReferences(&m_entries[i]);
        }
        FreeArray(m_entries);
    }
    if (m_linked)
        for (uint32_t i = 0; i < m_header.linkedArchiveCount; ++i)
            if (ResourceArchiveHandle* h = m_linked[i])
            {
                // The slot is cleared before the handle is released, so code reached through the
                // release finds no link here instead of a handle being let go.
                m_linked[i] = nullptr;
                // The request may already have been given back by OnRequestsReleased; the handle
                // itself is released either way.
                if (m_linkedRequested[i])
                    ReleaseDependentRequest(h);
                ::Release(h);
            }
    FreeArray(m_linked);
    FreeArray(m_linkedRequested);
    FreeArray(m_namePool);
    FreeArray(m_rawTables);
    FreeArray(m_types);
    FreeArray(m_resolvedTypes);
    FreeArray(m_typeExtensionHashes);
    FreeArray(m_entryRecords);
    m_entryWords1 = fArray<uint32_t>();
    m_entryWords2 = fArray<uint32_t>();
    m_extraWords = fArray<uint32_t>();
    FreeArray(m_partNamePool);
    FreeArray(m_partRecords);
    FreeArray(m_partHashes);
    FreeArray(m_linkedNames);
    FreeArray(m_aux);
    FreeArray(m_references);
    FreeArray(m_crossFixups);
    FreeArray(m_partSizes);
    // Zero counts make the index checks in the accessors reject every part and entry from here on.
    // mainPart is set separately because its empty value is kPartNone.
    m_header = ArchiveFormat::Header{};
    m_header.mainPart = kPartNone;
    m_headerRead = false;
    m_dataAreaStart = 0;
}
