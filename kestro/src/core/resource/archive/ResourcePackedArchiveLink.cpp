// Linking of loaded part data: type resolution, pointer, entry and cross-part fix-ups, entry
// links and their data, references to outside resources, content loaders, activation and the
// lookups by name. Every fix-up record is range-checked against its block before it writes.
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"

#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"
#include "kestro/src/core/resource/archive/ArchiveLinkWalk.h"
#include "kestro/src/core/resource/archive/ArchiveMemory.h"

#include <cstring>
#include <new>
#include <strings.h>

using namespace ArchiveFormat;
using ArchiveMemory::AllocArray;
using ArchiveMemory::FreeArray;

namespace
{
// The bits of a link's word that hold its part index; mask with this before comparing with an
// index, as kActive shares the word.
constexpr uint32_t kPartBits = 0x7FFFFFFFu;

// Pointer slots in loaded blocks need not be aligned.
void WriteSlot(void* slot, uint64_t value) { std::memcpy(slot, &value, 8); }
} // namespace

// The holder listens to its own reference, so each change of the resource behind it reaches
// OnReferenceChanged, which rewrites the slot in the block.
ResourceReferenceHolder::ResourceReferenceHolder(ResourcePackedArchive* archive, const ReferenceRecord& record,
                                                 const fStringA& name)
    : m_reference(name, record.symbolHash), m_archive(archive), m_record(record)
{
    m_reference.AddListener(this);
}

ResourceReferenceHolder::~ResourceReferenceHolder()
{
    // Leave before the reference goes, so its farewell does not reach a half-destroyed holder.
    m_reference.RemoveListener(this);
}

void ResourceReferenceHolder::OnReferenceChanged()
{
    // The slot is looked up anew on each change instead of being kept as a pointer, so nothing is
    // written while the part that holds it is not loaded.
    uint8_t* slot = m_archive->BlockAddress(m_record.block, m_record.offset, 8);
    if (!slot)
        return;
    const uint64_t data = m_reference.Entry()->data;
    // Readers of the slot see a full address or null: markers up to 3 and data with either low bit
    // set are written as 0. SetEntryData differs here, as it masks the low bits and keeps the
    // address.
    WriteSlot(slot, data > 3 && (data & 3) == 0 ? data : 0);
}

// Fills two tables parallel to m_types. An unresolved type keeps its place with a null pointer and
// the hash 0xFFFFFFFF, so type indices stay valid for all later lookups.
void ResourcePackedArchive::ResolveTypes()
{
    for (uint32_t t = 0; t < m_header.typeCount; ++t)
    {
        const TypeRecord& r = m_types[t];
        ResourceTypeDesc* type = FindTypeByKey(r.typeKey);
        if (!type)
        {
            const char* full = NameAt(r.nameOffset);
            // The fallback by name splits at the first and the last colon: a:b:c gives a, b and c,
            // and a:b:c:d gives b:c as the middle piece. A name with fewer than two colons stays
            // unresolved.
            const char* first = std::strchr(full, ':');
            const char* last = std::strrchr(full, ':');
            if (first && last && first != last)
                type = FindType(fStringA::FromChars(full, uint64_t(first - full)),
                                fStringA::FromChars(first + 1, uint64_t(last - first - 1)), fStringA(last + 1),
                                r.version);
        }
        m_resolvedTypes[t] = type;
        m_typeExtensionHashes[t] = type ? type->ExtensionHash() : 0xFFFFFFFFu;
    }
}

// Runs through the whole table without stopping at a hit, since more than one record may have
// resolved to the same type.
void ResourcePackedArchive::ForgetType(ResourceTypeDesc* type)
{
    for (uint32_t t = 0; t < TypeCount(); ++t)
        if (m_resolvedTypes[t] == type)
        {
            m_resolvedTypes[t] = nullptr;
            m_typeExtensionHashes[t] = 0xFFFFFFFFu;
        }
}

// Binary search that needs the parts sorted by first block, with ranges that do not overlap. With
// first blocks 0, 4 and 10 and counts 4, 6 and 2, block 11 is past part 1's end, so the search
// moves up and returns 2. A block in no part gives kPartNone.
uint32_t ResourcePackedArchive::PartOfBlock(uint32_t b) const
{
    uint32_t lo = 0, hi = m_header.partCount;
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        const PartRecord& r = m_partRecords[mid];
        if (b < r.firstBlock)
            hi = mid;
        else if (b >= r.firstBlock + r.blockCount)
            lo = mid + 1;
        else
            return mid;
    }
    return kPartNone;
}

// Same search over global offsets, but here both bounds are inclusive: an offset equal to
// highOffset still belongs to the part. A gap between parts gives kPartNone.
uint32_t ResourcePackedArchive::PartOfOffset(uint32_t offset) const
{
    uint32_t lo = 0, hi = m_header.partCount;
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        const PartRecord& r = m_partRecords[mid];
        if (offset < r.lowOffset)
            hi = mid;
        else if (offset > r.highOffset)
            lo = mid + 1;
        else
            return mid;
    }
    return kPartNone;
}

// Turns an archive-wide block index and offset into an address, or null unless the part is in
// states 3 to 5 and bytesNeeded bytes fit from the offset on.
uint8_t* ResourcePackedArchive::BlockAddress(uint32_t b, uint64_t offset, uint64_t bytesNeeded)
{
    if (!m_partRecords || b >= m_header.blockCount)
        return nullptr;
    fScopedLock hold(m_lock);
    const uint32_t part = PartOfBlock(b);
    ResourceArchivePart* p = PartRuntime(part);
    if (!p || p->state < 3 || p->state > 5 || !p->blocks)
        return nullptr;
    const BlockRecord& block = p->blocks[b - m_partRecords[part].firstBlock];
    // The room left is found by subtraction, so large values cannot wrap: in a block of 64 bytes,
    // offset 60 leaves 4 and a request for 8 fails.
    if (!block.memory || offset > block.size || bytesNeeded > block.size - offset)
        return nullptr;
    return block.memory + offset;
}

