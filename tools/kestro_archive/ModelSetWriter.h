// Writes "model-set" resources: the 40-byte resident header, the names block (stage 0), the header
// data with its buffer and model records and the models' variable data (stage 1), and one chunk
// per buffer (stage 2 + b), laid out with the alignments the loader places them at.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A block being laid out the way a loader walks it: each part placed at the next position of its
// alignment, the gap zero.
struct ModelSetBytes
{
    std::vector<uint8_t> data;

    uint64_t Place(uint64_t bytes, uint64_t align)
    {
        const uint64_t at = (data.size() + align - 1) & ~(align - 1);
        data.resize(at + bytes, 0);
        return at;
    }
    template <typename T>
    void Put(uint64_t at, T v)
    {
        std::memcpy(data.data() + at, &v, sizeof(T));
    }
};

struct ModelSetDescription
{
    struct Buffer
    {
        std::vector<uint8_t> system, vertex, index;
        bool streamed = false;
    };
    struct Primitive
    {
        uint16_t buffer = 0, first = 0, end = 0;
    };
    struct LOD
    {
        uint64_t l = 0, h = 0;
        uint32_t o = 0;
        bool sub = false;
        uint16_t sub80 = 0;
        uint8_t sub4 = 0;
        bool h4 = false;
    };
    struct Model
    {
        std::string name;  // its "model" entry
        std::vector<uint16_t> names;  // indices into the set's names
        bool nameBytes = false;
        std::vector<Primitive> primitives;
        std::vector<uint16_t> indexMap;  // draw index per entry
        uint16_t draws = 0;
        uint32_t runtimeBytes = 0;  // 0: none (else at least 16)
        uint32_t physicsBytes = 0;  // 0: none (else at least 16)
        bool hasLOD = false;
        std::vector<LOD> lods;
    };
    std::vector<std::string> names;
    std::vector<Buffer> buffers;
    std::vector<Model> models;
};

struct ModelSetImage
{
    std::vector<uint8_t> header;  // 40 bytes
    std::vector<uint8_t> names;
    std::vector<uint8_t> stage1;  // the file data after the symbol handles
    std::vector<std::vector<uint8_t>> buffers;
};

// False when the description cannot be written (counts past 16 bits, sizes under 16).
bool WriteModelSet(const ModelSetDescription& d, ModelSetImage& out);
// A small set of the given models over two buffers (streamed), for content and seeds.
ModelSetDescription SampleModelSet(const std::vector<std::string>& modelNames);
// The archive form both model-set types share: the set's entry with its resident record and one
// chunk per stage (chunk k is stage k), and one entry per model whose link the set's stage 1
// points at the model record (each with a zero placeholder block of placeholderBytes until then).
// The set's entry index.
uint32_t AddStagedModelSet(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                           const ArchiveWriter::TypeDesc& setType, const ArchiveWriter::TypeDesc& modelType,
                           const std::vector<uint8_t>& record, const std::vector<std::string>& modelNames,
                           uint32_t placeholderBytes, const std::vector<const std::vector<uint8_t>*>& stageChunks);
// Adds the set's entry, its models' "model" entries and their named links to the part; the set's
// entry index.
uint32_t AddModelSet(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                     const ModelSetDescription& d, const ModelSetImage& image);
