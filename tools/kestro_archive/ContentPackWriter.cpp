// Pack and declaration archives for streaming content.
#include "tools/kestro_archive/ContentPackWriter.h"

#include <cstdlib>
#include <cstring>

namespace ContentPackWriter
{
namespace
{
// Appends the low bytes of value, least significant first, whatever the byte order of the machine:
// Put(b, 0x0102, 4) adds 02 01 00 00. The count must not exceed 8, because a shift by 64 bits or
// more is undefined.
void Put(std::vector<uint8_t>& b, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        b.push_back(uint8_t(value >> (8 * i)));
}

// Copies the bit pattern instead of converting the number, so 1.0f (0x3F800000) is appended as 00
// 00 80 3F.
void PutF32(std::vector<uint8_t>& b, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put(b, bits, 4);
}

// Pads with zeros up to a multiple of n counted from the start of the buffer, so the result is
// aligned in memory only if the block itself is placed on such a boundary. n must not be zero.
void Align(std::vector<uint8_t>& b, size_t n)
{
    while (b.size() % n)
        b.push_back(0);
}

// Pointer slots of one block: the slot's offset and its target's offset in the same block.
struct BlockBuilder
{
    // Positions are kept as offsets because the vector may move its storage whenever it grows.
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> pointers;

    // An 8-byte slot to be patched later; returns its offset.
    uint32_t Slot()
    {
        const uint32_t at = uint32_t(bytes.size());
        // A slot that is never passed to Point gets no fix-up and keeps these zeros.
        Put(bytes, 0, 8);
        return at;
    }
    // Only records the pair; the bytes of the slot stay zero and AddTo turns the pair into a
    // fix-up.
    void Point(uint32_t slot, uint32_t target) { pointers.push_back({slot, target}); }
    uint32_t String(const std::string& text)
    {
        // The offset is taken before the text is appended. No padding follows the terminator, so
        // anything that needs alignment must be written before the strings or after a call to
        // Align.
        const uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    }
    void AddTo(ArchiveWriter::PartDesc& part, uint32_t entry)
    {
        // The index is read before the push so that the fix-ups and the link name this very block.
        // The bytes are copied into the part, so call this last: later additions to the builder do
        // not reach it.
        const uint32_t block = uint32_t(part.blocks.size());
        for (const auto& [slot, target] : pointers)
            part.pointerFixups.push_back({block, slot, block, target});
        part.blocks.push_back({bytes, 16, entry, {}});
        // The entry is linked to offset 0, so the root record must be the first thing put in the
        // builder.
        part.links.push_back({entry, block, 0});
    }
};

// The terminating zero means that even an empty text gives a block of one byte.
std::vector<uint8_t> Filler(const std::string& text)
{
    std::vector<uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    return b;
}
} // namespace

ArchiveWriter::ArchiveDesc PackArchive(const Pack& pack)
{
    ArchiveWriter::ArchiveDesc d;
    d.streamed = true;
    d.partSizes = true;
    d.types.push_back({"Kestro", "PackData", "packdata", 1});
    // A copy, because the pack is const and a "STATIC" part may have to be inserted.
    std::vector<Part> parts = pack.parts;
    bool hasStatic = false;
    for (const Part& p : parts)
        hasStatic |= p.name == "STATIC";
    // Without this part no iteration would set mainPart, which would stay 0 and name the first
    // streamed part.
    if (!hasStatic)
        parts.insert(parts.begin(), Part{"STATIC", 0, 0});
    for (const Part& p : parts)
    {
        ArchiveWriter::PartDesc part;
        part.name = p.name;
        part.cpuBytes = uint32_t(p.cpuBytes);
        part.gpuBytes = uint32_t(p.gpuBytes);
        // The size before the push is the index of the new entry. Its type 0 is the "PackData"
        // type pushed above.
        const uint32_t entry = uint32_t(d.entries.size());
        d.entries.push_back({p.name + "_data", 0});
        part.blocks.push_back({Filler(p.name), 16, entry, {}});
        part.links.push_back({entry, 0, 0});
        if (p.name == "STATIC")
        {
            // The part is pushed at the end of this iteration, so the current count is the index
            // it will get.
            d.mainPart = uint32_t(d.parts.size());
            for (const ArchiveWriter::TypeDesc& t : pack.resourceTypes)
            {
                // Type 0 is taken, so resource types start at 1. With "STATIC" first and two
                // resource types, entry 0 is "STATIC_data", and the resources get types 1 and 2,
                // entries 1 and 2, and blocks 1 and 2.
                const uint32_t type = uint32_t(d.types.size());
                d.types.push_back(t);
                const uint32_t e = uint32_t(d.entries.size());
                d.entries.push_back({t.name + "_resource", type});
                const uint32_t block = uint32_t(part.blocks.size());
                part.blocks.push_back({Filler(t.name), 16, e, {}});
                part.links.push_back({e, block, 0});
            }
        }
        d.parts.push_back(std::move(part));
    }
    return d;
}

// Puts everything in a single part, which is the main one because mainPart keeps its default of 0.
// The entries below refer to the two types by position, 0 for declarations and 1 for the
// specification, so the order of these pushes matters. Both types are listed even when spec is
// null.
ArchiveWriter::ArchiveDesc DeclarationArchive(const std::vector<Declaration>& declarations, const StreamSpec* spec)
{
    ArchiveWriter::ArchiveDesc d;
    d.types.push_back({"Kestro", "AssetPackageRes", "assetPkg", 2});
    d.types.push_back({"Kestro", "StreamManagerSpec", "stmspec", 1});
    ArchiveWriter::PartDesc main;
    main.name = "main";
    for (const Declaration& decl : declarations)
    {
        const uint32_t entry = uint32_t(d.entries.size());
        d.entries.push_back({decl.name, 0});
        // {path pointer; flags; padding}, then the path.
        BlockBuilder b;
        // The pointer fills bytes 0 to 7, the flag byte 8 and the padding 9 to 15, so the path
        // starts at 16. The path "ui/menu" takes 8 bytes with its terminator and the block ends at
        // 24.
        const uint32_t path = b.Slot();
        Put(b.bytes, decl.global ? 1 : 0, 1);
        Put(b.bytes, 0, 7);
        b.Point(path, b.String(decl.path));
        b.AddTo(main, entry);
    }
    if (spec)
    {
        const uint32_t entry = uint32_t(d.entries.size());
        d.entries.push_back({"Default", 1});
        BlockBuilder b;
        // The root takes 16 bytes: the group pointer at 0, the group count at 8 and the threshold
        // at 12. The group records follow directly at 16.
        const uint32_t groups = b.Slot();
        Put(b.bytes, spec->groups.size(), 4);
        PutF32(b.bytes, spec->settleThreshold);
        struct Slots
        {
            uint32_t name, table;
        };
        // Remembers the slots of each group, since their targets are written only after all group
        // records, which must stay contiguous to be read as an array.
        std::vector<Slots> slots;
        b.Point(groups, uint32_t(b.bytes.size()));
        for (const GroupBudget& g : spec->groups)
        {
            // A group record takes 32 bytes: name pointer at 0, CPU budget at 8, table pointer at
            // 16 and row count at 24. The two zero words keep the pointers and the next record on
            // multiples of 8.
            Slots s;
            s.name = b.Slot();
            Put(b.bytes, g.cpuMiB, 4);
            Put(b.bytes, 0, 4);
            s.table = b.Slot();
            Put(b.bytes, g.gpuTable.size(), 4);
            Put(b.bytes, 0, 4);
            slots.push_back(s);
        }
        for (size_t i = 0; i < spec->groups.size(); ++i)
        {
            Align(b.bytes, 8);
            // A group without rows keeps a zero table pointer beside its zero count. With two
            // groups the records span 16 to 79, so the first table starts at 80, with 8 bytes per
            // row.
            if (!spec->groups[i].gpuTable.empty())
                b.Point(slots[i].table, uint32_t(b.bytes.size()));
            for (const auto& [minimum, budget] : spec->groups[i].gpuTable)
            {
                Put(b.bytes, minimum, 4);
                Put(b.bytes, budget, 4);
            }
        }
        // Names come last because their lengths vary and would upset the alignment of whatever
        // followed.
        for (size_t i = 0; i < spec->groups.size(); ++i)
            b.Point(slots[i].name, b.String(spec->groups[i].name));
        b.AddTo(main, entry);
    }
    d.parts.push_back(std::move(main));
    return d;
}

namespace
{
// Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. The whole text must be consumed, so "12MB"
// fails. Empty text is refused first, since strtoull would stop at the terminator and look
// successful.
bool ParseU64(const std::string& text, uint64_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 0);
    return end && *end == 0;
}
} // namespace

