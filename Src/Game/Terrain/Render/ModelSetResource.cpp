// The model-set loader: the stage reads, the checked layout of stage 1, the fix-up, buffer
// streaming and release. Every check runs on what the stages read before anything is written.
#include "Src/Game/Terrain/Render/ModelSetResource.h"

#include "Src/Game/Terrain/Render/ModelSetDeviceBuffers.h"
#include "render/models/frModelResources.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/resource/archive/ResourceEntryLink.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

// The channel is defined here once; the device buffers' source file declares it extern and logs to
// it too.
KESTRO_LOG_CHANNEL(g_logModelSet, "ModelSet");

namespace Game::Terrain
{
using namespace ModelSetLayout;

namespace
{
// Copies bytes instead of casting, so a field can be read at any alignment and without breaking
// the aliasing rules.
template <typename T>
T MsRead(const uint8_t* p, uint32_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof(T));
    return v;
}
template <typename T>
void MsWrite(uint8_t* p, uint32_t offset, T v)
{
    std::memcpy(p + offset, &v, sizeof(T));
}
// Pointers live in 64-bit slots inside the loaded records. Before the fix-up such a slot holds
// whatever the file had, so use this only on slots the loader has written.
uint8_t* MsPointer(const uint8_t* p, uint32_t offset) { return reinterpret_cast<uint8_t*>(MsRead<uint64_t>(p, offset)); }
void MsSetPointer(uint8_t* p, uint32_t offset, const void* value) { MsWrite<uint64_t>(p, offset, uint64_t(reinterpret_cast<uintptr_t>(value))); }
// Rounds up to a multiple of 16: 0 stays 0, 16 stays 16 and 17 becomes 32.
uint64_t MsAlign16(uint64_t v) { return (v + 15) & ~uint64_t(15); }

// The plain fix-up changes nothing and only steps over the block. Its first four bytes give its
// whole size, themselves included, which must be at least 16 and fit before the end. It returns
// the first byte after the block, or null to refuse the data.
const uint8_t* MsDefaultPhysicsFixUp(uint8_t* description, const uint8_t* end)
{
    if (uint64_t(end - description) < 16)
        return nullptr;
    const uint32_t bytes = MsRead<uint32_t>(description, 0);
    if (bytes < 16 || bytes > uint64_t(end - description))
        return nullptr;
    return description + bytes;
}

// The lock guards the streamed set and the listener list; the model count is atomic and needs no
// lock.
struct ModelSetGlobals
{
    std::mutex lock;
    std::set<const void*> streamed;
    std::vector<ModelRuntimeListener*> listeners;
    std::atomic<uint64_t> models{0};
    ModelSetPhysicsFixUp physics = &MsDefaultPhysicsFixUp;
};
ModelSetGlobals& MsGlobals()
{
    // Built on first use, so it works for callers that run during static initialisation.
    static ModelSetGlobals g;
    return g;
}

// Places the variable data of stage 1 at a cursor that only moves forward and never past the
// data's end. Without apply it only checks; with apply it writes the pointers and symbols.
class ModelSetWalk
{
public:
    // The size covers the symbol area and the file data together. Place aligns offsets from the
    // base, so the base itself must be 16-byte aligned for the addresses to come out aligned.
    ModelSetWalk(uint8_t* header, uint8_t* base, uint64_t size, bool apply)
        : m_header(header), m_base(base), m_end(base + size), m_apply(apply)
    {
    }

    // The layout is the symbol area, all buffer records, all model records, then each model's
    // variable data in model order. Both passes must take the same steps, or the pointers written
    // would differ from the places checked.
    bool Run()
    {
        const uint16_t B = MsRead<uint16_t>(m_header, kBufferCount), M = MsRead<uint16_t>(m_header, kModelCount),
                       N = MsRead<uint16_t>(m_header, kNameCount);
        m_names = N;
        m_bufferCount = B;
        m_symbols = m_base;
        // Two bytes per name, rounded to 16: 9 names take 18 bytes, so the records begin at offset
        // 32.
        m_cursor = m_base + MsAlign16(uint64_t(N) * 2);
        uint8_t* buffers = PlaceN(B, kBufferRecordBytes, 8);
        uint8_t* models = PlaceN(M, kModelRecordBytes, 8);
        if ((B && !buffers) || (M && !models))
            return false;
        if (m_apply)
        {
            MsSetPointer(m_header, kBuffers, B ? buffers : nullptr);
            MsSetPointer(m_header, kModels, M ? models : nullptr);
            // The loader's own slots start empty whatever the file held there.
            for (uint32_t b = 0; b < B; ++b)
            {
                uint8_t* r = buffers + uint64_t(b) * kBufferRecordBytes;
                for (uint32_t slot : {kBufSystem, kBufVertex, kBufExtra, kBufIndex})
                    MsSetPointer(r, slot, nullptr);
                // The loaded flag is cleared too, as only CompleteBuffer may set it.
                MsWrite<uint16_t>(r, kBufFlags, uint16_t(MsRead<uint16_t>(r, kBufFlags) & ~kBufFlagLoaded));
            }
        }
        for (uint32_t m = 0; m < M; ++m)
            if (!Model(models + uint64_t(m) * kModelRecordBytes))
                return false;
        return true;
    }

private:
    // Aligns the cursor, reserves the bytes and returns their start; for a cursor at 21, alignment
    // 8 and 16 bytes that is 24, leaving the cursor at 40. The alignment must be a power of two.
    // Comparing with the space left, rather than adding the size, keeps a huge size from wrapping.
    // On failure the cursor does not move.
    uint8_t* Place(uint64_t bytes, uint64_t align)
    {
        const uint64_t at = (uint64_t(m_cursor - m_base) + align - 1) & ~(align - 1);
        const uint64_t size = uint64_t(m_end - m_base);
        if (at > size || bytes > size - at)
            return nullptr;
        m_cursor = m_base + at + bytes;
        return m_base + at;
    }
    // An empty array gives the current cursor, neither aligned nor advanced, so null means failure
    // only. The division keeps count * each from overflowing, which matters for the 64-bit counts
    // read in LOD.
    uint8_t* PlaceN(uint64_t count, uint64_t each, uint64_t align)
    {
        if (count == 0)
            return m_cursor;
        if (count > uint64_t(m_end - m_base) / each)
            return nullptr;
        return Place(count * each, align);
    }
    // Empty arrays are stored as null, never as a pointer to whatever comes next. In the checking
    // pass nothing is written.
    void Set(uint8_t* record, uint32_t slot, uint8_t* at, uint64_t count)
    {
        if (m_apply)
            MsSetPointer(record, slot, count ? at : nullptr);
    }

