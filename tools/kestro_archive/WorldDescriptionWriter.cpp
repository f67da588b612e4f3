// "WorldDesc" records and their JSON form. The record's 200 bytes come first in the block, then
// the 8-aligned arrays, then the names; every pointer slot is a pointer fix-up within the block.
#include "tools/kestro_archive/WorldDescriptionWriter.h"

#include "tools/kestro_archive/DescriptionJson.h"

#include <cstdio>

namespace WorldDescriptionWriter
{
namespace
{
// Converts world descriptions from JSON into World values, and World values into archive entries
// with one block each. ParseWorlds, ReadWorlds and LoadWorldsFile all go through Parser, which
// collects worlds in a temporary vector so that the caller's list grows only when the whole input
// is good. AddWorlds makes an entry per world and has WriteRecord fill a Block, which gathers
// bytes and pointer pairs and finally hands both to the part.
constexpr uint32_t kRecordSize = 200;

// Positions are offsets into m_bytes, since the vector may reallocate as it grows. Pointer slots
// stay zero in the bytes; their targets are kept apart in m_pointers until AddTo.
class Block
{
public:
    Block() : m_bytes(kRecordSize, 0) {}

    // Writes the low `size` bytes, lowest first, whatever the host's byte order: 0x1234 in 4 bytes
    // becomes 34 12 00 00. The range must already exist, and `size` may be at most 8.
    void PutAt(uint32_t at, uint64_t value, uint32_t size)
    {
        for (uint32_t i = 0; i < size; ++i)
            m_bytes[at + i] = uint8_t(value >> (8 * i));
    }
    // Appends `count` zeroed 8-byte aligned items of `size` bytes; their first offset.
    uint32_t Items(size_t count, uint32_t size)
    {
        // Texts end at arbitrary offsets, so padding comes first: after the 200-byte record and
        // "ab" with its terminator, 203 is padded to 208.
        while (m_bytes.size() % 8)
            m_bytes.push_back(0);
        const uint32_t at = uint32_t(m_bytes.size());
        m_bytes.resize(m_bytes.size() + count * size, 0);
        return at;
    }
    // The slot at `slot` points at a zero-terminated copy of the text.
    void String(uint32_t slot, const std::string& text)
    {
        const uint32_t at = uint32_t(m_bytes.size());
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        m_pointers.push_back({slot, at});
    }
    // The array slot and count of a list of names; an empty list leaves both 0.
    void Names(uint32_t slot, uint32_t countAt, const std::vector<std::string>& names)
    {
        PutAt(countAt, names.size(), 4);
        if (names.empty())
            return;
        // The whole slot array is claimed before the first text, or the texts would land between
        // the slots. On a fresh block, names "ab" and "c" put the array at 200 and the texts at
        // 216 and 219.
        const uint32_t array = Items(names.size(), 8);
        m_pointers.push_back({slot, array});
        for (size_t i = 0; i < names.size(); ++i)
            String(array + uint32_t(i) * 8, names[i]);
    }
    void Point(uint32_t slot, uint32_t target) { m_pointers.push_back({slot, target}); }

