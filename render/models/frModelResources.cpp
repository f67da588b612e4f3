// The model-set loader: stage reads, the checked walk of the set's block, the fix-up that runs
// only after the walk found everything in place, the buffer stages and release; the two caches.
#include "render/models/frModelResources.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/resource/archive/ResourceEntryLink.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <tuple>
#include <vector>

// Loads model sets and single buffer streams from archive chunks and links their records together
// in place. Stage 0 brings names and vertex declarations, stage 1 the set's block of records, and
// each stage from 2 on one buffer set. Stage 0 is parsed only when stage 1 is finalised, and a
// set's buffer stages are refused until that has succeeded. PrepareChunk, ReadChunk and
// FinaliseChunkWithLinks take a stage forward; DiscardChunk and ReleaseChunk take it back.
// Progress is kept in the data record itself, while the device, resource types, listeners and
// layout caches are shared by the process under one lock.
KESTRO_LOG_CHANNEL(g_logModel2, "frModel2");

using namespace frModelLayout;

namespace
{
// The engine's 16-bit unsigned format (index buffers).
constexpr uint32_t kModelIndexFormat = 49;
// Blocks larger than this are refused before anything is allocated for them.
constexpr uint64_t kModelMaxBlockBytes = uint64_t(1) << 32;

// Rounds up to a multiple of a, which must be a power of two for the mask to work: 13 with 8 gives
// 20 & ~7 = 16, and 16 stays 16.
uint64_t ModelAlign(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

// Room in front of the set's stage-1 data: the name handles and the layout pointers.
uint64_t ModelRoomBytes(const uint8_t* record)
{
    // Three names and two declarations need 6 + 16 = 22 bytes, rounded up to 32. The layout
    // pointers start directly behind the handles, here at byte 6, so they may be unaligned and are
    // reached through Read and Write.
    return ModelAlign(uint64_t(Read<uint16_t>(record, kSetNameCount)) * 2 + uint64_t(Read<uint16_t>(record, kSetDeclarationCount)) * 8, 16);
}

// The lock guards everything here but the model count, which is atomic so that loads and queries
// can touch it without the lock.
struct ModelGlobals
{
    std::mutex lock;
    f3dDevice* device = nullptr;
    frModelSetResourceType* setType = nullptr;
    frModelStreamResourceType* streamType = nullptr;
    frModelResourceType* modelType = nullptr;
    // Loaded mesh records store the addresses of these entries. A std::map keeps an element where
    // it is when others are inserted; a container that moves its elements would leave those
    // records dangling.
    std::map<std::tuple<f3dInputLayout*, f3dInputLayout*, f3dInputLayout*, uint8_t>, frModelLayoutEntry> layouts;
    std::map<f3dInputLayout*, frModelBufferEntry> buffers;
    std::vector<frModelSkeletonListener*> listeners;
    std::atomic<uint64_t> models{0};
};
ModelGlobals& Globals()
{
    // Made on first use, which the language guarantees happens once even when several threads
    // arrive together.
    static ModelGlobals g;
    return g;
}

f3dDevice* ModelDevice()
{
    std::lock_guard<std::mutex> hold(Globals().lock);
    return Globals().device;
}

// Returns the one entry for this combination of layouts and flags, so meshes that agree in both
// share a pointer. The entry takes its own reference on each layout and can therefore outlive the
// set that first asked for it.
frModelLayoutEntry* FindOrAddLayoutEntry(f3dInputLayout* const layouts[3], uint8_t flags)
{
    ModelGlobals& g = Globals();
    std::lock_guard<std::mutex> hold(g.lock);
    auto key = std::make_tuple(layouts[0], layouts[1], layouts[2], flags);
    auto it = g.layouts.find(key);
    if (it == g.layouts.end())
    {
        // The entry's number is the map's size before the insertion: 0, 1, 2 and so on. It stays
        // unique because entries are not removed singly; the whole map is cleared at once.
        frModelLayoutEntry e{{layouts[0], layouts[1], layouts[2]}, flags, uint32_t(g.layouts.size())};
        for (f3dInputLayout* l : e.layouts)
            if (l)
                l->AddRef();
        it = g.layouts.emplace(key, e).first;
    }
    // The address is used after the lock is let go, which holds up until
    // UnregisterModelResourceTypes clears the map.
    return &it->second;
}

frModelBufferEntry* FindOrAddBufferEntry(f3dInputLayout* layout)
{
    ModelGlobals& g = Globals();
    std::lock_guard<std::mutex> hold(g.lock);
    auto it = g.buffers.find(layout);
    if (it == g.buffers.end())
    {
        // A null layout is a valid key and gets an entry of its own, without a reference.
        if (layout)
            layout->AddRef();
        it = g.buffers.emplace(layout, frModelBufferEntry{layout}).first;
    }
    return &it->second;
}

// Walks a set's block with a cursor that only moves forward and never past the block's end.
// Check mode reads only; apply mode (run after a check passed) writes the pointers and handles.
class ModelSetWalk
{
public:
    ModelSetWalk(uint8_t* record, uint8_t* block, uint64_t bytes, bool apply)
        : m_record(record), m_block(block), m_bytes(bytes), m_apply(apply)
    {
    }

    // The faults the walk reports (one line in the log).
    const char* fault = nullptr;

    // Places the set's parts in the order the block stores them: buffer-set records, model
    // records, then each model's tables in turn. An apply run replaces indices with pointers in
    // the same slots, so a block can be applied once and not walked again afterwards.
    bool Run(ResourceNamedLink* links, uint64_t linkCount)
    {
        m_names = Read<uint16_t>(m_record, kSetNameCount);
        m_declarations = Read<uint16_t>(m_record, kSetDeclarationCount);
        m_bufferSetCount = Read<uint16_t>(m_record, kSetBufferSetCount);
        const uint16_t M = Read<uint16_t>(m_record, kSetModelCount);
        m_at = ModelRoomBytes(m_record);
        // The room's size comes from the record's own counts, so it is tested against the block
        // before anything is placed behind it.
        if (m_at > m_bytes)
            return Fail("the room for names and layouts is past the block");
        m_bufferSets = PlaceN(m_bufferSetCount, kBufferSetBytes, 8);
        uint8_t* models = PlaceN(M, kModelBytes, 8);
        if (!m_bufferSets || !models)
            return Fail("the buffer-set or model records run past the block");
        // Buffer sets come before the models because Mesh measures its ranges against the sizes
        // accepted here.
        for (uint32_t b = 0; b < m_bufferSetCount; ++b)
            if (!BufferSet(m_bufferSets + uint64_t(b) * kBufferSetBytes))
                return false;
        if (m_apply)
        {
            SetPointer(m_record, kSetBufferSets, m_bufferSetCount ? m_bufferSets : nullptr);
            SetPointer(m_record, kSetModels, M ? models : nullptr);
        }
        // Link m belongs to model m. Models beyond the end of the link list are still fixed up but
        // are published nowhere.
        for (uint32_t m = 0; m < M; ++m)
            if (!Model(models + uint64_t(m) * kModelBytes, m < linkCount && links ? links[m].link : nullptr))
                return false;
        return true;
    }

private:
    bool Fail(const char* why)
    {
        // The text is kept by pointer, so callers pass string literals. The false result lets a
        // check report and leave in one statement.
        fault = why;
        return false;
    }
    // Bytes at the cursor aligned; null when they do not fit. A count of zero places nothing.
    uint8_t* Place(uint64_t bytes, uint64_t align)
    {
        // Alignment alone can carry the position past the end, so that is tested before the
        // subtraction, which would otherwise wrap. In a block of 100 bytes with the cursor at 90
        // and alignment 8, the part starts at 96 and may hold 4 bytes but not 5.
        const uint64_t at = ModelAlign(m_at, align);
        if (at > m_bytes || bytes > m_bytes - at)
            return nullptr;
        m_at = at + bytes;
        return m_block + at;
    }
    uint8_t* PlaceN(uint64_t count, uint64_t each, uint64_t align)
    {
        // Dividing first keeps the product from overflowing: with 1000 bytes and records of 48, at
        // most 20 pass, which is 960 bytes.
        if (count > m_bytes / each)
            return nullptr;
        return Place(count * each, align);
    }
    // An empty table is stored as null, since Place still gives it an address, namely that of
    // whatever follows.
    void Set(uint8_t* record, uint32_t slot, const void* at, uint64_t count)
    {
        if (m_apply)
            SetPointer(record, slot, count ? at : nullptr);
    }

    bool BufferSet(uint8_t* r)
    {
        const uint64_t aux = Read<uint64_t>(r, kBufAuxSize), index = Read<uint64_t>(r, kBufIndexSize),
                       vertex = Read<uint64_t>(r, kBufVertexSize);
        // The index size must be even because indices are two bytes each. The upper limit also
        // lets the sizes fit the 32-bit counts used when the GPU buffers are made.
        if (aux >= kModelMaxBlockBytes || index >= kModelMaxBlockBytes || vertex >= kModelMaxBlockBytes || (index & 1))
            return Fail("a buffer set's sizes are out of range");
        // An offset equal to the vertex size passes: it describes a stream with nothing in it.
        if (Read<uint64_t>(r, kBufStream1) > vertex || Read<uint64_t>(r, kBufStream2) > vertex)
            return Fail("a buffer set's stream offset is past its vertex data");
        // Clears whatever the file held in the runtime slots. State 0 is what PrepareChunk
        // requires before it will allocate for the set.
        if (m_apply)
            for (uint32_t slot : {kBufAux, kBufIndex, kBufVertex, kBufState})
                SetPointer(r, slot, nullptr);
        return true;
    }
    const uint8_t* BufferSetAt(uint64_t index) const { return m_bufferSets + index * kBufferSetBytes; }
    // Reads from the room, so it gives a layout only after BuildLayouts has run; the check pass
    // does not call it. With three names, declaration 1 is at byte 3 * 2 + 8 = 14.
    f3dInputLayout* Layout(uint16_t declaration) const
    {
        if (declaration == kNoDeclaration)
            return nullptr;
        return Read<f3dInputLayout*>(m_block, uint32_t(m_names) * 2 + uint32_t(declaration) * 8);
    }

    // Checks one model and, in apply mode, links it. Its tables carry no offsets: each starts
    // where the one before ended, so the order of the Place calls is the format itself and a new
    // or moved call shifts everything behind it.
    bool Model(uint8_t* mr, ResourceEntryLink* link)
    {
        const uint16_t materials = Read<uint16_t>(mr, kModelMaterialCount), levels = Read<uint16_t>(mr, kModelLodCount),
                       refs = Read<uint16_t>(mr, kModelMeshRefCount), meshes = Read<uint16_t>(mr, kModelMeshCount),
                       secondaries = Read<uint16_t>(mr, kModelSecondaryCount), count32 = Read<uint16_t>(mr, kModelCount32),
                       count34 = Read<uint16_t>(mr, kModelCount34);
        const uint64_t entries = uint64_t(Read<uint16_t>(mr, kModelEntryCountA)) + Read<uint16_t>(mr, kModelEntryCountB) +
                                 Read<uint16_t>(mr, kModelEntryCountC);
        // In the file these two slots only tell whether a part is present. They are read up front
        // because the same slots receive pointers below.
        const bool hasSkeleton = Read<uint64_t>(mr, kModelSkeleton) != 0, hasSecond = Read<uint64_t>(mr, kModelSecondBlock) != 0;
        if (hasSecond)
            return Fail("a model carries a physics block, which this build cannot read");

        // a. Materials; the last entry's last byte (low seven bits) counts the extra bytes.
        uint8_t* mat = PlaceN(materials, kMaterialBytes, 2);
        if (!mat)
            return Fail("a model's materials run past the block");
        // The index is checked here because the apply pass uses it unchecked to look up a name
        // handle.
        for (uint32_t k = 0; k < materials; ++k)
            if (Read<uint16_t>(mat, k * kMaterialBytes) >= m_names)
                return Fail("a material's name index is past the names");
        // With no materials there is no last byte, and the index would fall before the table.
        // Masking gives 0 to 127 extra bytes: a byte of 0x85 means 5.
        const uint32_t extraBytes = materials ? (mat[uint32_t(materials) * kMaterialBytes - 1] & 0x7F) : 0;
        uint8_t* extra = Place(extraBytes, 1);
        if (!extra)
            return Fail("a model's material extra data runs past the block");
        // b. to f.
        uint8_t* lod = PlaceN(levels, kLevelBytes, 4);
        // Each table is placed only if the one before it fitted, so the single test of the last
        // pointer covers the whole chain. Empty tables do not break it, as they still get an
        // address.
        uint8_t* ref = lod ? PlaceN(refs, kMeshRefBytes, 4) : nullptr;
        uint8_t* mesh = ref ? PlaceN(meshes, kMeshBytes, 8) : nullptr;
        uint8_t* second = mesh ? PlaceN(secondaries, kSecondaryBytes, 8) : nullptr;
        uint8_t* r36 = second ? PlaceN(count32, kRecord36Bytes, 4) : nullptr;
        uint8_t* r20 = r36 ? PlaceN(count34, kRecord20Bytes, 4) : nullptr;
        if (!r20)
            return Fail("a model's levels, mesh references, meshes or records run past the block");
        for (uint32_t l = 0; l < levels; ++l)
        {
            const uint8_t* e = lod + uint64_t(l) * kLevelBytes;
            const uint16_t first = Read<uint16_t>(e, kLevelFirstMeshRef), end = Read<uint16_t>(e, kLevelEndMeshRef),
                           firstS = Read<uint16_t>(e, kLevelFirstSecondary), endS = Read<uint16_t>(e, kLevelEndSecondary);
            // Ranges are half open and may be empty. With 6 mesh references, first 4 and end 6
            // cover references 4 and 5, and an end of 7 is refused.
            if (first > end || end > refs || firstS > endS || endS > secondaries)
                return Fail("a level's mesh or secondary range is past its model's");
        }
        for (uint32_t k = 0; k < refs; ++k)
            if (Read<uint16_t>(ref, k * kMeshRefBytes + kMeshRefMaterial) >= materials ||
                Read<uint16_t>(ref, k * kMeshRefBytes + kMeshRefMesh) >= meshes)
                return Fail("a mesh reference's material or mesh index is past its model's");
        for (uint32_t k = 0; k < meshes; ++k)
            if (!Mesh(mesh + uint64_t(k) * kMeshBytes))
                return false;
        for (uint32_t k = 0; k < secondaries; ++k)
        {
            uint8_t* s = second + uint64_t(k) * kSecondaryBytes;
            // In the file these 64-bit slots hold indices; both are read before the apply pass
            // puts pointers over them. The range test also makes the later cast of the declaration
            // to 16 bits lossless.
            const uint64_t set = Read<uint64_t>(s, kSecondaryBufferSet), decl = Read<uint64_t>(s, kSecondaryDeclaration);
            if (set >= m_bufferSetCount || decl >= m_declarations)
                return Fail("a secondary mesh's buffer set or declaration is past the set's");
            if (m_apply)
            {
                SetPointer(s, kSecondaryBufferSet, BufferSetAt(set));
                SetPointer(s, kSecondaryDeclaration, FindOrAddBufferEntry(Layout(uint16_t(decl))));
            }
        }
        // g. The skeleton, kept as read at the size its header gives.
        uint8_t* skeleton = nullptr;
        if (hasSkeleton)
        {
            // The header has to be inside the block before its size fields can be read, so the
            // smallest skeleton is placed first.
            skeleton = Place(kSkeletonMinBytes, 16);
            if (!skeleton)
                return Fail("a skeleton runs past the block");
            const uint64_t size = uint64_t(Read<uint16_t>(skeleton, kSkeletonSizeA)) + Read<uint32_t>(skeleton, kSkeletonSizeB);
            // The cursor goes back to the skeleton's start and the full size is placed instead.
            // That start is already aligned to 16, so the second placement lands on the same
            // address. A size below the minimum is refused, since it would cut into the header
            // just read.
            m_at = uint64_t(skeleton - m_block);
            if (size < kSkeletonMinBytes || !Place(size, 16))
                return Fail("a skeleton's size is past the block");
        }
        // i. The 8-byte entries.
        uint8_t* entry = PlaceN(entries, kEntryBytes, 8);
        if (!entry)
            return Fail("a model's 8-byte entries run past the block");

        // Writing starts only after the model's last table has been placed and checked.
        if (m_apply)
        {
            SetPointer(mr, kModelSet, m_record);
            SetPointer(mr, kModelLink, link);
            for (uint32_t k = 0; k < materials; ++k)
            {
                const uint16_t index = Read<uint16_t>(mat, k * kMaterialBytes);
                // The material's name index gives way to the name's handle: index 5 takes the
                // handle at bytes 10 and 11 of the room. A second pass would take that handle for
                // an index.
                Write<uint16_t>(mat, k * kMaterialBytes, Read<uint16_t>(m_block, uint32_t(index) * 2));
            }
            Set(mr, kModelMaterials, mat, materials);
            Set(mr, kModelMaterialExtra, extra, extraBytes);
            Set(mr, kModelLods, lod, levels);
            Set(mr, kModelMeshRefs, ref, refs);
            Set(mr, kModelMeshes, mesh, meshes);
            Set(mr, kModelSecondaries, second, secondaries);
            Set(mr, kModelRecords36, r36, count32);
            Set(mr, kModelRecords20, r20, count34);
            Set(mr, kModelSkeleton, skeleton, hasSkeleton);
            // The physics reader would fill the second block; without one it stays empty.
            SetPointer(mr, kModelSecondBlock, nullptr);
            Set(mr, kModelEntries, entry, entries);
            // The link is published after the model's tables are set, so the address it carries
            // leads to a linked record. ReleaseSet withdraws it.
            if (link)
            {
                link->data = uint64_t(reinterpret_cast<uintptr_t>(mr));
                link->word |= ResourceEntryLink::kActive;
            }
        }
        return true;
    }

    // Validates a mesh against the buffer set it names, then replaces its buffer-set index with a
    // pointer and stores its shared layout entry. The GPU data need not have been read yet; the
    // sizes in the buffer-set record are enough.
    bool Mesh(uint8_t* mesh)
    {
        const uint64_t set = Read<uint64_t>(mesh, kMeshBufferSet);
        if (set >= m_bufferSetCount)
            return Fail("a mesh's buffer set is past the set's");
        const uint16_t d0 = Read<uint16_t>(mesh, kMeshDeclaration0), d1 = Read<uint16_t>(mesh, kMeshDeclaration0 + 2),
                       d2 = Read<uint16_t>(mesh, kMeshDeclaration0 + 4);
        // The first declaration is required. The other two may be kNoDeclaration, which Layout
        // turns into a null layout.
        if (d0 >= m_declarations || (d1 != kNoDeclaration && d1 >= m_declarations) ||
            (d2 != kNoDeclaration && d2 >= m_declarations))
            return Fail("a mesh's declaration is past the set's");
        const uint8_t* bs = BufferSetAt(set);
        const uint64_t indexCount = Read<uint32_t>(mesh, kMeshIndexCount), indexOffset = Read<uint32_t>(mesh, kMeshIndexOffset),
                       vertexOffset = Read<uint32_t>(mesh, kMeshVertexOffset);
        const uint8_t flags = Read<uint8_t>(mesh, kMeshFlags);
        // The offset is in bytes and the count in indices: offset 100 with 300 indices needs 700
        // bytes. Both come from 32-bit fields widened to 64 bits, so the sum cannot wrap.
        if ((indexOffset & 1) || indexOffset + indexCount * 2 > Read<uint64_t>(bs, kBufIndexSize) ||
            vertexOffset > Read<uint64_t>(bs, kBufVertexSize))
            return Fail("a mesh's index or vertex range is past its buffer set");
        // The sub-part fields are checked only when the flag is set. The table's place is a byte
        // offset into the buffer set's aux data.
        if ((flags & kMeshFlagSubParts) &&
            uint64_t(Read<uint32_t>(mesh, kMeshSubParts)) + uint64_t(Read<uint16_t>(mesh, kMeshSubPartCount)) * kSubPartBytes >
                Read<uint64_t>(bs, kBufAuxSize))
            return Fail("a mesh's sub-part table is past its buffer set's aux data");
        if (m_apply)
        {
            // Only the layout bits of the flags enter the key, so meshes that differ in other
            // flags still share an entry.
            f3dInputLayout* const layouts[3] = {Layout(d0), Layout(d1), Layout(d2)};
            SetPointer(mesh, kMeshBufferSet, bs);
            SetPointer(mesh, kMeshLayout, FindOrAddLayoutEntry(layouts, uint8_t(flags & kMeshFlagLayoutBits)));
        }
        return true;
    }

    uint8_t* m_record;
    uint8_t* m_block;
    uint64_t m_bytes;
    bool m_apply;
    // An offset from the block's start, which the bounds tests compare directly with m_bytes.
    uint64_t m_at = 0;
    uint8_t* m_bufferSets = nullptr;
    uint16_t m_names = 0, m_declarations = 0, m_bufferSetCount = 0;
};
} // namespace

// The record belongs to the caller. The flag chooses between a set with many buffer sets and a
// stream whose record holds exactly one.
frModelSetLoader::frModelSetLoader(uint8_t* record, bool stream) : m_record(record), m_stream(stream) {}

// The stage-0 copy is the one thing the loader itself owns. What the other stages made hangs on
// the record and stays until ReleaseChunk or DiscardChunk is called.
frModelSetLoader::~frModelSetLoader() { FreeStage0(); }

// The fixed-up flag shares the field with the block's size. Between reading stage 1 and finalising
// it there is a block but no flag, and its slots still hold the file's indices.
bool frModelSetLoader::SetLoaded() const
{
    return Pointer(m_record, kSetBlock) && (Read<uint64_t>(m_record, kSetBlockBytes) & kSetFixedUp);
}

// Gives the record behind buffer stage b + 2, or null. A set has none before its fix-up, and this
// is what keeps buffer stages from running ahead of stage 1.
uint8_t* frModelSetLoader::BufferSet(uint32_t b) const
{
    if (m_stream)
        return b == 0 ? m_record + kStreamBufferSet : nullptr;
    uint8_t* sets = Pointer(m_record, kSetBufferSets);
    if (!SetLoaded() || !sets || b >= Read<uint16_t>(m_record, kSetBufferSetCount))
        return nullptr;
    return sets + uint64_t(b) * kBufferSetBytes;
}

void frModelSetLoader::FreeStage0()
{
    MemFree(m_stage0);
    m_stage0 = nullptr;
    m_stage0Bytes = 0;
}

// Allocates the memory a buffer stage is read into and moves its state from 0 to 1. State 0 is
// empty, 1 means CPU memory waiting for data, and 2 means finalised. Stages 0 and 1 need nothing
// here, as ReadChunk allocates for them.
bool frModelSetLoader::PrepareChunk(uint32_t size, uint32_t stage)
{
    if (stage < 2)
        return true;
    uint8_t* r = BufferSet(stage - 2);
    if (!r)
    {
        fLogWarn(g_logModel2, "frModel2", "buffer stage %u of a model set whose records are not loaded", stage);
        return false;
    }
    // A buffer set that is in use or already loaded is refused; preparing it again would overwrite
    // the pointers to its memory.
    if (Read<uint64_t>(r, kBufState) != 0)
        return false;
    if (m_stream)
    {
        // A stream's sizes come from its file record: checked here as the set's walk checks a set's.
        const uint64_t aux = Read<uint64_t>(m_record, kStreamAuxSize), index = Read<uint64_t>(m_record, kStreamIndexSize),
                       vertex = Read<uint64_t>(m_record, kStreamVertexSize);
        if (aux >= kModelMaxBlockBytes || index >= kModelMaxBlockBytes || vertex >= kModelMaxBlockBytes || (index & 1) ||
            Read<uint64_t>(m_record, kStreamOffset1) > vertex || Read<uint64_t>(m_record, kStreamOffset2) > vertex)
        {
            fLogWarn(g_logModel2, "frModel2", "model stream refused: its sizes are out of range");
            return false;
        }
        // The sizes are copied into the same fields a set's buffer records use, so from here on
        // both kinds share one path.
        std::memset(r, 0, kBufferSetBytes);
        Write<uint64_t>(r, kBufAuxSize, aux);
        Write<uint64_t>(r, kBufIndexSize, index);
        Write<uint64_t>(r, kBufVertexSize, vertex);
        Write<uint64_t>(r, kBufStream1, Read<uint64_t>(m_record, kStreamOffset1));
        Write<uint64_t>(r, kBufStream2, Read<uint64_t>(m_record, kStreamOffset2));
    }
    const uint64_t aux = Read<uint64_t>(r, kBufAuxSize), index = Read<uint64_t>(r, kBufIndexSize), vertex = Read<uint64_t>(r, kBufVertexSize);
    // Nothing is allocated for sizes the chunk cannot hold.
    if (aux > size || index > size - aux || vertex > size - aux - index)
    {
        fLogWarn(g_logModel2, "frModel2", "a model buffer set's sizes exceed its chunk of %u bytes", size);
        if (m_stream)
            std::memset(r, 0, kBufferSetBytes);
        return false;
    }
    void* auxData = aux ? MemAllocAligned(16, size_t(aux)) : nullptr;
    void* indexData = index ? MemAllocAligned(16, size_t(index)) : nullptr;
    void* vertexData = vertex ? MemAllocAligned(16, size_t(vertex)) : nullptr;
    SetPointer(r, kBufAux, auxData);
    SetPointer(r, kBufIndex, indexData);
    SetPointer(r, kBufVertex, vertexData);
    // The state must be 1 before the allocations are tested: DiscardChunk ignores every other
    // state and would leave the parts that did succeed unfreed.
    Write<uint64_t>(r, kBufState, 1);
    if ((aux && !auxData) || (index && !indexData) || (vertex && !vertexData))
    {
        DiscardChunk(stage);
        return false;
    }
    return true;
}

// Brings in one stage's bytes without interpreting them. A false result leaves no half-read stage
// 1 or buffer stage behind; a stage-0 copy is kept until it is discarded, replaced or the loader
// goes.
bool frModelSetLoader::ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t stage)
{
    if (m_stream && stage < 2)
        return true;
    if (stage == 0)
    {
        FreeStage0();
        // An empty chunk still gets one byte, so a null m_stage0 means that stage 0 is absent and
        // not that it was empty.
        m_stage0 = static_cast<uint8_t*>(MemAllocAligned(16, size ? size : 1));
        if (!m_stage0)
            return false;
        m_stage0Bytes = size;
        return reader.Read(m_stage0, size);
    }
    if (stage == 1)
    {
        // A record that already has a block is refused, as the old block's pointer would be lost.
        if (Pointer(m_record, kSetBlock))
            return false;
        const uint64_t room = ModelRoomBytes(m_record);
        // The file's data goes behind the room for handles and layouts. The extra byte is not
        // counted in the stored size and keeps the request above zero for an empty set.
        auto* block = static_cast<uint8_t*>(MemAllocAligned(16, size_t(room + size + 1)));
        if (!block)
            return false;
        // FreeSetBlock takes zero entries as nothing to release, so the room must be cleared
        // before any path can lead there.
        std::memset(block, 0, size_t(room));
        SetPointer(m_record, kSetBlock, block);
        Write<uint64_t>(m_record, kSetBlockBytes, room + size);
        // A failed read fails the load: nothing of the stage is left behind.
        if (reader.Read(block + room, size))
            return true;
        FreeSetBlock();
        return false;
    }
    // State 1 shows that PrepareChunk has allocated the three parts; without it there is nowhere
    // to read to.
    uint8_t* r = BufferSet(stage - 2);
    if (!r || Read<uint64_t>(r, kBufState) != 1)
        return false;
    const uint64_t aux = Read<uint64_t>(r, kBufAuxSize), index = Read<uint64_t>(r, kBufIndexSize), vertex = Read<uint64_t>(r, kBufVertexSize);
    // The three parts must lie in the chunk (sums checked before they could wrap).
    if (aux > size || index > size - aux || vertex > size - aux - index)
    {
        fLogWarn(g_logModel2, "frModel2", "a model buffer set's sizes exceed its chunk of %u bytes", size);
        DiscardChunk(stage);
        return false;
    }
    // The parts follow each other in the chunk as aux, index and vertex data, so the order of the
    // reads matters. Empty parts have no memory and are skipped.
    if ((!aux || reader.Read(Pointer(r, kBufAux), aux)) && (!index || reader.Read(Pointer(r, kBufIndex), index)) &&
        (!vertex || reader.Read(Pointer(r, kBufVertex), vertex)))
        return true;
    DiscardChunk(stage);
    return false;
}