    // Places one model's arrays in file order: names, name bytes, primitives, index map, draws,
    // then the optional runtime, physics and LOD blocks. Any index that later code follows without
    // a test is checked here.
    bool Model(uint8_t* mr)
    {
        const uint16_t A = MsRead<uint16_t>(mr, kModelNameCount), C = MsRead<uint16_t>(mr, kModelPrimitiveCount),
                       D = MsRead<uint16_t>(mr, kModelIndexMapCount), F = MsRead<uint16_t>(mr, kModelDrawCount);
        // In the file a pointer slot that is not zero means that the part is present. All four are
        // read before any Set call, which would overwrite them with real addresses.
        const bool hasNameBytes = MsRead<uint64_t>(mr, kModelNameBytes) != 0, hasRuntime = MsRead<uint64_t>(mr, kModelRuntime) != 0,
                   hasPhysics = MsRead<uint64_t>(mr, kModelPhysics) != 0, hasLOD = MsRead<uint64_t>(mr, kModelLOD) != 0;
        if (m_apply)
            MsSetPointer(mr, kModelHeader, m_header);

        uint8_t* names = PlaceN(A, 2, 2);
        if (A && !names)
            return false;
        for (uint32_t k = 0; k < A; ++k)
        {
            const uint16_t index = MsRead<uint16_t>(names, k * 2);
            if (index >= m_names)
                return false;
            // The index is replaced by its symbol in place: index 3 becomes the fourth entry of
            // the symbol area. The applying pass can therefore run only once on the same data,
            // since a second would take symbols for indices.
            if (m_apply)
                MsWrite<uint16_t>(names, k * 2, MsRead<uint16_t>(m_symbols, uint32_t(index) * 2));
        }
        Set(mr, kModelNames, names, A);

        uint8_t* nameBytes = hasNameBytes ? PlaceN(A, 1, 1) : nullptr;
        if (hasNameBytes && A && !nameBytes)
            return false;
        Set(mr, kModelNameBytes, nameBytes, hasNameBytes ? A : 0);

        uint8_t* prims = PlaceN(C, kPrimitiveBytes, 8);
        // Each placement is tried only when the one before it succeeded or was empty, so a failure
        // cannot shift the later arrays to a wrong place.
        uint8_t* map = prims || !C ? PlaceN(D, kIndexMapBytes, 4) : nullptr;
        uint8_t* draws = (prims || !C) && (map || !D) ? PlaceN(F, kDrawBytes, 8) : nullptr;
        if ((C && !prims) || (D && !map) || (F && !draws))
            return false;
        for (uint32_t p = 0; p < C; ++p)
        {
            uint8_t* prim = prims + uint64_t(p) * kPrimitiveBytes;
            const uint16_t first = MsRead<uint16_t>(prim, kPrimFirst), end = MsRead<uint16_t>(prim, kPrimEnd);
            // The primitive owns the map entries from first up to, but not including, end. With 7
            // entries, first 4 and end 7 is good and uses 4, 5 and 6, while end 8 is refused.
            // CompleteBuffer relies on this and on the buffer index.
            if (MsRead<uint16_t>(prim, kPrimBufferIndex) >= m_bufferCount || first > end || end > D)
                return false;
            // Buffer pointers stay null until CompleteBuffer joins the primitive to its loaded
            // buffer.
            if (m_apply)
                MsSetPointer(prim, kPrimBuffer, nullptr);
        }
        for (uint32_t e = 0; e < D; ++e)
            if (MsRead<uint16_t>(map, e * kIndexMapBytes + kIndexMapDraw) >= F)
                return false;
        for (uint32_t d = 0; d < F && m_apply; ++d)
            MsSetPointer(draws + uint64_t(d) * kDrawBytes, kDrawBuffer, nullptr);
        Set(mr, kModelPrimitives, prims, C);
        Set(mr, kModelIndexMap, map, D);
        Set(mr, kModelDraws, draws, F);

        uint8_t* runtime = nullptr;
        if (hasRuntime)
        {
            // Its two sizes sit in its first 16 bytes; together they are the block's size.
            runtime = Place(16, 16);
            if (!runtime)
                return false;
            const uint64_t total = uint64_t(MsRead<uint16_t>(runtime, kRuntimeSizeA)) + MsRead<uint32_t>(runtime, kRuntimeSizeB);
            // The cursor goes back so the whole block can be placed from the same start: sizes of
            // 48 and 1000 reserve 1048 bytes, the 16 already read among them. A total below 16
            // could not even hold the two sizes.
            m_cursor = runtime;
            if (total < 16 || !Place(total, 16))
                return false;
        }
        Set(mr, kModelRuntime, runtime, hasRuntime);

        uint8_t* physics = nullptr;
        if (hasPhysics)
        {
            // Placing zero bytes only aligns the cursor, as the size is known to the fix-up alone.
            physics = Place(0, 16);
            // The fix-up is called in the checking pass as well as the applying one, so it has to
            // accept the same block twice. Its answer must lie between the block's start and the
            // end of the data.
            const uint8_t* end = physics ? MsGlobals().physics(physics, m_end) : nullptr;
            if (!end || end < physics || end > m_end)
                return false;
            m_cursor = const_cast<uint8_t*>(end);
        }
        Set(mr, kModelPhysics, physics, hasPhysics);

        uint8_t* lod = nullptr;
        if (hasLOD && !(lod = LOD()))
            return false;
        Set(mr, kModelLOD, lod, hasLOD);
        return true;
    }

