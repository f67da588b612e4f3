// The voxel-skirt type and its loader's allocation step.
#include "kestro/src/core/resource/VoxelSkirtResourceType.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/log/fLog.h"

#include <new>

KESTRO_LOG_CHANNEL(g_logVoxelSkirt, "frVoxelSkirt");

VoxelSkirtResourceType* VoxelSkirtResourceType::s_instance = nullptr;

bool VoxelSkirtLoader::PrepareChunk(uint32_t unused, uint32_t flag)
{
    if (flag != 0)
        return false;
    m_request->buffer = MemAllocAligned(16, size_t(m_request->byteSize));
    return m_request->buffer != nullptr;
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
    if (s_instance == this)
        s_instance = nullptr;
}

ResourceTypeLoaderBase* VoxelSkirtResourceType::CreateLoaderForData(void* data, void* sameData,
                                                                    ResourceTypeDesc* archiveType)
{
    return new (std::nothrow) VoxelSkirtLoader(static_cast<VoxelSkirtRequest*>(data));
}