// Checks all of stage 0 and then interns its names, writing one handle per name; handles must have
// room for the set's name count. A failure gives no handles to release, because nothing is
// interned until the checks are through.
bool frModelSetLoader::ParseNames(uint16_t* handles)
{
    // N hashes from the block's start, then N names each ending inside the block, then the
    // declarations; names are interned only after all of it was found in place.
    const uint16_t N = Read<uint16_t>(m_record, kSetNameCount);
    // With two names "ab" and "c", the hashes fill bytes 0 to 7, the names end at bytes 10 and 12,
    // and the declarations start at 13 rounded up to 14.
    uint64_t at = uint64_t(N) * 4;
    if (!m_stage0 || at > m_stage0Bytes)
        return false;
    for (uint32_t i = 0; i < N; ++i)
    {
        // The search stops at the block's end, so a last name without a terminator is refused. The
        // later loops can then use strlen without a limit.
        const void* zero = std::memchr(m_stage0 + at, 0, size_t(m_stage0Bytes - at));
        if (!zero)
            return false;
        at = uint64_t(static_cast<const uint8_t*>(zero) - m_stage0) + 1;
    }
    const uint16_t D = Read<uint16_t>(m_record, kSetDeclarationCount);
    at = ModelAlign(at, 2);
    for (uint32_t d = 0; d < D; ++d)
    {
        if (at > m_stage0Bytes || m_stage0Bytes - at < 2)
            return false;
        const uint16_t elements = Read<uint16_t>(m_stage0, uint32_t(at));
        at += 2;
        // The limit of 255 is the size of the element array in BuildLayouts, which does not test
        // the count again; the two must change together.
        if (elements > 255 || uint64_t(elements) * kElementBytes > m_stage0Bytes - at)
            return false;
        // Name index and format are checked here for BuildLayouts, which uses the index directly
        // to pick a name.
        for (uint32_t e = 0; e < elements; ++e, at += kElementBytes)
            if (Read<uint16_t>(m_stage0, uint32_t(at)) >= N || Read<uint8_t>(m_stage0, uint32_t(at + 2)) >= kf3dFormatCount)
                return false;
    }
    SymbolTable* table = SymbolTable::Global();
    if (!table)
        return false;
    fScopedLock hold(table->Lock());
    const char* name = reinterpret_cast<const char*>(m_stage0 + uint64_t(N) * 4);
    for (uint32_t i = 0; i < N; ++i)
    {
        // A stored hash that is not the table's would file the name where no lookup finds it.
        uint32_t hash = Read<uint32_t>(m_stage0, i * 4);
        if (hash != table->Hash(name))
            hash = table->Hash(name);
        // Each handle taken here is given back by one Release in FreeSetBlock, also when the same
        // name occurs twice.
        handles[i] = table->Intern(name, hash, false);
        name += std::strlen(name) + 1;
    }
    return true;
}

