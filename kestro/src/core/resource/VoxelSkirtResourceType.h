// The "voxelskirt" resource type (category "VELK", version 3) of the voxel terrain's skirt data,
// and its loader, which allocates the destination buffer of the load request it serves. The
// reading, release and relocation steps belong to the voxel terrain's resource code.
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"

#include <cstdint>

// The start of the load request a skirt loader serves.
struct VoxelSkirtRequest
{
    void* buffer;
    uint64_t byteSize;
};

class VoxelSkirtLoader : public ResourceTypeLoaderBase
{
public:
    explicit VoxelSkirtLoader(VoxelSkirtRequest* request) : m_request(request) {}

    // With a non-zero flag does nothing and answers false; otherwise allocates the request's
    // byte size (16-byte aligned) into its buffer and answers whether that succeeded.
    bool PrepareChunk(uint32_t unused, uint32_t flag) override;

    VoxelSkirtRequest* Request() const { return m_request; }

private:
    VoxelSkirtRequest* m_request;
};

class VoxelSkirtResourceType : public ResourceTypeDesc
{
public:
    // Created by the start-up content step; the pointer is cleared by the destructor.
    static VoxelSkirtResourceType* Create();
    static VoxelSkirtResourceType* Get() { return s_instance; }
    ~VoxelSkirtResourceType() override;

    // data is the load request (a VoxelSkirtRequest); null when out of memory.
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType) override;

private:
    VoxelSkirtResourceType();
    static VoxelSkirtResourceType* s_instance;
};
