// The voxel skirt writer: one pass that appends each array to the block and records its offset.
#include "tools/kestro_archive/VoxelSkirtWriter.h"

#include "tools/kestro_archive/ArchiveWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace
{
// Turns a skirt description, or the text form of one, into a 104-byte resident record and a data
// block, then registers both in an archive part. ParseVoxelSkirtText fills the description,
// WriteVoxelSkirt lays it out and AddVoxelSkirt files the result, so they run in that order. The
// builder grows one byte vector and hands out offsets, which stay valid when the vector
// reallocates.
struct SkirtBlockBuilder
{
    std::vector<uint8_t> bytes;

    uint64_t Align(uint64_t alignment)
    {
        while (bytes.size() % alignment)
            bytes.push_back(0);
        return bytes.size();
    }
    uint64_t Append(const void* data, uint64_t size, uint64_t alignment)
    {
        const uint64_t at = Align(alignment);
        // The resize zero-fills, so a null `data` reserves a blank table whose entries Put fills
        // in later.
        bytes.resize(at + size, 0);
        if (size && data)
            std::memcpy(bytes.data() + at, data, size);
        return at;
    }
    // Overwrites bytes that Append has already made; it never grows the block. The size written is
    // that of T, which is why counts are cast to uint64_t by the callers.
    template <typename T>
    void Put(uint64_t at, const T& value)
    {
        std::memcpy(bytes.data() + at, &value, sizeof(T));
    }
};
} // namespace

bool WriteVoxelSkirt(const VoxelSkirtDescription& d, VoxelSkirtImage& out)
{
    const uint64_t cells = d.width * d.depth;
    // Besides checking the shape, this bounds the two copies below, which read cells * 4 bytes
    // from each array. `out` is untouched on failure.
    if (d.heights.size() != cells || d.colours.size() != cells * 4)
        return false;
    SkirtBlockBuilder b;
    const uint64_t heights = b.Append(d.heights.data(), cells * 4, 16);
    const uint64_t colours = b.Append(d.colours.data(), cells * 4, 16);

    // Both tables are reserved whole before any points follow, so entry i stays at a fixed stride.
    // For a 2 x 2 field with one list of one point: heights at 0, colours at 16, the list table at
    // 32, its points at 64.
    const uint64_t lists = b.Append(nullptr, d.lists.size() * 32, 16);
    const uint64_t radiusLists = b.Append(nullptr, d.radiusLists.size() * 24, 16);
    for (size_t i = 0; i < d.lists.size(); ++i)
    {
        const auto& l = d.lists[i];
        const uint64_t points = b.Append(l.points.data(), l.points.size() * 16, 16);
        const uint64_t at = lists + i * 32;
        b.Put(at, points);
        b.Put(at + 8, uint64_t(l.points.size()));
        b.Put(at + 16, l.outsideName);
        b.Put(at + 24, l.insideName);
    }
    for (size_t i = 0; i < d.radiusLists.size(); ++i)
    {
        const auto& l = d.radiusLists[i];
        const uint64_t points = b.Append(l.points.data(), l.points.size() * 16, 16);
        const uint64_t at = radiusLists + i * 24;
        b.Put(at, points);
        b.Put(at + 8, uint64_t(l.points.size()));
        b.Put(at + 16, l.name);
    }
    const uint64_t names = b.Append(nullptr, d.names.size() * 8, 16);
    // The text is appended first and its offset then stored in the table. With the table at 64 and
    // names "a" and "bc", the texts land at 80 and 82, packed with their terminators.
    for (size_t i = 0; i < d.names.size(); ++i)
        b.Put(names + i * 8, b.Append(d.names[i].c_str(), d.names[i].size() + 1, 1));
    b.Align(16);

    out.block = std::move(b.bytes);
    out.resident.assign(104, 0);
    // Copies as many bytes as the argument's type has, so cellSize fills 32 to 35 and leaves 36 to
    // 39 zero, as are bytes 0 to 7.
    auto put = [&](uint64_t at, auto value) { std::memcpy(out.resident.data() + at, &value, sizeof(value)); };
    put(8, uint64_t(out.block.size()));
    put(16, d.width);
    put(24, d.depth);
    put(32, d.cellSize);
    put(40, cells ? heights : uint64_t(0));
    put(48, cells ? colours : uint64_t(0));
    // An empty array gets offset 0 here, because its Append still returned the position where the
    // next data went.
    put(56, d.lists.empty() ? uint64_t(0) : lists);
    put(64, uint64_t(d.lists.size()));
    put(72, d.radiusLists.empty() ? uint64_t(0) : radiusLists);
    put(80, uint64_t(d.radiusLists.size()));
    put(88, d.names.empty() ? uint64_t(0) : names);
    put(96, uint64_t(d.names.size()));
    return true;
}