// Walks stage 0 a second time without bounds tests, so it may run only after ParseNames has
// accepted it. It fills the layout slots behind the name handles and returns false when a layout
// is missing or there is no device.
bool frModelSetLoader::BuildLayouts(uint8_t* room)
{
    f3dDevice* device = ModelDevice();
    const uint16_t N = Read<uint16_t>(m_record, kSetNameCount), D = Read<uint16_t>(m_record, kSetDeclarationCount);
    // These pointers lead into the stage-0 copy, which therefore must not be freed before the
    // layouts are made.
    std::vector<const char*> names(N);
    const char* name = reinterpret_cast<const char*>(m_stage0 + uint64_t(N) * 4);
    for (uint32_t i = 0; i < N; ++i, name += std::strlen(name) + 1)
        names[i] = name;
    uint64_t at = ModelAlign(uint64_t(name - reinterpret_cast<const char*>(m_stage0)), 2);
    f3dVertexElementDesc elements[255];
    bool all = device != nullptr;
    for (uint32_t d = 0; d < D; ++d)
    {
        const uint16_t count = Read<uint16_t>(m_stage0, uint32_t(at));
        at += 2;
        for (uint32_t e = 0; e < count; ++e, at += kElementBytes)
            elements[e] = {Read<uint8_t>(m_stage0, uint32_t(at + 2)), names[Read<uint16_t>(m_stage0, uint32_t(at))],
                           Read<uint8_t>(m_stage0, uint32_t(at + 3))};
        f3dInputLayout* layout = device ? device->GetInputLayout(elements, count, 1) : nullptr;
        // The loop goes on after a failure so that every slot is written, with null for a missing
        // layout. FreeSetBlock can then release the ones that were made.
        all &= layout != nullptr;
        Write(room, uint32_t(N) * 2 + d * 8, layout);
    }
    return all;
}

