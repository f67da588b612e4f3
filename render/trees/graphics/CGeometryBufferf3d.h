// The device part of a tree geometry buffer: input layouts of the vertex stream and the instance
// stream made from a kit vertex declaration, and the vertex, instance and index buffers. Copied
// by value with the buffers it points at (no new references): exactly one copy releases them.
#pragma once

#include <cstdint>

namespace TreeKit
{
struct VertexDecl;
}
class f3dBuffer;
class f3dInputLayout;

class CGeometryBufferf3d
{
public:
    // The engine format of a kit data type with 1 to 4 elements; 0 when not supported.
    static uint32_t AttributeFormat(uint8_t dataType, uint32_t elements);

    bool SetVertexDecl(const TreeKit::VertexDecl& decl, const TreeKit::VertexDecl* overrideDecl);
    bool CreateVertexBuffer(bool dynamic, const void* data, uint32_t count, uint32_t stride);
    bool CreateIndexBuffer(bool dynamic, const void* data, uint32_t count);
    // A write pointer to the whole instance buffer, grown (exactly) when `bytes` exceeds it; null
    // when there is no instance buffer or `bytes` is not a multiple of its stride.
    void* LockInstances(uint32_t bytes);
    void UnlockInstances();
    bool UnbindStream(uint32_t stream);
    bool UnbindIndices();
    void ReleaseBuffers();

    f3dInputLayout* vertexLayout = nullptr;
    f3dInputLayout* instanceLayout = nullptr;
    f3dBuffer* vertexBuffer = nullptr;
    f3dBuffer* instanceBuffer = nullptr;
    f3dBuffer* indexBuffer = nullptr;
    uint32_t indices32 = 1;
    uint32_t indexBytes = 0;
    bool dynamic = false;
};
