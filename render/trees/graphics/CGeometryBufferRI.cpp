// Tree geometry staging and its accounting.
#include "render/trees/graphics/CGeometryBufferRI.h"

#include "render/trees/kit/KitMessages.h"
#include "render/trees/kit/KitResourceAccounting.h"
#include "render/trees/kit/KitTempBlocks.h"

#include <cstdio>

// Collects vertex and index bytes for one piece of geometry, then hands them to the device part in
// one go. SetVertexDecl and SetIndexFormat come first, because the byte sizes that Reserve, the
// appends and the finish steps work with derive from them. A finish step creates the device
// buffer, registers it with the accounting and clears the staged bytes. The destructor gives back
// temporary blocks only, so device buffers and layouts stay alive until ReleaseDeviceObjects is
// called.
CGeometryBufferRI::CGeometryBufferRI(const char* bufferName) : name(bufferName) {}

CGeometryBufferRI::~CGeometryBufferRI()
{
    ReturnBlock(m_vertices, vertexBlock);
    ReturnBlock(m_indices, indexBlock);
}

// vertexBlock and indexBlock are absent from this list and so keep -1, which makes the copy's
// destructor unlock nothing. The device pointers are shared with the original. A new field has to
// be added both here and in operator=.
CGeometryBufferRI::CGeometryBufferRI(const CGeometryBufferRI& other)
    : device(other.device), decl(other.decl), vertexCount(other.vertexCount), indexSize(other.indexSize),
      indexCount(other.indexCount), name(other.name), technique(other.technique),
      dynamicVertices(other.dynamicVertices), dynamicIndices(other.dynamicIndices),
      accountedVertexCapacity(other.accountedVertexCapacity), m_vertices(other.m_vertices), m_indices(other.m_indices)
{
}

// The target keeps its own block handles, so a block it had borrowed is still given back by its
// next finish step or its destructor.
CGeometryBufferRI& CGeometryBufferRI::operator=(const CGeometryBufferRI& other)
{
    if (this == &other)
        return *this;
    device = other.device;
    decl = other.decl;
    vertexCount = other.vertexCount;
    indexSize = other.indexSize;
    indexCount = other.indexCount;
    name = other.name;
    technique = other.technique;
    dynamicVertices = other.dynamicVertices;
    dynamicIndices = other.dynamicIndices;
    accountedVertexCapacity = other.accountedVertexCapacity;
    m_vertices = other.m_vertices;
    m_indices = other.m_indices;
    return *this;
}

// The address of this object's own counter makes the name unique, so the object must not move
// between registration and withdrawal: the same name has to come out both times.
std::string CGeometryBufferRI::VertexBufferName() const
{
    char text[320];
    std::snprintf(text, sizeof text, "VB_%s_%p", name ? name : "", static_cast<const void*>(&vertexCount));
    return text;
}

std::string CGeometryBufferRI::IndexBufferName() const
{
    char text[320];
    std::snprintf(text, sizeof text, "IB_%s_%p", name ? name : "", static_cast<const void*>(&indexCount));
    return text;
}

bool CGeometryBufferRI::SetVertexDecl(const TreeKit::VertexDecl& declaration, const CShaderTechniquef3d* tech,
                                      const TreeKit::VertexDecl* merged)
{
    decl = declaration;
    technique = tech;
    // The declaration is stored even when this answers false, but no layout is made for a zero
    // vertex size.
    if (!decl.vertexSize)
        return false;
    return device.SetVertexDecl(decl, merged);
}

// Both fields must agree: indexSize counts the staged bytes, while device.indices32 picks the
// format of the device buffer.
void CGeometryBufferRI::SetIndexFormat(bool indices32)
{
    indexSize = indices32 ? 4 : 2;
    device.indices32 = indices32 ? 1 : 0;
}