// Returns the record to the state before stage 1 was read, whether the block was merely read,
// partly parsed or complete. It does not touch the buffer sets' contents, so ReleaseSet deals with
// those first.
void frModelSetLoader::FreeSetBlock()
{
    // The room holds handles and layouts only once they were made; zero entries are skipped.
    if (uint8_t* block = Pointer(m_record, kSetBlock))
    {
        const uint16_t N = Read<uint16_t>(m_record, kSetNameCount), D = Read<uint16_t>(m_record, kSetDeclarationCount);
        if (SymbolTable* table = SymbolTable::Global())
        {
            fScopedLock hold(table->Lock());
            for (uint32_t i = 0; i < N; ++i)
            {
                uint16_t h = Read<uint16_t>(block, i * 2);
                if (h)
                    table->Release(&h);
            }
        }
        // Handles and layouts lie in the block, so their references are given back before its
        // memory goes.
        for (uint32_t d = 0; d < D; ++d)
            if (auto* l = Read<f3dInputLayout*>(block, uint32_t(N) * 2 + d * 8))
                l->Release();
        MemFree(block);
    }
    // The buffer-set and model pointers lead into the freed block and are cleared along with it.
    for (uint32_t slot : {kSetBlock, kSetBufferSets, kSetModels})
        SetPointer(m_record, slot, nullptr);
    Write<uint64_t>(m_record, kSetBlockBytes, 0);
}