// Maps an archive-wide offset to memory. Unlike BlockAddress it takes no lock and does not look at
// the part's state, only at whether its blocks exist. bytesLeft may be null and is written only on
// success.
uint8_t* ResourcePackedArchive::GlobalAddress(uint32_t offset, uint64_t* bytesLeft)
{
    const uint32_t part = PartOfOffset(offset);
    ResourceArchivePart* p = PartRuntime(part);
    if (!p || !p->blocks)
        return nullptr;
    const uint32_t n = m_partRecords[part].blockCount;
    if (n == 0)
        return nullptr;
    // Finds the first block that starts after the offset; the one before it is the candidate. With
    // starts 0, 100 and 160, offset 120 gives the block at 100, which matches if it has more than
    // 20 bytes. Among blocks with equal starts the last is taken, so the blocks must be sorted by
    // globalOffset.
    uint32_t lo = 0, hi = n;
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (p->blocks[mid].globalOffset <= offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    const BlockRecord* match = nullptr;
    if (lo > 0)
    {
        const BlockRecord& b = p->blocks[lo - 1];
        if (offset - b.globalOffset < b.size)
            match = &b;
    }
    // An empty block fails the size test above, yet a fix-up may point at an empty last block: its
    // own start is accepted here, with 0 bytes left.
    if (!match && p->blocks[n - 1].size == 0 && p->blocks[n - 1].globalOffset == offset)
        match = &p->blocks[n - 1];
    if (!match || !match->memory)
        return nullptr;
    if (bytesLeft)
        *bytesLeft = match->size - (offset - match->globalOffset);
    return match->memory + (offset - match->globalOffset);
}

uint32_t ResourcePackedArchive::CrossFixupEnd(uint32_t part) const
{
    // A part's records run up to the next part's first record.
    uint32_t end = m_header.crossFixupCount;
    if (part + 1 < m_header.partCount && m_partRecords[part + 1].firstCrossFixup < end)
        end = m_partRecords[part + 1].firstCrossFixup;
    // The end is never below the part's first record, so a count taken as end minus first cannot
    // wrap. With first record 10, a next part starting at 14 gives 14, while one starting at 8
    // gives 10, an empty run.
    return end < m_partRecords[part].firstCrossFixup ? m_partRecords[part].firstCrossFixup : end;
}

// Serves two passes. A part's own records run strict and unranged, and a bad slot refuses the
// load. Records of other parts run ranged, to reach just those that point into a newly loaded
// part; there a bad slot is skipped and the result is always true.
bool ResourcePackedArchive::ApplyCrossFixups(uint32_t fromPart, uint32_t first, uint32_t end, uint32_t targetLow,
                                             uint32_t targetHigh, bool ranged, bool strict)
{
    for (uint32_t i = first; i < end; ++i)
    {
        const CrossFixup& x = m_crossFixups[i];
        if (ranged && x.targetOffset < targetLow)
            continue;
        // Leaving the loop here relies on the records of one part being sorted by target offset;
        // an unsorted run would lose the fix-ups after this one.
        if (ranged && x.targetOffset >= targetHigh)
            break;
        // A part's fix-ups write only its own blocks: a slot in another part would change data
        // that part's types have already checked.
        if (PartOfOffset(x.slotOffset) != fromPart)
        {
            if (strict)
                return Refuse("a cross-part fix-up's slot lies outside the part's blocks");
            continue;
        }
        uint64_t left = 0;
        uint8_t* slot = GlobalAddress(x.slotOffset, &left);
        if (!slot)
        {
            // A part's own fix-up slots lie in its own blocks, which are loaded now.
            if (strict)
                return Refuse("a cross-part fix-up's slot lies outside the part's blocks");
            continue;
        }
        if (left < 8)
        {
            // The slot's 8 bytes would run past its block.
            if (strict)
                return Refuse("a cross-part fix-up's slot runs past its block");
            continue;
        }
        uint8_t* target = GlobalAddress(x.targetOffset, nullptr);
        // A target whose part is not loaded yet leaves 0 in the slot. When that part is linked,
        // ApplyIncomingCrossFixups comes back to this record and writes the real address, so parts
        // may load in any order.
        WriteSlot(slot, target ? uint64_t(reinterpret_cast<uintptr_t>(target)) + x.addend : 0);
    }
    return true;
}

// Goes over the other parts in states 3 to 5 and redoes their fix-ups that point into this one,
// replacing the zeros written while it was absent.
bool ResourcePackedArchive::ApplyIncomingCrossFixups(ResourceArchivePart& part)
{
    const PartRecord& r = m_partRecords[part.index];
    // A part without blocks, or with the offset range 0 to 0, cannot be the target of a fix-up.
    if (r.firstBlock >= m_header.blockCount || r.blockCount == 0 || (r.lowOffset == 0 && r.highOffset == 0))
        return true;
    for (uint32_t q = 0; q < m_header.partCount; ++q)
    {
        ResourceArchivePart* other = PartRuntime(q);
        if (q == part.index || !other || other->state < 3 || other->state > 5)
            continue;
        ApplyCrossFixups(q, m_partRecords[q].firstCrossFixup, CrossFixupEnd(q), r.lowOffset, r.highOffset, true,
                         false);
    }
    return true;
}

// The one place that changes an entry's data together with the slots that mirror it: setting
// entry.data alone would leave the sites on the old address. The entry keeps the low flag bits and
// the sites do not: 0x5001 is stored as 0x5001 in the entry and as 0x5000 in each slot. Markers up
// to 3 become null in the slots.
void ResourcePackedArchive::SetEntryData(ResourceEntry& entry, uint64_t data)
{
    entry.data = data;
    const uint64_t value = data > 3 ? data & ~uint64_t(3) : 0;
    for (auto* s = static_cast<ResourceEntrySite*>(entry.sites); s; s = s->next)
        WriteSlot(s->slot, value);
}

// Runs after the blocks and fix-up records are loaded. The steps build on each other: sites join
// their entries before data is set, links come after the main part has reset the entries, and the
// type checks come last because they follow pointers that all earlier steps write. False means the
// part must not be used.
bool ResourcePackedArchive::LinkPart(ResourceArchivePart& p)
{
    const uint32_t part = p.index;
    const PartRecord& r = m_partRecords[part];
    const bool mainPart = part == m_header.mainPart;
    // 1. Directory: named links become {entry name, entry link}.
    for (uint32_t i = 0; i < p.namedLinkCount; ++i)
    {
        const NamedLinkRecord& rec = p.namedLinkRecords[i];
        p.namedLinks[i].name = EntryName(rec.entry);
        // Only the address of the link is taken here; its contents are filled in step 5. An index
        // out of range keeps the name with a null link.
        p.namedLinks[i].link = rec.linkIndex < r.linkCount ? &p.links[rec.linkIndex] : nullptr;
    }
    // 2. Pointer fix-ups inside the part.
    for (uint32_t i = 0; i < m_task.pointerFixupCount; ++i)
    {
        const PointerFixup& f = m_task.pointerFixups[i];
        if (f.slotBlock >= r.blockCount || f.targetBlock >= r.blockCount)
            return Refuse("a pointer fix-up names a block the part does not have");
        const BlockRecord& slot = p.blocks[f.slotBlock];
        const BlockRecord& target = p.blocks[f.targetBlock];
        // The sum is made in 64 bits, as an offset of 0xFFFFFFFC plus 8 would wrap to 4 in 32 bits
        // and pass. The target may equal the block's size, which gives a pointer just past its
        // end.
        if (uint64_t(f.slotOffset) + 8 > slot.size || f.targetOffset > target.size)
            return Refuse("a pointer fix-up lies outside its block");
        WriteSlot(slot.memory + f.slotOffset, uint64_t(reinterpret_cast<uintptr_t>(target.memory)) + f.targetOffset);
    }
    // 3. Entry fix-ups: sites that follow their entry's data.
    for (uint32_t i = 0; i < p.entryFixupCount; ++i)
    {
        const EntryFixup& f = p.entryFixups[i];
        if (f.block >= r.blockCount || uint64_t(f.offset) + 8 > p.blocks[f.block].size || f.entry >= m_header.entryCount)
            return Refuse("an entry fix-up lies outside its block or names no entry");
    }
    // Entries point into this array from now on, so it must stay where it is until ReleaseContent
    // has taken each site off its list.
    if (!AllocArray(p.sites, p.entryFixupCount))
        return false;
    p.siteCount = p.entryFixupCount;
    for (uint32_t i = 0; i < p.entryFixupCount; ++i)
    {
        const EntryFixup& f = p.entryFixups[i];
        ResourceEntry& e = m_entries[f.entry];
        ResourceEntrySite& s = p.sites[i];
        s.slot = reinterpret_cast<uint64_t*>(p.blocks[f.block].memory + f.offset);
        WriteSlot(s.slot, e.data > 3 ? e.data & ~uint64_t(3) : 0);
        s.next = static_cast<ResourceEntrySite*>(e.sites);
        if (s.next)
            s.next->pointerToThis = &s.next;
        // pointerToThis holds the address of whichever pointer leads to the site, the entry's head
        // or the previous site's next. A site can thus be removed without walking the list;
        // joining at the head means the old head's pointer has to be redirected as well.
        s.pointerToThis = reinterpret_cast<ResourceEntrySite**>(&e.sites);
        e.sites = &s;
    }
    // The records are used up: from here on p.sites and its count stand for them.
    FreeArray(p.entryFixups);
    p.entryFixupCount = 0;
    // 4. Main part: entries and references come alive.
    if (mainPart)
    {
        // Clears the links, so this must come before step 5, but leaves the sites alone because
        // step 3 has just attached the main part's own. Data 2 is the marker for an entry that has
        // none yet.
        for (uint32_t i = 0; i < m_header.entryCount; ++i)
        {
            m_entries[i].archive = this;
            m_entries[i].data = 2;
            m_entries[i].links = nullptr;
        }
        ResourceManager* m = ResourceManager::Get();
        for (uint32_t i = 0; i < m_header.referenceCount; ++i)
        {
            const char* name = NameAt(m_references[i].nameOffset);
            fStringA text(name);
            // A name starting with ':' is looked up among the manager's shared names and replaced
            // by the text found; with no manager or no match it stays as stored.
            if (name[0] == ':' && m)
                if (const fStringA* shared = m->SharedName(text))
                    text = *shared;
            // The holder gets no provider here; BindReferences does that once the main part is
            // active.
            m_holders[i] = new (std::nothrow) ResourceReferenceHolder(this, m_references[i], text);
            if (!m_holders[i])
                return false;
        }
    }
    // 5. Entry links: new links go right after the head of their entry's list.
    const bool linkingNow = !p.linked;
    // A part that is already linked keeps its links: adding them a second time would put the same
    // nodes into their entries' lists twice.
    if (!p.linked)
    {
        for (uint32_t i = 0; i < r.linkCount; ++i)
        {
            const LinkRecord& l = p.linkRecords[i];
            ResourceEntryLink& link = p.links[i];
            link = ResourceEntryLink{};
            // An entry's data that cannot be found would leave the entry missing from a part
            // that otherwise loads: the whole load is refused instead.
            if (l.entry >= m_header.entryCount || (l.block >= r.blockCount && l.block != kNoBlock))
                return Refuse("an entry link names an entry or block the archive does not have");
            if (l.block != kNoBlock && l.offset > p.blocks[l.block].size)
                return Refuse("an entry link lies outside its block");
            uint64_t data = 0;
            // A block too small for the type's fixed record links no data (the entry stays
            // without data, as its type expects of a missing record).
            const ResourceTypeDesc* type = EntryType(l.entry);
            const uint64_t record = type ? type->DataRecordSize() : 0;
            // The offset check above keeps this subtraction from wrapping. With a record of 48
            // bytes, offset 32 in a block of 64 leaves 32, so no data is linked. An unresolved
            // type asks for 0 bytes and passes.
            if (l.block != kNoBlock && p.blocks[l.block].memory && p.blocks[l.block].size - l.offset >= record)
                data = uint64_t(reinterpret_cast<uintptr_t>(p.blocks[l.block].memory)) + l.offset;
            // The run-time span starts as zeros whatever bytes the archive stored there.
            if (data && type && type->DataRuntimeBytes())
                std::memset(reinterpret_cast<uint8_t*>(data) + type->DataRuntimeOffset(), 0, type->DataRuntimeBytes());
            ResourceEntry& e = m_entries[l.entry];
            link.entry = &e;
            link.data = data;
            // The link counts as active as soon as it has data; DeactivatePart clears the bit
            // again.
            link.word = (data != 0 ? ResourceEntryLink::kActive : 0) | (part & kPartBits);
            auto* head = static_cast<ResourceEntryLink*>(e.links);
            if (!head)
                e.links = &link;
            else
            {
                // The head stays in front, so the part linked first goes on supplying the data
                // ActivateOne reads from the head. Adding B and then C to a list holding A gives
                // A, C, B.
                link.prev = head;
                link.next = head->next;
                if (head->next)
                    head->next->prev = &link;
                head->next = &link;
            }
        }
        p.linkCount = r.linkCount;
        p.linked = true;
    }
    // 6. This part's cross-part fix-ups; 7. other parts' fix-ups into this part.
    if (!ApplyCrossFixups(part, r.firstCrossFixup, CrossFixupEnd(part), 0, 0, false, true))
        return false;
    if (!ApplyIncomingCrossFixups(p))
        return false;
    // 8. Every slot is written: the types check what their readers will follow.
    if (linkingNow)
        p.dataChecked = CheckLinkedData(p);
    // When an already linked part is linked again this returns the verdict of its first check, as
    // the types are not asked twice.
    return p.dataChecked;
}

// Makes one loader per content group and keeps the group's index, so loaders[g] belongs to
// groups[g] even when other groups are skipped. The caller owns both the loaders and the array.
bool ResourcePackedArchive::CreateContentLoaders(ResourceArchivePart& p, ResourceTypeLoaderBase**& loaders)
{
    const PartRecord& r = m_partRecords[p.index];
    if (!AllocArray(loaders, r.groupCount))
        return false;
    for (uint32_t g = 0; g < r.groupCount; ++g)
    {
        const uint32_t e = p.groups[g].entry;
        ResourceTypeDesc* type = EntryType(e);
        if (!type || e >= m_header.entryCount || !m_entries[e].links)
            continue;
        auto* head = static_cast<ResourceEntryLink*>(m_entries[e].links);
        // An entry may be linked by several parts, and the head may belong to another one. The
        // link of this part is preferred: when parts 0 and 3 both hold the entry, loading part 3
        // must fill part 3's record.
        uint64_t data = head->data;
        for (ResourceEntryLink* l = head; l; l = l->next)
            if ((l->word & kPartBits) == p.index)
            {
                data = l->data;
                break;
            }
        // A group whose entry has no data linked (a damaged archive) has no record to load into:
        // type loaders are handed real records only.
        if (!data)
            continue;
        loaders[g] = type->CreateLoader(EntryName(e), reinterpret_cast<void*>(data), type);
    }
    return true;
}

// The variant for the running load task, which owns the loaders through m_task until
// DestroyContentLoaders. The loaders of an earlier part are dropped first, and the count is set
// only on success, so it does not cover an array that failed to build.
bool ResourcePackedArchive::CreateContentLoaders(ResourceArchivePart& p)
{
    DestroyContentLoaders();
    // A group whose entry the archive does not have would drop its content without a word.
    for (uint32_t g = 0; g < m_partRecords[p.index].groupCount; ++g)
        if (p.groups[g].entry >= m_header.entryCount)
            return Refuse("a content group names an entry the archive does not have");
    if (!CreateContentLoaders(p, m_task.loaders))
        return false;
    m_task.loaderCount = m_partRecords[p.index].groupCount;
    return true;
}

void ResourcePackedArchive::DestroyContentLoaders()
{
    for (uint32_t g = 0; g < m_task.loaderCount; ++g)
        delete m_task.loaders[g];
    FreeArray(m_task.loaders);
    m_task.loaderCount = 0;
}

// Takes the part's sites off their entries, then lets fresh loaders release its chunks. It has to
// run before UnlinkPart, which clears the links, linked and dataChecked that this method relies
// on.
void ResourcePackedArchive::ReleaseContent(ResourceArchivePart& p)
{
    for (uint32_t i = 0; i < p.siteCount; ++i)
    {
        ResourceEntrySite& s = p.sites[i];
        // A site without a back pointer never joined a list, so there is nothing to take it from.
        if (!s.pointerToThis)
            continue;
        *s.pointerToThis = s.next;
        if (s.next)
            s.next->pointerToThis = s.pointerToThis;
    }
    FreeArray(p.sites);
    p.siteCount = 0;
    // Data a type refused was never handed to its loaders, so nothing of it is theirs to release.
    if (!p.groups || !p.chunks || !p.linked || !p.dataChecked)
        return;
    const PartRecord& r = m_partRecords[p.index];
    ResourceTypeLoaderBase** loaders = nullptr;
    if (!CreateContentLoaders(p, loaders))
        return;
    uint32_t maxPass = 0;
    for (uint32_t g = 0; g < r.groupCount; ++g)
        maxPass = p.groups[g].passCount > maxPass ? p.groups[g].passCount : maxPass;
    // Chunks are released by pass from last to first, and within a pass from the last group to the
    // first. With pass counts 2 and 3 the groups own chunks 0 to 1 and 2 to 4, and the order is 4,
    // 3, 1, 2, 0.
    for (uint32_t k = maxPass; k-- > 0;)
    {
        // Starts at the total chunk count for each pass, because the loop below counts it down to
        // each group's first chunk and ends at 0.
        uint32_t firstChunk = 0;
        for (uint32_t g = 0; g < r.groupCount; ++g)
            firstChunk += p.groups[g].passCount;
        for (uint32_t g = r.groupCount; g-- > 0;)
        {
            firstChunk -= p.groups[g].passCount;
            if (loaders && loaders[g] && p.groups[g].passCount > k)
                loaders[g]->ReleaseChunk(p.chunks[firstChunk + k].parameter);
        }
    }
    for (uint32_t g = 0; g < r.groupCount; ++g)
        delete loaders[g];
    FreeArray(loaders);
}

// Removes the part's links from their entries' lists before freeing the array they live in. Entry
// data is not changed here: DeactivatePart has to come first, since it needs these links to find
// which entries to move to another part.
void ResourcePackedArchive::UnlinkPart(ResourceArchivePart& p)
{
    for (uint32_t i = 0; p.links && i < p.linkCount; ++i)
    {
        ResourceEntryLink& l = p.links[i];
        if (!l.entry)
            continue;
        // The head has no previous link, so the entry itself must be moved on to the next one;
        // other links are closed over by their neighbours.
        if (l.entry->links == &l)
        {
            l.entry->links = l.next;
            if (l.next)
                l.next->prev = nullptr;
        }
        else
        {
            if (l.prev)
                l.prev->next = l.next;
            if (l.next)
                l.next->prev = l.prev;
        }
        l.entry = nullptr;
    }
    FreeArray(p.links);
    p.linkCount = 0;
    p.linked = false;
    p.dataChecked = false;
}

// Gives the entry's type only if that type wants resource events, so null may also mean a type
// that does not listen.
ResourceTypeDesc* ResourcePackedArchive::EventTypeOf(uint32_t entry) const
{
    if (!m_types || !m_resolvedTypes || entry >= m_header.entryCount)
        return nullptr;
    // Entries are stored type by type in type-table order.
    uint64_t end = 0;
    for (uint32_t t = 0; t < m_header.typeCount; ++t)
    {
        // Adds up the counts until the entry lies below the end. With counts 3, 0 and 5 the ends
        // are 3, 3 and 8, so entry 3 skips the empty type and belongs to type 2.
        end += m_types[t].entryCount;
        if (entry < end)
            return m_resolvedTypes[t] && m_resolvedTypes[t]->WantsResourceEvents() ? m_resolvedTypes[t] : nullptr;
    }
    return nullptr;
}

// Tells each listening type about all its entries that have data, not just those the named part
// supplies; the part name is passed so that the type can tell them apart. Kinds sent from this
// code are 3 for the main part and 2 for another part on activation, and 1 when an entry loses its
// data.
void ResourcePackedArchive::SendResourceEvent(uint32_t part, int32_t kind)
{
    if (!m_types || !m_entries)
        return;
    const char* partName = PartName(part);
    uint32_t next = 0;
    for (uint32_t t = 0; t < m_header.typeCount; ++t)
    {
        const uint32_t first = next;
        const uint64_t end64 = uint64_t(first) + m_types[t].entryCount;
        // The end is added in 64 bits and cut to the entry count, so counts in the type table that
        // add up too high cannot lead past m_entries.
        const uint32_t end = end64 < m_header.entryCount ? uint32_t(end64) : m_header.entryCount;
        next = end;
        ResourceTypeDesc* type = m_resolvedTypes[t];
        if (!type || !type->WantsResourceEvents())
            continue;
        for (uint32_t e = first; e < end; ++e)
            if (m_entries[e].data > 3)
                type->OnResourceEvent(this, reinterpret_cast<void*>(m_entries[e].data & ~uint64_t(3)), &m_entries[e],
                                      kind, partName);
    }
}

// Each holder is resolved here, not left for the next pass over dirty providers: the archive's
// load marks only the contexts that hold it, so a reference moved onto a context that does not
// would keep its slot empty until something else changed that context.
void ResourcePackedArchive::BindReferences()
{
    for (uint32_t i = 0; m_holders && i < m_header.referenceCount; ++i)
    {
        ResourceReferenceHolder* h = m_holders[i];
        if (!h)
            continue;
        ResourceReference& ref = h->Reference();
        ResourceProvider* provider = Context();
        // References normally look in the archive's context. With kFlagBindOwnNames set, a name
        // that the owner can already supply is bound to the owner instead.
        if ((m_header.flags & kFlagBindOwnNames) && Owner() && LookupInProvider(Owner(), ref.Name(), ref.SymbolHash()))
            provider = Owner();
        ref.SetProvider(provider);
        ResourceReference::Resolve(ref);
    }
}

// Callers may name the main part by the constant kPartMain, which is turned into its real index
// here. Debug data has no entries to activate.
void ResourcePackedArchive::ActivatePart(uint32_t part)
{
    if (part == kPartDebug)
        return;
    ActivateOne(part == kPartMain ? m_header.mainPart : part);
}

// Publishes a linked part: its entries get their data, the types are told, references are
// resolved, and the records needed only for linking are freed. For the main part this also makes
// the whole archive loaded.
void ResourcePackedArchive::ActivateOne(uint32_t part)
{
    const int32_t s = GetState();
    if (s < kMainLoaded || s > kUnloadQueued)
        return;
    {
        fScopedLock hold(m_lock);
        ResourceArchivePart* p = PartRuntime(part);
        if (!p || p->state < 3 || p->state > 5)
            return;
        // State 4 marks the part as active; a part still at 3 is loaded but is passed over when
        // resources are enumerated by part name.
        p->state = 4;
        for (uint32_t i = 0; i < p->linkCount; ++i)
        {
            ResourceEntry* e = p->links[i].entry;
            // Only an entry without data takes it from its head link. One already supplied by an
            // earlier part keeps that address, so loading a second copy does not move pointers in
            // use.
            if (e && e->data <= 3 && e->links)
                SetEntryData(*e, static_cast<ResourceEntryLink*>(e->links)->data & ~uint64_t(3));
        }
    }
    const bool mainPart = part == m_header.mainPart;
    // The lock has been released, so the types' handlers do not run under the hold taken above.
    SendResourceEvent(part, mainPart ? 3 : 2);
    if (mainPart)
    {
        // The state must change before the references are bound, because Find answers nothing
        // unless the archive is kLoaded.
        SetState(kLoaded);
        // Linked archives still waiting in kOpening are brought up before BindReferences, since
        // Find passes on to them what this archive cannot supply.
        for (uint32_t i = 0; i < LinkedArchiveCount(); ++i)
            if (ResourceArchiveHandle* h = m_linked[i])
                if (ResourceArchive* a = h->Archive(); a && a->GetState() == kOpening)
                {
                    a->SetState(kMainLoaded);
                    a->ActivatePart(kPartMain);
                }
        BindReferences();
    }
    else
        RefreshReferences();
    fScopedLock hold(m_lock);
    // The part is looked up again because the lock was dropped in between. Links, groups and
    // chunks stay, as DeactivatePart, ReleaseContent and UnlinkPart still need them.
    if (ResourceArchivePart* p = PartRuntime(part))
    {
        FreeArray(p->linkRecords);
        FreeArray(p->groupRanges);
        FreeArray(p->namedLinkRecords);
        FreeArray(p->namedLinks);
        p->groupRangeCount = 0;
        p->namedLinkCount = 0;
    }
}

// Takes the part's data out of its entries and moves each one to another active link if there is
// one. The links stay in their lists and the part's state is unchanged; UnlinkPart does the
// removal.
void ResourcePackedArchive::DeactivatePart(uint32_t part)
{
    if (part == kPartDebug)
        return;
    if (part == kPartMain)
        part = m_header.mainPart;
    if (GetState() == kUnloaded)
        return;
    fScopedLock hold(m_lock);
    ResourceArchivePart* p = PartRuntime(part);
    if (!p || p->state < 3 || p->state > 5)
        return;
    for (uint32_t i = 0; i < p->linkCount; ++i)
    {
        ResourceEntryLink& l = p->links[i];
        if (!l.entry)
            continue;
        // Cleared before the search below, so that the link being switched off cannot be picked as
        // its own successor.
        l.word &= ~ResourceEntryLink::kActive;
        ResourceEntry& e = *l.entry;
        // The entry already uses data from another part, so losing this link changes nothing for
        // its readers.
        if ((e.data & ~uint64_t(3)) != l.data && e.data > 3)
            continue;
        uint64_t data = 2;
        // The first active link in list order takes over. If parts at 0x1000 and 0x2000 both hold
        // the entry and the first goes, the data becomes 0x2000 and no event is sent; when the
        // second goes too it becomes 2 and the type is told.
        for (auto* o = static_cast<ResourceEntryLink*>(e.links); o; o = o->next)
            if (o->word & ResourceEntryLink::kActive)
            {
                data = o->data & ~uint64_t(3);
                break;
            }
        // The entry's data goes with no successor: its type hears so now, as the part's own
        // going-away event comes after the unlink and reaches only entries that still have data.
        // Without it a type that keeps something per loaded resource keeps it past the data.
        const uint64_t previous = e.data;
        // Resets the sites as well. The old address was saved above because the event still has to
        // pass it after the entry has let go of it.
        SetEntryData(e, data);
        if (previous > 3 && data <= 3)
            if (ResourceTypeDesc* type = EventTypeOf(EntryIndex(&e)))
                type->OnResourceEvent(this, reinterpret_cast<void*>(previous & ~uint64_t(3)), &e, 1, PartName(part));
    }
}

// Resolves again each reference bound to an entry of this archive, so that references which found
// an entry without data pick up what a newly activated part supplies.
void ResourcePackedArchive::RefreshReferences()
{
    for (uint32_t i = 0; i < EntryCount(); ++i)
    {
        ResourceReference* first = m_entries[i].firstReference;
        if (!first)
            continue;
        // Resolving may move a reference out of this ring: collect the ring first.
        fArray<ResourceReference*> ring;
        ResourceReference* r = first;
        // The ring normally closes at its first reference; a null next pointer ends the walk too.
        do
        {
            ring.PushBack(r);
            r = r->RingNext();
        } while (r && r != first);
        for (ResourceReference* ref : ring)
            ResourceReference::Resolve(*ref);
    }
}

// Searches this archive first and then the linked ones. Data with clear low bits ends the search
// at once; an entry with a marker or flag is only a fallback. Null means that no archive in reach
// knows the hash.
ResourceEntry* ResourcePackedArchive::Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash)
{
    // Linked archives can lead back to one another, so the depth of the walk is limited and a
    // search that goes too deep finds nothing.
    const ArchiveLinkWalk walk;
    if (walk.TooDeep())
        return nullptr;
    if (GetState() != kLoaded || !m_types)
        return nullptr;
    uint32_t t = 0;
    // Only the first type with this extension hash is searched in the archive's own entries.
    while (t < m_header.typeCount && m_typeExtensionHashes[t] != extensionHash)
        ++t;
    if (t == m_header.typeCount)
        return nullptr;
    const uint32_t first = m_types[t].firstEntry < m_header.entryCount ? m_types[t].firstEntry : m_header.entryCount;
    const uint64_t end64 = uint64_t(first) + m_types[t].entryCount;
    uint32_t lo = first, hi = end64 < m_header.entryCount ? uint32_t(end64) : m_header.entryCount;
    const uint32_t end = hi;
    // Lower bound by symbol hash, so the entries of a type must be sorted by it. Searching 7 in 3,
    // 7, 7, 9 ends at index 1, the first of the equals. The comparison with end afterwards covers
    // a hash greater than all in the range.
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_entryRecords[mid].symbolHash < symbolHash)
            lo = mid + 1;
        else
            hi = mid;
    }
    ResourceEntry* candidate = lo < end && m_entryRecords[lo].symbolHash == symbolHash ? &m_entries[lo] : nullptr;
    // An entry still at marker 2 has its second bit set and falls through, which lets a linked
    // archive with real data answer instead.
    if (candidate && (candidate->data & 3) == 0)
        return candidate;
    ResourceEntry* flagged = nullptr;
    for (uint32_t i = 0; i < LinkedArchiveCount(); ++i)
        if (ResourceArchiveHandle* h = m_linked[i])
            if (ResourceEntry* e = h->Find(symbol, extensionHash, symbolHash))
            {
                if ((e->data & 3) == 0)
                    return e;
                if (!flagged)
                    flagged = e;
            }
    // With no settled data anywhere, the archive's own entry goes before the first one found in a
    // linked archive.
    return candidate ? candidate : flagged;
}

