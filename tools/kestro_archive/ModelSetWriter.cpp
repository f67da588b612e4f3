// The model-set writer: the loader's layout walk, run forwards.
#include "tools/kestro_archive/ModelSetWriter.h"

#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <cstring>

namespace
{
// Turns a model-set description into bytes and registers those bytes with an archive part.
// WriteModelSet fills an image with the header, the names block, the stage 1 data and a chunk per
// buffer. AddModelSet then pairs that image with the description's model names and hands both to
// AddStagedModelSet, which appends entries, blocks, links and one chunk group. The image has to be
// written before it is added, and from the same description, because model names and record order
// must agree.
constexpr uint64_t kMsBufferBytes = 88, kMsModelBytes = 136, kMsLODRecordBytes = 144;

// Rounds up to a multiple of 16 and leaves exact multiples alone: 8 gives 16, 16 stays 16 and 0
// stays 0.
uint64_t MsWriterAlign16(uint64_t v) { return (v + 15) & ~uint64_t(15); }
} // namespace

// The order of the Place calls is the format: no offsets are stored in the records, so moving,
// adding or dropping a call shifts what follows. A Place of zero bytes still pads to its
// alignment. Positions are kept as offsets rather than pointers because Place may reallocate the
// data.
bool WriteModelSet(const ModelSetDescription& d, ModelSetImage& out)
{
    // The three counts are stored in 16 bits. This test comes before out is cleared, so failing
    // here leaves out untouched, while a failure inside the model loop leaves it partly filled.
    if (d.names.size() > 0xFFFF || d.buffers.size() > 0xFFFF || d.models.size() > 0xFFFF)
        return false;
    out = ModelSetImage{};
    out.header.assign(40, 0);
    const uint16_t B = uint16_t(d.buffers.size()), M = uint16_t(d.models.size()), N = uint16_t(d.names.size());
    std::memcpy(out.header.data() + 2, &B, 2);
    std::memcpy(out.header.data() + 4, &M, 2);
    std::memcpy(out.header.data() + 6, &N, 2);

    // Stage 0: N hashes (the loader keeps the symbol table's own), then the names.
    out.names.resize(size_t(N) * 4, 0);
    for (const std::string& n : d.names)
    {
        const uint32_t h = ResourceHash(n.c_str());
        // The element's distance from the start of the vector is its index, so hash k lands at
        // byte 4 * k.
        const size_t at = size_t(&n - d.names.data()) * 4;
        std::memcpy(out.names.data() + at, &h, 4);
    }
    // The + 1 copies the terminating zero, which is what separates one name from the next.
    for (const std::string& n : d.names)
        out.names.insert(out.names.end(), n.c_str(), n.c_str() + n.size() + 1);

    // Stage 1, from the stage's base: the symbol handles' room, records, then variable data.
    ModelSetBytes s;
    // The handles' room is laid out first so that later positions are aligned from the stage's
    // base. With 4 names it takes 16 bytes, so two buffer records start at 16 and the model
    // records at 16 + 2 * 88 = 192.
    s.data.resize(size_t(MsWriterAlign16(uint64_t(N) * 2)), 0);
    const uint64_t buffers = s.Place(kMsBufferBytes * B, 8);
    const uint64_t models = s.Place(kMsModelBytes * M, 8);
    for (uint32_t b = 0; b < B; ++b)
    {
        const auto& buf = d.buffers[b];
        const uint64_t r = buffers + b * kMsBufferBytes;
        s.Put<uint64_t>(r + 0, buf.system.size());
        s.Put<uint64_t>(r + 16, buf.vertex.size());
        s.Put<uint64_t>(r + 56, buf.index.size());
        s.Put<uint16_t>(r + 80, uint16_t(buf.streamed ? 0x4 : 0));
        // The parts are joined without padding, in the order system, vertex, index, so the three
        // sizes in the record are what locates them. Buffer 0 of the sample set gives 48 + 864 +
        // 108 = 1020 bytes.
        std::vector<uint8_t> chunk(buf.system);
        chunk.insert(chunk.end(), buf.vertex.begin(), buf.vertex.end());
        chunk.insert(chunk.end(), buf.index.begin(), buf.index.end());
        out.buffers.push_back(std::move(chunk));
    }
    for (uint32_t m = 0; m < M; ++m)
    {
        const auto& md = d.models[m];
        if (md.names.size() > 0xFFFF || md.primitives.size() > 0xFFFF || md.indexMap.size() > 0xFFFF)
            return false;
        // Zero means the block is absent. The lower limit for runtimeBytes also keeps the
        // subtraction of 16 further down from wrapping.
        if ((md.runtimeBytes && md.runtimeBytes < 16) || (md.physicsBytes && md.physicsBytes < 16))
            return false;
        const uint64_t mr = models + m * kMsModelBytes;
        s.Put<uint16_t>(mr + 48, uint16_t(md.names.size()));
        s.Put<uint16_t>(mr + 50, uint16_t(md.primitives.size()));
        s.Put<uint16_t>(mr + 52, uint16_t(md.indexMap.size()));
        s.Put<uint16_t>(mr + 60, md.draws);
        // Fields present by a non-zero file value say so with 1.
        s.Put<uint64_t>(mr + 80, md.nameBytes ? 1 : 0);
        s.Put<uint64_t>(mr + 112, md.runtimeBytes ? 1 : 0);
        s.Put<uint64_t>(mr + 120, md.physicsBytes ? 1 : 0);
        s.Put<uint64_t>(mr + 128, md.hasLOD ? 1 : 0);
        const uint64_t names = s.Place(2 * md.names.size(), 2);
        for (size_t k = 0; k < md.names.size(); ++k)
            s.Put<uint16_t>(names + 2 * k, md.names[k]);
        if (md.nameBytes)
        {
            const uint64_t bytes = s.Place(md.names.size(), 1);
            // The values count up from 1 in name order; being a byte, the 256th wraps to 0.
            for (size_t k = 0; k < md.names.size(); ++k)
                s.data[bytes + k] = uint8_t(k + 1);
        }
        const uint64_t prims = s.Place(32 * md.primitives.size(), 8);
        for (size_t p = 0; p < md.primitives.size(); ++p)
        {
            s.Put<uint16_t>(prims + 32 * p + 8, md.primitives[p].buffer);
            s.Put<uint16_t>(prims + 32 * p + 24, md.primitives[p].first);
            s.Put<uint16_t>(prims + 32 * p + 26, md.primitives[p].end);
        }
        const uint64_t map = s.Place(4 * md.indexMap.size(), 4);
        // Each map entry is 4 bytes, with the draw index in the upper two and the lower two left
        // zero.
        for (size_t e = 0; e < md.indexMap.size(); ++e)
            s.Put<uint16_t>(map + 4 * e + 2, md.indexMap[e]);
        // Reserves 40 zero bytes per draw; the offset isn't needed because nothing is written
        // there.
        s.Place(40 * uint64_t(md.draws), 8);
        if (md.runtimeBytes)
        {
            const uint64_t rt = s.Place(md.runtimeBytes, 16);
            // The two values add up to the block's size: for 48 bytes they are 16 and 32.
            s.Put<uint16_t>(rt + 10, 16);
            s.Put<uint32_t>(rt + 12, md.runtimeBytes - 16);
        }
        if (md.physicsBytes)
        {
            const uint64_t ph = s.Place(md.physicsBytes, 16);
            s.Put<uint32_t>(ph, md.physicsBytes);
        }
        if (md.hasLOD)
        {
            const uint64_t block = s.Place(24, 8);
            s.Put<uint16_t>(block, uint16_t(md.lods.size()));
            // The block is 8-aligned, so the records begin 80 bytes after it when it is also
            // 16-aligned and 72 bytes after it otherwise. A block at 1000 ends at 1024, and the
            // data is then zero-filled up to 1072.
            const uint64_t from = MsWriterAlign16(block + 71);
            if (s.data.size() < from)
                s.data.resize(from, 0);
            const uint64_t records = s.Place(kMsLODRecordBytes * md.lods.size(), 16);
            for (size_t k = 0; k < md.lods.size(); ++k)
            {
                const auto& lod = md.lods[k];
                const uint64_t r = records + k * kMsLODRecordBytes;
                s.Put<uint64_t>(r + 16, lod.l);
                s.Put<uint64_t>(r + 24, lod.h);
                s.Put<uint32_t>(r + 56, lod.o);
                s.Put<uint64_t>(r + 72, lod.sub ? 1 : 0);
                s.Put<uint64_t>(r + 104, lod.h4 ? 1 : 0);
                if (lod.sub)
                {
                    const uint64_t sub = s.Place(48, 16);
                    s.Put<uint16_t>(sub + 28, lod.sub80);
                    s.Put<uint8_t>(sub + 31, lod.sub4);
                    // Since sub is 16-aligned this is always sub + 64, leaving 16 zero bytes after
                    // the 48 placed.
                    const uint64_t entries = MsWriterAlign16(sub + 63);
                    if (s.data.size() < entries)
                        s.data.resize(entries, 0);
                    s.Place(80 * uint64_t(lod.sub80), 16);
                    s.Place(4 * uint64_t(lod.sub4), 4);
                }
                // These arrays are reserved as zeros, sized by the counts in the record. For l =
                // 4, h = 6, o = 3 with h4 set they take 48, 36, 12 and 24 bytes.
                s.Place(12 * lod.l, 16);
                s.Place(6 * lod.h, 2);
                s.Place(4 * uint64_t(lod.o), 4);
                if (lod.h4)
                    s.Place(4 * lod.h, 4);
            }
        }
    }
    const size_t handles = size_t(MsWriterAlign16(uint64_t(N) * 2));
    // Drops the handles' room from the file data. Its size is a multiple of 16, so parts keep
    // their alignment relative to the new start as well.
    out.stage1.assign(s.data.begin() + std::ptrdiff_t(handles), s.data.end());
    return true;
}

