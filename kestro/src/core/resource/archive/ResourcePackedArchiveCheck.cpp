// The layout checks of a freshly linked part: each datum's type walks what its readers follow
// against the part's own blocks, less every byte written after the check (slots the archive
// rewrites, run-time spans that type loaders fill): nothing a check passed can change later.
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/archive/ArchiveMemory.h"

#include <algorithm>

using namespace ArchiveFormat;
using ArchiveMemory::AllocArray;
using ArchiveMemory::FreeArray;

namespace
{
// Bytes of the part written after the check, [start, end): slots the archive rewrites (entry
// sites, references, fix-ups across parts) and the run-time spans of the part's records, which
// their types' loaders fill.
struct WrittenSpan
{
    uintptr_t start, end;
    bool reference = false;  // an 8-byte slot a reference to another resource fills
};

// A loaded block of the part, by address: the part's blocks are distinct allocations, so sorted
// by start they never overlap and one search finds the block that holds an address.
struct HeldBlock
{
    uintptr_t start;
    uint64_t size;
};

class PartDataCheck final : public ResourceDataCheck
{
public:
    // blocks and spans sorted by start; longest is the largest span length.
    PartDataCheck(const HeldBlock* blocks, uint32_t blockCount, const WrittenSpan* spans, uint64_t spanCount,
                  uintptr_t longest)
        : m_blocks(blocks), m_blockCount(blockCount), m_spans(spans), m_spanCount(spanCount), m_longest(longest)
    {
    }

    // A block's bytes up to the first written span: nothing a check passes may change after it.
    uint64_t BytesAt(const void* p) const override
    {
        const auto at = reinterpret_cast<uintptr_t>(p);
        uint64_t held = 0;
        const HeldBlock* after = std::upper_bound(m_blocks, m_blocks + m_blockCount, at,
                                                  [](uintptr_t a, const HeldBlock& b) { return a < b.start; });
        if (after != m_blocks)
        {
            const HeldBlock& block = after[-1];
            if (at - block.start < block.size)
                held = block.size - (at - block.start);
        }
        if (held == 0 || Overlaps(at, at + 1))
            return 0;
        const WrittenSpan* next = std::upper_bound(m_spans, m_spans + m_spanCount, at,
                                                   [](uintptr_t a, const WrittenSpan& s) { return a < s.start; });
        if (next != m_spans + m_spanCount && next->start - at < held)
            held = next->start - at;
        return held;
    }

    bool IsRewritten(const void* slot) const override
    {
        const auto at = reinterpret_cast<uintptr_t>(slot);
        return Overlaps(at, at + 8);
    }

    bool HoldsReferenceSlots(const void* p, uint64_t count) const override
    {
        const auto at = reinterpret_cast<uintptr_t>(p);
        if (!p || (at & 7) != 0 || count > UINT64_MAX / 8)
            return false;
        const uint64_t bytes = 8 * count;
        const HeldBlock* after = std::upper_bound(m_blocks, m_blocks + m_blockCount, at,
                                                  [](uintptr_t a, const HeldBlock& b) { return a < b.start; });
        if (after == m_blocks || at - after[-1].start >= after[-1].size || after[-1].size - (at - after[-1].start) < bytes)
            return false;
        // Every span meeting the array is one of its reference slots.
        const uintptr_t from = at >= m_longest ? at - m_longest : 0;
        const WrittenSpan* s = std::lower_bound(m_spans, m_spans + m_spanCount, from,
                                                [](const WrittenSpan& w, uintptr_t v) { return w.start < v; });
        for (; s != m_spans + m_spanCount && s->start < at + bytes; ++s)
            if (s->end > at && (!s->reference || s->start < at || (s->start - at) % 8 != 0 || s->end - s->start != 8))
                return false;
        return true;
    }

private:
    // Some span meets [a, b): only spans starting before b and less than the longest span before a
    // can.
    bool Overlaps(uintptr_t a, uintptr_t b) const
    {
        const WrittenSpan* end = std::lower_bound(m_spans, m_spans + m_spanCount, b,
                                                  [](const WrittenSpan& s, uintptr_t v) { return s.start < v; });
        for (const WrittenSpan* s = end; s != m_spans;)
        {
            --s;
            if (s->end > a)
                return true;
            if (s->start + m_longest <= a)
                break;
        }
        return false;
    }

