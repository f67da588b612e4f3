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

// Reads a skirt text, one statement per line ('#' starts a comment):
//   size W D CELL                    the field: W x D cells of CELL metres
//   heights BASE AMPLITUDE WAVELENGTH RISE
//                                    height at a cell centre (x, z) about the field's centre:
//                                    BASE + RISE x max(|x|, |z|) / half edge
//                                    + AMPLITUDE x sin(2 pi x / WAVELENGTH) x sin(2 pi z / WAVELENGTH)
//   colour R G B A                   every cell's colour (bytes)
//   place OUTSIDE INSIDE x z w...    a list of the first kind; INSIDE "-" for none
//   radius NAME x y z r...           a list of the second kind
// Prefab names enter the name table in the order they first appear. False with a message naming
// the line for anything malformed.
bool ParseVoxelSkirtText(const std::string& text, VoxelSkirtDescription& out, std::string& error);

namespace ArchiveWriter
{
struct ArchiveDesc;
struct PartDesc;
}

// Adds the entry "name" of type "voxelskirt": the resident record as its block and the data block
// as the one chunk its loader reads. Returns the entry's index.
uint32_t AddVoxelSkirt(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                       const VoxelSkirtImage& image);
