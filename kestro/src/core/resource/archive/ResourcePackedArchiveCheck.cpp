// The layout checks of a freshly linked part: each datum's type walks the pointer slots its
// readers follow, against the part's own blocks and the slots the archive rewrites later (entry
// sites, references, fix-ups across parts), which no check may rely on.
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/archive/ArchiveMemory.h"

#include <algorithm>

using namespace ArchiveFormat;
using ArchiveMemory::AllocArray;
using ArchiveMemory::FreeArray;

namespace
{
class PartDataCheck final : public ResourceDataCheck
{
public:
    PartDataCheck(const BlockRecord* blocks, uint32_t blockCount, const uintptr_t* rewritten, uint64_t rewrittenCount)
        : m_blocks(blocks), m_blockCount(blockCount), m_rewritten(rewritten), m_rewrittenCount(rewrittenCount)
    {
    }

    uint64_t BytesAt(const void* p) const override
    {
        const auto at = reinterpret_cast<uintptr_t>(p);
        for (uint32_t b = 0; b < m_blockCount; ++b)
        {
            const BlockRecord& block = m_blocks[b];
            const auto start = reinterpret_cast<uintptr_t>(block.memory);
            if (block.memory && at >= start && at - start < block.size)
                return block.size - (at - start);
        }
        return 0;
    }

    bool IsRewritten(const void* slot) const override
    {
        // Sorted starts: the first rewritten slot starting after slot - 8 overlaps it when it
        // starts before slot + 8.
        const auto at = reinterpret_cast<uintptr_t>(slot);
        const uintptr_t* end = m_rewritten + m_rewrittenCount;
        const uintptr_t* first = std::upper_bound(m_rewritten, end, at - 8);
        return first != end && *first < at + 8;
    }

private:
    const BlockRecord* m_blocks;
    uint32_t m_blockCount;
    const uintptr_t* m_rewritten;
    uint64_t m_rewrittenCount;
};
} // namespace

bool ResourcePackedArchive::CheckLinkedData(ResourceArchivePart& p)
{
    const PartRecord& r = m_partRecords[p.index];
    bool anyCheck = false;
    for (uint32_t i = 0; i < p.linkCount && !anyCheck; ++i)
        if (p.links[i].data)
            if (const ResourceTypeDesc* type = EntryType(uint32_t(p.links[i].entry - m_entries)))
                anyCheck = type->HasDataCheck();
    if (!anyCheck)
        return true;

    // The slots of this part the archive writes again after now.
    const uint32_t crossEnd = CrossFixupEnd(p.index);
    const uint64_t crossCount = crossEnd - r.firstCrossFixup;
    uintptr_t* rewritten = nullptr;
    if (!AllocArray(rewritten, uint64_t(p.siteCount) + m_header.referenceCount + crossCount))
        return Refuse("out of memory checking its data");
    uint64_t n = 0;
    for (uint32_t i = 0; i < p.siteCount; ++i)
        rewritten[n++] = reinterpret_cast<uintptr_t>(p.sites[i].slot);
    for (uint32_t i = 0; i < m_header.referenceCount; ++i)
    {
        const ReferenceRecord& ref = m_references[i];
        if (ref.block < m_header.blockCount && PartOfBlock(ref.block) == p.index)
        {
            const BlockRecord& block = p.blocks[ref.block - r.firstBlock];
            if (block.memory && ref.offset < block.size)
                rewritten[n++] = reinterpret_cast<uintptr_t>(block.memory + ref.offset);
        }
    }
    for (uint32_t i = r.firstCrossFixup; i < crossEnd; ++i)
        if (uint8_t* slot = GlobalAddress(m_crossFixups[i].slotOffset, nullptr))
            rewritten[n++] = reinterpret_cast<uintptr_t>(slot);
    std::sort(rewritten, rewritten + n);

    bool good = true;
    for (uint32_t i = 0; i < p.linkCount && good; ++i)
    {
        const ResourceEntryLink& link = p.links[i];
        if (!link.data)
            continue;
        const ResourceTypeDesc* type = EntryType(uint32_t(link.entry - m_entries));
        if (!type || !type->HasDataCheck())
            continue;
        const PartDataCheck check(p.blocks, r.blockCount, rewritten, n);
        good = type->CheckData(check, reinterpret_cast<const void*>(uintptr_t(link.data)));
        if (!good)
            String::Printf(m_refusalDetail, "the data of %s does not hold the layout of its type %s",
                           EntryName(uint32_t(link.entry - m_entries)), type->Name().CStr());
    }
    FreeArray(rewritten);
    return good || Refuse(m_refusalDetail.CStr());
}
