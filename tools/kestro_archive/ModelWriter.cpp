// Packing of "ModelPhysics" descriptions: the records are the engine's own structures, laid out
// as this machine holds them with their pointer fields zero until the archive's fix-ups.
#include "tools/kestro_archive/ModelWriter.h"

#include "simulation/physics/ModelPhysicsResource.h"
#include "tools/kestro_archive/SpecBlobPacking.h"

#include <cstring>
#include <sstream>

namespace ModelWriter
{
namespace
{
using ArchiveWriter::BlockDesc;

// Turns a text mesh into archive blocks. ParseMesh fills a Mesh of flat float and index arrays,
// and AddModel copies that mesh and four linked records into byte blocks of one part. Every block
// is owned by the new entry, and pointer fix-ups refer to blocks by the index AddBlock returned,
// so a block must be added before a fix-up can name it.
template <typename T>
std::vector<uint8_t> BytesOf(const T* values, size_t count)
{
    std::vector<uint8_t> bytes(sizeof(T) * count);
    if (count)
        std::memcpy(bytes.data(), values, bytes.size());
    return bytes;
}

// Offset of a member inside its record (the records are not standard-layout types).
template <typename T, typename M>
uint32_t OffsetIn(const T& record, const M& member)
{
    // Both references must name the same live object: handing in a copy of the member would
    // measure the distance between two unrelated addresses.
    return uint32_t(reinterpret_cast<const uint8_t*>(&member) - reinterpret_cast<const uint8_t*>(&record));
}

// Returns the block's index in part.blocks. Fix-ups hold these indices, so blocks already added
// must keep their places.
uint32_t AddBlock(ArchiveWriter::PartDesc& part, std::vector<uint8_t> bytes, uint32_t owner)
{
    BlockDesc block;
    block.bytes = std::move(bytes);
    block.alignment = 16;
    block.owner = owner;
    part.blocks.push_back(std::move(block));
    return uint32_t(part.blocks.size() - 1);
}
} // namespace

// Reads one line at a time and stops at the first bad one, leaving in out whatever was read before
// it. Blank lines and lines whose first word starts with '#' are skipped but still counted, so the
// message gives the line as an editor shows it.
bool ParseMesh(const std::string& text, Mesh& out, std::string& error)
{
    out = Mesh();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#')
            continue;
        std::string rest;
        if (kind == "v")
        {
            float x, y, z;
            // The extra read into rest must fail: a fourth word on the line makes it malformed
            // instead of being dropped.
            if (!(words >> x >> y >> z) || (words >> rest))
                return error = "line " + std::to_string(number) + ": a vertex is three numbers", false;
            out.vertices.insert(out.vertices.end(), {x, y, z});
            // Checked after the insert, so 65535 vertices pass and the next one is refused. The
            // highest stored index is then 65534.
            if (out.vertices.size() / 3 > 0xFFFF)
                return error = "line " + std::to_string(number) + ": more vertices than 16-bit indices reach", false;
        }
        else if (kind == "f")
        {
            long a, b, c;
            // Counts only the vertices read so far, so a triangle placed before its vertices is
            // refused.
            const long count = long(out.vertices.size() / 3);
            if (!(words >> a >> b >> c) || (words >> rest) || a < 1 || b < 1 || c < 1 || a > count || b > count ||
                c > count)
                return error = "line " + std::to_string(number) + ": a triangle is three numbers of earlier vertices",
                       false;
            // The text counts from 1 and the mesh from 0: "f 1 2 3" is stored as 0, 1, 2. The
            // range check above keeps the subtraction from wrapping and the result within 16 bits.
            out.triangles.insert(out.triangles.end(), {uint16_t(a - 1), uint16_t(b - 1), uint16_t(c - 1)});
        }
        else
            return error = "line " + std::to_string(number) + ": unknown line '" + kind + "'", false;
    }
    return true;
}

// Builds the chain record, description, body, shape, then the two mesh arrays. AddBlock receives
// copies of the records, so counts and kinds must be set before the blocks are made; later changes
// to the locals would not reach the archive.
uint32_t AddModel(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                  const Mesh& mesh)
{
    using namespace fPhysics;
    const ArchiveWriter::TypeDesc type{"VELK", ModelPhysicsResourceType::kTypeName, ModelPhysicsResourceType::kExtension,
                                       uint16_t(ModelPhysicsResourceType::kVersion)};
    // Taken before the push, so it is the index the new entry will get.
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, ArchiveWriter::FindOrAddType(desc, type)});

    const ModelPhysicsRecord record{};
    PhysicsDescription description;
    description.bodyCount = 1;
    PhysicsBody body;
    // Identity placement: three unit axes and a zero position with a fourth component of 1.
    body.transform = {fVector3(1.0f, 0.0f, 0.0f), fVector3(0.0f, 1.0f, 0.0f), fVector3(0.0f, 0.0f, 1.0f),
                      fVector3(0.0f, 0.0f, 0.0f, 1.0f)};
    body.shapeList.count = 1;
    PhysicsShapeRecord shape;
    shape.kind = ShapeKind_TriangleMesh;
    // The arrays are flat, so a count is a third of the length: 12 floats are 4 vertices, and 6
    // indices are 2 triangles.
    shape.meshVertexCount = uint32_t(mesh.vertices.size() / 3);
    shape.meshTriangleCount = uint32_t(mesh.triangles.size() / 3);

    const uint32_t recordBlock = AddBlock(part, BytesOf(&record, 1), entry);
    const uint32_t descriptionBlock = AddBlock(part, BytesOf(&description, 1), entry);
    const uint32_t bodyBlock = AddBlock(part, BytesOf(&body, 1), entry);
    const uint32_t shapeBlock = AddBlock(part, BytesOf(&shape, 1), entry);
    part.links.push_back({entry, recordBlock, 0});
    part.pointerFixups.push_back({recordBlock, OffsetIn(record, record.physics), descriptionBlock, 0});
    part.pointerFixups.push_back({descriptionBlock, OffsetIn(description, description.bodies), bodyBlock, 0});
    part.pointerFixups.push_back(
        {bodyBlock, OffsetIn(body, body.shapeList.shapes), shapeBlock, 0});
    // An empty array gets neither block nor fix-up, so its pointer stays zero beside a zero count.
    if (!mesh.vertices.empty())
    {
        const uint32_t vertices = AddBlock(part, BytesOf(mesh.vertices.data(), mesh.vertices.size()), entry);
        part.pointerFixups.push_back({shapeBlock, OffsetIn(shape, shape.meshVertices), vertices, 0});
    }
    if (!mesh.triangles.empty())
    {
        const uint32_t triangles = AddBlock(part, BytesOf(mesh.triangles.data(), mesh.triangles.size()), entry);
        part.pointerFixups.push_back({shapeBlock, OffsetIn(shape, shape.meshIndices), triangles, 0});
    }
    return entry;
}
} // namespace ModelWriter