bool ParsePart(const std::string& text, Part& out)
{
    // The colon is searched from the equals sign on, so a name may contain one: "a:b=1:2" gives
    // the name "a:b".
    const size_t eq = text.find('='), colon = text.find(':', eq);
    if (eq == std::string::npos || eq == 0 || colon == std::string::npos)
        return false;
    out.name = text.substr(0, eq);
    // "Textures_L0=64:0x100" gives 64 CPU and 256 GPU bytes. On failure out may already be partly
    // filled.
    return ParseU64(text.substr(eq + 1, colon - eq - 1), out.cpuBytes) && ParseU64(text.substr(colon + 1), out.gpuBytes);
}

bool ParseDeclaration(const std::string& text, Declaration& out)
{
    const size_t eq = text.find('=');
    // Refuses an empty name or path. The split is at the first equals sign, so the path may
    // contain others.
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        return false;
    out.name = text.substr(0, eq);
    out.path = text.substr(eq + 1);
    out.global = false;
    const std::string suffix = ":global";
    // "hud=ui/hud:global" gives the path "ui/hud" and sets global. The strict comparison keeps a
    // path that is just ":global" as it is, since stripping it would leave nothing.
    if (out.path.size() > suffix.size() && out.path.compare(out.path.size() - suffix.size(), suffix.size(), suffix) == 0)
    {
        out.path.resize(out.path.size() - suffix.size());
        out.global = true;
    }
    return true;
}