    // Places the LOD block, then all its records together, then the data of each record in turn.
    // Returns the block, or null as soon as something does not fit.
    uint8_t* LOD()
    {
        uint8_t* block = Place(kLODRecords + 8, 8);
        if (!block)
            return nullptr;
        const uint16_t K = MsRead<uint16_t>(block, kLODCount);
        // The records start at a fixed distance from the block, rounded up to 16, and not simply
        // where the placed bytes end. The cursor is set by hand here, so the bound has to be
        // tested by hand as well.
        const uint64_t from = MsAlign16(uint64_t(block - m_base) + kLODRecordsFrom);
        if (from > uint64_t(m_end - m_base))
            return nullptr;
        m_cursor = m_base + from;
        uint8_t* records = PlaceN(K, kLODRecordBytes, 16);
        if (K && !records)
            return nullptr;
        Set(block, kLODRecords, records, K);
        for (uint32_t k = 0; k < K; ++k)
        {
            uint8_t* r = records + uint64_t(k) * kLODRecordBytes;
            // Counts and presence marks are read before the Set calls below write to this record.
            const uint64_t L = MsRead<uint64_t>(r, kLodL), H = MsRead<uint64_t>(r, kLodH);
            const uint32_t O = MsRead<uint32_t>(r, kLodO);
            const bool hasSub = MsRead<uint64_t>(r, kLodSub) != 0, hasH4 = MsRead<uint64_t>(r, kLodH4Data) != 0;
            uint8_t* sub = nullptr;
            if (hasSub)
            {
                sub = Place(kSubEntries4 + 8, 16);
                if (!sub)
                    return nullptr;
                const uint16_t n80 = MsRead<uint16_t>(sub, kSubCount80);
                const uint8_t n4 = MsRead<uint8_t>(sub, kSubCount4);
                // The same scheme as for the records above: a fixed distance from the sub-block,
                // rounded to 16 and checked against the end.
                const uint64_t entries = MsAlign16(uint64_t(sub - m_base) + kSubEntriesFrom);
                if (entries > uint64_t(m_end - m_base))
                    return nullptr;
                m_cursor = m_base + entries;
                uint8_t* e80 = PlaceN(n80, kSubEntryBytes, 16);
                uint8_t* e4 = e80 || !n80 ? PlaceN(n4, 4, 4) : nullptr;
                if ((n80 && !e80) || (n4 && !e4))
                    return nullptr;
                Set(sub, kSubEntries80, e80, n80);
                Set(sub, kSubEntries4, e4, n4);
            }
            Set(r, kLodSub, sub, hasSub);
            // The arrays follow one another with entries of 12, 6 and 4 bytes; as in Model, each
            // is placed only if those before it were.
            uint8_t* l = PlaceN(L, 12, 16);
            uint8_t* h = l || !L ? PlaceN(H, 6, 2) : nullptr;
            uint8_t* o = (l || !L) && (h || !H) ? PlaceN(O, 4, 4) : nullptr;
            if ((L && !l) || (H && !h) || (O && !o))
                return nullptr;
            // This optional array has no count of its own: it takes H entries of four bytes, as
            // many as the 6-byte array has.
            uint8_t* h4 = hasH4 ? PlaceN(H, 4, 4) : nullptr;
            if (hasH4 && H && !h4)
                return nullptr;
            Set(r, kLodLData, l, L);
            Set(r, kLodHData, h, H);
            Set(r, kLodOData, o, O);
            Set(r, kLodH4Data, h4, hasH4 ? H : 0);
        }
        return block;
    }

