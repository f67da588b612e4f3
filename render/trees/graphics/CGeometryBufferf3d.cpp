// Tree geometry on the device layer. A buffer the platform could not make is released at once and
// answered false on every path, so a draw never meets a buffer without storage.
#include "render/trees/graphics/CGeometryBufferf3d.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/kit/KitMessages.h"
#include "render/trees/kit/KitVertexDecl.h"

#include <cstring>

namespace
{
// Translates a kit vertex declaration into one input layout per stream, and creates the buffers
// that go with them. SetVertexDecl must come first, because CreateVertexBuffer finds its slot by
// comparing the stride with the layouts' sizes. Immutable buffers get their data at creation;
// dynamic ones are created empty and filled under a lock. Instance data is rewritten through
// LockInstances and UnlockInstances, which replace the buffer when it is too small.
constexpr uint16_t kTreeDynamicVertexFlags = kf3dBuffer_Vertex | kf3dBuffer_CpuWrite;
constexpr uint16_t kTreeImmutableVertexFlags = kf3dBuffer_Vertex | kf3dBuffer_Immutable;
constexpr uint16_t kTreeDynamicIndexFlags = kf3dBuffer_Index | kf3dBuffer_CpuWrite;
constexpr uint16_t kTreeImmutableIndexFlags = kf3dBuffer_Index | kf3dBuffer_Immutable;
constexpr uint32_t kTreeIndexFormat16 = 49;  // R16u_In16
constexpr uint32_t kTreeIndexFormat32 = 17;  // R32u_In32

const char* const kTreeAttributeNames[16] = {"ATTR0", "ATTR1", "ATTR2",  "ATTR3",  "ATTR4",  "ATTR5",  "ATTR6",  "ATTR7",
                                             "ATTR8", "ATTR9", "ATTR10", "ATTR11", "ATTR12", "ATTR13", "ATTR14", "ATTR15"};
const char* const kTreeDataTypeNames[4] = {"full float", "half float", "byte", "uint"};

// A buffer with its platform storage, or null (the empty one released).
f3dBuffer* MadeTreeBuffer(f3dBuffer* buffer)
{
    if (buffer && !buffer->Resource())
    {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

// Takes the pointer by reference and nulls it, so releasing the same member twice does nothing the
// second time.
void ReleaseTreeObject(f3dBuffer*& b)
{
    if (b)
        b->Release();
    b = nullptr;
}

void ReleaseTreeLayout(f3dInputLayout*& l)
{
    if (l)
        l->Release();
    l = nullptr;
}
} // namespace

uint32_t CGeometryBufferf3d::AttributeFormat(uint8_t dataType, uint32_t elements)
{
    // Rows are data types and columns are element counts less one. Type 1 with 3 elements reads
    // kFormats[1][2], which is 0, and SetVertexDecl then refuses the attribute.
    static const uint32_t kFormats[4][4] = {{16, 11, 6, 1}, {0, 43, 0, 38}, {59, 59, 59, 59}, {17, 12, 7, 2}};
    // The element count is tested before the lookup because 0 less one would wrap round to a huge
    // index.
    if (dataType > 3 || elements < 1 || elements > 4)
        return 0;
    return kFormats[dataType][elements - 1];
}

bool CGeometryBufferf3d::SetVertexDecl(const TreeKit::VertexDecl& declaration, const TreeKit::VertexDecl* overrideDecl)
{
    // The override replaces the declaration only when it is given and its own override flag is
    // set; otherwise it is ignored.
    const TreeKit::VertexDecl& decl = overrideDecl && overrideDecl->override ? *overrideDecl : declaration;
    if (decl.Empty())
        return false;
    // Each attribute adds at most one entry to one of the lists, so kAttributeCount must not
    // exceed 16; the name table above has the same limit.
    f3dVertexElementDesc vertexList[16], instanceList[16];
    uint32_t vertexCount = 0, instanceCount = 0;
    bool refused = false;
    for (uint32_t i = 0; i < TreeKit::VertexDecl::kAttributeCount; ++i)
    {
        const TreeKit::VertexAttribute& a = decl.attributes[i];
        const uint32_t elements = a.ElementCount();
        if (!elements)
            continue;
        const uint32_t format = AttributeFormat(a.dataType, elements);
        if (!format)
        {
            TreeKit::Messages::Global().Report(
                "CGeometryBuffef3d::SetVertexDecl, vertex attribute not supported by f3d: (%s, # elements: %d, data "
                "type: %s)\n",
                kTreeAttributeNames[i], int(elements), a.dataType < 4 ? kTreeDataTypeNames[a.dataType] : "unknown");
            refused = true;
            break;
        }
        // Attribute 0 is the position and the rest become texcoords numbered one lower, so
        // attribute 5 is texcoord 4. The number follows the attribute's place in the whole
        // declaration, not its place within its stream.
        const f3dVertexElementDesc element = {format, i == 0 ? "position" : "texcoord", uint8_t(i == 0 ? 0 : i - 1)};
        if (a.stream == 1)
            instanceList[instanceCount++] = element;
        else
            vertexList[vertexCount++] = element;
    }
    f3dDevice* device = TreeGraphicsDevice::Device();
    // A layout is replaced only when the declaration has attributes for its stream; without them
    // the previous layout stays.
    if (device && vertexCount)
    {
        ReleaseTreeLayout(vertexLayout);
        vertexLayout = device->GetInputLayout(vertexList, vertexCount, 1);
    }
    if (device && instanceCount)
    {
        ReleaseTreeLayout(instanceLayout);
        instanceLayout = device->GetInputLayout(instanceList, instanceCount, 2);
    }
    // Each stream that has attributes must have received its layout, and at least one stream must
    // have some.
    return !refused && vertexCount + instanceCount > 0 && device &&
           (!vertexCount || vertexLayout) && (!instanceCount || instanceLayout);
}

bool CGeometryBufferf3d::CreateVertexBuffer(bool isDynamic, const void* data, uint32_t count, uint32_t stride)
{
    dynamic = isDynamic;
    f3dDevice* device = TreeGraphicsDevice::Device();
    if (!count || !stride || !device)
        return false;
    f3dBuffer** slot = nullptr;
    f3dInputLayout* layout = nullptr;
    // With a vertex layout of 32 bytes and an instance layout of 52, a stride of 52 selects the
    // instance buffer. The vertex layout is tested first, so it wins when both sizes are equal.
    if (vertexLayout && vertexLayout->totalSize == stride)
        slot = &vertexBuffer, layout = vertexLayout;
    else if (instanceLayout && instanceLayout->totalSize == stride)
        slot = &instanceBuffer, layout = instanceLayout;
    else
        return false;
    // The old buffer goes before the new one is made, so a failed creation leaves the slot null
    // rather than holding old geometry.
    ReleaseTreeObject(*slot);
    if (isDynamic)
    {
        *slot = MadeTreeBuffer(device->CreateBuffer(0, count, kTreeDynamicVertexFlags, layout->totalSize, nullptr));
        if (!*slot)
            return false;
        // Without data a dynamic buffer is still a success; its contents are written later under a
        // lock.
        if (data)
        {
            void* p = (*slot)->Lock(count);
            if (!p)
                return false;
            std::memcpy(p, data, size_t(count) * stride);
            (*slot)->Unlock();
        }
        return true;
    }
    *slot = MadeTreeBuffer(device->CreateBuffer(0, count, kTreeImmutableVertexFlags, uint16_t(stride), data));
    return *slot != nullptr;
}

bool CGeometryBufferf3d::CreateIndexBuffer(bool isDynamic, const void* data, uint32_t count)
{
    f3dDevice* device = TreeGraphicsDevice::Device();
    if (!count || !device)
        return false;
    // Format and element size both follow indices32, so staged 16-bit indices need it at 0 before
    // this call.
    const uint32_t format = indices32 ? kTreeIndexFormat32 : kTreeIndexFormat16;
    const uint16_t size = indices32 ? 4 : 2;
    ReleaseTreeObject(indexBuffer);
    if (isDynamic)
    {
        indexBuffer = MadeTreeBuffer(device->CreateBuffer(format, count, kTreeDynamicIndexFlags, size, nullptr));
        if (!indexBuffer)
            return false;
        // Set on the dynamic path only; after an immutable creation indexBytes does not describe
        // the buffer.
        indexBytes = count * size;
        if (data)
        {
            void* p = indexBuffer->Lock(count);
            if (!p)
                return false;
            std::memcpy(p, data, indexBytes);
            indexBuffer->Unlock();
        }
        return true;
    }
    indexBuffer = MadeTreeBuffer(device->CreateBuffer(format, count, kTreeImmutableIndexFlags, size, data));
    return indexBuffer != nullptr;
}

void* CGeometryBufferf3d::LockInstances(uint32_t bytes)
{
    if (!instanceBuffer || !instanceBuffer->Stride() || bytes % instanceBuffer->Stride() != 0)
        return nullptr;
    // Compared in 64 bits. With a stride of 52, a buffer of 1000 records holds 52000 bytes; a
    // request for 1200 records is 62400 bytes and leads to a new buffer of exactly 1200.
    if (bytes && uint64_t(bytes) > uint64_t(instanceBuffer->ElementCount()) * instanceBuffer->Stride())
    {
        // The old records are not carried over, so the caller has to write all the records it will
        // draw. If the new buffer can't be made, the slot stays null and later calls answer null
        // as well.
        ReleaseTreeObject(instanceBuffer);
        dynamic = true;
        f3dDevice* device = TreeGraphicsDevice::Device();
        const uint32_t layoutSize = instanceLayout ? instanceLayout->totalSize : 0;
        if (!device || !layoutSize)
            return nullptr;
        instanceBuffer = MadeTreeBuffer(
            device->CreateBuffer(0, bytes / layoutSize, kTreeDynamicVertexFlags, uint16_t(layoutSize), nullptr));
        if (!instanceBuffer)
            return nullptr;
    }
    // Locks the whole buffer even for a smaller request: asking for 10 records of 1000 still locks
    // 1000.
    return instanceBuffer->Lock(instanceBuffer->ElementCount());
}

void CGeometryBufferf3d::UnlockInstances()
{
    if (instanceBuffer)
        instanceBuffer->Unlock();
}

// Answers true even without a context, since there is then nothing bound to clear.
bool CGeometryBufferf3d::UnbindStream(uint32_t stream)
{
    if (f3dContext* context = TreeGraphicsDevice::Context())
        context->SetVertexBuffer(stream, nullptr, 0, nullptr);
    return true;
}

bool CGeometryBufferf3d::UnbindIndices()
{
    if (f3dContext* context = TreeGraphicsDevice::Context())
        context->SetIndexBuffer(nullptr, 0);
    return true;
}

// The layouts go too, so SetVertexDecl must run again before another CreateVertexBuffer. Only this
// copy's pointers are nulled.
void CGeometryBufferf3d::ReleaseBuffers()
{
    ReleaseTreeObject(vertexBuffer);
    ReleaseTreeObject(instanceBuffer);
    ReleaseTreeObject(indexBuffer);
    ReleaseTreeLayout(instanceLayout);
    ReleaseTreeLayout(vertexLayout);
}