    const HeldBlock* m_blocks;
    uint32_t m_blockCount;
    const WrittenSpan* m_spans;
    uint64_t m_spanCount;
    uintptr_t m_longest;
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

    // The bytes of this part written after now.
    const uint32_t crossEnd = CrossFixupEnd(p.index);
    const uint64_t crossCount = crossEnd - r.firstCrossFixup;
    WrittenSpan* spans = nullptr;
    if (!AllocArray(spans, uint64_t(p.siteCount) + m_header.referenceCount + crossCount + p.linkCount))
        return Refuse("out of memory checking its data");
    uint64_t n = 0;
    auto slot = [&](const void* at) { spans[n++] = {uintptr_t(at), uintptr_t(at) + 8}; };
    for (uint32_t i = 0; i < p.siteCount; ++i)
        slot(p.sites[i].slot);
    for (uint32_t i = 0; i < m_header.referenceCount; ++i)
    {
        const ReferenceRecord& ref = m_references[i];
        if (ref.block < m_header.blockCount && PartOfBlock(ref.block) == p.index)
        {
            const BlockRecord& block = p.blocks[ref.block - r.firstBlock];
            if (block.memory && ref.offset < block.size)
            {
                slot(block.memory + ref.offset);
                spans[n - 1].reference = true;
            }
        }
    }
    for (uint32_t i = r.firstCrossFixup; i < crossEnd; ++i)
        if (uint8_t* at = GlobalAddress(m_crossFixups[i].slotOffset, nullptr))
            slot(at);
    for (uint32_t i = 0; i < p.linkCount; ++i)
        if (p.links[i].data)
            if (const ResourceTypeDesc* type = EntryType(uint32_t(p.links[i].entry - m_entries)); type && type->DataRuntimeBytes())
            {
                const uintptr_t start = uintptr_t(p.links[i].data) + type->DataRuntimeOffset();
                spans[n++] = {start, start + type->DataRuntimeBytes()};
            }
    std::sort(spans, spans + n, [](const WrittenSpan& a, const WrittenSpan& b) { return a.start < b.start; });
    HeldBlock* held = nullptr;
    if (!AllocArray(held, uint64_t(r.blockCount) + 1))
    {
        FreeArray(spans);
        return Refuse("out of memory checking its data");
    }
    uint32_t heldCount = 0;
    for (uint32_t b = 0; b < r.blockCount; ++b)
        if (p.blocks[b].memory && p.blocks[b].size)
            held[heldCount++] = {reinterpret_cast<uintptr_t>(p.blocks[b].memory), p.blocks[b].size};
    std::sort(held, held + heldCount, [](const HeldBlock& a, const HeldBlock& b) { return a.start < b.start; });
    uintptr_t longest = 0;
    for (uint64_t i = 0; i < n; ++i)
        longest = std::max(longest, spans[i].end - spans[i].start);

    bool good = true;
    for (uint32_t i = 0; i < p.linkCount && good; ++i)
    {
        const ResourceEntryLink& link = p.links[i];
        if (!link.data)
            continue;
        const ResourceTypeDesc* type = EntryType(uint32_t(link.entry - m_entries));
        if (!type || !type->HasDataCheck())
            continue;
        const PartDataCheck check(held, heldCount, spans, n, longest);
        good = type->CheckData(check, reinterpret_cast<const void*>(uintptr_t(link.data)));
        if (!good)
            String::Printf(m_refusalDetail, "the data of %s does not hold the layout of its type %s",
                           EntryName(uint32_t(link.entry - m_entries)), type->Name().CStr());
    }
    FreeArray(held);
    FreeArray(spans);
    return good || Refuse(m_refusalDetail.CStr());
}
