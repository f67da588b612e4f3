// Writes "voxelskirt" resources: the 104-byte resident record and the data block it points into,
// laid out as the loader expects (heights, colours, both kinds of placement list with their points,
// the name table and the names), each array aligned for its element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VoxelSkirtDescription
{
    struct Point
    {
        float x, y, z, w;
    };
    struct PlacementList
    {
        std::vector<Point> points;
        uint64_t outsideName = 0;
        int64_t insideName = -1;
    };
    struct RadiusList
    {
        std::vector<Point> points;
        uint64_t name = 0;
    };
    uint64_t width = 0;
    uint64_t depth = 0;
    float cellSize = 1.0f;
    std::vector<float> heights;     // width x depth, rows by z
    std::vector<uint8_t> colours;   // width x depth x RGBA
    std::vector<PlacementList> lists;
    std::vector<RadiusList> radiusLists;
    std::vector<std::string> names;
};

struct VoxelSkirtImage
{
    std::vector<uint8_t> resident;  // 104 bytes, offsets relative to the block
    std::vector<uint8_t> block;
};

// False when the heights or colours do not match width x depth.
bool WriteVoxelSkirt(const VoxelSkirtDescription& description, VoxelSkirtImage& out);
