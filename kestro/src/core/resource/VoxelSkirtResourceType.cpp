// The voxel-skirt type and its loader's allocation step.
#include "kestro/src/core/resource/VoxelSkirtResourceType.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"

#include <cstring>

#include <new>

// Loads a voxel-skirt data block in steps that share the record through m_request: PrepareChunk
// allocates the buffer, ReadChunk fills it, FinaliseChunk checks the block and turns its offsets
// into addresses, and ReleaseChunk frees it. The steps must run in that order, since reading needs
// the buffer and the fix-up needs the bytes. The checks finish before the first write, so a
// refused block is unchanged until it is freed. Afterwards a non-null request.buffer is what marks
// the record as loaded.
KESTRO_LOG_CHANNEL(g_logVoxelSkirt, "frVoxelSkirt");

VoxelSkirtResourceType* VoxelSkirtResourceType::s_instance = nullptr;

bool VoxelSkirtLoader::PrepareChunk(uint32_t unused, uint32_t flag)
{
    if (flag != 0)
        return false;
    m_request->buffer = MemAllocAligned(16, size_t(m_request->byteSize));
    return m_request->buffer != nullptr;
}

namespace
{
// Whether count elements of elementSize bytes at offset lie inside a block of size bytes, starting
// on a multiple of alignment. Products are checked before they can wrap.
bool SkirtArrayFits(uint64_t offset, uint64_t count, uint64_t elementSize, uint64_t alignment, uint64_t size)
{
    // An empty array passes whatever its offset holds, so callers must test the count before they
    // use the offset.
    if (count == 0)
        return true;
    // Testing offset > size first keeps size - offset from wrapping, and dividing avoids a product
    // that could overflow. With size 100, offset 40 and 16-byte elements, 60 / 16 gives 3: three
    // elements fit, four do not.
    if (offset > size || offset % alignment != 0 || count > (size - offset) / elementSize)
        return false;
    return true;
}

template <typename T>
T SkirtRead(const uint8_t* block, uint64_t offset)
{
    T value;
    std::memcpy(&value, block + offset, sizeof(T));
    return value;
}
} // namespace

bool VoxelSkirtBlockIsSound(const VoxelSkirtRecord& r, const uint8_t* block)
{
    const uint64_t size = r.request.byteSize;
    if (!block)
        return false;
    // The product must be known not to wrap before it is used as a count; a zero width is let
    // through first because it would divide by zero.
    if (r.width != 0 && r.depth > UINT64_MAX / r.width)
        return false;
    const uint64_t cells = r.width * r.depth;
    if (!SkirtArrayFits(r.heights, cells, 4, 4, size) || !SkirtArrayFits(r.colours, cells, 4, 1, size))
        return false;
    if (!SkirtArrayFits(r.names, r.nameCount, 8, 8, size))
        return false;
    for (uint64_t i = 0; i < r.nameCount; ++i)
    {
        const uint64_t name = SkirtRead<uint64_t>(block, r.names + i * 8);
        // The range test must come first, or size - name would wrap and memchr would search past
        // the block.
        if (name >= size || !std::memchr(block + name, 0, size_t(size - name)))
            return false;
    }
    if (!SkirtArrayFits(r.lists, r.listCount, sizeof(VoxelSkirtPlacementList), 8, size))
        return false;
    for (uint64_t i = 0; i < r.listCount; ++i)
    {
        const auto l = SkirtRead<VoxelSkirtPlacementList>(block, r.lists + i * sizeof(VoxelSkirtPlacementList));
        if (!SkirtArrayFits(l.points, l.pointCount, 16, 4, size) || l.outsideName >= r.nameCount)
            return false;
        // -1 is the one negative value accepted; the sign is tested before the cast, which would
        // turn a negative index into a huge one.
        if (l.insideName != -1 && (l.insideName < 0 || uint64_t(l.insideName) >= r.nameCount))
            return false;
    }
    if (!SkirtArrayFits(r.radiusLists, r.radiusListCount, sizeof(VoxelSkirtRadiusList), 8, size))
        return false;
    for (uint64_t i = 0; i < r.radiusListCount; ++i)
    {
        const auto l = SkirtRead<VoxelSkirtRadiusList>(block, r.radiusLists + i * sizeof(VoxelSkirtRadiusList));
        if (!SkirtArrayFits(l.points, l.pointCount, 16, 4, size) || l.name >= r.nameCount)
            return false;
    }
    // The fix-up rewrites the two list tables and the name table in place: were two of them to
    // share bytes, one relocation would change what the other was checked for.
    const uint64_t starts[3] = {r.lists, r.radiusLists, r.names};
    const uint64_t ends[3] = {r.lists + r.listCount * sizeof(VoxelSkirtPlacementList),
                              r.radiusLists + r.radiusListCount * sizeof(VoxelSkirtRadiusList), r.names + r.nameCount * 8};
    // Ranges are half-open and empty ones overlap nothing. Two placement lists at 64 end at 128,
    // so a name table at 120 is refused and one at 128 passes.
    auto overlaps = [](uint64_t s0, uint64_t e0, uint64_t s1, uint64_t e1) { return s0 < e0 && s1 < e1 && s0 < e1 && s1 < e0; };
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (overlaps(starts[a], ends[a], starts[b], ends[b]))
                return false;
    // Nor may a name's characters lie in them: its end was found before they change.
    for (uint64_t i = 0; i < r.nameCount; ++i)
    {
        const uint64_t name = SkirtRead<uint64_t>(block, r.names + i * 8);
        // strlen stays inside the block because the first name loop found a terminator for each
        // name; the + 1 counts that terminator as part of the name.
        const uint64_t end = name + std::strlen(reinterpret_cast<const char*>(block + name)) + 1;
        for (int a = 0; a < 3; ++a)
            if (overlaps(name, end, starts[a], ends[a]))
                return false;
    }
    return true;
}