bool CGeometryBufferRI::Reserve(uint32_t vertices, uint32_t indices)
{
    bool ok = true;
    TreeKit::TempBlocks& blocks = TreeKit::TempBlocks::Global();
    if (vertices > 0 && decl.vertexSize)
    {
        // A second Reserve first gives back the earlier block and drops what was staged in it.
        ReturnBlock(m_vertices, vertexBlock);
        // The product is taken in 64 bits. A block that can't be had does not turn the answer
        // false; only an unknown element size does.
        if (void* block = blocks.Lock(uint64_t(vertices) * decl.vertexSize, "CGeometryBufferRI_Vertices", &vertexBlock))
            m_vertices.SetExternal(block, uint64_t(vertices) * decl.vertexSize);
    }
    else if (vertices > 0)
    {
        TreeKit::Messages::Global().Report("CGeometryBufferRI::Reserve failed, vertex size not yet known");
        ok = false;
    }
    if (indices > 0 && indexSize)
    {
        ReturnBlock(m_indices, indexBlock);
        if (void* block = blocks.Lock(uint64_t(indices) * indexSize, "CGeometryBufferRI_Index", &indexBlock))
            m_indices.SetExternal(block, uint64_t(indices) * indexSize);
    }
    else if (indices > 0)
    {
        TreeKit::Messages::Global().Report("CGeometryBufferRI::Reserve failed, index size not yet known");
        ok = false;
    }
    return ok;
}

bool CGeometryBufferRI::AppendVertices(const void* data, uint32_t count)
{
    if (!m_vertices.Append(data, uint64_t(count) * decl.vertexSize))
        return false;
    vertexCount += count;
    return true;
}

bool CGeometryBufferRI::AppendIndices(const void* data, uint32_t count)
{
    if (!indexSize)
    {
        TreeKit::Messages::Global().Report("CGeometryBufferRI::AppendIndices, index buffer format must be set first");
        return false;
    }
    if (!m_indices.Append(data, uint64_t(count) * indexSize))
        return false;
    indexCount += count;
    return true;
}

bool CGeometryBufferRI::FinishVertices()
{
    const uint64_t bytes = m_vertices.Size();
    // Counted from the staged bytes, not from vertexCount: 32000 bytes at 32 per vertex give 1000.
    // With nothing staged the count is 0 and the device part refuses.
    const uint32_t count = decl.vertexSize ? uint32_t(bytes / decl.vertexSize) : 0;
    const bool ok = device.CreateVertexBuffer(dynamicVertices, m_vertices.Data(), count, decl.vertexSize);
    if (ok)
        TreeKit::ResourceAccounting::Global().ResourceAllocated(TreeKit::kResourceVertexBuffer,
                                                                VertexBufferName().c_str(), bytes);
    // Comes after the creation, which still reads the staged bytes, and runs on failure too.
    ReturnBlock(m_vertices, vertexBlock);
    return ok;
}

bool CGeometryBufferRI::FinishIndices()
{
    const uint64_t bytes = m_indices.Size();
    // Replaces the count kept by AppendIndices: 600 staged bytes at 2 per index give 300.
    indexCount = indexSize ? uint32_t(bytes / indexSize) : 0;
    const bool ok = device.CreateIndexBuffer(dynamicIndices, m_indices.Data(), indexCount);
    if (ok)
        TreeKit::ResourceAccounting::Global().ResourceAllocated(TreeKit::kResourceIndexBuffer, IndexBufferName().c_str(),
                                                                bytes);
    ReturnBlock(m_indices, indexBlock);
    return ok;
}

// Has to run on the object that finished the buffers, since a copy would form other accounting
// names from its own address.
void CGeometryBufferRI::ReleaseDeviceObjects()
{
    TreeKit::ResourceAccounting& accounting = TreeKit::ResourceAccounting::Global();
    if (vertexCount > 0)
        accounting.ResourceReleased(VertexBufferName().c_str());
    if (indexCount > 0)
        accounting.ResourceReleased(IndexBufferName().c_str());
    device.ReleaseBuffers();
}

void CGeometryBufferRI::ReturnBlock(TreeKit::ByteArray& bytes, int32_t& handle)
{
    // The array lets go of the block's memory before the block is unlocked, so it never points at
    // memory already given back.
    bytes.Clear();
    if (handle != -1)
        TreeKit::TempBlocks::Global().Unlock(handle);
    handle = -1;
}