    uint8_t* m_header;
    uint8_t* m_base;
    uint8_t* m_end;
    uint8_t* m_cursor = nullptr;
    const uint8_t* m_symbols = nullptr;
    uint16_t m_names = 0;
    uint16_t m_bufferCount = 0;
    bool m_apply;
};

// A buffer that lives entirely in system memory; its block serves from creation to destruction,
// and the owner counts live and locked buffers.
class ModelSetMemoryBuffer final : public ModelSetGpuBuffer
{
public:
    ModelSetMemoryBuffer(ModelSetMemoryBuffers& owner, uint64_t size, void* data) : ModelSetGpuBuffer(size), m_owner(owner), m_data(data)
    {
        m_owner.m_live.fetch_add(1);
    }
    void* Lock() override
    {
        uint32_t failing = m_owner.m_failLocks.load();
        // Uses up one of the owner's requested failures without going below zero, even when
        // several threads lock at once. With the counter at 2 the next two locks fail. After the
        // loop, failing is not zero exactly when this call took one of them.
        while (failing && !m_owner.m_failLocks.compare_exchange_weak(failing, failing - 1))
        {
        }
        if (failing || m_locked)
            return nullptr;
        m_locked = true;
        m_owner.m_locked.fetch_add(1);
        return m_data;
    }
    void Unlock() override
    {
        // Unlocking twice is harmless, which Commit and the destructor rely on; otherwise the
        // owner's locked count would drop too far.
        if (!m_locked)
            return;
        m_locked = false;
        m_owner.m_locked.fetch_sub(1);
    }
    void Commit() override
    {
        Unlock();
        m_ready = true;
    }
    bool Ready() const override { return m_ready; }

private:
    ~ModelSetMemoryBuffer() override
    {
        Unlock();
        MemFree(m_data);
        m_owner.m_live.fetch_sub(1);
    }
    ModelSetMemoryBuffers& m_owner;
    void* m_data;
    bool m_locked = false;
    bool m_ready = false;
};

// Unlocks first, as a stage that stopped halfway may still hold the lock. The slot is nulled, so a
// second release of the same slot does nothing.
void MsReleaseBuffer(uint8_t* record, uint32_t slot)
{
    if (auto* b = reinterpret_cast<ModelSetGpuBuffer*>(MsPointer(record, slot)))
    {
        b->Unlock();
        b->Release();
    }
    MsSetPointer(record, slot, nullptr);
}

ModelSetResourceType* g_modelSetType = nullptr;
ModelResourceType* g_modelType = nullptr;
ModelSetDeviceBuffers* g_modelSetDevice = nullptr;
} // namespace

ModelSetGpuBuffer* ModelSetMemoryBuffers::CreateVertexBuffer(uint64_t bytes)
{
    // Blocks above 2 GiB are refused, the same limit as for the device buffers' staging memory.
    void* data = bytes <= (uint64_t(1) << 31) ? MemAllocAligned(16, size_t(bytes)) : nullptr;
    return data ? new (std::nothrow) ModelSetMemoryBuffer(*this, bytes, data) : nullptr;
}

// In system memory vertices and indices need no different treatment.
ModelSetGpuBuffer* ModelSetMemoryBuffers::CreateIndexBuffer(uint64_t bytes) { return CreateVertexBuffer(bytes); }

ModelSetLoader::ModelSetLoader(uint8_t* header, ModelSetBufferFactory* buffers) : m_header(header), m_buffers(buffers) {}

ModelSetLoader::~ModelSetLoader() { FreeNames(); }

// The names block is needed only until its names are interned; it is freed then, on damage, or
// with the loader. Repeated calls are harmless.
void ModelSetLoader::FreeNames()
{
    if (m_names)
        MemFree(m_names);
    m_names = nullptr;
    m_namesSize = 0;
}

// Null until the fix-up of stage 1 has stored the records, after a damaged stage 1, and for an
// index past the count. This is how the buffer stages notice that they have nothing to work on.
uint8_t* ModelSetLoader::BufferRecord(uint32_t b) const
{
    uint8_t* records = MsPointer(m_header, kBuffers);
    if (!records || b >= MsRead<uint16_t>(m_header, kBufferCount))
        return nullptr;
    return records + uint64_t(b) * kBufferRecordBytes;
}

