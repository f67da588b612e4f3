// One piece of tree geometry (a draw call of a level, the billboard, or an instance stream):
// staged vertex and index bytes, turned into device buffers by its device part and registered
// with the kit's accounting under names unique to the object. Staging borrows kit temporary
// blocks between Reserve and the finish steps; every finish path gives its block back.
#pragma once

#include "render/trees/graphics/CGeometryBufferf3d.h"
#include "render/trees/kit/KitByteArray.h"
#include "render/trees/kit/KitVertexDecl.h"

#include <cstdint>
#include <string>

class CShaderTechniquef3d;

class CGeometryBufferRI
{
public:
    explicit CGeometryBufferRI(const char* name = nullptr);
    ~CGeometryBufferRI();
    // Copies stage in own storage and borrow no temporary block: only the original unlocks it.
    CGeometryBufferRI(const CGeometryBufferRI& other);
    CGeometryBufferRI& operator=(const CGeometryBufferRI& other);

    bool SetVertexDecl(const TreeKit::VertexDecl& decl, const CShaderTechniquef3d* technique,
                       const TreeKit::VertexDecl* merged);
    void SetIndexFormat(bool indices32);
    bool Reserve(uint32_t vertices, uint32_t indices);
    bool AppendVertices(const void* data, uint32_t count);
    bool AppendIndices(const void* data, uint32_t count);
    bool FinishVertices();
    bool FinishIndices();
    void ReleaseDeviceObjects();

    // The accounting names ("VB_<name>_<id>", "IB_<name>_<id>").
    std::string VertexBufferName() const;
    std::string IndexBufferName() const;

    CGeometryBufferf3d device;
    TreeKit::VertexDecl decl;
    uint32_t vertexCount = 0;
    uint32_t indexSize = 4;
    uint32_t indexCount = 0;
    int32_t vertexBlock = -1;
    int32_t indexBlock = -1;
    const char* name = nullptr;
    const CShaderTechniquef3d* technique = nullptr;
    bool dynamicVertices = false;
    bool dynamicIndices = false;
    uint32_t accountedVertexCapacity = 0;  // instance streams: the records the accounting holds

    uint32_t VertexSize() const { return decl.vertexSize; }
    uint64_t StagedVertexBytes() const { return m_vertices.Size(); }
    uint64_t StagedIndexBytes() const { return m_indices.Size(); }

private:
    void ReturnBlock(TreeKit::ByteArray& bytes, int32_t& handle);

    TreeKit::ByteArray m_vertices;
    TreeKit::ByteArray m_indices;
};