// With a part name only that part's active links are visited, each with its own data, which may
// differ from what the entry currently uses. Without one, each entry is visited once with its
// current data, and a marker reaches the visitor as a null pointer. The base class continues
// unless the visitor has stopped.
void ResourcePackedArchive::EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName)
{
    const ArchiveLinkWalk walk;
    if (walk.TooDeep())
        return;
    if (GetState() != kLoaded)
        return;
    auto visit = [&](uint32_t e, uint64_t data) {
        ResourceTypeDesc* type = EntryType(e);
        // Entries with an unresolved type or a name outside the pool are passed over without
        // stopping the walk.
        if (!type || m_entryRecords[e].nameOffset >= m_header.namePoolSize)
            return;
        visitor.VisitResource(EntryName(e), type->Extension().CStr(), reinterpret_cast<void*>(data & ~uint64_t(3)),
                              type);
    };
    if (!partName.IsEmpty())
    {
        const uint32_t part = FindPart(partName.CStr());
        fScopedLock hold(m_lock);
        ResourceArchivePart* p = PartRuntime(part);
        if (p && (p->state == 4 || p->state == 5))
            for (uint32_t i = 0; i < p->linkCount && visitor.keepGoing; ++i)
                if (p->links[i].entry && (p->links[i].word & ResourceEntryLink::kActive))
                    visit(EntryIndex(p->links[i].entry), p->links[i].data);
    }
    else
        for (uint32_t e = 0; e < EntryCount() && visitor.keepGoing; ++e)
            visit(e, m_entries[e].data);
    if (visitor.keepGoing)
        ResourceArchive::EnumerateResources(visitor, partName);
}