// Stage 0 holds the names, stage 1 the records and their data, and stage 2 + b the contents of
// buffer b. The first two allocate in ReadChunk, while a buffer stage makes its targets here.
bool ModelSetLoader::PrepareChunk(uint32_t, uint32_t stage)
{
    if (stage < 2)
        return true;
    // A buffer stage needs a sound stage 1.
    uint8_t* r = BufferRecord(stage - 2);
    if (!r)
        return false;
    const uint64_t vertexBytes = MsRead<uint64_t>(r, kBufVertexSize), indexBytes = MsRead<uint64_t>(r, kBufIndexSize);
    // A part of size 0 gets no buffer and its slot stays null, which later steps take as absent
    // rather than failed.
    if (vertexBytes)
        MsSetPointer(r, kBufVertex, m_buffers ? m_buffers->CreateVertexBuffer(vertexBytes) : nullptr);
    if (indexBytes)
        MsSetPointer(r, kBufIndex, m_buffers ? m_buffers->CreateIndexBuffer(indexBytes) : nullptr);
    const uint64_t systemBytes = MsRead<uint64_t>(r, kBufSystemSize);
    // Sizes above 2^40 bytes are not even tried; the null pointer then fails the test below.
    void* system = systemBytes && systemBytes <= (uint64_t(1) << 40) ? MemAllocAligned(16, size_t(systemBytes)) : nullptr;
    MsSetPointer(r, kBufSystem, system);
    // All or nothing: one missing part gives back those already made.
    if ((vertexBytes && !MsPointer(r, kBufVertex)) || (indexBytes && !MsPointer(r, kBufIndex)) || (systemBytes && !system))
    {
        FreeStage(stage);
        return false;
    }
    return true;
}

// Reads one stage's bytes into memory. Nothing is interpreted here; the checks and pointers follow
// in FinaliseChunkWithLinks.
bool ModelSetLoader::ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t stage)
{
    if (stage == 0)
    {
        FreeNames();
        m_names = static_cast<uint8_t*>(MemAllocAligned(16, size ? size : 1));
        if (!m_names)
            return false;
        m_namesSize = size;
        return reader.Read(m_names, size);
    }
    if (stage == 1)
    {
        // Room for the symbols is put in front of the file data: 9 names and 1000 bytes give 32 +
        // 1000, with the data read in at offset 32. The extra byte keeps the allocation from being
        // empty.
        const uint64_t handles = MsAlign16(uint64_t(MsRead<uint16_t>(m_header, kNameCount)) * 2);
        auto* data = static_cast<uint8_t*>(MemAllocAligned(16, size_t(handles + size + 1)));
        if (!data)
            return false;
        // Symbols that are never interned stay 0, and ReleaseStage1 passes over those.
        std::memset(data, 0, size_t(handles));
        // Stored before the read, so that the block can still be found and freed if the read
        // fails.
        MsSetPointer(m_header, kStage1, data);
        m_stage1Size = size;
        return reader.Read(data + handles, size);
    }
    uint8_t* r = BufferRecord(stage - 2);
    if (!r)
        return false;
    const uint64_t systemBytes = MsRead<uint64_t>(r, kBufSystemSize), vertexBytes = MsRead<uint64_t>(r, kBufVertexSize),
                   indexBytes = MsRead<uint64_t>(r, kBufIndexSize);
    auto* vertex = reinterpret_cast<ModelSetGpuBuffer*>(MsPointer(r, kBufVertex));
    auto* index = reinterpret_cast<ModelSetGpuBuffer*>(MsPointer(r, kBufIndex));
    // Slot 0 is the vertex lock and slot 1 the index lock; CompleteBuffer commits those that are
    // set.
    m_locked[0] = vertexBytes && vertex ? vertex->Lock() : nullptr;
    m_locked[1] = indexBytes && index ? index->Lock() : nullptr;
    // The three parts must be in the chunk (sums checked before they could wrap).
    const bool fits = systemBytes <= size && vertexBytes <= size - systemBytes && indexBytes <= size - systemBytes - vertexBytes;
    // The lock pointers are cleared before FreeStage releases the buffers they point into.
    if ((vertexBytes && !m_locked[0]) || (indexBytes && !m_locked[1]) || !fits)
    {
        m_locked[0] = m_locked[1] = nullptr;
        FreeStage(stage);
        return false;
    }
    // The chunk holds the system part, then vertices, then indices; the reads must keep this
    // order.
    if (systemBytes && !reader.Read(MsPointer(r, kBufSystem), systemBytes))
        return false;
    if (vertexBytes && !reader.Read(m_locked[0], vertexBytes))
        return false;
    return !indexBytes || reader.Read(m_locked[1], indexBytes);
}

// Runs the walk without writing, so damaged data is refused before any pointer is stored. Sound
// names are required as well, because the fix-up steps through them without bounds.
bool ModelSetLoader::Stage1Valid() const
{
    uint8_t* data = MsPointer(m_header, kStage1);
    if (!data || !m_namesSound)
        return false;
    const uint64_t handles = MsAlign16(uint64_t(MsRead<uint16_t>(m_header, kNameCount)) * 2);
    // The walk checks the layout as it will be written; the symbol area is part of the data.
    ModelSetWalk walk(m_header, data, handles + m_stage1Size, false);
    return walk.Run();
}