namespace
{
// The index of the prefab name, added to the table when new.
uint64_t NameIndex(VoxelSkirtDescription& d, const std::string& name)
{
    for (size_t i = 0; i < d.names.size(); ++i)
        if (d.names[i] == name)
            return i;
    d.names.push_back(name);
    return d.names.size() - 1;
}

// Reads the rest of the line as groups of `width` floats; false when it is empty or ragged.
bool ReadPoints(std::istringstream& in, int width, std::vector<VoxelSkirtDescription::Point>& out)
{
    std::vector<float> values;
    float v;
    while (in >> v)
        values.push_back(v);
    // A stray word such as "x" stops the loop before the end of the line, so eof() tells it apart
    // from a line that simply ran out.
    if (!in.eof() || values.empty() || values.size() % size_t(width) != 0)
        return false;
    // Three-value groups carry no height: "1 2 0.5" becomes {1, 0, 2, 0.5}.
    for (size_t i = 0; i < values.size(); i += size_t(width))
        out.push_back(width == 3 ? VoxelSkirtDescription::Point{values[i], 0.0f, values[i + 1], values[i + 2]}
                                 : VoxelSkirtDescription::Point{values[i], values[i + 1], values[i + 2], values[i + 3]});
    return true;
}
} // namespace

bool ParseVoxelSkirtText(const std::string& text, VoxelSkirtDescription& out, std::string& error)
{
    VoxelSkirtDescription d;
    bool sized = false;
    // Without a heights line these defaults give a flat field at 0; the wavelength must be
    // non-zero because the height formula divides by it.
    float base = 0.0f, amplitude = 0.0f, wavelength = 1.0f, rise = 0.0f;
    uint8_t colour[4] = {255, 255, 255, 255};
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word))
            continue;
        bool ok = true;
        if (word == "size")
        {
            // A negative size such as -1 wraps to a huge unsigned value and fails the 4096 limit,
            // which also caps the field at 16,777,216 cells.
            ok = bool(in >> d.width >> d.depth >> d.cellSize) && d.width > 0 && d.depth > 0 && d.width <= 4096 &&
                 d.depth <= 4096 && d.cellSize > 0.0f;
            sized = ok;
        }
        else if (word == "heights")
            ok = bool(in >> base >> amplitude >> wavelength >> rise) && wavelength > 0.0f;
        else if (word == "colour")
        {
            unsigned c[4];
            ok = bool(in >> c[0] >> c[1] >> c[2] >> c[3]) && c[0] < 256 && c[1] < 256 && c[2] < 256 && c[3] < 256;
            for (int k = 0; ok && k < 4; ++k)
                colour[k] = uint8_t(c[k]);
        }
        else if (word == "place")
        {
            std::string outside, inside;
            VoxelSkirtDescription::PlacementList list;
            ok = bool(in >> outside >> inside) && ReadPoints(in, 3, list.points);
            if (ok)
            {
                // Outside is registered before inside to keep the table in order of first
                // appearance. "place a b ..." then "place b - ..." gives a = 0 and b = 1, and the
                // second list holds 1 and -1.
                list.outsideName = NameIndex(d, outside);
                list.insideName = inside == "-" ? -1 : int64_t(NameIndex(d, inside));
                d.lists.push_back(std::move(list));
            }
        }
        else if (word == "radius")
        {
            std::string name;
            VoxelSkirtDescription::RadiusList list;
            ok = bool(in >> name) && ReadPoints(in, 4, list.points);
            if (ok)
            {
                list.name = NameIndex(d, name);
                d.radiusLists.push_back(std::move(list));
            }
        }
        else
            ok = false;
        if (!ok)
        {
            error = "line " + std::to_string(number) + ": cannot read \"" + word + "\"";
            return false;
        }
    }
    if (!sized)
    {
        error = "no size line";
        return false;
    }
    // Cells are filled only after the whole text is read, so size, heights and colour lines may
    // come in any order, and the last of each kind wins.
    const double pi2 = 6.283185307179586;
    const double half = double(d.width) * d.cellSize * 0.5;
    for (uint64_t j = 0; j < d.depth; ++j)
        for (uint64_t i = 0; i < d.width; ++i)
        {
            // Measures from the field's centre to the cell's centre. With width 4 and cellSize 2,
            // half is 4 and x runs -3, -1, 1, 3, so r in the outer columns of a square field is
            // 0.75, not 1.
            const double x = (double(i) + 0.5) * d.cellSize - half;
            const double z = (double(j) + 0.5) * d.cellSize - double(d.depth) * d.cellSize * 0.5;
            const double r = std::max(std::fabs(x), std::fabs(z)) / half;
            d.heights.push_back(float(base + rise * r + amplitude * std::sin(pi2 * x / wavelength) * std::sin(pi2 * z / wavelength)));
            d.colours.insert(d.colours.end(), colour, colour + 4);
        }
    out = std::move(d);
    return true;
}

uint32_t AddVoxelSkirt(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                       const VoxelSkirtImage& image)
{
    const ArchiveWriter::TypeDesc type{"VELK", "voxelskirt", "voxelskirt", 3};
    // Taken before the push, so it is the index the new entry receives. The entry index counts
    // across the archive, while `block` below counts within this part.
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, ArchiveWriter::FindOrAddType(desc, type)});
    const uint32_t block = uint32_t(part.blocks.size());
    ArchiveWriter::BlockDesc record;
    record.bytes = image.resident;
    record.alignment = 16;
    record.owner = entry;
    part.blocks.push_back(std::move(record));
    part.links.push_back({entry, block, 0});
    ArchiveWriter::GroupDesc group;
    group.entry = entry;
    group.chunks.push_back({0, image.block});
    part.groups.push_back(std::move(group));
    return entry;
}