// Turns the two chunks into a usable set: check the block, intern the names, make the layouts,
// then write the pointers. On failure it cleans up nothing itself; whatever was made is in the
// room, where FreeSetBlock finds it.
bool frModelSetLoader::ParseSet(ResourceNamedLink* links, uint64_t count)
{
    uint8_t* block = Pointer(m_record, kSetBlock);
    if (!block)
        return false;
    const uint64_t bytes = Read<uint64_t>(m_record, kSetBlockBytes);
    // Everything is checked before the first name is interned or pointer written.
    ModelSetWalk check(m_record, block, bytes, false);
    if (!check.Run(nullptr, 0))
    {
        fLogWarn(g_logModel2, "frModel2", "model set refused: %s", check.fault);
        return false;
    }
    const uint16_t N = Read<uint16_t>(m_record, kSetNameCount);
    std::vector<uint16_t> handles(N);
    if (!ParseNames(handles.data()))
    {
        fLogWarn(g_logModel2, "frModel2", "model set refused: a name or declaration runs past its block or indexes past the names");
        return false;
    }
    // The handles go into the block before anything else can fail, since that is where
    // FreeSetBlock looks for them.
    if (N)
        std::memcpy(block, handles.data(), size_t(N) * 2);
    if (!BuildLayouts(block))
    {
        fLogWarn(g_logModel2, "frModel2", "model set refused: its vertex declarations have no input layouts");
        return false;
    }
    // The result needs no test: since the check pass only the room has changed, and the walk's
    // checks do not read the room.
    ModelSetWalk apply(m_record, block, bytes, true);
    apply.Run(links, count);
    // The flag is set after the last pointer is written. From then on SetLoaded is true and
    // BufferSet hands out records.
    Write<uint64_t>(m_record, kSetBlockBytes, bytes | kSetFixedUp);
    Globals().models.fetch_add(Read<uint16_t>(m_record, kSetModelCount), std::memory_order_relaxed);
    return true;
}