ModelSetDescription SampleModelSet(const std::vector<std::string>& modelNames)
{
    // Even models get name bytes and odd ones a physics block, so two models cover both cases.
    // Likewise the first LOD has the optional parts and the second has none.
    ModelSetDescription d;
    d.names = {"Body", "Trim", "Glass", "Shadow"};
    for (int b = 0; b < 2; ++b)
    {
        ModelSetDescription::Buffer buf;
        buf.streamed = true;
        buf.system.assign(size_t(48 + 16 * b), uint8_t(0x10 + b));
        buf.vertex.assign(size_t(24 * (36 + 12 * b)), uint8_t(0x20 + b));
        buf.index.assign(size_t(2 * (54 + 6 * b)), uint8_t(0x30 + b));
        d.buffers.push_back(buf);
    }
    for (size_t i = 0; i < modelNames.size(); ++i)
    {
        ModelSetDescription::Model m;
        m.name = modelNames[i];
        m.names = {uint16_t(i % 4), uint16_t((i + 1) % 4)};
        m.nameBytes = i % 2 == 0;
        // Two primitives on buffer 0 (shared), one on buffer 1.
        m.primitives = {{0, 0, 2}, {0, 2, 3}, {1, 3, 5}};
        m.indexMap = {0, 1, 1, 2, 3};
        m.draws = 4;
        m.runtimeBytes = 48;
        m.physicsBytes = i % 2 ? 32 : 0;
        m.hasLOD = true;
        m.lods = {{4, 6, 3, true, 2, 3, true}, {2, 3, 1, false, 0, 0, false}};
        d.models.push_back(m);
    }
    return d;
}

