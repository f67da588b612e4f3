// Archive set writer: lays out the header, tables and part data exactly as the reader expects,
// in the chosen byte order, inflating nothing and compressing parts with zlib on request.
#include "tools/kestro_archive/ArchiveWriter.h"

#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <strings.h>

namespace ArchiveWriter
{
namespace
{
// Byte buffer used for the part data, the .ovd file and the .ovl file. The typed writers reverse
// bytes relative to the host when the swap flag is set; Raw copies bytes as they come.
class Sink
{
public:
    explicit Sink(bool swap) : m_swap(swap) {}
    void U8(uint8_t v) { bytes.push_back(v); }
    // Both branches of the conditional are uint16_t, so Put deduces a two-byte type and no
    // promotion to int widens the field. On a little-endian host 0x1234 is stored as 34 12, or as
    // 12 34 when swapping.
    void U16(uint16_t v) { Put(m_swap ? __builtin_bswap16(v) : v); }
    void U32(uint32_t v) { Put(m_swap ? __builtin_bswap32(v) : v); }
    void U64(uint64_t v) { Put(m_swap ? __builtin_bswap64(v) : v); }
    void Raw(const void* p, size_t n)
    {
        // Grown and copied rather than inserted: g++ below -O2 takes the range insert into a
        // vector that holds nothing yet for a write past its end.
        const size_t at = bytes.size();
        bytes.resize(at + n);
        if (n != 0)
            std::memcpy(bytes.data() + at, p, n);
    }
    void Raw(const std::vector<uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
    void PadTo(size_t multiple)
    {
        while (bytes.size() % multiple)
            bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;

private:
    template <typename T>
    void Put(T v)
    {
        Raw(&v, sizeof v);
    }
    bool m_swap;
};

// String table of NUL-terminated strings that hands out byte offsets. Offsets stay valid while the
// pool grows because bytes are only appended.
class Pool
{
public:
    uint32_t Add(const std::string& s)
    {
        // A repeated string returns its first offset. Adding "ab", "c", "ab" gives 0, 3, 0, and
        // the pool holds 5 bytes. An empty string still takes one byte, its terminator.
        auto it = m_offsets.find(s);
        if (it != m_offsets.end())
            return it->second;
        const uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        m_offsets[s] = at;
        return at;
    }
    std::vector<uint8_t> bytes;

private:
    std::map<std::string, uint32_t> m_offsets;
};

// The entry sort, the E rows, the H rows and per-part entry references all go through this one
// hash, so they have to change together.
uint32_t Hash(const std::string& s) { return ResourceHash(s.c_str()); }

// Folds ASCII letters only, so the result doesn't depend on the locale; other bytes pass through.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

// Returns false in all cases so that a check can store its reason and leave in one statement; a
// null error drops the reason.
bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

// Values worked out for one part before the tables are written. The layout vector is indexed by
// written part index, not by the part's position in the description.
struct PartLayout
{
    std::vector<uint32_t> blockOffsets;  // global
    // Global offsets of the part's first and last block byte; both stay 0 for a part without
    // blocks.
    uint32_t low = 0, high = 0;
    uint32_t firstBlock = 0, firstCross = 0, firstSpan = 0;
    std::vector<uint8_t> data;      // as stored in its file
    uint32_t dataOffset = 0;
    // Both sizes stay 0 when the part is stored uncompressed.
    uint32_t compressedSize = 0, uncompressedSize = 0;
    // Replaced only when the part has a directory; otherwise this value goes into the P row as it
    // is.
    uint32_t directorySize = 0x12345678u;
    uint32_t entryFixupBytes = 0;
    uint16_t heapCount = 0;
};
} // namespace

// Works in stages that feed each other: sort orders, global offsets, part data, file placement,
// name pools, debug data, then the .ovl tables. Indices in the description are translated to
// written indices on the way out. Some checks run late, so out and map are meaningful only after a
// true result.
bool Build(const ArchiveDesc& desc, ArchiveFiles& out, ArchiveMap* map, std::string* error)
{
    out.clear();
    const uint32_t typeCount = uint32_t(desc.types.size());
    const uint32_t entryCount = uint32_t(desc.entries.size());
    const uint32_t partCount = uint32_t(desc.parts.size());
    // Later steps index partIndex with mainPart unchecked, so it has to be valid from here on.
    if (partCount == 0 || desc.mainPart >= partCount)
        return Fail(error, "no main part");
    for (const EntryDesc& e : desc.entries)
        if (e.type >= typeCount)
            return Fail(error, "entry of an unknown type");

    // Entries type by type, by ascending symbol hash; parts by name ignoring case.
    std::vector<uint32_t> entryOrder(entryCount), partOrder(partCount);
    std::iota(entryOrder.begin(), entryOrder.end(), 0);
    std::iota(partOrder.begin(), partOrder.end(), 0);
    // Type is the first key because a T row stores just a first entry and a count, so entries of
    // one type must be contiguous. The sort is stable, so entries with equal hashes keep their
    // description order.
    std::stable_sort(entryOrder.begin(), entryOrder.end(), [&](uint32_t a, uint32_t b) {
        const EntryDesc &x = desc.entries[a], &y = desc.entries[b];
        return x.type != y.type ? x.type < y.type : Hash(x.name) < Hash(y.name);
    });
    std::stable_sort(partOrder.begin(), partOrder.end(), [&](uint32_t a, uint32_t b) {
        return strcasecmp(desc.parts[a].name.c_str(), desc.parts[b].name.c_str()) < 0;
    });
    // Inverse tables. The order vectors map written index to description index, these map
    // description index to written index. Parts named c, a, b give partOrder {1, 2, 0} and
    // partIndex {2, 0, 1}.
    std::vector<uint32_t> entryIndex(entryCount), partIndex(partCount);
    for (uint32_t i = 0; i < entryCount; ++i)
        entryIndex[entryOrder[i]] = i;
    for (uint32_t i = 0; i < partCount; ++i)
        partIndex[partOrder[i]] = i;
    if (map)
        *map = ArchiveMap{entryIndex, partIndex};
    const bool perPart = desc.streamed && desc.perPartFiles;
    // An entry as part data names it: its index, or its name hash in per-part files.
    auto entryRef = [&](uint32_t e) -> uint32_t {
        // An index that names no entry is written unchanged, so special values in a description
        // survive.
        if (e >= entryCount)
            return e;
        return perPart ? Hash(desc.entries[e].name) : entryIndex[e];
    };

    Pool names;
    Pool partNames;
    Pool debugPool;
    // Added before any other debug string, so the roots sit at offset 0 of the debug pool.
    if (desc.debugData)
        debugPool.Add(desc.debugRoots);

    // Global blocks, offsets and debug spans, in written part order.
    std::vector<PartLayout> layout(partCount);
    // Running totals over the parts in written order. Starting at 16 means no block gets global
    // offset 0.
    uint32_t block = 0, offset = 16, span = 0;
    // Every block byte has a 32-bit global offset; a larger archive cannot be addressed.
    uint64_t totalBytes = offset;
    // Upper bound in 64 bits. The gap after a part is at most 16 bytes and only parts with a block
    // have one, so 16 per block covers it. If this sum fits, the 32-bit offset below can't wrap.
    for (const PartDesc& p : desc.parts)
        for (const BlockDesc& b : p.blocks)
            totalBytes += b.bytes.size() + 16;
    if (totalBytes > 0xFFFFFFFFull)
        return Fail(error, "block data past the 32-bit global offsets");
    for (uint32_t w = 0; w < partCount; ++w)
    {
        const PartDesc& p = desc.parts[partOrder[w]];
        PartLayout& l = layout[w];
        l.firstBlock = block;
        l.firstSpan = span;
        for (const BlockDesc& b : p.blocks)
        {
            // Blocks of one part are packed without gaps, whatever their alignment. The part data
            // appends block bytes in the same way, so these offsets and the stored bytes stay in
            // step.
            l.blockOffsets.push_back(offset);
            offset += uint32_t(b.bytes.size());
            span += uint32_t(b.spans.size());
        }
        block += uint32_t(p.blocks.size());
        if (!p.blocks.empty())
        {
            l.low = l.blockOffsets.front();
            const uint32_t lastSize = uint32_t(p.blocks.back().bytes.size());
            // Normally the offset of the last byte. If the last block is empty, it is that block's
            // own offset, which keeps high from falling below low.
            l.high = lastSize ? offset - 1 : offset;
            // Rounds up to 16 after adding one, so there is always a gap of at least one byte
            // between parts. Blocks of 20 and 12 bytes from offset 16 end at 48, giving low 16 and
            // high 47, and the next part starts at 64, not 48.
            offset = ((offset + 1) + 15) & ~15u;
        }
    }

    // Cross-part fix-ups grouped by the part of their slot, sorted by target.
    std::vector<std::vector<std::array<uint32_t, 3>>> cross(partCount);
    for (const CrossFixupDesc& x : desc.crossFixups)
    {
        // The part indices are checked before partIndex is read with them, and the blocks before
        // their offsets are looked up.
        if (x.slotPart >= partCount || x.targetPart >= partCount)
            return Fail(error, "cross fix-up of an unknown part");
        const PartLayout& s = layout[partIndex[x.slotPart]];
        const PartLayout& t = layout[partIndex[x.targetPart]];
        if (x.slotBlock >= s.blockOffsets.size() || x.targetBlock >= t.blockOffsets.size())
            return Fail(error, "cross fix-up of an unknown block");
        // A row is the global slot offset, the global target offset and the addend, in the order
        // the X table writes them.
        cross[partIndex[x.slotPart]].push_back(
            {s.blockOffsets[x.slotBlock] + x.slotOffset, t.blockOffsets[x.targetBlock] + x.targetOffset, x.addend});
    }
    uint32_t crossCount = 0;
    for (uint32_t w = 0; w < partCount; ++w)
    {
        std::stable_sort(cross[w].begin(), cross[w].end(), [](auto& a, auto& b) { return a[1] < b[1]; });
        // Index of the part's first row in the X table. That table is written by walking the same
        // lists in the same order, so sorting or regrouping after this point would break the
        // index.
        layout[w].firstCross = crossCount;
        crossCount += uint32_t(cross[w].size());
    }

    // Part data streams.
    for (uint32_t w = 0; w < partCount; ++w)
    {
        const PartDesc& p = desc.parts[partOrder[w]];
        PartLayout& l = layout[w];
        const bool mainPart = partOrder[w] == desc.mainPart;
        // Per-part files keep block offsets relative to the part; the main part sits first in
        // the archive file's data area, so its base is 0.
        const uint32_t rebase = perPart && !mainPart ? l.low : 0;
        Sink s(desc.swapped);
        std::vector<std::pair<uint16_t, uint16_t>> heaps;
        for (const BlockDesc& b : p.blocks)
        {
            // Counts runs of neighbouring blocks with the same alignment, without reordering
            // blocks. Alignments 16, 16, 8, 16 give (16,2), (8,1), (16,1). The count is 16 bits
            // wide, so a run of 70000 is split into 65535 and 4465.
            if (heaps.empty() || heaps.back().first != b.alignment || heaps.back().second == 0xFFFF)
                heaps.push_back({b.alignment, 0});
            ++heaps.back().second;
        }
        l.heapCount = uint16_t(heaps.size());
        for (auto& h : heaps)
        {
            s.U16(h.first);
            s.U16(h.second);
        }
        for (size_t b = 0; b < p.blocks.size(); ++b)
        {
            s.U64(0);
            s.U32(uint32_t(p.blocks[b].bytes.size()));
            // In a per-part file the offset is relative to the part: with low 64, a block at
            // global offset 84 is written as 20.
            s.U32(l.blockOffsets[b] - rebase);
            s.U32(entryRef(p.blocks[b].owner));
            s.U32(uint32_t(p.blocks[b].spans.size()));
        }
        for (const GroupDesc& g : p.groups)
        {
            s.U32(entryRef(g.entry));
            s.U16(g.directoryGroup);
            s.U16(uint16_t(g.chunks.size()));
            s.U64(g.cpuBytes);
            s.U64(g.gpuBytes);
        }
        // The chunk rows form one flat table in group order and don't name their group; the chunk
        // count in the group row tells how many belong to it.
        for (const GroupDesc& g : p.groups)
            for (const ChunkDesc& c : g.chunks)
            {
                s.U32(c.parameter);
                s.U32(uint32_t(c.bytes.size()));
            }
        for (const EntryFixupDesc& f : p.entryFixups)
        {
            s.U32(f.block);
            s.U32(f.offset);
            // Takes the written entry index even in per-part files, where entryRef would give a
            // name hash.
            s.U32(f.entry < entryCount ? entryIndex[f.entry] : f.entry);
        }
        // Size in bytes, not a row count: three 32-bit words per fix-up.
        l.entryFixupBytes = uint32_t(p.entryFixups.size() * 12);
        for (const LinkDesc& k : p.links)
        {
            s.U32(entryRef(k.entry));
            s.U32(k.block);
            s.U32(k.offset);
        }
        for (const PointerFixupDesc& f : p.pointerFixups)
        {
            // Blocks are numbered within the part and offsets count from the block's start, so
            // these rows need no rebasing.
            s.U32(f.slotBlock);
            s.U32(f.slotOffset);
            s.U32(f.targetBlock);
            s.U32(f.targetOffset);
        }
        if (p.directory)
        {
            // Marks the start so the directory's size can be measured: 16 bytes of head, 8 per
            // group range and 16 per named link. Two ranges and three links make 80 bytes.
            const size_t start = s.bytes.size();
            s.U32(uint32_t(p.groupRanges.size()));
            s.U32(uint32_t(p.namedLinks.size()));
            s.U64(0);
            for (const GroupRangeDesc& r : p.groupRanges)
            {
                s.U32(entryRef(r.entry));
                s.U32(r.firstNamedLink);
            }
            for (const NamedLinkDesc& n : p.namedLinks)
            {
                s.U32(entryRef(n.entry));
                s.U32(0);
                s.U64(n.linkIndex);
            }
            l.directorySize = uint32_t(s.bytes.size() - start);
        }
        // Block and chunk bytes are copied raw even when the archive is swapped, so they stay in
        // the byte order the description holds.
        for (const BlockDesc& b : p.blocks)
            s.Raw(b.bytes);
        size_t maxPass = 0;
        for (const GroupDesc& g : p.groups)
            maxPass = std::max(maxPass, g.chunks.size());
        // Chunk bytes are interleaved by pass: the first chunk of the groups in turn, then the
        // second, and so on. Groups with chunks a0, a1 and b0 store a0, b0, a1, while the chunk
        // table above lists a0, a1, b0.
        for (size_t k = 0; k < maxPass; ++k)
            for (const GroupDesc& g : p.groups)
                if (g.chunks.size() > k)
                    s.Raw(g.chunks[k].bytes);
        l.data = std::move(s.bytes);
        // An empty part is never compressed, so its two sizes stay 0 like those of a stored part.
        if (desc.zlib && !p.stored && !l.data.empty())
        {
            // n goes in as the buffer's capacity, the worst case for this input, and comes back as
            // the compressed length, hence the resize.
            uLongf n = compressBound(uLong(l.data.size()));
            std::vector<uint8_t> z(n);
            if (compress2(z.data(), &n, l.data.data(), uLong(l.data.size()), 6) != Z_OK)
                return Fail(error, "zlib refused a part");
            z.resize(n);
            // Has to be read before the compressed bytes replace l.data.
            l.uncompressedSize = uint32_t(l.data.size());
            l.compressedSize = uint32_t(z.size());
            l.data = std::move(z);
        }
    }

    // File placement: the main part first in the archive file's data area.
    std::vector<uint8_t> ovlData, ovsData;
    std::vector<uint32_t> placeOrder;
    // Putting the main part first gives it data offset 0 in the archive file; the others follow in
    // written order.
    placeOrder.push_back(partIndex[desc.mainPart]);
    for (uint32_t w = 0; w < partCount; ++w)
        if (w != partIndex[desc.mainPart])
            placeOrder.push_back(w);
    for (uint32_t w : placeOrder)
    {
        PartLayout& l = layout[w];
        const bool mainPart = w == partIndex[desc.mainPart];
        if (mainPart || !desc.streamed)
        {
            // Counted from the start of the data area that follows the tables, not from the start
            // of the .ovl file.
            l.dataOffset = uint32_t(ovlData.size());
            ovlData.insert(ovlData.end(), l.data.begin(), l.data.end());
        }
        else if (!desc.perPartFiles)
        {
            l.dataOffset = uint32_t(ovsData.size());
            ovsData.insert(ovsData.end(), l.data.begin(), l.data.end());
        }
        else
        {
            // Not a file position here: it holds the part's global base, and adding a block's
            // rebased offset to it gives back the global offset. The part's bytes start at the
            // beginning of its own file.
            l.dataOffset = l.low;
            out.push_back({".ovs." + desc.parts[partOrder[w]].name, l.data});
        }
    }
    // A lone part is the main part and lives in the archive file, so no .ovs is produced for it.
    if (desc.streamed && !desc.perPartFiles && partCount > 1)
        out.push_back({".ovs", ovsData});

    // Name pool: types, entries, references, linked archives, aux suffixes.
    std::vector<uint32_t> typeNames, entryNames, refNames, linkedNames, auxNames;
    // All names have to be in the pool before the header is written, because the header carries
    // the pool's size. A type is stored as one string, category:name:extension.
    for (const TypeDesc& t : desc.types)
        typeNames.push_back(names.Add(t.category + ":" + t.name + ":" + t.extension));
    // Built in written order, so the E rows can use their own index; reference and aux names below
    // keep the description's order.
    for (uint32_t i = 0; i < entryCount; ++i)
        entryNames.push_back(names.Add(desc.entries[entryOrder[i]].name));
    for (const ReferenceDesc& r : desc.references)
        refNames.push_back(names.Add(r.name));
    for (const std::string& l : desc.linkedArchives)
        linkedNames.push_back(names.Add(l));
    for (const AuxDesc& a : desc.aux)
        auxNames.push_back(names.Add(a.suffix));
    std::vector<uint32_t> partNameOffsets;
    for (uint32_t w = 0; w < partCount; ++w)
        partNameOffsets.push_back(partNames.Add(desc.parts[partOrder[w]].name));

    uint32_t flags = 0;
    if (desc.entryWords1)
        flags |= 0x2;
    if (desc.streamed)
        flags |= 0x4;
    if (desc.auxLongNames)
        flags |= 0x10;
    if (desc.bindOwnNames)
        flags |= 0x20;
    // The value 0xFFFFFFFF means that the kind follows the zlib setting: 1 with it, 0 without.
    const uint32_t kind = desc.compressionKind != 0xFFFFFFFFu ? desc.compressionKind : (desc.zlib ? 1u : 0u);
    // The kind takes bits 7 to 9, and the mask keeps it out of the flags above. Kind 1 sets 0x80.
    flags |= (kind & 7) << 7;
    if (desc.partHash)
        flags |= 0x800;
    if (desc.partSizes)
        flags |= 0x2000;
    if (desc.perPartFiles)
        flags |= 0x4000;

    uint32_t spanCount = 0;
    for (const PartDesc& p : desc.parts)
        for (const BlockDesc& b : p.blocks)
            spanCount += uint32_t(b.spans.size());

    // Debug block (built first: its pool size goes into the header).
    Sink debug(desc.swapped);
    if (desc.debugData)
    {
        std::vector<uint32_t> fileWords;
        for (const std::string& f : desc.debugFiles)
            fileWords.push_back(debugPool.Add(f));
        // Collected in written part order, the order in which firstSpan was counted, so that index
        // in a P row finds the part's first span.
        std::vector<std::array<uint32_t, 4>> spans;
        for (uint32_t w = 0; w < partCount; ++w)
            for (const BlockDesc& b : desc.parts[partOrder[w]].blocks)
                for (const DebugSpanDesc& s : b.spans)
                    spans.push_back({s.start, s.source, debugPool.Add(s.itemPath), s.word});
        std::vector<std::array<uint32_t, 6>> sources;
        for (const DebugSourceDesc& s : desc.debugSources)
            sources.push_back({debugPool.Add(s.sourcePath), debugPool.Add(s.itemName), s.fileWord,
                               s.entry < entryCount ? entryIndex[s.entry] : s.entry, s.wordA, s.wordB});
        // The pool can be written only now, since the file, span and source loops above all add
        // strings to it.
        debug.Raw(debugPool.bytes);
        for (auto& s : spans)
            for (uint32_t v : s)
                debug.U32(v);
        // Padding is measured from the start of this section, because the string pool before it
        // may have any length. Three file words take 12 bytes and get 4 zeros.
        const size_t wordsAt = debug.bytes.size();
        for (uint32_t v : fileWords)
            debug.U32(v);
        while ((debug.bytes.size() - wordsAt) % 16)
            debug.U8(0);
        // Padded from its own start in the same way: one source row is 24 bytes and gets 8 zeros.
        // Span rows are 16 bytes and need no padding.
        const size_t sourcesAt = debug.bytes.size();
        for (auto& s : sources)
            for (uint32_t v : s)
                debug.U32(v);
        while ((debug.bytes.size() - sourcesAt) % 16)
            debug.U8(0);
        out.push_back({".ovd", debug.bytes});
    }

    Sink f(desc.swapped);
    // The tag and the four fields after it are single bytes, so they read the same in both byte
    // orders, and the swap field is among them.
    f.Raw("KVOR", 4);
    f.U8(0);
    f.U8(desc.version);
    f.U8(desc.swapped ? 1 : 0);
    // Has to agree with the condition on the E2 table below, which is left out when this is 1.
    f.U8(desc.noEntryWord ? 1 : 0);
    f.U32(flags);
    // The main part's written index, not its position in the description.
    f.U32(partIndex[desc.mainPart]);
    f.U32(uint32_t(names.bytes.size()));
    f.U32(uint32_t(desc.extraWords.size()));
    f.U32(uint32_t(desc.aux.size()));
    f.U16(uint16_t(desc.linkedArchives.size()));
    f.U16(uint16_t(typeCount));
    f.U32(0);
    f.U32(entryCount);
    f.U32(uint32_t(desc.references.size()));
    f.U32(partCount);
    f.U32(0);
    f.U32(block);
    f.U32(0);
    f.U32(0);
    f.U32(crossCount);
    f.U32(desc.debugData ? uint32_t(debugPool.bytes.size()) : 0);
    f.U32(desc.debugData ? spanCount : 0);
    f.U32(desc.debugData ? uint32_t(desc.debugFiles.size()) : 0);
    // Extension.
    f.U32(uint32_t(partNames.bytes.size()));
    f.U32(desc.debugData ? uint32_t(desc.debugSources.size()) : 0);
    f.U32(uint32_t(names.bytes.size()));
    // Three words and 52 zeros make the extension 64 bytes. With the 80 bytes before it, the name
    // pool starts at byte 144.
    for (int i = 0; i < 52; ++i)
        f.U8(0);
    f.Raw(names.bytes);
    // The name pool isn't padded, so the tables may start at an odd offset; the alignment further
    // down is measured from here.
    const size_t tableStart = f.bytes.size();
    // T
    uint32_t firstEntry = 0;
    for (uint32_t t = 0; t < typeCount; ++t)
    {
        const TypeDesc& ts = desc.types[t];
        uint32_t count = 0;
        // Adds 1 for each entry of this type. The entries are sorted by type, so a running sum
        // gives the first index: types with 3 and 2 entries get (0,3) and (3,2). A type without
        // entries gets a count of 0.
        for (const EntryDesc& e : desc.entries)
            count += e.type == t;
        f.U64(typeNames[t]);
        // The key is computed from the lowercased extension, while the name in the pool keeps its
        // case. With keyFromName the key is written as 0.
        f.U32(ts.keyFromName ? 0
                             : ResourceTypeDesc::ComputeTypeKey(fStringA(ts.category.c_str()), fStringA(ts.name.c_str()),
                                                                fStringA(Lower(ts.extension).c_str()), ts.version));
        f.U16(ts.version);
        f.U16(0);
        f.U32(firstEntry);
        f.U32(count);
        firstEntry += count;
    }
    // E, E1, E2
    for (uint32_t i = 0; i < entryCount; ++i)
    {
        const EntryDesc& e = desc.entries[entryOrder[i]];
        f.U32(entryNames[i]);
        f.U32(Hash(e.name));
        f.U16(0);
        f.U16(uint16_t(e.type));
    }
    if (desc.entryWords1)
        for (uint32_t i = 0; i < entryCount; ++i)
            f.U32(0x1000 + i);
    if (!desc.noEntryWord)
        for (uint32_t i = 0; i < entryCount; ++i)
            f.U32(0x2000 + i);
    f.Raw(partNames.bytes);
    // P
    for (uint32_t w = 0; w < partCount; ++w)
    {
        const PartDesc& p = desc.parts[partOrder[w]];
        const PartLayout& l = layout[w];
        uint32_t chunks = 0;
        for (const GroupDesc& g : p.groups)
            chunks += uint32_t(g.chunks.size());
        f.U32(partNameOffsets[w]);
        f.U32(l.firstBlock);
        f.U32(l.firstCross);
        f.U32(uint32_t(p.blocks.size()));
        f.U16(uint16_t(p.groups.size()));
        f.U16(l.heapCount);
        f.U32(0);
        f.U32(chunks);
        f.U32(uint32_t(p.pointerFixups.size()));
        f.U32(uint32_t(p.links.size()));
        f.U32(l.dataOffset);
        f.U32(l.directorySize);
        f.U32(l.compressedSize);
        f.U32(l.uncompressedSize);
        f.U32(l.entryFixupBytes);
        f.U32(l.low);
        f.U32(l.high);
        f.U32(l.firstSpan);
    }
    // H
    if (desc.partHash)
    {
        std::vector<std::pair<uint32_t, uint32_t>> h;
        // Pairs the name hash with the written part index before sorting, so a row still leads to
        // its P row once the order is by hash.
        for (uint32_t w = 0; w < partCount; ++w)
            h.push_back({Hash(desc.parts[partOrder[w]].name), w});
        std::stable_sort(h.begin(), h.end(), [](auto& a, auto& b) { return a.first < b.first; });
        for (auto& [hash, index] : h)
        {
            f.U32(hash);
            f.U32(index);
        }
    }
    for (uint32_t v : desc.extraWords)
        f.U32(v);
    for (uint32_t v : linkedNames)
        f.U32(v);
    // The part name pool is the one table here whose length need not be a multiple of 4; these
    // zeros make up for it before the A rows.
    while ((f.bytes.size() - tableStart) % 4)
        f.U8(0);
    // A, sorted by written entry index.
    std::vector<uint32_t> auxOrder(desc.aux.size());
    std::iota(auxOrder.begin(), auxOrder.end(), 0);
    // A value that names no entry passes through. It is at least entryCount, so it sorts after the
    // rows of real entries.
    auto auxEntry = [&](uint32_t i) { return desc.aux[i].entry < entryCount ? entryIndex[desc.aux[i].entry] : desc.aux[i].entry; };
    std::stable_sort(auxOrder.begin(), auxOrder.end(), [&](uint32_t a, uint32_t b) { return auxEntry(a) < auxEntry(b); });
    for (uint32_t i : auxOrder)
    {
        f.U32(auxEntry(i));
        // auxNames follows the description's order, hence the index i and not the position in the
        // sorted table.
        f.U32(auxNames[i]);
        f.U32(desc.aux[i].value);
    }
    // R
    for (size_t i = 0; i < desc.references.size(); ++i)
    {
        const ReferenceDesc& r = desc.references[i];
        if (r.part >= partCount)
            return Fail(error, "reference in an unknown part");
        f.U32(SymbolHash(r.name.c_str()));
        f.U32(refNames[i]);
        f.U32(0);
        // Turns the block number within the part into an archive-wide one: block 2 of a part whose
        // firstBlock is 5 becomes 7.
        f.U32(layout[partIndex[r.part]].firstBlock + r.block);
        f.U32(r.offset);
    }
    // X
    for (uint32_t w = 0; w < partCount; ++w)
        for (auto& x : cross[w])
            for (uint32_t v : x)
                f.U32(v);
    // S
    if (desc.partSizes)
        for (uint32_t w = 0; w < partCount; ++w)
        {
            // Copied from the description, not summed from the groups or chunks.
            f.U32(desc.parts[partOrder[w]].cpuBytes);
            f.U32(desc.parts[partOrder[w]].gpuBytes);
        }
    // The data area comes after all tables; the data offsets of parts in this file count from
    // here.
    f.Raw(ovlData);
    // Built last because it needs the results of the other steps, but placed first in the list.
    out.insert(out.begin(), {".ovl", std::move(f.bytes)});
    return true;
}

// Appends each suffix to basePath and stops at the first failure; files written before it stay on
// disk.
bool WriteFiles(const ArchiveFiles& files, const std::string& basePath)
{
    for (const auto& [suffix, bytes] : files)
    {
        const std::string path = basePath + suffix;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose is tested first so that the file is closed even after a short write. It also
        // flushes buffered bytes, so its failure counts as a write error.
        if (std::fclose(f) != 0 || !ok)
            return false;
    }
    return true;
}
// Compares category, name, extension and version, but not keyFromName, so the first type added
// decides that setting. New types go at the end, which keeps the type indices held by entries
// valid.
uint32_t FindOrAddType(ArchiveDesc& desc, const TypeDesc& type)
{
    for (uint32_t i = 0; i < desc.types.size(); ++i)
    {
        const TypeDesc& t = desc.types[i];
        if (t.category == type.category && t.name == type.name && t.extension == type.extension && t.version == type.version)
            return i;
    }
    desc.types.push_back(type);
    return uint32_t(desc.types.size() - 1);
}

// Adds an entry with a zero-filled record block, a link to the block's start and one group that
// owns the chunks. Only desc.entries and desc.types grow, so part may be an element of desc.parts.
// The returned index is the description's; Build's map translates it to the written one.
uint32_t AddRecordWithChunks(ArchiveDesc& desc, PartDesc& part, const TypeDesc& type, const std::string& name,
                             uint32_t recordBytes, std::vector<ChunkDesc> chunks)
{
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, FindOrAddType(desc, type)});
    // Taken before the push, so it is the index the new block will have in this part.
    const uint32_t block = uint32_t(part.blocks.size());
    BlockDesc record;
    record.bytes.assign(recordBytes, 0);
    record.alignment = 16;
    record.owner = entry;
    part.blocks.push_back(std::move(record));
    part.links.push_back({entry, block, 0});
    GroupDesc group;
    group.entry = entry;
    group.chunks = std::move(chunks);
    part.groups.push_back(std::move(group));
    return entry;
}

// Adds one entry whose block holds pointers into itself. Each pair is a slot offset and a target
// offset within that block.
void AddRelocatedBlock(ArchiveDesc& desc, PartDesc& part, const TypeDesc& type, const std::string& name,
                       const std::vector<uint8_t>& bytes, const std::vector<std::pair<uint32_t, uint32_t>>& pointers)
{
    // Starts at the type count, which stands for not found. Types are matched by name alone here,
    // and a later match replaces an earlier one.
    uint32_t t = uint32_t(desc.types.size());
    for (uint32_t k = 0; k < desc.types.size(); ++k)
        if (desc.types[k].name == type.name)
            t = k;
    if (t == desc.types.size())
        desc.types.push_back(type);
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, t});
    const uint32_t b = uint32_t(part.blocks.size());
    // Slot and target name the same block: the pair (8, 32) makes the slot at byte 8 point to byte
    // 32 of block b. That is why b is fixed before the block is pushed.
    for (const auto& [slot, target] : pointers)
        part.pointerFixups.push_back({b, slot, b, target});
    part.blocks.push_back({bytes, 16, entry, {}});
    part.links.push_back({entry, b, 0});
}
} // namespace ArchiveWriter
