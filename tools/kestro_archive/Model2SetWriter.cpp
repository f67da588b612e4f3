// The model-set writer: the loader's layout walk, run forwards, and the JSON form.
#include "tools/kestro_archive/Model2SetWriter.h"

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "tools/kestro_archive/DescriptionJson.h"
#include "tools/kestro_archive/ModelSetWriter.h"

#include <cstring>
#include <map>

namespace Model2SetWriter
{
namespace
{
constexpr uint8_t kPositionFormat = 6;  // three 32-bit floats
constexpr uint16_t kVersion = 21;

// Returns false so that a caller can report and leave in one statement. A null error is allowed
// and drops the text.
bool M2Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// Gives each distinct name one index, the position where it first appeared; a repeated name gets
// the earlier index back. The cast can wrap on a very long table, so Write checks the table's size
// before it uses an index.
uint16_t M2Name(std::vector<std::string>& names, std::map<std::string, uint16_t>& index, const std::string& name)
{
    auto it = index.find(name);
    if (it != index.end())
        return it->second;
    names.push_back(name);
    return index[name] = uint16_t(names.size() - 1);
}
} // namespace

// Builds the fixed record, the two stages and one chunk for each buffer set. Counts are checked
// before they are narrowed to the 16-bit fields that hold them. On failure out may already hold
// some of the pieces, so use it only after true.
bool Write(const Description& d, Image& out, std::string* error)
{
    out = Image{};
    std::vector<std::string> names;
    std::map<std::string, uint16_t> nameIndex;
    // The description's own names go in first and so take the lowest indices, followed by element
    // semantics and material names. All of them must be in before N is taken: N sizes the hash
    // table, and a later nameIndex lookup of a name not yet added would quietly yield index 0.
    for (const std::string& n : d.names)
        M2Name(names, nameIndex, n);
    for (const auto& decl : d.declarations)
        for (const Element& e : decl)
            M2Name(names, nameIndex, e.semantic);
    for (const Model& m : d.models)
        for (const Material& mat : m.materials)
            M2Name(names, nameIndex, mat.name);
    if (names.size() > 0xFFFF || d.declarations.size() > 0xFFFF || d.bufferSets.size() > 0xFFFF || d.models.size() > 0xFFFF)
        return M2Fail(error, "more than 65535 names, declarations, buffer sets or models");
    const uint16_t N = uint16_t(names.size()), D = uint16_t(d.declarations.size()), B = uint16_t(d.bufferSets.size()),
                   M = uint16_t(d.models.size());

    // Only bytes 4 to 11 are filled, with the four counts in the order buffer sets, models, names,
    // declarations. The rest of the record stays zero.
    out.record.assign(48, 0);
    std::memcpy(out.record.data() + 4, &B, 2);
    std::memcpy(out.record.data() + 6, &M, 2);
    std::memcpy(out.record.data() + 8, &N, 2);
    std::memcpy(out.record.data() + 10, &D, 2);

    // Stage 0: hashes, names, then the declarations from a 2-aligned position.
    ModelSetBytes s0;
    // The hashes come first and follow the order of the names, so hash i belongs to name i and one
    // index serves both tables.
    s0.Place(uint64_t(N) * 4, 4);
    for (uint32_t i = 0; i < N; ++i)
        s0.Put<uint32_t>(uint64_t(i) * 4, ResourceHash(names[i].c_str()));
    for (const std::string& n : names)
    {
        // The size includes the terminating zero, and with an alignment of 1 the strings follow
        // each other without gaps.
        const uint64_t at = s0.Place(n.size() + 1, 1);
        std::memcpy(s0.data.data() + at, n.c_str(), n.size() + 1);
    }
    for (const auto& decl : d.declarations)
    {
        // The element count is written in 16 bits, but the limit here is the tighter 255.
        if (decl.size() > 255)
            return M2Fail(error, "a declaration has more than 255 elements");
        // A declaration is its count followed by 4 bytes for each element, so one with two
        // elements takes 10 bytes. The size stays even, which keeps the next count aligned without
        // padding.
        s0.Put<uint16_t>(s0.Place(2, 2), uint16_t(decl.size()));
        for (const Element& e : decl)
        {
            const uint64_t at = s0.Place(4, 1);
            s0.Put<uint16_t>(at, nameIndex[e.semantic]);
            s0.Put<uint8_t>(at + 2, e.format);
            s0.Put<uint8_t>(at + 3, e.index);
        }
    }
    out.stage0 = std::move(s0.data);

    // Stage 1 from the block's base: the room, the records, then each model's variable data.
    ModelSetBytes s;
    // Two bytes a name and eight a declaration, rounded up to 16. With 5 names and 2 declarations
    // that is 10 + 16 = 26, so the room is 32. It is kept in s while the rest is placed, so that
    // alignments are counted from the block's base, and is cut off at the end.
    const uint64_t room = (uint64_t(N) * 2 + uint64_t(D) * 8 + 15) & ~uint64_t(15);
    s.data.resize(size_t(room), 0);
    // Both record tables are placed whole before any model's variable data, so record b or m is
    // found by multiplying by 80 or 168.
    const uint64_t sets = s.Place(80 * uint64_t(B), 8);
    const uint64_t models = s.Place(168 * uint64_t(M), 8);
    for (uint32_t b = 0; b < B; ++b)
    {
        const BufferSet& bs = d.bufferSets[b];
        const uint64_t r = sets + 80 * uint64_t(b);
        s.Put<uint64_t>(r + 0, bs.aux.size());
        s.Put<uint64_t>(r + 16, bs.index.size());
        s.Put<uint64_t>(r + 40, bs.vertex.size());
        s.Put<uint64_t>(r + 64, bs.stream1);
        s.Put<uint64_t>(r + 72, bs.stream2);
        // The three buffers lie back to back with no padding, and the sizes in the record above
        // are what separates them. With 24 bytes of aux data the indices start at byte 24.
        std::vector<uint8_t> chunk(bs.aux);
        chunk.insert(chunk.end(), bs.index.begin(), bs.index.end());
        chunk.insert(chunk.end(), bs.vertex.begin(), bs.vertex.end());
        out.bufferSets.push_back(std::move(chunk));
    }
    for (uint32_t m = 0; m < M; ++m)
    {
        const Model& md = d.models[m];
        if (md.materials.size() > 0xFFFF || md.levels.size() > 0xFFFF || md.meshRefs.size() > 0xFFFF ||
            md.meshes.size() > 0xFFFF || md.secondaries.size() > 0xFFFF)
            return M2Fail(error, md.name + ": a table has more than 65535 entries");
        // The size of the extra data is stored in one byte of the last material's entry, so
        // without a material there is nowhere to put it.
        if (md.materialExtra.size() > 127 || (!md.materialExtra.empty() && md.materials.empty()))
            return M2Fail(error, md.name + ": material extra data needs a material and at most 127 bytes");
        if (!md.skeleton.empty())
        {
            // The 16-bit value at offset 10 and the 32-bit value at offset 12 must add up to the
            // size of the whole blob, such as 8 + 32 for 40 bytes. They are read only once the
            // blob is known to hold 16 bytes, and added in 64 bits so that the sum can't wrap.
            uint16_t a = 0;
            uint32_t c = 0;
            if (md.skeleton.size() >= 16)
            {
                std::memcpy(&a, md.skeleton.data() + 10, 2);
                std::memcpy(&c, md.skeleton.data() + 12, 4);
            }
            if (md.skeleton.size() < 16 || uint64_t(a) + c != md.skeleton.size())
                return M2Fail(error, md.name + ": a skeleton's header must give its size (at least 16 bytes)");
        }
        // With d.unchecked set, this test and the next are skipped and the indices are written as
        // given.
        for (const auto& [material, mesh] : md.meshRefs)
            if (!d.unchecked && (material >= md.materials.size() || mesh >= md.meshes.size()))
                return M2Fail(error, md.name + ": a mesh reference names a material or mesh the model lacks");
        for (const Mesh& mesh : md.meshes)
            if (!d.unchecked && mesh.bufferSet >= B)
                return M2Fail(error, md.name + ": a mesh names a buffer set the set lacks");
        // The model's record holds counts and flags but no offsets to the tables placed below.
        // Fields not written here keep what Place left in them.
        const uint64_t mr = models + 168 * uint64_t(m);
        s.Put<float>(mr + 36, md.radius);
        s.Put<uint16_t>(mr + 40, uint16_t(md.materials.size()));
        s.Put<uint16_t>(mr + 42, uint16_t(md.levels.size()));
        s.Put<uint16_t>(mr + 44, uint16_t(md.meshRefs.size()));
        s.Put<uint16_t>(mr + 46, uint16_t(md.meshes.size()));
        s.Put<uint16_t>(mr + 48, uint16_t(md.secondaries.size()));
        s.Put<uint16_t>(mr + 50, md.count32);
        s.Put<uint16_t>(mr + 52, md.count34);
        for (int k = 0; k < 3; ++k)
            s.Put<uint16_t>(mr + 56 + 2 * uint64_t(k), md.entryCounts[k]);
        // These two mark whether the skeleton and physics blocks are present; both blocks are
        // placed near the end of this model's data.
        s.Put<uint64_t>(mr + 144, md.skeleton.empty() ? 0 : 1);
        s.Put<uint64_t>(mr + 152, md.physicsBytes ? 1 : 0);

        // From here to the end of the loop, the order, sizes and alignments of the Place calls are
        // the format itself. As no offset is stored, a reader has to find each table by walking
        // the counts in the same order, so moving or resizing one call shifts everything behind
        // it.
        const uint64_t mat = s.Place(4 * md.materials.size(), 2);
        for (size_t k = 0; k < md.materials.size(); ++k)
        {
            s.Put<uint16_t>(mat + 4 * k, nameIndex[md.materials[k].name]);
            s.Put<uint8_t>(mat + 4 * k + 2, md.materials[k].value);
            // Only the last material carries the size of the extra data, which directly follows
            // the table. With two materials and five extra bytes the entries hold 0 and 5.
            s.Put<uint8_t>(mat + 4 * k + 3, k + 1 == md.materials.size() ? uint8_t(md.materialExtra.size()) : 0);
        }
        const uint64_t extra = s.Place(md.materialExtra.size(), 1);
        if (!md.materialExtra.empty())
            std::memcpy(s.data.data() + extra, md.materialExtra.data(), md.materialExtra.size());
        const uint64_t lod = s.Place(16 * md.levels.size(), 4);
        for (size_t k = 0; k < md.levels.size(); ++k)
        {
            const Level& l = md.levels[k];
            // The distance takes the first 4 bytes of the 16, and the two index ranges take the
            // last 8. The 4 bytes between them are not written.
            s.Put<float>(lod + 16 * k, l.distanceSquared);
            s.Put<uint16_t>(lod + 16 * k + 8, l.firstMeshRef);
            s.Put<uint16_t>(lod + 16 * k + 10, l.endMeshRef);
            s.Put<uint16_t>(lod + 16 * k + 12, l.firstSecondary);
            s.Put<uint16_t>(lod + 16 * k + 14, l.endSecondary);
        }
        const uint64_t refs = s.Place(4 * md.meshRefs.size(), 4);
        for (size_t k = 0; k < md.meshRefs.size(); ++k)
        {
            // The first of the pair is the material and the second the mesh, the same order the
            // range check above relies on.
            s.Put<uint16_t>(refs + 4 * k, md.meshRefs[k].first);
            s.Put<uint16_t>(refs + 4 * k + 2, md.meshRefs[k].second);
        }
        const uint64_t meshes = s.Place(80 * md.meshes.size(), 8);
        for (size_t k = 0; k < md.meshes.size(); ++k)
        {
            const Mesh& e = md.meshes[k];
            const uint64_t at = meshes + 80 * k;
            // The buffer set is widened to 64 bits here, though Mesh refers to it by a small
            // index. The index and vertex offsets further down are byte offsets into that set's
            // buffers, as AddGeometry produces them.
            s.Put<uint64_t>(at + 0, e.bufferSet);
            for (int j = 0; j < 3; ++j)
                s.Put<uint16_t>(at + 16 + 2 * uint64_t(j), e.declarations[j]);
            s.Put<uint32_t>(at + 24, e.indexCount);
            s.Put<uint32_t>(at + 32, e.subPartOffset);
            s.Put<uint32_t>(at + 44, e.indexOffset);
            s.Put<uint32_t>(at + 48, e.vertexOffset);
            s.Put<uint16_t>(at + 62, e.subPartCount);
            s.Put<float>(at + 72, e.textureScale);
            s.Put<uint8_t>(at + 76, e.flags);
        }
        const uint64_t second = s.Place(112 * md.secondaries.size(), 8);
        for (size_t k = 0; k < md.secondaries.size(); ++k)
        {
            s.Put<uint64_t>(second + 112 * k, md.secondaries[k].bufferSet);
            s.Put<uint64_t>(second + 112 * k + 8, md.secondaries[k].declaration);
            s.Put<uint32_t>(second + 112 * k + 20, md.secondaries[k].indexCount);
        }
        // These two tables get room but no contents, 36 and 20 bytes an entry. Counts of 1 and 2
        // reserve 36 and 40 bytes.
        s.Place(36 * uint64_t(md.count32), 4);
        s.Place(20 * uint64_t(md.count34), 4);
        if (!md.skeleton.empty())
        {
            const uint64_t at = s.Place(md.skeleton.size(), 16);
            std::memcpy(s.data.data() + at, md.skeleton.data(), md.skeleton.size());
        }
        // Only the size of the physics data is known here, so room is reserved and nothing is
        // copied into it.
        if (md.physicsBytes)
            s.Place(md.physicsBytes, 16);
        // One 8-byte slot for each entry of the three counts together: 1, 0 and 2 reserve 24
        // bytes.
        s.Place(8 * (uint64_t(md.entryCounts[0]) + md.entryCounts[1] + md.entryCounts[2]), 8);
    }
    // Drops the room, so stage 1 begins with the buffer set records. The room is a multiple of 16,
    // so alignments up to 16 still hold when counted from the new start.
    out.stage1.assign(s.data.begin() + std::ptrdiff_t(room), s.data.end());
    return true;
}

// Appends the geometry to the buffer set, creating the set if needed, and returns a mesh that
// locates it. The mesh is not added to any model: the caller sets flags, sub-parts or scale, then
// stores it. Indices stay relative to the geometry's own first vertex, since vertexOffset supplies
// the base.
Mesh AddGeometry(Description& d, uint16_t bufferSet, const Geometry& g)
{
    // A description that already has declarations keeps them; only an empty list gets the plain
    // position layout.
    if (d.declarations.empty())
        d.declarations.push_back({{"position", kPositionFormat, 0}});
    if (d.bufferSets.size() <= bufferSet)
        d.bufferSets.resize(size_t(bufferSet) + 1);
    // Taken after the resize, which may move the buffer sets and would leave an earlier reference
    // dangling.
    BufferSet& bs = d.bufferSets[bufferSet];
    // Vertices are 12-byte aligned so the base vertex is a whole number of strides.
    while (bs.vertex.size() % 12)
        bs.vertex.push_back(0);
    Mesh mesh;
    mesh.bufferSet = bufferSet;
    mesh.indexCount = uint32_t(g.indices.size());
    // Both offsets are in bytes and must be read before the data is appended. After one quad of 4
    // vertices and 6 indices, the next geometry in the set gets indexOffset 12 and vertexOffset
    // 48, which is a base vertex of 4.
    mesh.indexOffset = uint32_t(bs.index.size());
    mesh.vertexOffset = uint32_t(bs.vertex.size());
    const auto* p = reinterpret_cast<const uint8_t*>(g.positions.data());
    bs.vertex.insert(bs.vertex.end(), p, p + g.positions.size() * sizeof(float));
    const auto* i = reinterpret_cast<const uint8_t*>(g.indices.data());
    bs.index.insert(bs.index.end(), i, i + g.indices.size() * sizeof(uint16_t));
    return mesh;
}

// Builds a fixed description that reaches most of Write's branches: shared and separate buffer
// sets, a list, a strip, sub-parts, extra material data, a secondary, an empty level and a
// skeleton.
Description SampleDescription()
{
    Description d;
    d.declarations = {{{"position", kPositionFormat, 0}}, {{"position", kPositionFormat, 0}, {"texcoord", 11, 0}}};
    // A unit square at height z, made of two triangles that share the diagonal from corner 0 to
    // corner 2.
    auto quad = [](float z) {
        Geometry g;
        g.positions = {0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z};
        g.indices = {0, 1, 2, 0, 2, 3};
        return g;
    };
    Geometry strip = quad(1.0f);
    // As a strip, four indices cover the same square: the triangles use corners 0, 1, 3 and then
    // 1, 3, 2.
    strip.indices = {0, 1, 3, 2};
    Model crate;
    crate.name = "Crate";
    crate.radius = 1.5f;
    crate.materials = {{"Wood", 1}, {"Metal", 2}};
    crate.materialExtra = {1, 2, 3, 4, 5};
    crate.meshes.push_back(AddGeometry(d, 0, quad(0.0f)));
    Mesh s = AddGeometry(d, 0, strip);
    // The same bit that SetOf sets for a mesh marked "strip".
    s.flags = 0x40;
    crate.meshes.push_back(s);
    // Sub-parts in buffer set 1's aux data: two parts of one triangle each.
    Mesh parts = AddGeometry(d, 1, quad(2.0f));
    parts.flags = 0x80 | 0x01;
    parts.subPartCount = 2;
    parts.subPartOffset = 8;
    // 24 bytes are the 8 skipped by subPartOffset and two records of 8. The loop writes a 32-bit
    // end at offsets 8 and 16 and one byte at 12 and 20. The ends run on, 1 then 2, rather than
    // counting each part's own triangles.
    d.bufferSets[1].aux.assign(24, 0);
    const uint32_t ends[2] = {1, 2};
    for (int k = 0; k < 2; ++k)
    {
        std::memcpy(d.bufferSets[1].aux.data() + 8 + 8 * k, &ends[k], 4);
        d.bufferSets[1].aux[size_t(8 + 8 * k + 4)] = uint8_t(k + 3);
    }
    parts.declarations[0] = 0;
    parts.declarations[1] = 1;
    crate.meshes.push_back(parts);
    // Material first, then mesh: "Wood" is used by meshes 0 and 2, "Metal" by mesh 1.
    crate.meshRefs = {{0, 0}, {1, 1}, {0, 2}};
    crate.secondaries = {{1, 1, 9}};
    // Distances are squared, so 25 stands for 5. The ranges exclude their end: the first level
    // covers all three mesh references, the second only reference 1, and the third, from 2 to 2,
    // none.
    crate.levels = {{25.0f, 0, 3, 0, 1}, {100.0f, 1, 2, 0, 0}, {400.0f, 2, 2, 1, 1}};
    d.models.push_back(crate);

    Model lamp;
    lamp.name = "Lamp";
    lamp.materials = {{"Glass", 0}};
    lamp.meshes.push_back(AddGeometry(d, 1, quad(3.0f)));
    lamp.meshRefs = {{0, 0}};
    lamp.levels = {{64.0f, 0, 1, 0, 0}};
    // The filler has to be in place before the two header values are written over it. With 8 and
    // 32 they add up to the 40 bytes that Write demands.
    lamp.skeleton.assign(40, 0x5A);
    const uint16_t a = 8;
    const uint32_t c = 32;
    std::memcpy(lamp.skeleton.data() + 10, &a, 2);
    std::memcpy(lamp.skeleton.data() + 12, &c, 4);
    lamp.count32 = 1;
    lamp.count34 = 2;
    lamp.entryCounts[0] = 1;
    lamp.entryCounts[2] = 2;
    d.models.push_back(lamp);

    Model pole;
    pole.name = "Pole";
    // "Metal" is already a name of the first model, so this adds no entry to the name table.
    pole.materials = {{"Metal", 0}};
    pole.meshes.push_back(AddGeometry(d, 0, quad(4.0f)));
    pole.meshRefs = {{0, 0}};
    pole.levels = {{900.0f, 0, 1, 0, 0}};
    d.models.push_back(pole);
    return d;
}

// The image is expected to be what Write made from this same description, since the model names
// come from one and the bytes from the other.
uint32_t AddSet(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                const Description& d, const Image& image)
{
    std::vector<std::string> models;
    for (const Model& m : d.models)
        models.push_back(m.name);
    // The chunk order is stage 0, stage 1, then the buffer sets by index. These are pointers into
    // image, not copies, so image has to stay alive and unchanged until the call below returns.
    std::vector<const std::vector<uint8_t>*> chunks = {&image.stage0, &image.stage1};
    for (const auto& b : image.bufferSets)
        chunks.push_back(&b);
    // A model's placeholder block is shorter than its record: it links no data until the set's
    // loader publishes the record.
    return AddStagedModelSet(desc, part, name, {"VELK", "modelSet2", "ms2", kVersion}, {"VELK", "model2", "mdl2", kVersion}, image.record,
                             models, 16, chunks);
}

// Adds one buffer set as a resource of its own and returns its entry index. The record, its link,
// the group range and the data group all carry that index, which ties them together.
uint32_t AddStream(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                   const BufferSet& set)
{
    const ArchiveWriter::TypeDesc streamType{"VELK", "model2stream", "model2stream", kVersion};
    // Taken before the push, so it is the index the new entry receives; block below works the same
    // way.
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, ArchiveWriter::FindOrAddType(desc, streamType)});
    ArchiveWriter::BlockDesc record;
    record.bytes.assign(128, 0);
    // Five 64-bit sizes fill the first 40 bytes of the 128-byte record, and the remainder stays
    // zero.
    const uint64_t sizes[5] = {set.aux.size(), set.index.size(), set.vertex.size(), set.stream1, set.stream2};
    std::memcpy(record.bytes.data(), sizes, sizeof sizes);
    record.alignment = 16;
    record.owner = entry;
    const uint32_t block = uint32_t(part.blocks.size());
    part.blocks.push_back(std::move(record));
    part.links.push_back({entry, block, 0});
    part.groupRanges.push_back({entry, uint32_t(part.namedLinks.size())});
    ArchiveWriter::GroupDesc group;
    group.entry = entry;
    // Read after the range was pushed, so the number counts from one: the part's first range gives
    // 1.
    group.directoryGroup = uint16_t(part.groupRanges.size());
    // The same order as the buffer set chunks in Write: aux, index, vertex.
    std::vector<uint8_t> chunk(set.aux);
    chunk.insert(chunk.end(), set.index.begin(), set.index.end());
    chunk.insert(chunk.end(), set.vertex.begin(), set.vertex.end());
    group.chunks.push_back({2, std::move(chunk)});
    part.groups.push_back(std::move(group));
    return entry;
}