bool ParseGroupBudget(const std::string& text, GroupBudget& out)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    out.name = text.substr(0, eq);
    // Rows are appended below, so rows from an earlier use of out must go first.
    out.gpuTable.clear();
    std::string rest = text.substr(eq + 1);
    size_t comma = rest.find(',');
    uint64_t cpu = 0;
    // Without a comma, substr takes the whole rest. The range is checked before the value is
    // narrowed to 32 bits.
    if (!ParseU64(rest.substr(0, comma), cpu) || cpu > 0xFFFFFFFFu)
        return false;
    out.cpuMiB = uint32_t(cpu);
    // Each turn drops the text through the last comma found and reads one pair.
    // "UI=64,1024:128,2048:256" gives cpuMiB 64 and the rows {1024, 128} and {2048, 256}, in the
    // order given. A trailing comma leaves an empty pair, which fails for lack of a colon.
    while (comma != std::string::npos)
    {
        rest = rest.substr(comma + 1);
        comma = rest.find(',');
        const std::string pair = rest.substr(0, comma);
        const size_t colon = pair.find(':');
        uint64_t minimum = 0, budget = 0;
        if (colon == std::string::npos || !ParseU64(pair.substr(0, colon), minimum) ||
            !ParseU64(pair.substr(colon + 1), budget) || minimum > 0xFFFFFFFFu || budget > 0xFFFFFFFFu)
            return false;
        out.gpuTable.push_back({uint32_t(minimum), uint32_t(budget)});
    }
    return true;
}
} // namespace ContentPackWriter