void frModelSetLoader::FinaliseChunkWithLinks(uint32_t stage, ResourceNamedLink* links, uint64_t count)
{
    if (m_stream && stage < 2)
        return;
    if (stage == 0)
        return;  // parsed with stage 1
    if (stage == 1)
    {
        // The caller gets no result. A refused set is left as an empty record, and its buffer
        // stages then fail in PrepareChunk for want of records.
        if (!ParseSet(links, count))
            FreeSetBlock();
        // Stage 0 goes either way: the names are interned and the layouts made, or the set has
        // been refused.
        FreeStage0();
        return;
    }
    uint8_t* r = BufferSet(stage - 2);
    if (!r || Read<uint64_t>(r, kBufState) != 1)
        return;
    const uint64_t index = Read<uint64_t>(r, kBufIndexSize), vertex = Read<uint64_t>(r, kBufVertexSize);
    void* indexData = Pointer(r, kBufIndex);
    void* vertexData = Pointer(r, kBufVertex);
    f3dDevice* device = ModelDevice();
    // Counts are in elements, so 600 index bytes become 300 indices of stride 2. The vertex buffer
    // counts single bytes with stride 1, because one buffer can hold streams of different layouts.
    f3dBuffer* ib = index && device ? device->CreateBuffer(kModelIndexFormat, uint32_t(index / 2), kf3dBuffer_Index | kf3dBuffer_Immutable, 2, indexData) : nullptr;
    f3dBuffer* vb = vertex && device ? device->CreateBuffer(0, uint32_t(vertex), kf3dBuffer_Vertex | kf3dBuffer_Immutable, 1, vertexData) : nullptr;
    // A missing buffer does not fail the stage. The state still becomes 2 with null in the slot,
    // which release and size counting skip.
    if ((index && !ib) || (vertex && !vb))
        fLogWarn(g_logModel2, "frModel2", "a model buffer set's GPU buffers could not be made; its meshes do not draw");
    // The same two slots held CPU memory in state 1 and hold GPU buffers in state 2, so any code
    // that frees them must look at the state first. The aux data has no GPU buffer and stays in
    // memory until the set is released.
    SetPointer(r, kBufIndex, ib);
    SetPointer(r, kBufVertex, vb);
    MemFree(indexData);
    MemFree(vertexData);
    Write<uint64_t>(r, kBufState, 2);
}