namespace
{
// Reads the JSON form into descriptions. Each method returns false on the first problem, with a
// message that names the place in the document, and callers pass that false straight up. Each and
// Text are made public because ParseModels calls them from outside the class.
class ModelsJson final : public ArchiveWriter::DescriptionJson
{
public:
    using DescriptionJson::Each;
    using DescriptionJson::Text;

    // Appends to out and requires the array: a missing one is an error, unlike a missing value in
    // Number.
    bool Floats(yajl_val array, std::vector<float>& out, const std::string& where)
    {
        if (!array || !YAJL_IS_ARRAY(array))
            return Fail(where, "expected an array of numbers");
        for (size_t i = 0; i < ArchiveWriter::Count(array); ++i)
        {
            yajl_val v = ArchiveWriter::At(array, i);
            if (!YAJL_IS_NUMBER(v))
                return Fail(ArchiveWriter::Index(where, "", i), "expected a number");
            out.push_back(float(YAJL_GET_DOUBLE(v)));
        }
        return true;
    }
    // A missing key succeeds and leaves out as it was, so the caller's initial value acts as the
    // default.
    bool Number(yajl_val object, const char* key, float& out, const std::string& where)
    {
        yajl_val v = ArchiveWriter::Get(object, key);
        if (!v)
            return true;
        if (!YAJL_IS_NUMBER(v))
            return Fail(ArchiveWriter::Member(where, key), "expected a number");
        out = float(YAJL_GET_DOUBLE(v));
        return true;
    }
    // Positions are read before triangles because every index is checked against the vertex count.
    // Whether the index count must divide by three depends on the mesh being a list or a strip, so
    // SetOf tests that.
    bool GeometryOf(yajl_val o, Geometry& g, const std::string& where)
    {
        if (!Floats(ArchiveWriter::Get(o, "positions"), g.positions, ArchiveWriter::Member(where, "positions")))
            return false;
        // With at most 65535 vertices the highest index is 65534, which fits the 16-bit index
        // buffer.
        if (g.positions.size() % 3 || g.positions.size() / 3 > 0xFFFF)
            return Fail(ArchiveWriter::Member(where, "positions"), "expected x, y, z triples, at most 65535");
        const uint64_t vertices = g.positions.size() / 3;
        return Each(ArchiveWriter::Get(o, "triangles"), where, "triangles", [&](yajl_val v, const std::string& at, size_t) {
            uint64_t index = 0;
            if (!Unsigned(v, 0xFFFF, index, at))
                return false;
            if (index >= vertices)
                return Fail(at, "vertex index past the positions");
            g.indices.push_back(uint16_t(index));
            return true;
        });
    }
    // Reads one set. The geometry of all its models goes into buffer set 0 of d, so a mesh's
    // offsets depend on the meshes read before it.
    bool SetOf(yajl_val o, std::string& name, Description& d, const std::string& where)
    {
        if (!Keys(o, {"name", "models"}, where) || !Text(ArchiveWriter::Get(o, "name"), name, ArchiveWriter::Member(where, "name")))
            return false;
        return Each(ArchiveWriter::Get(o, "models"), where, "models", [&](yajl_val mo, const std::string& mw, size_t) {
            Model m;
            if (!Keys(mo, {"name", "radius", "materials", "levels"}, mw) ||
                !Text(ArchiveWriter::Get(mo, "name"), m.name, ArchiveWriter::Member(mw, "name")) || !Number(mo, "radius", m.radius, mw))
                return false;
            std::vector<std::string> materials;
            // The materials must be read before the levels, as each mesh's material index is
            // checked against them.
            if (!Texts(ArchiveWriter::Get(mo, "materials"), materials, ArchiveWriter::Member(mw, "materials")))
                return false;
            for (const std::string& t : materials)
                m.materials.push_back({t, 0});
            const bool levels = Each(ArchiveWriter::Get(mo, "levels"), mw, "levels", [&](yajl_val lo, const std::string& lw, size_t) {
                Level level;
                if (!Keys(lo, {"distance", "meshes"}, lw) || !Number(lo, "distance", level.distanceSquared, lw))
                    return false;
                // The file gives a plain distance while Level keeps its square: 5 becomes 25.
                level.distanceSquared *= level.distanceSquared;
                // Each level's range starts where the previous one ended. If the first level has
                // two meshes and the second has one, the ranges are 0 to 2 and 2 to 3, end
                // excluded.
                level.firstMeshRef = level.endMeshRef = uint16_t(m.meshRefs.size());
                const bool meshes = Each(ArchiveWriter::Get(lo, "meshes"), lw, "meshes", [&](yajl_val eo, const std::string& ew, size_t) {
                    Geometry g;
                    uint16_t material = 0;
                    bool strip = false;
                    float textureScale = 0.0f;
                    if (!Keys(eo, {"material", "positions", "triangles", "strip", "textureScale"}, ew) ||
                        !OptionalUnsigned(eo, "material", material, ew) || !Flag(eo, "strip", strip, ew) ||
                        !Number(eo, "textureScale", textureScale, ew) || !GeometryOf(eo, g, ew))
                        return false;
                    // An omitted material means index 0, so a mesh in a model without materials is
                    // refused here too.
                    if (material >= m.materials.size())
                        return Fail(ArchiveWriter::Member(ew, "material"), "no such material of the model");
                    if (!strip && g.indices.size() % 3)
                        return Fail(ArchiveWriter::Member(ew, "triangles"), "a triangle list needs three indices a triangle");
                    // Runs after all the checks on the mesh, so a refused mesh leaves nothing in
                    // the shared buffers.
                    Mesh mesh = AddGeometry(d, 0, g);
                    mesh.textureScale = textureScale;
                    if (strip)
                        mesh.flags |= 0x40;
                    m.meshes.push_back(mesh);
                    // Every mesh gets exactly one reference. The index is narrowed to 16 bits, and
                    // Write later refuses a model with more than 65535 meshes.
                    m.meshRefs.push_back({material, uint16_t(m.meshes.size() - 1)});
                    return true;
                });
                level.endMeshRef = uint16_t(m.meshRefs.size());
                m.levels.push_back(level);
                return meshes;
            });
            if (!levels)
                return false;
            d.models.push_back(std::move(m));
            return true;
        });
    }
};
} // namespace

