// Arbitrary bytes as a "modelSet2" resource's stage blocks on the recording device: a 48-byte
// resident record, then u32-length-prefixed blocks of stage 0 and stage 1, then the rest as the
// chunk of every buffer stage. A set the loader accepts has every part the renderers read walked
// (levels, references, meshes, sub-part tables, layouts) and is released by a fresh loader; every
// device buffer must be gone afterwards. Built with KESTRO_FUZZ_SEED_WRITER it writes sets of
// the project's writer as seeds.
#include "FuzzSeeds.h"
#include "tools/kestro_archive/Model2SetWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef KESTRO_FUZZ_SEED_WRITER
// The seed writer and the fuzz entry point share one byte layout, so a change to either needs the
// same change in the other. The entry point feeds stage 0 and stage 1 to a loader in that order,
// then the buffer stages from 2 up, and walks the set if the loader reports it loaded. A second
// loader then releases the stages from the last down, knowing only the record. At the end the
// device's buffer count, the links and the record's block pointer must all be as they were before
// loading.
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    // Adds one seed, or none if the writer refuses the description. The lengths are copied as they
    // lie in memory, which matches the memcpy that reads them back.
    auto add = [&](const Model2SetWriter::Description& d, size_t bufferSet) {
        Model2SetWriter::Image image;
        if (!Model2SetWriter::Write(d, image))
            return;
        std::vector<uint8_t> seed = image.record;
        for (const auto* block : {&image.stage0, &image.stage1})
        {
            const uint32_t n = uint32_t(block->size());
            seed.insert(seed.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
            seed.insert(seed.end(), block->begin(), block->end());
        }
        // Picks the buffer set whose bytes end the seed. An index past the last one gives a seed
        // without a buffer chunk.
        if (bufferSet < image.bufferSets.size())
            seed.insert(seed.end(), image.bufferSets[bufferSet].begin(), image.bufferSets[bufferSet].end());
        seeds.push_back(seed);
    };
    const Model2SetWriter::Description sample = Model2SetWriter::SampleDescription();
    add(sample, 0);
    add(sample, 1);
    Model2SetWriter::Description one;
    // Reuses the sample's third model but replaces its meshes with a single triangle: nine floats
    // for three corners, and the indices 0, 1, 2. The sample must keep at least three models for
    // this.
    one.models.push_back(sample.models[2]);
    one.models[0].meshes.clear();
    one.models[0].meshes.push_back(Model2SetWriter::AddGeometry(one, 0, {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}}));
    add(one, 0);
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
#include "FuzzEngineMemory.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/resource/archive/ResourceEntryLink.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/models/frModelResources.h"

