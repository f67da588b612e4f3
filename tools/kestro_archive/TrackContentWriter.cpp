// Track resource images laid out as the engine reads them in place: the record first, then its
// arrays, then the texts, every pointer a slot patched by a fix-up within the block.
#include "tools/kestro_archive/TrackContentWriter.h"

#include <charconv>
#include <cstring>
#include <map>
#include <sstream>

namespace TrackContentWriter
{
namespace
{
// Builds one zero-filled byte block and the list of its pointer slots. Positions are handed round
// as offsets, not addresses, because growing the vector may move its storage. Finish must be the
// last call: it places the queued texts and moves the image out, leaving the builder spent.
class ImageBuilder
{
public:
    // Rounds the current end up to the alignment, then grows the block: after a 56-byte record, a
    // request aligned to 16 starts at 64. New bytes and padding are zero, so a field nobody writes
    // reads as 0 and a slot nobody patches as null. A request for 0 bytes still pads and returns
    // an offset.
    uint32_t Alloc(size_t bytes, size_t alignment)
    {
        size_t at = (m_image.bytes.size() + alignment - 1) / alignment * alignment;
        m_image.bytes.resize(at + bytes, 0);
        return uint32_t(at);
    }
    // The setters copy bytes in the host's order and do no bounds check, so the offset must lie in
    // space already obtained from Alloc.
    void U32(uint32_t at, uint32_t v) { std::memcpy(&m_image.bytes[at], &v, 4); }
    void U64(uint32_t at, uint64_t v) { std::memcpy(&m_image.bytes[at], &v, 8); }
    void F32(uint32_t at, float v) { std::memcpy(&m_image.bytes[at], &v, 4); }
    // The target offset is stored in the slot and also recorded in the pointer list. The list is
    // what AddImageResource turns into fix-ups; a slot written with U64 alone would stay a plain
    // number.
    void Pointer(uint32_t slot, uint32_t target)
    {
        U64(slot, target);
        m_image.pointers.push_back({slot, target});
    }
    // Texts go after everything else, each once.
    void Text(uint32_t slot, const std::string& text) { m_texts.push_back({slot, text}); }
    // Resolves the queued texts in the order they were queued. The map gives equal strings one
    // shared copy, so two slots naming the same prefab end up with the same target offset.
    Image Finish()
    {
        std::map<std::string, uint32_t> placed;
        for (const auto& [slot, text] : m_texts)
        {
            auto it = placed.find(text);
            if (it == placed.end())
            {
                // The extra byte holds the terminating zero. Alignment 1 packs the texts with no
                // gaps: "abc" and "de" take 4 + 3 bytes.
                const uint32_t at = Alloc(text.size() + 1, 1);
                std::memcpy(&m_image.bytes[at], text.c_str(), text.size() + 1);
                it = placed.emplace(text, at).first;
            }
            Pointer(slot, it->second);
        }
        // Allocating nothing at alignment 16 pads the end of the block: 20 bytes become 32.
        Alloc(0, 16);
        return std::move(m_image);
    }

private:
    Image m_image;
    std::vector<std::pair<uint32_t, std::string>> m_texts;
};

// The result is false in every case, so a parser can set the message and give up in one return
// statement.
bool TrackLineError(std::string& error, int line, const std::string& what)
{
    error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// Empty items are dropped: "a,,b" gives two items and an empty text gives an empty list.
std::vector<std::string> TrackSplitList(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string item;
    while (std::getline(s, item, ','))
        if (!item.empty())
            out.push_back(item);
    return out;
}

// Hands the callback each line that has a statement, with the stream standing just after the first
// word. The first false from the callback ends the parse, and the callback must have filled in the
// error by then. Blank and comment lines are skipped but still counted, so the numbers match a
// text editor's.
template <typename Fn>
bool TrackParseLines(const std::string& text, std::string& error, Fn&& line)
{
    std::istringstream lines(text);
    std::string l;
    for (int number = 1; std::getline(lines, l); ++number)
    {
        std::istringstream words(l);
        std::string kind;
        // The test looks at the first word, so a '#' further along a line reaches the callback as
        // an ordinary word.
        if (!(words >> kind) || kind[0] == '#')
            continue;
        if (!line(number, kind, words))
            return false;
    }
    return true;
}

// Succeeds on exactly n numbers: with n = 2, both "1" and "1 2 3" fail. Values read before a
// failure have already been stored in out.
bool TrackParseFloats(std::istringstream& words, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        if (!(words >> out[i]))
            return false;
    std::string rest;
    return !(words >> rest);
}
// A kept value: a whole number as it is, or a number with a decimal point as its float's bits
// (the spacing and count factor the track code reads), in any locale.
bool TrackKeptValue(const std::string& text, uint32_t& out)
{
    // The point alone picks the branch: "2" is stored as the integer 2, but "2.0" as 0x40000000.
    // "1e3" has no point, so it is taken as a whole number and fails at the 'e'.
    const char* end = text.data() + text.size();
    if (text.find('.') == std::string::npos)
    {
        unsigned long value = 0;
        const auto r = std::from_chars(text.data(), end, value);
        out = uint32_t(value);
        // Requiring the scan to stop at the end rejects trailing characters. The range test
        // matters where unsigned long has 64 bits; with 32 bits from_chars itself reports the
        // overflow.
        return r.ec == std::errc() && r.ptr == end && value <= 0xFFFFFFFFul;
    }
    float value = 0.0f;
    const auto r = std::from_chars(text.data(), end, value);
    // Copies the float's bit pattern instead of converting its value: 1.5 becomes 0x3FC00000,
    // where a cast would give 1.
    std::memcpy(&out, &value, 4);
    return r.ec == std::errc() && r.ptr == end;
}

} // namespace

// Starts from an empty mesh and fills it a line at a time, so after a failure out holds the
// statements read before the bad one. Lines may come in any order; bones, parts and elements keep
// the order of the text, which is also their order in the image.
bool ParseMesh(const std::string& text, Mesh& out, std::string& error)
{
    out = Mesh();
    return TrackParseLines(text, error, [&](int number, const std::string& kind, std::istringstream& words) {
        std::string word;
        if (kind == "name")
        {
            if (!(words >> out.name))
                return TrackLineError(error, number, "a name is one word");
            return true;
        }
        if (kind == "platform")
        {
            if (!(words >> out.platformPrefab))
                return TrackLineError(error, number, "a platform is one prefab name");
            return true;
        }
        if (kind == "bone")
        {
            MeshBone b;
            if (!(words >> b.name >> b.offset[0] >> b.offset[1]))
                return TrackLineError(error, number, "a bone is a name and two offsets");
            // The remaining words are key=value fields in any order, and a repeated key overwrites
            // the earlier value.
            while (words >> word)
            {
                const size_t eq = word.find('=');
                // Without an '=' the find result is npos, so substr yields the whole word as the
                // key and the value is empty.
                const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
                if (key == "model")
                    b.model = value;
                else if (key == "bone")
                    b.bone = value;
                else if (key == "flags")
                    b.flags = uint32_t(std::stoul(value));
                else if (key == "kept")
                {
                    // The two values are typed separately, so "kept=3,1.5" stores 3 and
                    // 0x3FC00000.
                    const auto v = TrackSplitList(value);
                    if (v.size() != 2)
                        return TrackLineError(error, number, "kept is two numbers");
                    for (int k = 0; k < 2; ++k)
                        if (!TrackKeptValue(v[k], b.kept[k]))
                            return TrackLineError(error, number, "a kept value is a whole number or a float with a point");
                }
                else
                    return TrackLineError(error, number, "unknown bone field '" + key + "'");
            }
            out.bones.push_back(b);
            return true;
        }
        if (kind == "part")
        {
            MeshPart p;
            if (!(words >> p.name >> p.model >> p.kind >> p.kept >> p.startBone))
                return TrackLineError(error, number, "a part is a name, a model, a kind, a kept value and a start bone");
            // The fields are positional, so an absent model needs a placeholder word. Clearing it
            // here lets WriteMesh leave the model pointer null.
            if (p.model == "-")
                p.model.clear();
            // The result is deliberately not tested: when the line ends here, endBone stays empty
            // and its slot stays null.
            words >> p.endBone;
            out.parts.push_back(p);
            return true;
        }
        if (kind == "element")
        {
            MeshElement e;
            if (!(words >> e.name))
                return TrackLineError(error, number, "an element needs a name");
            while (words >> word)
            {
                const size_t eq = word.find('=');
                const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
                // The position of a key in this array is its index in MeshElement::lists, and
                // WriteMesh lays the lists out in the same order. "v1=a,b" therefore fills
                // lists[2]; reordering the keys would change which list the image presents as
                // which.
                const char* keys[5] = {"common", "v0", "v1", "v2", "v3"};
                int index = -1;
                for (int k = 0; k < 5; ++k)
                    if (key == keys[k])
                        index = k;
                if (index < 0)
                    return TrackLineError(error, number, "unknown element list '" + key + "'");
                // Assigns rather than appends, so a second "v1=" on the same line replaces the
                // first.
                e.lists[index] = TrackSplitList(value);
            }
            out.elements.push_back(e);
            return true;
        }
        return TrackLineError(error, number, "unknown line '" + kind + "'");
    });
}

// Points are flattened into one array, seven floats after another, and WriteSplineSet recovers the
// count by dividing by seven.
bool ParseSplineSet(const std::string& text, std::vector<float>& points, std::string& error)
{
    points.clear();
    return TrackParseLines(text, error, [&](int number, const std::string& kind, std::istringstream& words) {
        float p[7];
        // The numbers go to a local array first, so a malformed line adds no partial point that
        // would shift the groups of seven.
        if (kind != "point" || !TrackParseFloats(words, p, 7))
            return TrackLineError(error, number, "a point is seven numbers: x y z heading slope bank twist");
        points.insert(points.end(), p, p + 7);
        return true;
    });
}

bool ParseTrainType(const std::string& text, TrainType& out, std::string& error)
{
    out = TrainType();
    return TrackParseLines(text, error, [&](int number, const std::string& kind, std::istringstream& words) {
        // The order here gives the list index, which WriteTrainType uses as the position in the
        // record.
        const char* const lists[3] = {"front", "middle", "rear"};
        for (int k = 0; k < 3; ++k)
            if (kind == lists[k])
            {
                std::string prefab;
                // Prefabs are appended, so "front A" followed by "front B" gives the same list as
                // "front A B".
                while (words >> prefab)
                    out.lists[k].push_back(prefab);
                return true;
            }
        // Selects the coefficient to fill, or null for an unknown word. The null test below comes
        // first, so TrackParseFloats is not reached without a destination.
        float* value = kind == "airdrag" ? &out.airDrag : kind == "rolling" ? &out.rollingFriction
                                                      : kind == "static"    ? &out.staticFriction
                                                                            : nullptr;
        if (!value || !TrackParseFloats(words, value, 1))
            return TrackLineError(error, number, "a train type line is front, middle or rear with prefabs, or airdrag, rolling or static with a number");
        return true;
    });
}

// The record in the train code's layout: three {pointer to names, count} lists (16 bytes each,
// the last count followed by the three coefficients), then the name arrays, then the texts.
Image WriteTrainType(const TrainType& type)
{
    // List k starts at 16 * k, with its pointer at +0 and a 4-byte count at +8. The rear list's
    // count ends at byte 44, where the three floats begin and run to 56.
    ImageBuilder b;
    const uint32_t record = b.Alloc(56, 16);
    for (int k = 0; k < 3; ++k)
    {
        const std::vector<std::string>& list = type.lists[k];
        b.U32(record + 16 * k + 8, uint32_t(list.size()));
        // An empty list keeps a null pointer beside its count of 0.
        if (list.empty())
            continue;
        const uint32_t names = b.Alloc(8 * list.size(), 8);
        b.Pointer(record + 16 * k, names);
        for (size_t n = 0; n < list.size(); ++n)
            b.Text(names + uint32_t(8 * n), list[n]);
    }
    b.F32(record + 44, type.airDrag);
    b.F32(record + 48, type.rollingFriction);
    b.F32(record + 52, type.staticFriction);
    return b.Finish();
}

bool ParseSpline(const std::string& text, std::vector<SplineNode>& nodes, std::string& error)
{
    nodes.clear();
    return TrackParseLines(text, error, [&](int number, const std::string& kind, std::istringstream& words) {
        float v[9];
        if (kind != "node" || !TrackParseFloats(words, v, 9))
            return TrackLineError(error, number, "a node is nine numbers: position, in handle, out handle");
        SplineNode n;
        std::memcpy(n.position, v, 12);
        std::memcpy(n.inHandle, v + 3, 12);
        std::memcpy(n.outHandle, v + 6, 12);
        nodes.push_back(n);
        // The record's node count has 16 bits, so 65535 nodes are accepted and the line of the
        // 65536th fails.
        if (nodes.size() > 0xFFFF)
            return TrackLineError(error, number, "more nodes than a spline holds");
        return true;
    });
}

// The record and its three arrays are allocated before anything is filled in, so their offsets are
// known. The elements' name arrays follow as they are met, and Finish adds the texts. With two
// bones and three parts, the bones start at 64, the parts at 160 and the elements at 288.
Image WriteMesh(const Mesh& mesh)
{
    ImageBuilder b;
    const uint32_t record = b.Alloc(56, 16);
    const uint32_t bones = b.Alloc(48 * mesh.bones.size(), 16);
    const uint32_t parts = b.Alloc(40 * mesh.parts.size(), 16);
    const uint32_t elements = b.Alloc(88 * mesh.elements.size(), 16);
    // Alloc returns an offset even for an empty array, and that offset belongs to whatever comes
    // next. Skipping the pointer leaves the slot null instead.
    if (!mesh.bones.empty())
        b.Pointer(record + 0, bones);
    if (!mesh.parts.empty())
        b.Pointer(record + 8, parts);
    if (!mesh.elements.empty())
        b.Pointer(record + 16, elements);
    b.U32(record + 24, uint32_t(mesh.bones.size()));
    b.U32(record + 28, uint32_t(mesh.parts.size()));
    b.U32(record + 32, uint32_t(mesh.elements.size()));
    b.Text(record + 40, mesh.name);
    if (!mesh.platformPrefab.empty())
        b.Text(record + 48, mesh.platformPrefab);
    for (size_t i = 0; i < mesh.bones.size(); ++i)
    {
        const MeshBone& bone = mesh.bones[i];
        // The strides used in these loops (48, 40 and 88) must match the sizes allocated above, or
        // records would overlap or run past their array.
        const uint32_t at = bones + uint32_t(48 * i);
        b.Text(at, bone.name);
        if (!bone.model.empty())
            b.Text(at + 8, bone.model);
        if (!bone.bone.empty())
            b.Text(at + 16, bone.bone);
        b.F32(at + 24, bone.offset[0]);
        b.F32(at + 28, bone.offset[1]);
        b.U32(at + 32, bone.kept[0]);
        b.U32(at + 36, bone.kept[1]);
        b.U32(at + 40, bone.flags);
    }
    for (size_t i = 0; i < mesh.parts.size(); ++i)
    {
        const MeshPart& part = mesh.parts[i];
        const uint32_t at = parts + uint32_t(40 * i);
        b.Text(at, part.name);
        if (!part.model.empty())
            b.Text(at + 8, part.model);
        b.U32(at + 16, part.kind);
        b.U32(at + 20, part.kept);
        b.Text(at + 24, part.startBone);
        if (!part.endBone.empty())
            b.Text(at + 32, part.endBone);
    }
    for (size_t i = 0; i < mesh.elements.size(); ++i)
    {
        const MeshElement& e = mesh.elements[i];
        const uint32_t at = elements + uint32_t(88 * i);
        b.Text(at, e.name);
        for (int k = 0; k < 5; ++k)
        {
            // An element is a name pointer and five 16-byte lists, 8 + 5 * 16 = 88 bytes. The list
            // "v1", at k = 2, sits at +40.
            const uint32_t list = at + 8 + 16 * k;
            if (e.lists[k].empty())
                continue;
            const uint32_t names = b.Alloc(8 * e.lists[k].size(), 8);
            b.Pointer(list, names);
            // The count takes eight bytes here, unlike the four-byte counts in the train type
            // record, which has floats right after its last count.
            b.U64(list + 8, e.lists[k].size());
            for (size_t n = 0; n < e.lists[k].size(); ++n)
                b.Text(names + uint32_t(8 * n), e.lists[k][n]);
        }
    }
    return b.Finish();
}

// The spline set is referred to by its name as text, so the pointer stays within this block and
// needs no link to the other resource.
Image WriteElement(const std::string& splineSetName, uint32_t flags)
{
    ImageBuilder b;
    const uint32_t record = b.Alloc(16, 16);
    b.Text(record, splineSetName);
    b.U32(record + 8, flags);
    return b.Finish();
}

Image WriteSplineSet(const std::vector<float>& points)
{
    ImageBuilder b;
    const uint32_t record = b.Alloc(16, 16);
    // Integer division ignores an incomplete last group: 15 floats give two points.
    const uint32_t count = uint32_t(points.size() / 7);
    if (count)
    {
        const uint32_t array = b.Alloc(28 * count, 16);
        b.Pointer(record, array);
        for (uint32_t i = 0; i < count * 7; ++i)
            b.F32(array + 4 * i, points[i]);
    }
    b.U32(record + 8, count);
    return b.Finish();
}

// A node takes 36 bytes: position at 0, in handle at 12, out handle at 24. Callers must keep to
// 65535 nodes, as ParseSpline does, because a larger count would spill into the bytes after the
// 16-bit field.
Image WriteSpline(const std::vector<SplineNode>& nodes)
{
    ImageBuilder b;
    const uint32_t record = b.Alloc(16, 16);
    if (!nodes.empty())
    {
        const uint32_t array = b.Alloc(36 * nodes.size(), 16);
        b.Pointer(record, array);
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const uint32_t at = array + uint32_t(36 * i);
            for (int k = 0; k < 3; ++k)
            {
                b.F32(at + 4 * k, nodes[i].position[k]);
                b.F32(at + 12 + 4 * k, nodes[i].inHandle[k]);
                b.F32(at + 24 + 4 * k, nodes[i].outHandle[k]);
            }
        }
    }
    b.U32(record + 8, uint32_t(nodes.size()));  // u16 count, then the unused and flags bytes (0)
    return b.Finish();
}

uint32_t AddResource(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, Kind kind, const std::string& name,
                     const Image& image)
{
    ArchiveWriter::TypeDesc type;
    // A new Kind needs a case here; without one the type description would go on with its default
    // contents.
    switch (kind)
    {
    case Kind::TrainType: type = {"Game", "TrackedRideTrain", "trackedridetrain", 2}; break;
    case Kind::TrackMesh: type = {"Game", "TrackMesh", "trackmesh", 13}; break;
    case Kind::TrackElement: type = {"Game", "TrackElement", "trackelement", 1}; break;
    case Kind::SplineSet: type = {"Game", "TrackSplineSet", "xtrkspl", 1}; break;
    case Kind::Spline: type = {"Kestro", "SplineRes", "spl", 1}; break;
    }
    return AddImageResource(desc, part, type, name, image);
}

// Adds the entry, its block, the link between them and one fix-up per pointer slot. Block indices
// are positions in this part's list, while the entry index is a position in the whole archive
// description.
uint32_t AddImageResource(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part,
                          const ArchiveWriter::TypeDesc& type, const std::string& name, const Image& image)
{
    // Taken before the push, so it is the index the new entry is about to get.
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, ArchiveWriter::FindOrAddType(desc, type)});
    ArchiveWriter::BlockDesc block;
    // The image is const, so the block gets its own copy, and the slots are cleared in that copy
    // while the targets stay in image.pointers.
    block.bytes = image.bytes;
    // Pointer slots hold offsets in the image: the fix-ups write the addresses.
    for (const auto& [slot, target] : image.pointers)
        std::memset(&block.bytes[slot], 0, 8);
    block.alignment = 16;
    block.owner = entry;
    part.blocks.push_back(std::move(block));
    const uint32_t index = uint32_t(part.blocks.size() - 1);
    part.links.push_back({entry, index, 0});
    // Source and target block are the same because an image points only into itself. In block 3,
    // slot 0 with target 64 becomes {3, 0, 3, 64}.
    for (const auto& [slot, target] : image.pointers)
        part.pointerFixups.push_back({index, slot, index, target});
    return entry;
}
} // namespace TrackContentWriter