// Reads all sets and then all streams, stopping at the first failure. Results are appended to the
// two vectors, and a failure can leave a half-read set at the end, so the caller must not use them
// after false.
bool ParseModels(yajl_val root, std::vector<std::pair<std::string, Description>>& sets,
                 std::vector<std::pair<std::string, BufferSet>>& streams, std::string& error)
{
    ModelsJson json;
    const bool ok = root && YAJL_IS_OBJECT(root) &&
                    json.Each(ArchiveWriter::Get(root, "sets"), "", "sets",
                              [&](yajl_val o, const std::string& where, size_t) {
                                  sets.emplace_back();
                                  return json.SetOf(o, sets.back().first, sets.back().second, where);
                              }) &&
                    json.Each(ArchiveWriter::Get(root, "streams"), "", "streams", [&](yajl_val o, const std::string& where, size_t) {
                        Geometry g;
                        std::string name;
                        if (!json.Text(ArchiveWriter::Get(o, "name"), name, ArchiveWriter::Member(where, "name")) || !json.GeometryOf(o, g, where))
                            return false;
                        Description d;
                        // A throwaway description lets a stream share AddGeometry's buffer layout.
                        // The returned mesh is dropped, and only buffer set 0 is kept.
                        AddGeometry(d, 0, g);
                        streams.emplace_back(name, d.bufferSets[0]);
                        return true;
                    });
    // When the root is not an object no reader has run and json.error is empty, hence the general
    // message.
    if (!ok)
        error = json.error.empty() ? std::string("description: expected an object with \"sets\" and \"streams\"") : json.error;
    return ok;
}

// Parses everything before it changes desc, so a mistake in the JSON adds nothing. A failure in
// Write comes later: the sets before the failing one stay in desc, and no stream is added.
bool AddModelsFromJson(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& json, std::string& error)
{
    char message[256] = {};
    yajl_val root = yajl_tree_parse(json.c_str(), message, sizeof message);
    if (!root)
    {
        error = std::string("description: ") + message;
        return false;
    }
    std::vector<std::pair<std::string, Description>> sets;
    std::vector<std::pair<std::string, BufferSet>> streams;
    bool ok = ParseModels(root, sets, streams, error);
    // Freed on success and failure alike. The sets and streams hold their own copies, so nothing
    // below needs the tree.
    yajl_tree_free(root);
    // Having ok in the condition ends the loop at the first set that Write refuses and also skips
    // the stream loop.
    for (size_t i = 0; ok && i < sets.size(); ++i)
    {
        Image image;
        ok = Write(sets[i].second, image, &error);
        if (ok)
            AddSet(desc, part, sets[i].first, sets[i].second, image);
    }
    for (size_t i = 0; ok && i < streams.size(); ++i)
        AddStream(desc, part, streams[i].first, streams[i].second);
    return ok;
}
} // namespace Model2SetWriter