namespace
{
using namespace frModelLayout;

// Serves a block of memory to the loader in place of a file. The block is borrowed, not copied, so
// it must outlive the reader.
class FuzzModelReader final : public ResourceContentReader
{
public:
    FuzzModelReader(const uint8_t* data, size_t size)
        : ResourceContentReader(*reinterpret_cast<ResourceFileStream*>(&m_unused), *reinterpret_cast<ResourceCompletionTracker*>(&m_unused),
                                nullptr),
          m_data(data), m_size(size)
    {
    }
    bool Read(void* buffer, uint64_t size) override
    {
        // Compares with the bytes left instead of adding to m_at, so a huge size cannot wrap. With
        // 4 of 10 bytes read, a request for 7 fails because 6 are left, and a refused read neither
        // copies nor advances.
        if (size > m_size - m_at)
            return false;
        std::memcpy(buffer, m_data + m_at, size_t(size));
        m_at += size;
        return true;
    }

private:
    uint64_t m_unused = 0;
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Adds up the bytes so that each one is really read; a null pointer gives 0 whatever the length.
// The total ends in a volatile variable in the caller, which keeps the reads from being optimised
// away.
uint64_t FuzzModelTouch(const uint8_t* p, uint64_t bytes)
{
    uint64_t s = 0;
    for (uint64_t i = 0; p && i < bytes; ++i)
        s += p[i];
    return s;
}

// Reads every part of the loaded set the renderers follow.
uint64_t FuzzWalkSet(const uint8_t* record)
{
    uint64_t s = 0;
    const uint8_t* models = Pointer(record, kSetModels);
    for (uint32_t m = 0; models && m < Read<uint16_t>(record, kSetModelCount); ++m)
    {
        const uint8_t* mr = models + uint64_t(m) * kModelBytes;
        const uint8_t* refs = Pointer(mr, kModelMeshRefs);
        const uint8_t* meshes = Pointer(mr, kModelMeshes);
        s += FuzzModelTouch(Pointer(mr, kModelMaterials), 4ull * Read<uint16_t>(mr, kModelMaterialCount));
        for (uint32_t l = 0; l < Read<uint16_t>(mr, kModelLodCount); ++l)
        {
            s += GetModelLevelTriangleCount(mr, l);
            const uint8_t* e = Pointer(mr, kModelLods) + uint64_t(l) * kLevelBytes;
            // The level gives a half-open range: first 3 and end 5 visit references 3 and 4, and
            // equal values visit none. A reference holds an index into the model's meshes, so
            // several levels can lead to the same mesh.
            for (uint32_t k = Read<uint16_t>(e, kLevelFirstMeshRef); k < Read<uint16_t>(e, kLevelEndMeshRef); ++k)
            {
                // The tables, the buffer set and the layout are followed without null tests,
                // because a set the loader accepted must have them. One that does not will fault
                // here.
                const uint8_t* mesh = meshes + uint64_t(Read<uint16_t>(refs, k * kMeshRefBytes + kMeshRefMesh)) * kMeshBytes;
                const uint8_t* set = Pointer(mesh, kMeshBufferSet);
                const auto* layout = Pointer<frModelLayoutEntry>(mesh, kMeshLayout);
                for (const f3dInputLayout* input : layout->layouts)
                    s += input ? input->totalSize : 0;
                // kMeshSubParts is a byte offset into the set's auxiliary data, not a pointer.
                // That data is tested for null because the walk also runs when a buffer stage was
                // refused.
                if ((Read<uint8_t>(mesh, kMeshFlags) & kMeshFlagSubParts) && Pointer(set, kBufAux))
                    s += FuzzModelTouch(Pointer(set, kBufAux) + Read<uint32_t>(mesh, kMeshSubParts),
                                        uint64_t(Read<uint16_t>(mesh, kMeshSubPartCount)) * kSubPartBytes);
            }
        }
        // The length is the sum of a 16-bit and a 32-bit field, added in 64 bits so that it cannot
        // wrap.
        if (const uint8_t* skeleton = Pointer(mr, kModelSkeleton))
            s += FuzzModelTouch(skeleton, uint64_t(Read<uint16_t>(skeleton, kSkeletonSizeA)) + Read<uint32_t>(skeleton, kSkeletonSizeB));
    }
    return s;
}

GpuRecordingPlatform* g_platform = nullptr;
f3dAdapterList* g_adapters = nullptr;
f3dDevice* g_device = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    SymbolTable::CreateGlobal();
    g_platform = new GpuRecordingPlatform();
    g_adapters = new f3dAdapterList(g_platform);
    g_device = f3dDevice::Create(g_adapters, 0);
    if (!g_device)
        std::abort();
    // The device is handed over here, once and before the first input; the loaders made for each
    // input take no device.
    RegisterModelResourceTypes(g_device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kSetRecordBytes)
        return 0;
    // A local copy, because loading writes into the record and the fuzzer's input must stay
    // unchanged. The input also has no promised alignment, which the copy supplies.
    alignas(16) uint8_t record[kSetRecordBytes];
    std::memcpy(record, data, kSetRecordBytes);
    // What an archive does when it links the record: the run time's span starts empty.
    std::memset(record + kSetBlock, 0, kSetRecordBytes - kSetBlock);
    size_t at = kSetRecordBytes;
    const uint8_t* blocks[2];
    uint32_t lengths[2];
    for (int k = 0; k < 2; ++k)
    {
        // Both tests compare with the bytes left, and at moves only after a test has passed, so
        // the subtraction cannot go below zero. A length equal to what is left is accepted and
        // leaves no buffer chunk.
        if (size - at < 4)
            return 0;
        std::memcpy(&lengths[k], data + at, 4);
        at += 4;
        if (lengths[k] > size - at)
            return 0;
        blocks[k] = data + at;
        at += lengths[k];
    }
    const uint32_t buffersBefore = g_device->BufferCount();
    const uint16_t models = Read<uint16_t>(record, kSetModelCount);
    std::vector<ResourceEntryLink> links(models, ResourceEntryLink{});
    std::vector<ResourceNamedLink> named;
    // These pointers refer to elements of links, so that vector must not grow from here on.
    for (auto& l : links)
        named.push_back({"model", &l});
    {
        frModelSetLoader loader(record, false);
        bool loaded = true;
        // The first refused stage is discarded and ends the loop; a stage finalised before it
        // stays loaded until the release below. The links are passed with stage 1 only.
        for (uint32_t stage = 0; stage < 2 && loaded; ++stage)
        {
            FuzzModelReader reader(blocks[stage], lengths[stage]);
            loaded = loader.PrepareChunk(lengths[stage], stage) && loader.ReadChunk(reader, lengths[stage], stage);
            if (loaded)
                loader.FinaliseChunkWithLinks(stage, stage == 1 ? named.data() : nullptr, stage == 1 ? named.size() : 0);
            else
                loader.DiscardChunk(stage);
        }
        if (loaded && loader.SetLoaded())
        {
            const uint32_t rest = uint32_t(size - at);
            // Buffer set b is stage 2 + b. The cap of four bounds the work, as the record's count
            // can be as high as 65535.
            for (uint32_t b = 0; b < Read<uint16_t>(record, kSetBufferSetCount) && b < 4; ++b)
            {
                FuzzModelReader reader(data + at, rest);
                if (loader.PrepareChunk(rest, 2 + b) && loader.ReadChunk(reader, rest, 2 + b))
                    loader.FinaliseChunk(2 + b);
            }
            volatile uint64_t sink = FuzzWalkSet(record);
            (void)sink;
        }
    }
    {
        frModelSetLoader fresh(record, false);
        // Runs from the last stage to the first: with three buffer sets, 4, 3, 2, 1, 0. It
        // includes stages that were refused or never tried, so ReleaseChunk has to cope with
        // those.
        for (uint32_t s = uint32_t(2 + Read<uint16_t>(record, kSetBufferSetCount)); s-- > 0;)
            fresh.ReleaseChunk(s);
    }
    // No link may still be marked active after the release, even if loading stopped halfway.
    for (const auto& l : links)
        if (l.word & ResourceEntryLink::kActive)
            std::abort();
    // Released buffers can sit in the deferred queue, so the count is compared only after
    // draining. The block pointer was zeroed at the start and has to be null again.
    f3dObject::DrainDeferred();
    if (g_device->BufferCount() != buffersBefore || Pointer(record, kSetBlock))
        std::abort();
    return 0;
}
#endif