// Called after a stage's bytes have been read. Stage 0 only records whether its names are sound;
// stage 1 acts on that result, so it must come later, and the buffer stages need a stage 1 that
// passed.
void ModelSetLoader::FinaliseChunkWithLinks(uint32_t stage, ResourceNamedLink* links, uint64_t count)
{
    if (stage == 0)
    {
        // N hashes, then N names each ending inside the block.
        const uint16_t N = MsRead<uint16_t>(m_header, kNameCount);
        // The names start after the four-byte hashes: with 2 names, at 8. If they are "ab" and
        // "c", the position moves to 11 and then 13. A position at the very end leaves nothing to
        // search, so a missing name is found too.
        uint64_t at = uint64_t(N) * 4;
        bool sound = m_names && at <= m_namesSize;
        for (uint32_t i = 0; sound && i < N; ++i)
        {
            const void* zero = std::memchr(m_names + at, 0, size_t(m_namesSize - at));
            if (!zero)
                sound = false;
            else
                at = uint64_t(static_cast<const uint8_t*>(zero) - m_names) + 1;
        }
        m_namesSound = sound;
        if (!sound)
            fLogWarn(g_logModelSet, "ModelSet", "model-set names block is damaged (a name runs past the block)");
        return;
    }
    if (stage == 1)
    {
        m_stage1Sound = Stage1Valid();
        if (!m_stage1Sound)
        {
            fLogWarn(g_logModelSet, "ModelSet", "model-set data is damaged (an array, name index, range or draw index leaves the data)");
            // The set stays unloaded; its buffer stages then fail their preparation.
            if (uint8_t* data = MsPointer(m_header, kStage1))
                MemFree(data);
            MsSetPointer(m_header, kStage1, nullptr);
            MsSetPointer(m_header, kBuffers, nullptr);
            MsSetPointer(m_header, kModels, nullptr);
            FreeNames();
            return;
        }
        FixUpStage1(links, count);
        return;
    }
    CompleteBuffer(stage - 2);
}

// Turns checked data into live records. Symbols are interned first, because the walk copies them
// into the models' name arrays; the streamed set, links and count come after, because they need
// the placed records.
void ModelSetLoader::FixUpStage1(ResourceNamedLink* links, uint64_t count)
{
    uint8_t* data = MsPointer(m_header, kStage1);
    const uint16_t N = MsRead<uint16_t>(m_header, kNameCount), M = MsRead<uint16_t>(m_header, kModelCount);
    // 1. The names, interned under the table's lock.
    if (SymbolTable* table = SymbolTable::Global())
    {
        // The lock is held over the whole loop, so hashing and interning see the same table.
        fScopedLock hold(table->Lock());
        const char* name = reinterpret_cast<const char*>(m_names + uint64_t(N) * 4);
        for (uint32_t i = 0; i < N; ++i)
        {
            // A hash that is not the table's would file the name where no lookup finds it.
            uint32_t hash = MsRead<uint32_t>(m_names, i * 4);
            if (hash != table->Hash(name))
                hash = table->Hash(name);
            MsWrite<uint16_t>(data, i * 2, table->Intern(name, hash, false));
            // No bound is needed: FinaliseChunkWithLinks has made sure that every name ends inside
            // the block.
            name += std::strlen(name) + 1;
        }
    }
    FreeNames();
    // 2 and 3. Records placed, variable data laid out, names replaced by their symbols.
    const uint64_t handles = MsAlign16(uint64_t(N) * 2);
    // Stage1Valid has already taken this walk without writing; this time the pointers and symbols
    // go in.
    ModelSetWalk walk(m_header, data, handles + m_stage1Size, true);
    walk.Run();
    const uint16_t B = MsRead<uint16_t>(m_header, kBufferCount);
    bool streamed = false;
    for (uint32_t b = 0; b < B; ++b)
        streamed |= (MsRead<uint16_t>(BufferRecord(b), kBufFlags) & kBufFlagStreamed) != 0;
    ModelSetGlobals& g = MsGlobals();
    if (streamed)
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.streamed.insert(m_header);
    }
    // Only the handles the list holds.
    uint8_t* models = MsPointer(m_header, kModels);
    for (uint64_t i = 0; i < M && i < count; ++i)
        if (ResourceEntryLink* link = links[i].link)
        {
            // Link i receives the record of model i. With 5 models and 3 links, the last two
            // models are loaded but reached by no link. Since links point into the stage 1 block,
            // they hold good only as long as it does.
            link->data = uint64_t(reinterpret_cast<uintptr_t>(models + i * kModelRecordBytes));
            link->word |= ResourceEntryLink::kActive;
        }
    g.models.fetch_add(M, std::memory_order_relaxed);
}

