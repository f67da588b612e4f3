// The voxel skirt writer: one pass that appends each array to the block and records its offset.
#include "tools/kestro_archive/VoxelSkirtWriter.h"

#include <cstring>

namespace
{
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
        bytes.resize(at + size, 0);
        if (size && data)
            std::memcpy(bytes.data() + at, data, size);
        return at;
    }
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
    if (d.heights.size() != cells || d.colours.size() != cells * 4)
        return false;
    SkirtBlockBuilder b;
    const uint64_t heights = b.Append(d.heights.data(), cells * 4, 16);
    const uint64_t colours = b.Append(d.colours.data(), cells * 4, 16);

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
    for (size_t i = 0; i < d.names.size(); ++i)
        b.Put(names + i * 8, b.Append(d.names[i].c_str(), d.names[i].size() + 1, 1));
    b.Align(16);

    out.block = std::move(b.bytes);
    out.resident.assign(104, 0);
    auto put = [&](uint64_t at, auto value) { std::memcpy(out.resident.data() + at, &value, sizeof(value)); };
    put(8, uint64_t(out.block.size()));
    put(16, d.width);
    put(24, d.depth);
    put(32, d.cellSize);
    put(40, cells ? heights : uint64_t(0));
    put(48, cells ? colours : uint64_t(0));
    put(56, d.lists.empty() ? uint64_t(0) : lists);
    put(64, uint64_t(d.lists.size()));
    put(72, d.radiusLists.empty() ? uint64_t(0) : radiusLists);
    put(80, uint64_t(d.radiusLists.size()));
    put(88, d.names.empty() ? uint64_t(0) : names);
    put(96, uint64_t(d.names.size()));
    return true;
}