// Works once per loaded block, because offsets are overwritten by addresses: with the block at
// 0x1000, a heights offset of 0x40 becomes 0x1040. Name indices inside the lists stay indices into
// the name table.
bool VoxelSkirtFixUp(VoxelSkirtRecord& r)
{
    auto* block = static_cast<uint8_t*>(r.request.buffer);
    if (!VoxelSkirtBlockIsSound(r, block))
        return false;
    const uint64_t b = reinterpret_cast<uintptr_t>(block);
    if (r.width * r.depth != 0)
    {
        r.heights += b;
        r.colours += b;
    }
    // The table's own offset is relocated first, since its elements are then reached through it.
    // An empty table keeps its raw offset.
    if (r.listCount)
    {
        r.lists += b;
        auto* lists = reinterpret_cast<VoxelSkirtPlacementList*>(r.lists);
        for (uint64_t i = 0; i < r.listCount; ++i)
            lists[i].points += b;
    }
    if (r.radiusListCount)
    {
        r.radiusLists += b;
        auto* lists = reinterpret_cast<VoxelSkirtRadiusList*>(r.radiusLists);
        for (uint64_t i = 0; i < r.radiusListCount; ++i)
            lists[i].points += b;
    }
    if (r.nameCount)
    {
        r.names += b;
        auto* names = reinterpret_cast<uint64_t*>(r.names);
        for (uint64_t i = 0; i < r.nameCount; ++i)
            names[i] += b;
    }
    return true;
}

// Nulling the buffer makes a repeated call harmless. Width, depth, the counts and byteSize stay,
// so PrepareChunk can allocate for the same record again.
void VoxelSkirtFreeBlock(VoxelSkirtRecord& r)
{
    if (r.request.buffer)
        MemFree(r.request.buffer);
    r.request.buffer = nullptr;
    r.heights = r.colours = r.lists = r.radiusLists = r.names = 0;
}

bool VoxelSkirtLoader::ReadChunk(ResourceContentReader& reader, uint32_t, uint32_t stage)
{
    if (stage != 0 || !m_request->buffer)
        return false;
    // Reads the byteSize that PrepareChunk allocated, not the size passed in, so the read cannot
    // outgrow the buffer.
    return reader.Read(m_request->buffer, m_request->byteSize);
}

void VoxelSkirtLoader::FinaliseChunk(uint32_t stage)
{
    if (stage != 0)
        return;
    // The cast relies on request being the first member of VoxelSkirtRecord. As nothing is
    // returned, a failed fix-up shows only in the log and in the null buffer.
    auto& record = *reinterpret_cast<VoxelSkirtRecord*>(m_request);
    if (!VoxelSkirtFixUp(record))
    {
        fLogWarn(g_logVoxelSkirt, "frVoxelSkirt", "voxelskirt data block is damaged (an array, list or name leaves the block)");
        VoxelSkirtFreeBlock(record);
    }
}

void VoxelSkirtLoader::ReleaseChunk(uint32_t stage)
{
    if (stage == 0)
        VoxelSkirtFreeBlock(*reinterpret_cast<VoxelSkirtRecord*>(m_request));
}

VoxelSkirtResourceType::VoxelSkirtResourceType()
    : ResourceTypeDesc("VELK", "voxelskirt", 3, fStringA("voxelskirt"))
{
}

VoxelSkirtResourceType* VoxelSkirtResourceType::Create()
{
    if (!s_instance)
        s_instance = new (std::nothrow) VoxelSkirtResourceType();
    return s_instance;
}

VoxelSkirtResourceType::~VoxelSkirtResourceType()
{
    // Only the registered object clears the pointer, after which Create can make a new one.
    if (s_instance == this)
        s_instance = nullptr;
}

ResourceTypeLoaderBase* VoxelSkirtResourceType::CreateLoaderForData(void* data, void* sameData,
                                                                    ResourceTypeDesc* archiveType)
{
    return new (std::nothrow) VoxelSkirtLoader(static_cast<VoxelSkirtRequest*>(data));
}