// Commits the buffer's locked parts, then points every primitive and draw that uses it at its
// record. Other buffers are not touched, so buffer stages may finish in any order.
void ModelSetLoader::CompleteBuffer(uint32_t b)
{
    uint8_t* r = BufferRecord(b);
    if (!r)
        return;
    MsWrite<uint16_t>(r, kBufFlags, uint16_t(MsRead<uint16_t>(r, kBufFlags) | kBufFlagLoaded));
    for (int k = 0; k < 2; ++k)
        if (m_locked[k])
        {
            if (auto* buffer = reinterpret_cast<ModelSetGpuBuffer*>(MsPointer(r, k ? kBufIndex : kBufVertex)))
                buffer->Commit();
            m_locked[k] = nullptr;
        }
    uint8_t* models = MsPointer(m_header, kModels);
    const uint16_t M = MsRead<uint16_t>(m_header, kModelCount);
    for (uint32_t m = 0; models && m < M; ++m)
    {
        uint8_t* mr = models + uint64_t(m) * kModelRecordBytes;
        uint8_t* prims = MsPointer(mr, kModelPrimitives);
        uint8_t* map = MsPointer(mr, kModelIndexMap);
        uint8_t* draws = MsPointer(mr, kModelDraws);
        const uint16_t C = MsRead<uint16_t>(mr, kModelPrimitiveCount);
        for (uint32_t p = 0; p < C; ++p)
        {
            uint8_t* prim = prims + uint64_t(p) * kPrimitiveBytes;
            // The primitive's own index picks the buffer; its draws are found through the index
            // map. With first 2 and end 4, map entries 2 and 3 naming draws 5 and 1, those two
            // draws receive the record. The walk has checked all these indices.
            if (MsRead<uint16_t>(prim, kPrimBufferIndex) != b)
                continue;
            MsSetPointer(prim, kPrimBuffer, r);
            for (uint32_t e = MsRead<uint16_t>(prim, kPrimFirst); e < MsRead<uint16_t>(prim, kPrimEnd); ++e)
                MsSetPointer(draws + uint64_t(MsRead<uint16_t>(map, e * kIndexMapBytes + kIndexMapDraw)) * kDrawBytes, kDrawBuffer, r);
        }
    }
}

// Drops the memory of a stage that did not complete. For stage 1 it leaves symbols, listeners and
// counts alone, so a stage 1 that has been fixed up must go through ReleaseStage1 instead.
void ModelSetLoader::FreeStage(uint32_t stage)
{
    if (stage == 0)
    {
        FreeNames();
        return;
    }
    if (stage == 1)
    {
        if (uint8_t* data = MsPointer(m_header, kStage1))
            MemFree(data);
        MsSetPointer(m_header, kStage1, nullptr);
        return;
    }
    uint8_t* r = BufferRecord(stage - 2);
    if (!r)
        return;
    if (void* system = MsPointer(r, kBufSystem))
        MemFree(system);
    MsSetPointer(r, kBufSystem, nullptr);
    MsReleaseBuffer(r, kBufVertex);
    MsReleaseBuffer(r, kBufIndex);
}

// Undoes CompleteBuffer: frees the memory and clears every pointer to the record. It finds the
// record through stage 1, so buffers must be released before that stage, or their memory can no
// longer be reached.
void ModelSetLoader::ReleaseBuffer(uint32_t b)
{
    uint8_t* r = BufferRecord(b);
    if (!r)
        return;
    MsWrite<uint16_t>(r, kBufFlags, uint16_t(MsRead<uint16_t>(r, kBufFlags) & ~kBufFlagLoaded));
    if (void* system = MsPointer(r, kBufSystem))
        MemFree(system);
    MsSetPointer(r, kBufSystem, nullptr);
    MsReleaseBuffer(r, kBufVertex);
    MsReleaseBuffer(r, kBufExtra);
    MsReleaseBuffer(r, kBufIndex);
    uint8_t* models = MsPointer(m_header, kModels);
    const uint16_t M = MsRead<uint16_t>(m_header, kModelCount);
    for (uint32_t m = 0; models && m < M; ++m)
    {
        uint8_t* mr = models + uint64_t(m) * kModelRecordBytes;
        uint8_t* prims = MsPointer(mr, kModelPrimitives);
        uint8_t* draws = MsPointer(mr, kModelDraws);
        for (uint32_t p = 0; p < MsRead<uint16_t>(mr, kModelPrimitiveCount); ++p)
            if (MsPointer(prims + uint64_t(p) * kPrimitiveBytes, kPrimBuffer) == r)
                MsSetPointer(prims + uint64_t(p) * kPrimitiveBytes, kPrimBuffer, nullptr);
        for (uint32_t d = 0; d < MsRead<uint16_t>(mr, kModelDrawCount); ++d)
            if (MsPointer(draws + uint64_t(d) * kDrawBytes, kDrawBuffer) == r)
                MsSetPointer(draws + uint64_t(d) * kDrawBytes, kDrawBuffer, nullptr);
    }
}

