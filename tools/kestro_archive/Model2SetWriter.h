// Writes the renderers' model resources: "modelSet2" (the 48-byte resident record, the names and
// declarations block of stage 0, the records and the models' variable data of stage 1 and one
// chunk per buffer set), its "model2" entries, and "model2stream" (one buffer set of its own).
// The layout is the loader's walk run forwards, with the alignments it places each part at.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <yajl/yajl_tree.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Model2SetWriter
{
struct Element
{
    std::string semantic;
    uint8_t format = 0;  // engine format index
    uint8_t index = 0;   // semantic index
};

struct BufferSet
{
    std::vector<uint8_t> aux, index, vertex;
    uint64_t stream1 = 0, stream2 = 0;  // byte offsets of vertex streams 1 and 2
};

struct SubPart
{
    uint32_t endTriangle = 0;
    uint8_t part = 0;
};

struct Mesh
{
    uint16_t bufferSet = 0;
    uint16_t declarations[3] = {0, 0xFFFF, 0xFFFF};  // 0xFFFF: the stream is unused
    uint32_t indexCount = 0;
    uint32_t indexOffset = 0;   // bytes into the index data
    uint32_t vertexOffset = 0;  // bytes into the vertex data
    uint8_t flags = 0;          // 0x40 strip, 0x80 sub-parts, bits 0-5 layout key
    float textureScale = 0.0f;
    uint32_t subPartOffset = 0;  // bytes into the buffer set's aux data
    uint16_t subPartCount = 0;
};

struct Secondary
{
    uint16_t bufferSet = 0;
    uint16_t declaration = 0;
    uint32_t indexCount = 0;
};

struct Level
{
    float distanceSquared = 0.0f;
    uint16_t firstMeshRef = 0, endMeshRef = 0, firstSecondary = 0, endSecondary = 0;
};

struct Material
{
    std::string name;
    uint8_t value = 0;
};

struct Model
{
    std::string name;
    float radius = 1.0f;
    std::vector<Material> materials;
    std::vector<uint8_t> materialExtra;  // at most 127 bytes; its length is the last entry's flags
    std::vector<Level> levels;
    std::vector<std::pair<uint16_t, uint16_t>> meshRefs;  // {material index, mesh index}
    std::vector<Mesh> meshes;
    std::vector<Secondary> secondaries;
    uint16_t count32 = 0, count34 = 0;
    std::vector<uint8_t> skeleton;  // empty: none; else at least 16 bytes, its size in its header
    uint32_t physicsBytes = 0;      // 0: none
    uint16_t entryCounts[3] = {0, 0, 0};
};

struct Description
{
    std::vector<std::string> names;  // extra names; semantics and materials are added as met
    std::vector<std::vector<Element>> declarations;
    std::vector<BufferSet> bufferSets;
    std::vector<Model> models;
    // Writes indices as given, past their tables too (damaged sets for the loader's tests).
    bool unchecked = false;
};

struct Image
{
    std::vector<uint8_t> record;  // 48 bytes
    std::vector<uint8_t> stage0;
    std::vector<uint8_t> stage1;  // the file data after the room for handles and layouts
    std::vector<std::vector<uint8_t>> bufferSets;
};

// False with a reason when the description cannot be written (counts past 16 bits, indices past
// their tables, material extra data past 127 bytes, a short skeleton).
bool Write(const Description& d, Image& out, std::string* error = nullptr);

// A mesh of positions (x, y, z floats) and 16-bit triangle-list indices.
struct Geometry
{
    std::vector<float> positions;
    std::vector<uint16_t> indices;
};
// Appends the geometry to the buffer set (declaration 0 is the position layout this adds when the
// description has none) and returns its mesh record.
Mesh AddGeometry(Description& d, uint16_t bufferSet, const Geometry& g);

// A set of three models over two buffer sets and two declarations for tests and seeds: "Crate"
// (three levels, the last empty; a list and a strip sharing a layout, a mesh with sub-parts, a
// secondary mesh, five bytes of material extra data), "Lamp" (a skeleton, records and 8-byte
// entries) and "Pole" (one level of one mesh).
Description SampleDescription();

// Adds the set's entry with its chunks, and one "model2" entry per model whose link the set's
// stage 1 fills; the set's entry index.
uint32_t AddSet(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                const Description& d, const Image& image);
// Adds a "model2stream" entry holding one buffer set.
uint32_t AddStream(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                   const BufferSet& set);

// The JSON form (README.md beside this file): {"sets": [{"name", "models": [{"name", "radius",
// "materials": [...], "levels": [{"distance", "meshes": [{"material", "positions", "triangles",
// "strip"}]}]}]}], "streams": [{"name", "positions", "triangles"}]}.
bool ParseModels(yajl_val root, std::vector<std::pair<std::string, Description>>& sets,
                 std::vector<std::pair<std::string, BufferSet>>& streams, std::string& error);
// Adds every set and stream of the JSON file to the part; false with the fault's place.
bool AddModelsFromJson(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& json,
                       std::string& error);
} // namespace Model2SetWriter