// Undoes a stage that was prepared or read but not finalised. Finalised stages are left alone, as
// their slots hold other kinds of objects; ReleaseChunk takes those.
void frModelSetLoader::DiscardChunk(uint32_t stage)
{
    if (stage == 0)
    {
        FreeStage0();
        return;
    }
    if (stage == 1)
    {
        if (!m_stream && !SetLoaded())
            FreeSetBlock();
        return;
    }
    uint8_t* r = BufferSet(stage - 2);
    if (!r || Read<uint64_t>(r, kBufState) != 1)
        return;
    for (uint32_t slot : {kBufAux, kBufIndex, kBufVertex})
    {
        MemFree(Pointer(r, slot));
        SetPointer(r, slot, nullptr);
    }
    // Back at state 0 with its sizes kept, a set's buffer stage can be prepared again.
    Write<uint64_t>(r, kBufState, 0);
}

void frModelSetLoader::ReleaseBufferSet(uint32_t b)
{
    uint8_t* r = BufferSet(b);
    if (!r)
        return;
    if (Read<uint64_t>(r, kBufState) == 1)
    {
        // Buffer set b is stage b + 2; in state 1 the slots are still plain memory, which
        // DiscardChunk frees.
        DiscardChunk(2 + b);
        return;
    }
    if (Read<uint64_t>(r, kBufState) != 2)
        return;
    // Released by the device's deferred rule: a frame still drawing them keeps them alive.
    if (auto* ib = Pointer<f3dBuffer>(r, kBufIndex))
        ib->Release();
    if (auto* vb = Pointer<f3dBuffer>(r, kBufVertex))
        vb->Release();
    // Aux data was allocated with MemAllocAligned and never became a device object, so it is freed
    // directly.
    MemFree(Pointer(r, kBufAux));
    for (uint32_t slot : {kBufAux, kBufIndex, kBufVertex})
        SetPointer(r, slot, nullptr);
    Write<uint64_t>(r, kBufState, 0);
}

// The order matters: buffer sets, listeners and links all need records inside the block, so the
// block goes last. Buffer stages released after this find no records and do nothing.
void frModelSetLoader::ReleaseSet()
{
    if (!SetLoaded())
    {
        FreeSetBlock();
        return;
    }
    const uint16_t B = Read<uint16_t>(m_record, kSetBufferSetCount), M = Read<uint16_t>(m_record, kSetModelCount);
    for (uint32_t b = 0; b < B; ++b)
        ReleaseBufferSet(b);
    std::vector<frModelSkeletonListener*> listeners;
    {
        // The list is copied so that the listeners run without the lock. The mutex is not
        // recursive, and a listener that adds or removes one during its call would otherwise
        // deadlock.
        std::lock_guard<std::mutex> hold(Globals().lock);
        listeners = Globals().listeners;
    }
    uint8_t* models = Pointer(m_record, kSetModels);
    for (uint32_t m = 0; models && m < M; ++m)
    {
        uint8_t* mr = models + uint64_t(m) * kModelBytes;
        // Listeners are told while the skeleton's memory is still there, so they can drop what
        // they derived from it.
        if (const void* skeleton = Pointer(mr, kModelSkeleton))
            for (frModelSkeletonListener* l : listeners)
                l->OnSkeletonReleased(mr, skeleton);
        // The link is withdrawn only if it still carries this record's address; anything published
        // on it since then stays.
        if (auto* link = Pointer<ResourceEntryLink>(mr, kModelLink); link && link->data == uint64_t(uintptr_t(mr)))
        {
            link->data = 0;
            link->word &= ~ResourceEntryLink::kActive;
        }
    }
    Globals().models.fetch_sub(M, std::memory_order_relaxed);
    FreeSetBlock();
}

void frModelSetLoader::ReleaseChunk(uint32_t stage)
{
    if (m_stream && stage < 2)
        return;
    if (stage == 0)
        FreeStage0();
    else if (stage == 1)
        ReleaseSet();
    else
        ReleaseBufferSet(stage - 2);
}

namespace
{
// GPU bytes of a loaded buffer set and its aux bytes.
void ModelBufferSetSizes(const uint8_t* r, uint64_t& gpu, uint64_t& cpu)
{
    // Only in state 2 do the slots hold GPU buffers; in state 1 they are raw memory and must not
    // be read as such. The amounts are added to the caller's totals, which therefore have to start
    // at zero.
    if (Read<uint64_t>(r, kBufState) != 2)
        return;
    if (const auto* ib = Pointer<f3dBuffer>(r, kBufIndex))
        gpu += ModelGpuBufferBytes(ib->Stride(), ib->ElementCount());
    if (const auto* vb = Pointer<f3dBuffer>(r, kBufVertex))
        gpu += ModelGpuBufferBytes(vb->Stride(), vb->ElementCount());
    if (Pointer(r, kBufAux))
        cpu += Read<uint64_t>(r, kBufAuxSize);
}
} // namespace

frModelSetResourceType::frModelSetResourceType() : ResourceTypeDesc("VELK", "modelSet2", kVersion, fStringA("ms2"))
{
    SetDataRecord(kSetRecordBytes, kSetBlock, kSetRecordBytes - kSetBlock);
}

ResourceTypeLoaderBase* frModelSetResourceType::CreateLoaderForData(void* data, void*, ResourceTypeDesc*)
{
    // Null data and a failed allocation both give a null loader, since this form of new does not
    // throw.
    return data ? new (std::nothrow) frModelSetLoader(static_cast<uint8_t*>(data), false) : nullptr;
}

bool frModelSetResourceType::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    gpuBytes = cpuBytes = 0;
    if (!data)
        return false;
    const auto* record = static_cast<const uint8_t*>(data);
    // A record that is not loaded counts as a valid answer of zero bytes; false is kept for null
    // data.
    if (!Pointer(record, kSetBlock) || !(Read<uint64_t>(record, kSetBlockBytes) & kSetFixedUp))
        return true;
    // The fixed-up flag is masked out, as it would otherwise be counted as part of the size.
    cpuBytes = (Read<uint64_t>(record, kSetBlockBytes) & ~kSetFixedUp) + 48;
    const uint8_t* sets = Pointer(record, kSetBufferSets);
    for (uint32_t b = 0; sets && b < Read<uint16_t>(record, kSetBufferSetCount); ++b)
        ModelBufferSetSizes(sets + uint64_t(b) * kBufferSetBytes, gpuBytes, cpuBytes);
    return true;
}