    void AddTo(ArchiveWriter::PartDesc& part, uint32_t entry)
    {
        // Read before the push, so it is this block's own index; each fix-up uses it for both the
        // slot's block and the target's block.
        const uint32_t block = uint32_t(part.blocks.size());
        for (const auto& [slot, target] : m_pointers)
            part.pointerFixups.push_back({block, slot, block, target});
        part.blocks.push_back({m_bytes, 16, entry, {}});
        part.links.push_back({entry, block, 0});
    }

private:
    std::vector<uint8_t> m_bytes;
    // Pairs of slot offset and target offset, both within m_bytes.
    std::vector<std::pair<uint32_t, uint32_t>> m_pointers;
};

// Fixed offsets below are positions in the 200-byte record. Whatever is not written, such as bytes
// 96 to 151 and 160 to 199, stays zero from the constructor.
void WriteRecord(const World& w, ArchiveWriter::PartDesc& part, uint32_t entry)
{
    Block b;
    b.PutAt(0, w.flags, 4);
    b.Names(8, 4, w.archives);
    b.Names(24, 16, w.assetPackages);
    b.PutAt(20, w.conditionalArchives.size(), 4);
    if (!w.conditionalArchives.empty())
    {
        // Each 24-byte item holds the path pointer at 0, the archive array pointer at 8 and a
        // 4-byte count at 16. All items are reserved before the loop because String and Names
        // append behind them.
        const uint32_t groups = b.Items(w.conditionalArchives.size(), 24);
        b.Point(32, groups);
        for (size_t i = 0; i < w.conditionalArchives.size(); ++i)
        {
            const uint32_t at = groups + uint32_t(i) * 24;
            b.String(at, w.conditionalArchives[i].contentPath);
            b.Names(at + 8, at + 16, w.conditionalArchives[i].archives);
        }
    }
    b.Names(48, 40, w.entitiesA);
    b.Names(56, 44, w.entitiesB);
    // An empty text is skipped so that its slot stays zero with no fix-up; String would instead
    // point it at a lone terminator.
    if (!w.scriptModule.empty())
        b.String(64, w.scriptModule);
    if (!w.lodParams.empty())
        b.String(72, w.lodParams);
    b.PutAt(80, w.gameplayData.size(), 4);
    if (!w.gameplayData.empty())
    {
        const uint32_t items = b.Items(w.gameplayData.size(), 16);
        b.Point(88, items);
        for (size_t i = 0; i < w.gameplayData.size(); ++i)
        {
            // Items are 16 bytes: the name pointer at 0 and a one-byte flag at 8, the rest zero.
            b.PutAt(items + uint32_t(i) * 16 + 8, w.gameplayData[i].flag ? 1 : 0, 1);
            b.String(items + uint32_t(i) * 16, w.gameplayData[i].name);
        }
    }
    b.PutAt(152, w.userValue, 8);
    b.AddTo(part, entry);
}

class Parser : public ArchiveWriter::DescriptionJson
{
public:
    bool Worlds(yajl_val root, std::vector<World>& out)
    {
        return Keys(root, {"worlds"}, "") && List(ArchiveWriter::Get(root, "worlds"), out);
    }
    bool List(yajl_val worlds, std::vector<World>& out)
    {
        return Each(worlds, "", "worlds", [&](yajl_val v, const std::string& at, size_t) { return One(v, at, out); });
    }

private:
    // Builds the world in a local and appends it only after every check has passed; the first
    // failing check ends the chain.
    bool One(yajl_val v, const std::string& at, std::vector<World>& out)
    {
        using ArchiveWriter::Get;
        using ArchiveWriter::Member;
        World w;
        bool wait = false;
        if (!Keys(v,
                  {"name", "flags", "waitForPresentation", "archives", "assetPackages", "conditionalArchives",
                   "entitiesA", "entitiesB", "script", "lodParams", "gameplayData", "userValue"},
                  at) ||
            !Text(Get(v, "name"), w.name, Member(at, "name")) || !OptionalUnsigned(v, "flags", w.flags, at) ||
            !Flag(v, "waitForPresentation", wait, at) || !Texts(Get(v, "archives"), w.archives, Member(at, "archives")) ||
            !Texts(Get(v, "assetPackages"), w.assetPackages, Member(at, "assetPackages")) ||
            !Texts(Get(v, "entitiesA"), w.entitiesA, Member(at, "entitiesA")) ||
            !Texts(Get(v, "entitiesB"), w.entitiesB, Member(at, "entitiesB")) ||
            !OptionalText(v, "script", w.scriptModule, at) || !OptionalText(v, "lodParams", w.lodParams, at) ||
            !OptionalUnsigned(v, "userValue", w.userValue, at))
            return false;
        if (w.name.empty())
            return Fail(Member(at, "name"), "a world needs a name");
        // Only ever sets the bit: flags 4 with the wait becomes 5, while flags 1 with
        // waitForPresentation false stays 1.
        if (wait)
            w.flags |= World::kWaitForPresentation;
        if (!Each(Get(v, "conditionalArchives"), at, "conditionalArchives",
                  [&](yajl_val g, const std::string& where, size_t) {
                      ConditionalGroup group;
                      if (!Keys(g, {"contentPath", "archives"}, where) ||
                          !Text(Get(g, "contentPath"), group.contentPath, Member(where, "contentPath")) ||
                          !Texts(Get(g, "archives"), group.archives, Member(where, "archives")))
                          return false;
                      w.conditionalArchives.push_back(std::move(group));
                      return true;
                  }))
            return false;
        if (!Each(Get(v, "gameplayData"), at, "gameplayData", [&](yajl_val g, const std::string& where, size_t) {
                GameplayData data;
                if (!Keys(g, {"name", "flag"}, where) || !Text(Get(g, "name"), data.name, Member(where, "name")) ||
                    !Flag(g, "flag", data.flag, where))
                    return false;
                w.gameplayData.push_back(std::move(data));
                return true;
            }))
            return false;
        // `out` is the temporary vector of the current call, so names are compared among the
        // worlds of one input, not with those the caller already holds.
        for (const World& other : out)
            if (other.name == w.name)
                return Fail(Member(at, "name"), "two worlds named \"" + w.name + "\"");
        out.push_back(std::move(w));
        return true;
    }
};
} // namespace

void AddWorlds(ArchiveWriter::ArchiveDesc& desc, uint32_t part, const std::vector<World>& worlds)
{
    // Starting at the size marks "not found"; the test after the loop relies on no real index
    // being equal to it.
    uint32_t type = uint32_t(desc.types.size());
    for (uint32_t i = 0; i < desc.types.size(); ++i)
        if (desc.types[i].name == "WorldDesc")
            type = i;
    if (type == desc.types.size())
        desc.types.push_back({"Kestro", "WorldDesc", "world", 24});
    for (const World& w : worlds)
    {
        const uint32_t entry = uint32_t(desc.entries.size());
        desc.entries.push_back({w.name, type});
        WriteRecord(w, desc.parts[part], entry);
    }
}

ArchiveWriter::ArchiveDesc WorldArchive(const std::vector<World>& worlds)
{
    ArchiveWriter::ArchiveDesc d;
    // The part must exist before AddWorlds, which indexes desc.parts directly.
    d.parts.emplace_back();
    d.parts.back().name = "main";
    AddWorlds(d, 0, worlds);
    return d;
}

bool ParseWorlds(const std::string& json, std::vector<World>& out, std::string* error)
{
    char message[512] = {};
    const yajl_val root = yajl_tree_parse(json.c_str(), message, sizeof message);
    if (!root)
    {
        if (error)
            *error = std::string("not JSON: ") + message;
        return false;
    }
    Parser parser;
    std::vector<World> worlds;
    const bool ok = parser.Worlds(root, worlds);
    // The tree is released on success and failure alike; the worlds hold their own strings and the
    // message lives in the parser, so neither needs it any longer.
    yajl_tree_free(root);
    if (ok)
        out.insert(out.end(), worlds.begin(), worlds.end());
    else if (error)
        *error = parser.error;
    return ok;
}

// Works on a node of a tree the caller parsed and still owns, so nothing is freed here.
bool ReadWorlds(yajl_val worlds, std::vector<World>& out, std::string& error)
{
    Parser parser;
    std::vector<World> read;
    if (!parser.List(worlds, read))
    {
        error = parser.error;
        return false;
    }
    out.insert(out.end(), read.begin(), read.end());
    return true;
}

bool LoadWorldsFile(const std::string& path, std::vector<World>& out, std::string* error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
    // before the stream is closed.
    const bool readOk = !std::ferror(f);
    std::fclose(f);
    if (!readOk)
    {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    return ParseWorlds(text, out, error);
}
} // namespace WorldDescriptionWriter
