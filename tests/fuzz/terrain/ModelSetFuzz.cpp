// Reads arbitrary bytes as a "model-set" resource's first two stages: a 40-byte resident header,
// a u32 length and that many bytes of names block, then the header data. A set the loader accepts
// has every array it laid out read back, then is released. Built with KESTRO_FUZZ_SEED_WRITER it
// writes sets made by the project's writer as seeds.
#include "FuzzEngineMemory.h"
#include "Src/Game/Terrain/Render/ModelSetResource.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <cstdint>
#include <cstring>
#include <vector>

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"
#include "tools/kestro_archive/ModelSetWriter.h"

// The two builds share one byte layout: the seed writer packs each described set as header, names
// length, names and stage 1 data, and the fuzz entry unpacks it in that order. The entry copies
// the header into a writable buffer for the loader and gives each stage its own reader over the
// input. Stage 0 is prepared, read and finalised before stage 1 is begun. Afterwards the pointers
// and counts are taken from the header and the records it leads to, and the bytes they describe
// are summed into a volatile sink so the reads are kept.
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&](const ModelSetDescription& d) {
        ModelSetImage image;
        if (!WriteModelSet(d, image))
            return;
        std::vector<uint8_t> seed = image.header;
        const uint32_t n = uint32_t(image.names.size());
        // The length goes in as the four bytes of n in host order; the fuzz entry copies them back
        // into a uint32_t the same way.
        seed.insert(seed.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
        seed.insert(seed.end(), image.names.begin(), image.names.end());
        seed.insert(seed.end(), image.stage1.begin(), image.stage1.end());
        seeds.push_back(seed);
    };
    add(SampleModelSet({"Cart", "Seat", "Flag"}));
    add(SampleModelSet({"Solo"}));
    // Stripping the buffers and the model's primitives, index map and LOD gives the fuzzer a
    // starting point for the paths where these are absent.
    ModelSetDescription bare = SampleModelSet({"Bare"});
    bare.buffers.clear();
    bare.models[0].primitives.clear();
    bare.models[0].indexMap.clear();
    bare.models[0].hasLOD = false;
    add(bare);
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
namespace
{
using namespace Game::Terrain;
using namespace Game::Terrain::ModelSetLayout;

class FuzzChunkReader final : public ResourceContentReader
{
public:
    FuzzChunkReader(const uint8_t* data, size_t size)
        : ResourceContentReader(*reinterpret_cast<ResourceFileStream*>(&m_unused), *reinterpret_cast<ResourceCompletionTracker*>(&m_unused),
                                nullptr),
          m_data(data), m_size(size)
    {
    }
    bool Read(void* buffer, uint64_t size) override
    {
        // A request past the end fails with the buffer untouched: 12 bytes asked of a 10-byte
        // stage returns false. There is no cursor, so each call copies from the start of m_data,
        // and each stage needs a reader of its own.
        if (size > m_size)
            return false;
        std::memcpy(buffer, m_data, size_t(size));
        return true;
    }

private:
    uint64_t m_unused = 0;
    const uint8_t* m_data;
    size_t m_size;
};

template <typename T>
T FuzzAt(const uint8_t* p, uint32_t offset)
{
    // Copying the bytes out lets a field be read at any offset, whatever its alignment.
    T v;
    std::memcpy(&v, p + offset, sizeof(T));
    return v;
}
const uint8_t* FuzzPtr(const uint8_t* p, uint32_t offset) { return reinterpret_cast<const uint8_t*>(FuzzAt<uint64_t>(p, offset)); }

uint64_t FuzzTouch(const uint8_t* p, uint64_t bytes)
{
    uint64_t s = 0;
    // A null pointer gives 0 whatever the count says, so callers can pass an absent array without
    // testing it first.
    for (uint64_t i = 0; p && i < bytes; ++i)
        s += p[i];
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartEngineMemory();
    static bool symbols = (SymbolTable::CreateGlobal(), true);
    (void)symbols;
    // This also keeps the subtraction for rest below from wrapping; an input of exactly
    // kHeaderBytes + 4 bytes leaves rest at 0, and only a names length of 0 then passes.
    if (size < kHeaderBytes + 4)
        return 0;
    alignas(16) uint8_t header[kHeaderBytes];
    std::memcpy(header, data, kHeaderBytes);
    // The header from kStage1 on starts at zero, so input bytes there cannot be mistaken for
    // addresses.
    std::memset(header + kStage1, 0, kHeaderBytes - kStage1);
    uint32_t namesSize;
    std::memcpy(&namesSize, data + kHeaderBytes, 4);
    const size_t rest = size - kHeaderBytes - 4;
    // Must come before stage1 and stage1Size are derived. With 56 bytes left, a names length of 60
    // is refused, while 20 leaves 36 bytes for stage 1.
    if (namesSize > rest)
        return 0;
    const uint8_t* names = data + kHeaderBytes + 4;
    const uint8_t* stage1 = names + namesSize;
    const size_t stage1Size = rest - namesSize;

    ModelSetMemoryBuffers buffers;
    ModelSetLoader loader(header, &buffers);
    FuzzChunkReader namesReader(names, namesSize), dataReader(stage1, stage1Size);
    if (!loader.PrepareChunk(namesSize, 0) || !loader.ReadChunk(namesReader, namesSize, 0))
        return 0;
    loader.FinaliseChunk(0);
    if (!loader.PrepareChunk(uint32_t(stage1Size), 1) || !loader.ReadChunk(dataReader, uint32_t(stage1Size), 1))
    {
        loader.FreeStage(1);
        return 0;
    }
    loader.FinaliseChunk(1);
    volatile uint64_t sink = 0;
    // The header's pointers are followed only if the loader reports stage 1 sound; the releases
    // below run either way.
    if (loader.Stage1Sound())
    {
        const uint8_t* models = FuzzPtr(header, kModels);
        for (uint32_t m = 0; m < FuzzAt<uint16_t>(header, kModelCount); ++m)
        {
            const uint8_t* mr = models + uint64_t(m) * kModelRecordBytes;
            // Each size is the record's 16-bit count times the element size, so 3 names make 6
            // bytes and 3 primitives 96. The ull factors keep the products in 64 bits.
            sink = sink + FuzzTouch(FuzzPtr(mr, kModelNames), 2ull * FuzzAt<uint16_t>(mr, kModelNameCount));
            sink = sink + FuzzTouch(FuzzPtr(mr, kModelPrimitives), 32ull * FuzzAt<uint16_t>(mr, kModelPrimitiveCount));
            sink = sink + FuzzTouch(FuzzPtr(mr, kModelIndexMap), 4ull * FuzzAt<uint16_t>(mr, kModelIndexMapCount));
            sink = sink + FuzzTouch(FuzzPtr(mr, kModelDraws), 40ull * FuzzAt<uint16_t>(mr, kModelDrawCount));
            if (const uint8_t* rt = FuzzPtr(mr, kModelRuntime))
                sink = sink + FuzzTouch(rt, uint64_t(FuzzAt<uint16_t>(rt, kRuntimeSizeA)) + FuzzAt<uint32_t>(rt, kRuntimeSizeB));
            if (const uint8_t* lod = FuzzPtr(mr, kModelLOD))
            {
                const uint8_t* records = FuzzPtr(lod, kLODRecords);
                for (uint32_t k = 0; records && k < FuzzAt<uint16_t>(lod, kLODCount); ++k)
                {
                    const uint8_t* r = records + uint64_t(k) * kLODRecordBytes;
                    sink = sink + FuzzTouch(FuzzPtr(r, kLodLData), 12 * FuzzAt<uint64_t>(r, kLodL));
                    sink = sink + FuzzTouch(FuzzPtr(r, kLodHData), 6 * FuzzAt<uint64_t>(r, kLodH));
                    sink = sink + FuzzTouch(FuzzPtr(r, kLodOData), 4ull * FuzzAt<uint32_t>(r, kLodO));
                    if (const uint8_t* sub = FuzzPtr(r, kLodSub))
                        sink = sink + FuzzTouch(FuzzPtr(sub, kSubEntries80), 80ull * FuzzAt<uint16_t>(sub, kSubCount80));
                }
            }
        }
    }
    // Stages are released in the reverse of the order they were loaded.
    loader.ReleaseChunk(1);
    loader.ReleaseChunk(0);
    return 0;
}
#endif