// Reports each entry with one pair of part name and data per link, in list order and whether or
// not the link is active. The record points into a local string and an array that is cleared for
// the next entry, so a visitor must copy what it wants to keep.
void ResourcePackedArchive::VisitEntryData(ResourceEntryDataVisitor& visitor)
{
    if (GetState() != kLoaded || EntryCount() == 0)
        return;
    fArray<ResourceEntryDataPair> pairs;
    for (uint32_t e = 0; e < EntryCount(); ++e)
    {
        pairs.Clear();
        for (auto* l = static_cast<ResourceEntryLink*>(m_entries[e].links); l; l = l->next)
            pairs.PushBack(ResourceEntryDataPair{PartName(l->word & kPartBits), reinterpret_cast<void*>(l->data)});
        const fStringA fullName = EntryFullName(e);
        const ResourceEntryDataRecord record{fullName.CStr(), 0, EntryType(e), this, pairs.Count(), pairs.Data()};
        visitor.VisitEntryData(record, fullName.CStr());
    }
}

// Builds the path from base, entry name and suffix: c:\out\pack, mesh and lod give
// c:\out\pack_mesh_lod.aux in both forms. The folder form differs when the file name passes 256
// characters, where it is shortened through a hash. The result is lower case.
fStringA ResourceAuxiliaryPath(const fStringA& base, const char* entryName, const char* suffix, bool folderForm)
{
    fStringA path;
    if (!folderForm)
    {
        path = base;
        path.AppendChars("_", 1);
        path.AppendCString(entryName);
        path.AppendChars("_", 1);
        path.AppendCString(suffix);
        path.AppendCString(".aux");
        return path.ToLower();
    }
    const char* b = base.CStr();
    uint64_t split = 0;
    bool hasSeparator = false;
    for (uint64_t i = 0; i < base.Length(); ++i)
        if (b[i] == '\\' || b[i] == '/')
        {
            // Keeps overwriting the split so that the last separator of either kind remains.
            split = i;
            hasSeparator = true;
        }
    const fStringA folder = hasSeparator ? fStringA::FromChars(b, split) : fStringA();
    fStringA stem = hasSeparator ? fStringA(b + split + 1) : base;
    stem.AppendChars("_", 1);
    stem.AppendCString(entryName);
    fStringA file = stem;
    file.AppendChars("_", 1);
    file.AppendCString(suffix);
    file.AppendCString(".aux");
    if (file.Length() > 256)
    {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
        // Hashes the stem, which holds the entry name but not the suffix, so the suffixes of one
        // entry share the same 13 characters and differ in what follows.
        uint64_t h = ArchiveFormat::Fnv1LowerHash(stem.CStr(), stem.Length());
        char hash[13];
        // Each character takes 5 bits, low bits first. Twelve use up 60 and the thirteenth the
        // remaining 4, so the whole 64-bit hash is kept. The alphabet has no letter in both cases,
        // so lowering the path later merges no two characters.
        for (char& c : hash)
        {
            c = kAlphabet[h & 31];
            h >>= 5;
        }
        const size_t suffixLength = std::strlen(suffix);
        // Keeps the end of a long suffix, not its start. 13 hash characters, the underscore, 238
        // of suffix and the 4 of .aux make exactly 256. The folder is not counted in this limit.
        const size_t keep = suffixLength > 238 ? 238 : suffixLength;
        file = fStringA::FromChars(hash, 13);
        file.AppendChars("_", 1);
        file.AppendChars(suffix + (suffixLength - keep), keep);
        file.AppendCString(".aux");
    }
    if (!folder.IsEmpty())
    {
        path = folder;
        path.AppendChars("\\", 1);
    }
    path.Append(file);
    return path.ToLower();
}

