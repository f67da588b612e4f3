// Debug data lookups: which block holds an address, and which source item a byte of a block
// was built from, with its paths mapped through the debug data's root list.
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"

#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceAddressInfo.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <strings.h>

using namespace ArchiveFormat;

namespace
{
// The text goes through a heap buffer of kPathBufferSize bytes that is freed before returning.
// When that buffer cannot be had the path comes back as it was given, so callers get a usable
// string either way.
fStringA Normalise(const fStringA& path)
{
    char* buffer = static_cast<char*>(MemAllocAligned(16, kPathBufferSize));
    if (!buffer)
        return path;
    const size_t n = fPathNormaliseText(path.CStr(), path.Length(), buffer, false);
    fStringA out = fStringA::FromChars(buffer, n);
    MemFree(buffer);
    return out;
}

// text up to and including its last '\' (empty when it has none).
fStringA FolderPart(const char* text)
{
    const char* last = std::strrchr(text, '\\');
    return last ? fStringA::FromChars(text, uint64_t(last - text + 1)) : fStringA();
}

// The third piece is a C string so that text from the debug pool joins without a temporary string.
fStringA Join3(const fStringA& a, const fStringA& b, const char* c)
{
    fStringA out = a;
    out.Append(b);
    out.AppendCString(c);
    return out;
}

// Resets every field, so nothing from an earlier lookup survives; the archive name is filled even
// when no source item is found.
void SetNotFound(ResourceAddressInfo& info, const fStringA& archiveName)
{
    info = ResourceAddressInfo{};
    info.archiveName = archiveName;
}
} // namespace

// Scans the blocks of the loaded parts for the one that holds the address. The lock covers only
// the search, as DescribeBlockAddress takes it again itself. True means a block was found; whether
// a source item was found too is told by info.found. On false, info is left untouched.
bool ResourcePackedArchive::DescribeAddress(ResourceAddressInfo& info, const void* address)
{
    if (GetState() != kLoaded || !m_partRecords)
        return false;
    const auto* a = static_cast<const uint8_t*>(address);
    uint32_t globalBlock = 0xFFFFFFFFu;
    uint64_t offset = 0;
    {
        fScopedLock hold(m_lock);
        for (uint32_t part = 0; part < m_header.partCount && globalBlock == 0xFFFFFFFFu; ++part)
        {
            ResourceArchivePart* p = PartRuntime(part);
            if (!p || p->state < 3 || p->state > 5 || !p->blocks)
                continue;
            for (uint32_t b = 0; b < m_partRecords[part].blockCount; ++b)
            {
                const BlockRecord& block = p->blocks[b];
                // The range is half open: the address just past a block's last byte is not in it,
                // and an empty block holds no address.
                if (block.memory && block.memory <= a && a < block.memory + block.size)
                {
                    globalBlock = m_partRecords[part].firstBlock + b;
                    offset = uint64_t(a - block.memory);
                    break;
                }
            }
        }
    }
    if (globalBlock == 0xFFFFFFFFu)
        return false;
    DescribeBlockAddress(info, globalBlock, offset);
    return true;
}

bool ResourcePackedArchive::DescribeEntry(ResourceAddressInfo& info, const ResourceEntry* entry)
{
    // Data of 3 or less is a marker with no address behind it; in larger values the low two bits
    // are flags and are masked off below.
    if (GetState() != kLoaded || EntryIndex(entry) == 0xFFFFFFFFu || entry->data <= 3)
        return false;
    return DescribeAddress(info, reinterpret_cast<const void*>(entry->data & ~uint64_t(3)));
}

void ResourcePackedArchive::DescribeBlockAddress(ResourceAddressInfo& info, uint32_t globalBlock, uint64_t offset)
{
    SetNotFound(info, Name());
    if (!m_debugLoaded || !m_debugBlock || !m_partRecords)
        return;
    const ArchiveFormat::Header& h = m_header;
    const uint32_t part = PartOfBlock(globalBlock);
    fScopedLock hold(m_lock);
    ResourceArchivePart* p = PartRuntime(part);
    if (!p || !p->blocks)
        return;
    const PartRecord& r = m_partRecords[part];
    const uint32_t local = globalBlock - r.firstBlock;
    // Blocks store only how many spans they have, so the first one is found by adding up the
    // counts before it: with a part's first span at 100 and counts 4, 0 and 7, block 2 starts at
    // span 104.
    uint64_t first = r.firstDebugSpan;
    for (uint32_t b = 0; b < local; ++b)
        first += p->blocks[b].debugSpanCount;
    const uint64_t count = p->blocks[local].debugSpanCount;
    if (count == 0 || first >= h.debugSpanCount || m_debugSpans[first].start > offset)
        return;
    // The last span starting at or before the offset wins: with starts 0, 16 and 64, offset 40
    // falls in the span at 16. The loop ends at the first later start, so a block's spans must be
    // sorted by start.
    uint64_t span = first;
    for (uint64_t s = first; s < first + count && s < h.debugSpanCount && m_debugSpans[s].start <= offset; ++s)
        span = s;
    const DebugSpan& sp = m_debugSpans[span];
    if (sp.source >= h.debugSourceCount)
        return;
    const DebugSource& src = m_debugSources[sp.source];
    auto pool = [&](uint32_t at) { return PoolString(m_debugPool, h.debugPoolSize, at); };
    const char* sourcePath = pool(src.sourcePath);
    const char* filePath = src.fileWord < h.debugFileWordCount ? pool(m_debugFileWords[src.fileWord]) : "";
    const char* roots = pool(0);
    const char* semicolon = std::strrchr(roots, ';');
    const fStringA d = semicolon ? fStringA::FromChars(roots, uint64_t(semicolon - roots)) : fStringA(roots);
    const fStringA mapped = semicolon ? fStringA(semicolon + 1) : fStringA();
    const fStringA e = FolderPart(d.CStr());
    const fStringA v = FolderPart(filePath);
    const fStringA x = FolderPart(sourcePath);
    fStringA folder = Normalise(Join3(e, v, x.CStr()));
    // A folder under e moves to the mapped root, whatever the letter case: C:\a\x becomes D:\b\x.
    // A folder outside a non-empty e stays as it is.
    if (!e.IsEmpty() && folder.Length() >= e.Length() && strncasecmp(folder.CStr(), e.CStr(), e.Length()) == 0)
    {
        fStringA rest = folder.Substring(e.Length(), folder.Length() - e.Length());
        folder = mapped;
        folder.Append(rest);
    }
    else if (e.IsEmpty())
    {
        fStringA withRoot = mapped;
        withRoot.Append(folder);
        folder = withRoot;
    }
    // A drive colon as second character marks the source path as absolute, and the item path below
    // follows the same answer: both are then taken from the pool unjoined.
    const bool absolute = std::strlen(sourcePath) > 1 && sourcePath[1] == ':';
    info.found = 1;
    info.rootList = d;
    info.filePath = Normalise(Join3(e, fStringA(), filePath));
    info.resourceName = EntryFullName(src.entry);
    info.sourcePath = absolute ? fStringA(sourcePath) : Normalise(Join3(e, v, sourcePath));
    info.itemFolderPath = folder;
    info.itemFolderPath.AppendChars("\\", 1);
    info.itemFolderPath.AppendCString(pool(src.itemName));
    info.wordA = src.wordA;
    info.wordB = src.wordB;
    info.itemPath = absolute ? fStringA(pool(sp.itemPath)) : Normalise(Join3(e, v, pool(sp.itemPath)));
    info.itemPathHash = ResourceHash(info.itemPath.CStr());
    info.spanWord = int32_t(sp.word);
}