frModelStreamResourceType::frModelStreamResourceType()
    : ResourceTypeDesc("VELK", "model2stream", frModelSetResourceType::kVersion, fStringA("model2stream"))
{
    SetDataRecord(kStreamRecordBytes, kStreamBufferSet, kStreamRecordBytes - kStreamBufferSet);
}

ResourceTypeLoaderBase* frModelStreamResourceType::CreateLoaderForData(void* data, void*, ResourceTypeDesc*)
{
    return data ? new (std::nothrow) frModelSetLoader(static_cast<uint8_t*>(data), true) : nullptr;
}

bool frModelStreamResourceType::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    gpuBytes = cpuBytes = 0;
    if (!data)
        return false;
    // A stream has no block of its own to count, and before it is finalised its state gives zero
    // for both.
    ModelBufferSetSizes(static_cast<const uint8_t*>(data) + kStreamBufferSet, gpuBytes, cpuBytes);
    return true;
}

// The type's record is the whole model record: an archive links no data for a model's placeholder
// block, so a model's resource has data only once its set's loader has published the record.
frModelResourceType::frModelResourceType() : ResourceTypeDesc("VELK", "model2", frModelSetResourceType::kVersion, fStringA("mdl2"))
{
    SetDataRecord(kModelBytes);
}

f3dDevice* ModelResourceDevice() { return ModelDevice(); }

void RegisterModelResourceTypes(f3dDevice* device)
{
    ModelGlobals& g = Globals();
    std::lock_guard<std::mutex> hold(g.lock);
    // The device is replaced on each call, while the types are made only when there are none, so a
    // call with a new device keeps the existing types.
    g.device = device;
    if (g.setType)
        return;
    g.setType = new (std::nothrow) frModelSetResourceType();
    g.streamType = new (std::nothrow) frModelStreamResourceType();
    g.modelType = new (std::nothrow) frModelResourceType();
}

// Ends the life of the types and of each cache entry. Records of sets still loaded keep pointers
// to those entries, so nothing may read them after this.
void UnregisterModelResourceTypes()
{
    ModelGlobals& g = Globals();
    // References are gathered under the lock and released after it, so Release runs without it. A
    // layout appears once for each reference the caches took, which may be several times.
    std::vector<f3dInputLayout*> released;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        for (auto& [key, e] : g.layouts)
            for (f3dInputLayout* l : e.layouts)
                if (l)
                    released.push_back(l);
        for (auto& [key, e] : g.buffers)
            if (e.layout)
                released.push_back(e.layout);
        g.layouts.clear();
        g.buffers.clear();
        delete g.modelType;
        delete g.streamType;
        delete g.setType;
        g.modelType = nullptr;
        g.streamType = nullptr;
        g.setType = nullptr;
        g.device = nullptr;
    }
    for (f3dInputLayout* l : released)
        l->Release();
}

frModelSetResourceType* ModelSetResourceType()
{
    std::lock_guard<std::mutex> hold(Globals().lock);
    return Globals().setType;
}

frModelStreamResourceType* ModelStreamResourceType()
{
    std::lock_guard<std::mutex> hold(Globals().lock);
    return Globals().streamType;
}

frModelResourceType* ModelResourceType()
{
    std::lock_guard<std::mutex> hold(Globals().lock);
    return Globals().modelType;
}

uint32_t ModelLayoutCacheCount()
{
    std::lock_guard<std::mutex> hold(Globals().lock);
    return uint32_t(Globals().layouts.size());
}

uint32_t ModelBufferCacheCount()
{
    std::lock_guard<std::mutex> hold(Globals().lock);
    return uint32_t(Globals().buffers.size());
}

// Goes up by a set's model count when its fix-up succeeds and down by the same count in
// ReleaseSet, so refused sets never enter it.
uint64_t LoadedModel2Count() { return Globals().models.load(std::memory_order_relaxed); }

// The pointer is kept, not owned, and there is no test for duplicates: a listener added twice is
// called twice.
void AddModelSkeletonListener(frModelSkeletonListener* listener)
{
    std::lock_guard<std::mutex> hold(Globals().lock);
    Globals().listeners.push_back(listener);
}

// Takes out the first match only, so each add needs its own remove. ReleaseSet calls from a copy
// of the list, so a listener has to outlive releases already running.
void RemoveModelSkeletonListener(frModelSkeletonListener* listener)
{
    std::lock_guard<std::mutex> hold(Globals().lock);
    auto& l = Globals().listeners;
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i] == listener)
        {
            l.erase(l.begin() + std::ptrdiff_t(i));
            break;
        }
}

// Needs a model record whose set is fixed up, since it follows the table pointers. A null model or
// a level past the last gives 0.
uint32_t GetModelLevelTriangleCount(const void* model, uint32_t level)
{
    if (!model || level >= Read<uint16_t>(model, kModelLodCount))
        return 0;
    const uint8_t* e = Pointer(model, kModelLods) + uint64_t(level) * kLevelBytes;
    const uint8_t* refs = Pointer(model, kModelMeshRefs);
    const uint8_t* meshes = Pointer(model, kModelMeshes);
    const uint8_t* secondaries = Pointer(model, kModelSecondaries);
    uint32_t triangles = 0;
    for (uint32_t k = Read<uint16_t>(e, kLevelFirstMeshRef); k < Read<uint16_t>(e, kLevelEndMeshRef); ++k)
    {
        // A level lists mesh references, not meshes, so a mesh referenced twice is counted twice.
        const uint8_t* mesh = meshes + uint64_t(Read<uint16_t>(refs, k * kMeshRefBytes + kMeshRefMesh)) * kMeshBytes;
        const uint32_t indices = Read<uint32_t>(mesh, kMeshIndexCount);
        // A strip of 10 indices makes 8 triangles, a list of 12 makes 4. The test for fewer than 2
        // keeps the unsigned subtraction from wrapping to a huge count.
        triangles += (Read<uint8_t>(mesh, kMeshFlags) & kMeshFlagStrip) ? (indices >= 2 ? indices - 2 : 0) : indices / 3;
    }
    // Secondary meshes are reached directly by the level's second range and are counted as
    // triangle lists.
    for (uint32_t k = Read<uint16_t>(e, kLevelFirstSecondary); k < Read<uint16_t>(e, kLevelEndSecondary); ++k)
        triangles += Read<uint32_t>(secondaries + uint64_t(k) * kSecondaryBytes, kSecondaryIndexCount) / 3;
    return triangles;
}