// Scans all entries for the hash and the type. The first match decides: if it has no such suffix
// the result is empty, and no later entry is tried.
fStringA ResourcePackedArchive::AuxiliaryPathByName(const char* symbol, ResourceTypeDesc* type, const char* suffix,
                                                    uint32_t& value)
{
    // Entry hashes fold case, so the asked name is folded the same way.
    const uint32_t hash = ResourceHash(symbol);
    for (uint32_t e = 0; e < EntryCount(); ++e)
        if (m_entryRecords[e].symbolHash == hash && EntryType(e) == type)
            return AuxiliaryPathByEntry(&m_entries[e], suffix, value);
    return fStringA();
}

// Returns an empty string and leaves value alone when the entry is not of this archive or has no
// record with the suffix, which is compared without regard to case.
fStringA ResourcePackedArchive::AuxiliaryPathByEntry(const ResourceEntry* entry, const char* suffix, uint32_t& value)
{
    const uint32_t e = EntryIndex(entry);
    if (e == 0xFFFFFFFFu || !m_aux)
        return fStringA();
    // Stopping at a greater entry index requires the records to be sorted by entry; several
    // records may share one entry and differ in suffix.
    for (uint32_t i = 0; i < m_header.auxCount && m_aux[i].entry <= e; ++i)
    {
        if (m_aux[i].entry != e || strcasecmp(NameAt(m_aux[i].suffixOffset), suffix) != 0)
            continue;
        value = m_aux[i].value;
        fStringA name = EntryFullName(e);
        // A colon separates the pieces of a resource name but cannot stand in a Windows file name,
        // so a:b becomes a_b.
        if (char* t = name.MutableText())
            for (; *t; ++t)
                if (*t == ':')
                    *t = '_';
        ResourceManager* m = ResourceManager::Get();
        // Joins the manager's two prefixes and the archive name with single backslashes: d:\game,
        // \cache and pack give d:\game\cache\pack. The second prefix loses its leading backslash,
        // as the first already ends in one. Without a manager the archive name stands alone.
        fStringA base = m ? m->rootPrefix : fStringA();
        if (!base.IsEmpty() && base[base.Length() - 1] != '\\')
            base.AppendChars("\\", 1);
        if (m && !m->secondPrefix.IsEmpty())
        {
            const char* s = m->secondPrefix.CStr();
            if (*s == '\\')
                ++s;
            base.AppendCString(s);
            if (base.Length() && base[base.Length() - 1] != '\\')
                base.AppendChars("\\", 1);
        }
        base.Append(Name());
        return ResourceAuxiliaryPath(base, name.CStr(), NameAt(m_aux[i].suffixOffset),
                                     (m_header.flags & kFlagAuxLongNames) != 0);
    }
    return fStringA();
}