uint32_t AddStagedModelSet(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                           const ArchiveWriter::TypeDesc& setType, const ArchiveWriter::TypeDesc& modelType,
                           const std::vector<uint8_t>& record, const std::vector<std::string>& modelNames,
                           uint32_t placeholderBytes, const std::vector<const std::vector<uint8_t>*>& stageChunks)
{
    // Taken before the push, so it is the index the new entry will have; the block and model
    // indices below rely on the same order.
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, ArchiveWriter::FindOrAddType(desc, setType)});
    ArchiveWriter::BlockDesc resident;
    resident.bytes = record;
    resident.alignment = 16;
    resident.owner = entry;
    const uint32_t block = uint32_t(part.blocks.size());
    part.blocks.push_back(std::move(resident));
    part.links.push_back({entry, block, 0});
    // The group range records where this set's named links begin, so the models' links have to be
    // appended after this point.
    const uint32_t firstNamed = uint32_t(part.namedLinks.size());
    for (const std::string& model : modelNames)
    {
        const uint32_t me = uint32_t(desc.entries.size());
        desc.entries.push_back({model, ArchiveWriter::FindOrAddType(desc, modelType)});
        ArchiveWriter::BlockDesc placeholder;
        placeholder.bytes.assign(placeholderBytes, 0);
        placeholder.alignment = 8;
        placeholder.owner = me;
        const uint32_t mb = uint32_t(part.blocks.size());
        part.blocks.push_back(std::move(placeholder));
        // Must precede the push to links: the current size is the index of the link added next.
        part.namedLinks.push_back({me, uint64_t(part.links.size())});
        part.links.push_back({me, mb, 0});
    }
    // The set's loader finds its models' links through the part's directory.
    part.groupRanges.push_back({entry, firstNamed});
    part.directory = true;
    ArchiveWriter::GroupDesc group;
    group.entry = entry;
    // Read after the range was pushed, so the number is one-based: the part's first range gives 1.
    group.directoryGroup = uint16_t(part.groupRanges.size());
    for (size_t k = 0; k < stageChunks.size(); ++k)
        group.chunks.push_back({uint32_t(k), *stageChunks[k]});
    part.groups.push_back(std::move(group));
    return entry;
}

uint32_t AddModelSet(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                     const ModelSetDescription& d, const ModelSetImage& image)
{
    std::vector<std::string> models;
    for (const auto& m : d.models)
        models.push_back(m.name);
    // Position in this list is the stage number, so names must be 0, stage1 1 and buffer b 2 + b.
    // The pointers refer into image, which has to stay unchanged until the call below returns.
    std::vector<const std::vector<uint8_t>*> chunks = {&image.names, &image.stage1};
    for (const auto& b : image.buffers)
        chunks.push_back(&b);
    return AddStagedModelSet(desc, part, name, {"VELK", "model-set", "mdls", 519}, {"VELK", "model", "mdl", 519}, image.header, models, 8,
                             chunks);
}