// Undoes FixUpStage1. The order matters: listeners run while the records are whole, then the
// symbols are returned, and the memory goes last. Without a stage 1, as after damaged data, it
// returns at once, so the model count is not lowered for models that were never added.
void ModelSetLoader::ReleaseStage1()
{
    uint8_t* data = MsPointer(m_header, kStage1);
    if (!data)
        return;
    ModelSetGlobals& g = MsGlobals();
    std::vector<ModelRuntimeListener*> listeners;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.streamed.erase(m_header);
        // The list is copied so that listeners run without the lock and may add or remove
        // listeners themselves; the mutex is not recursive. A listener removed meanwhile can still
        // get a call from this copy.
        listeners = g.listeners;
    }
    uint8_t* models = MsPointer(m_header, kModels);
    const uint16_t M = MsRead<uint16_t>(m_header, kModelCount), N = MsRead<uint16_t>(m_header, kNameCount);
    for (uint32_t m = 0; models && m < M; ++m)
    {
        uint8_t* mr = models + uint64_t(m) * kModelRecordBytes;
        // Only models with a runtime block are reported.
        if (MsPointer(mr, kModelRuntime))
            for (ModelRuntimeListener* l : listeners)
                l->OnModelRuntimeReleased(mr);
    }
    if (SymbolTable* table = SymbolTable::Global())
    {
        fScopedLock hold(table->Lock());
        for (uint32_t i = 0; i < N; ++i)
        {
            // Each handle in the symbol area stands for one Intern call and is released once. The
            // copies in the models' name arrays hold no reference of their own.
            uint16_t h = MsRead<uint16_t>(data, i * 2);
            if (h)
                table->Release(&h);
            MsWrite<uint16_t>(data, i * 2, 0);
        }
    }
    g.models.fetch_sub(M, std::memory_order_relaxed);
    MemFree(data);
    MsSetPointer(m_header, kStage1, nullptr);
    MsSetPointer(m_header, kBuffers, nullptr);
    MsSetPointer(m_header, kModels, nullptr);
}

// The release of a stage that was completed, as opposed to FreeStage, which gives up an unfinished
// one.
void ModelSetLoader::ReleaseChunk(uint32_t stage)
{
    if (stage == 0)
        FreeNames();
    else if (stage == 1)
        ReleaseStage1();
    else
        ReleaseBuffer(stage - 2);
}

ModelSetResourceType::ModelSetResourceType(ModelSetBufferFactory* buffers)
    : ResourceTypeDesc("VELK", "model-set", kVersion, fStringA("mdls")), m_buffers(buffers)
{
    // The loader's pointers (stage 1 data, buffer and model records) are the run time's own.
    SetDataRecord(kHeaderBytes, kStage1, kHeaderBytes - kStage1);
}

// The data is the set's header record, which the loader works on in place and does not own. Null
// data or no memory gives no loader.
ResourceTypeLoaderBase* ModelSetResourceType::CreateLoaderForData(void* data, void*, ResourceTypeDesc*)
{
    return data ? new (std::nothrow) ModelSetLoader(static_cast<uint8_t*>(data), m_buffers) : nullptr;
}

// Single models have no loader here; their links are filled when the set that holds them is fixed
// up. They share the set's version.
ModelResourceType::ModelResourceType() : ResourceTypeDesc("VELK", "model", ModelSetResourceType::kVersion, fStringA("mdl")) {}

namespace ModelSets
{
void Register()
{
    // A second call changes nothing while the types exist.
    if (g_modelSetType)
        return;
    // The factory comes first because the set type keeps a pointer to it. It is given the
    // function, not a device, so the device is asked for at each commit.
    g_modelSetDevice = new (std::nothrow) ModelSetDeviceBuffers(&ModelResourceDevice);
    g_modelSetType = new (std::nothrow) ModelSetResourceType(g_modelSetDevice);
    g_modelType = new (std::nothrow) ModelResourceType();
}

void Unregister()
{
    // Deleted in reverse order of creation, so the set type never points to a factory that is
    // gone. Deleting null is allowed, so this may run without Register.
    delete g_modelType;
    delete g_modelSetType;
    delete g_modelSetDevice;
    g_modelType = nullptr;
    g_modelSetType = nullptr;
    g_modelSetDevice = nullptr;
}

// These three return null before Register and after Unregister.
ModelSetResourceType* SetType() { return g_modelSetType; }
ModelResourceType* ModelType() { return g_modelType; }
ModelSetDeviceBuffers* DeviceBuffers() { return g_modelSetDevice; }

uint32_t StreamedSetCount()
{
    std::lock_guard<std::mutex> hold(MsGlobals().lock);
    return uint32_t(MsGlobals().streamed.size());
}

// The header serves only as a key and is not read, so a pointer to a released set may be asked
// about.
bool IsStreamedSet(const void* header)
{
    std::lock_guard<std::mutex> hold(MsGlobals().lock);
    return MsGlobals().streamed.count(header) != 0;
}

// The listener is not owned and must be removed before it dies. Adding it twice gives it two calls
// per model, and each removal takes out one entry.
void AddRuntimeListener(ModelRuntimeListener* listener)
{
    std::lock_guard<std::mutex> hold(MsGlobals().lock);
    MsGlobals().listeners.push_back(listener);
}

void RemoveRuntimeListener(ModelRuntimeListener* listener)
{
    std::lock_guard<std::mutex> hold(MsGlobals().lock);
    auto& l = MsGlobals().listeners;
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i] == listener)
        {
            l.erase(l.begin() + std::ptrdiff_t(i));
            break;
        }
}

// A plain tally that orders no other memory access, so it says nothing about whether a given model
// can be used yet.
uint64_t LoadedModelCount() { return MsGlobals().models.load(std::memory_order_relaxed); }

// Null brings back the default, so the walk always has a function to call.
void SetPhysicsFixUp(ModelSetPhysicsFixUp fixUp) { MsGlobals().physics = fixUp ? fixUp : &MsDefaultPhysicsFixUp; }
} // namespace ModelSets
} // namespace Game::Terrain
