// Preview nodes, their uploads and draws.
#include "Src/Game/TerrainEditor/TerrainEditPreviewRenderTable.h"

#include "Src/Game/Terrain/Render/VoxelTerrainRenderListener.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewUpdateMessage.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/views/SceneGraphBackend.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"

#include <cstring>

// Keeps one node per editor row with the GPU buffers and material of that row's preview, and
// counts what each frame's views would draw. AddRow creates the node and finds its material
// reference; a message whose row has no node is dropped, so rows must be added before their
// geometry arrives. Apply then takes the device and material on first use and uploads the merged
// mesh. CollectDraws walks the nodes per view, called through the back end's view slot, and Draw
// binds one node's buffers. Nodes, device and layout are shared between the game and render sides
// under m_lock.
KESTRO_LOG_CHANNEL(g_logTerrainEditPreview, "TerrainEditPreview");

namespace Game::Terrain
{
namespace
{
// Engine format indices of the preview's streams.
constexpr uint32_t kPreviewPositionFormat = 6;  // three floats
constexpr uint32_t kPreviewPackedFormat = 74;   // four bytes
constexpr uint32_t kPreviewIndexFormat = 17;    // 32-bit indices

uint32_t PreviewRoundUpToStep(uint64_t n)
{
    // Rounds up to whole steps of 128: 1 and 128 give 128, while 129 gives (129 + 127) / 128 * 128
    // = 256. The sum is done in 64 bits, and Upload has limited n before calling.
    const uint64_t step = TerrainEditPreviewRenderTable::kCapacityStep;
    return uint32_t((n + step - 1) / step * step);
}

void PreviewReleaseBuffer(f3dBuffer*& buffer)
{
    if (buffer)
        buffer->Release();
    buffer = nullptr;
}
} // namespace

// Owned by m_nodes through a raw pointer, so it has to leave through DestroyNode, which also gives
// back the buffers and the material.
struct TerrainEditPreviewRenderTable::Node
{
    fStringA material;
    // Found on the game side when the row is added; the library's material on the render side.
    std::unique_ptr<FragmentMaterialReference> reference;
    fMaterial* drawMaterial = nullptr;  // one reference
    // Set once the library has been asked, even if it returned null, so the lookup is not repeated
    // for every message.
    bool materialResolved = false;
    f3dBuffer* vertices = nullptr;  // one reference each
    f3dBuffer* indices = nullptr;
    // Capacities count elements, not bytes, and go back to 0 when a buffer could not be created.
    uint32_t vertexCapacity = 0;
    uint32_t indexCapacity = 0;
    uint32_t triangles = 0;
    // Counts messages that carried mesh buffers, including those that ended with nothing to draw.
    uint64_t uploads = 0;
};

// The table on the back end's view slot: each frame's views get the previews' draws, counted.
class TerrainEditPreviewRenderTable::ViewSlot final : public SceneViewPassListener, public TerrainEditPreviewDrawSink
{
public:
    explicit ViewSlot(TerrainEditPreviewRenderTable& table) : m_table(table) {}
    void OnViews(const SceneViewInfo* views, uint32_t count) override
    {
        // The slot passes itself as the sink; CollectDraws stores the frame's totals on its own.
        m_table.CollectDraws(views, count, m_table.m_backend, *this);
    }
    void OnViewValue(float) override {}
    void Submit(const TerrainEditPreviewDraw&) override {}

private:
    TerrainEditPreviewRenderTable& m_table;
};

TerrainEditPreviewRenderTable::TerrainEditPreviewRenderTable(f3dDevice* device, VoxelTerrainMaterialSource* materials,
                                                             fMaterialLibrary* library)
    : m_device(device), m_materials(materials), m_library(library)
{
    if (m_device)
        m_device->AddRef();
}

void TerrainEditPreviewRenderTable::PrepareDeviceLocked()
{
    // The caller holds m_lock. With no device yet, each later message or collection asks again, so
    // the table may be built before the device exists.
    if (!m_device)
        if ((m_device = f3dDevice::Global()) != nullptr)
            m_device->AddRef();
    if (!m_device || m_layout)
        return;
    // The three elements add up to 12 + 4 + 4 = 20 bytes, in the order Upload writes them.
    // Changing one side means changing the other and kVertexStride.
    const f3dVertexElementDesc elements[3] = {
        {kPreviewPositionFormat, "position", 0}, {kPreviewPackedFormat, "normal", 0}, {kPreviewPackedFormat, "colour", 0}};
    m_layout = m_device->GetInputLayout(elements, 3, 1);
}

void TerrainEditPreviewRenderTable::ResolveMaterialLocked(Node& node)
{
    if (node.materialResolved)
        return;
    // Without a library the node stays unresolved and the next message tries again. A node with no
    // reference returns here every time and so never passes NodeDraws.
    fMaterialLibrary* library = m_library ? m_library : fMaterialSystem::Library();
    if (!library || !node.reference)
        return;
    node.drawMaterial = library->GetMaterial(*node.reference, nullptr, nullptr);
    node.materialResolved = true;
}

void TerrainEditPreviewRenderTable::SetWorld(World* world)
{
    fScopedLock hold(m_lock);
    // Only rows added later use the new source; existing nodes keep the reference they were given.
    m_worldMaterials = VoxelTerrainRenderListener::WorldMaterialSource(world);
}

void TerrainEditPreviewRenderTable::AttachBackend(SceneGraphBackend* backend)
{
    // Attaching the same back end twice would register the view slot twice. A different one first
    // takes the slot off the old back end, and the slot object is then reused.
    if (m_backend == backend)
        return;
    if (m_backend && m_viewSlot)
        m_backend->RemoveViewPassListener(m_viewSlot.get());
    m_backend = backend;
    if (!m_backend)
        return;
    if (!m_viewSlot)
        m_viewSlot = std::make_unique<ViewSlot>(*this);
    m_backend->AddViewPassListener(m_viewSlot.get());
}

TerrainEditPreviewRenderTable::~TerrainEditPreviewRenderTable()
{
    // Both sources of calls into the table, the view slot and the message queue, are cut before
    // the nodes go. The layout is released before the device that made it.
    AttachBackend(nullptr);
    Detach();
    if (m_receiver)
        m_receiver->Release();
    Clear();
    if (m_layout)
        m_layout->Release();
    if (m_device)
        m_device->Release();
}

void TerrainEditPreviewRenderTable::Attach(Messaging::Manager* messages)
{
    // A table listens to one manager at a time: a second call does nothing until Detach. If the
    // message type is not registered the table stays detached, and Attach can be called again
    // later.
    if (m_messages || !messages)
        return;
    const MessageTypeInfo* type = messages->FindType(TerrainEditPreviewUpdateMessage::kCode);
    if (!type)
        return;
    // The receiver captures this table, so it must be off the queue before the table dies. It
    // survives Detach and is reused by the next Attach.
    if (!m_receiver)
        m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            // The code is checked before the cast because the cast itself verifies nothing.
            for (Messaging::Message* m : batch)
                if (m && m->code == TerrainEditPreviewUpdateMessage::kCode)
                    Apply(*static_cast<const TerrainEditPreviewUpdateMessage*>(m));
        });
    messages->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Render);
    m_messages = messages;
}

void TerrainEditPreviewRenderTable::Detach()
{
    // The manager must still be alive here, since the queue is looked up through it again.
    if (!m_messages)
        return;
    if (const MessageTypeInfo* type = m_messages->FindType(TerrainEditPreviewUpdateMessage::kCode))
        m_messages->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    m_messages = nullptr;
}

void TerrainEditPreviewRenderTable::AddRow(int32_t handle, const char* materialName, EntityID entity)
{
    fScopedLock hold(m_lock);
    if (m_nodes.Find(handle))
        return;
    Node* node = new Node();
    node->material = fStringA(materialName ? materialName : "");
    // A source given to the constructor wins over the world's.
    VoxelTerrainMaterialSource* materials = m_materials ? m_materials : m_worldMaterials.get();
    bool loaded = false;
    if (materials && !node->material.IsEmpty())
        node->reference = std::make_unique<FragmentMaterialReference>(materials->Find(entity, node->material.CStr(), loaded));
    else if (!node->material.IsEmpty())
    {
        // With no source the reference is built from the name alone: "rock" becomes the key
        // "rock:fgm". An empty name gets no reference at all.
        fStringA key(node->material);
        key.Append(fStringA(":fgm"));
        node->reference = std::make_unique<FragmentMaterialReference>(ResourceReference(key.CStr(), 0u));
    }
    m_nodes.Insert(handle, node);
}

void TerrainEditPreviewRenderTable::RemoveRow(int32_t handle)
{
    m_lock.Lock();
    if (Node** found = m_nodes.Find(handle))
    {
        // The node is destroyed before the erase because found points into the map's own storage.
        DestroyNode(*found);
        m_nodes.Erase(handle);
    }
    m_lock.Unlock();
}

void TerrainEditPreviewRenderTable::Clear()
{
    m_lock.Lock();
    for (auto& entry : m_nodes)
        DestroyNode(entry.value);
    m_nodes.Clear();
    m_lock.Unlock();
}

void TerrainEditPreviewRenderTable::ReleaseRenderResources()
{
    // Clear takes and drops the lock itself, so it runs before the lock is taken here.
    Clear();
    fScopedLock hold(m_lock);
    if (m_layout)
        m_layout->Release();
    if (m_device)
        m_device->Release();
    // Nulling both lets PrepareDeviceLocked take a device again later and keeps the destructor
    // from releasing these a second time.
    m_layout = nullptr;
    m_device = nullptr;
}

void TerrainEditPreviewRenderTable::DestroyNode(Node* node)
{
    // The caller holds m_lock and must drop the map entry afterwards, since the pointer in it is
    // dangling from here on.
    PreviewReleaseBuffer(node->vertices);
    PreviewReleaseBuffer(node->indices);
    if (node->drawMaterial)
        node->drawMaterial->Release();
    delete node;
}

void TerrainEditPreviewRenderTable::Apply(const TerrainEditPreviewUpdateMessage& message)
{
    m_lock.Lock();
    if (Node** found = m_nodes.Find(message.renderRowHandle))
    {
        Node& node = **found;
        PrepareDeviceLocked();
        ResolveMaterialLocked(node);
        // An empty message hides the preview but keeps the buffers for the next one.
        if (message.meshBuffers.IsEmpty())
            node.triangles = 0;
        else
            Upload(node, message);
    }
    m_lock.Unlock();
}

void TerrainEditPreviewRenderTable::Upload(Node& node, const TerrainEditPreviewUpdateMessage& message)
{
    // All sizes are summed first because the chunks go into one vertex and one index buffer, which
    // must be large enough before either is locked.
    uint64_t V = 0, I = 0;
    for (const VoxelMeshBuffer* b : message.meshBuffers)
    {
        V += b->VertexCount();
        I += b->IndexCount();
    }
    ++node.uploads;
    // A preview holds at most 64 chunks of a few thousand vertices: far inside 32-bit counts.
    if (V == 0 || I == 0 || V > UINT32_MAX / kVertexStride || I > UINT32_MAX / 4)
    {
        node.triangles = 0;
        return;
    }
    // Without a device only the triangle count is kept; the missing buffers make NodeDraws false.
    if (m_device)
    {
        // Old contents are not copied on growth, as every upload rewrites the whole mesh. A
        // capacity of 128 with 200 vertices becomes 256, and 150 vertices later still use the 256.
        if (!node.vertices || node.vertexCapacity < V)
        {
            PreviewReleaseBuffer(node.vertices);
            node.vertexCapacity = PreviewRoundUpToStep(V);
            node.vertices = m_device->CreateBuffer(0, node.vertexCapacity, kf3dBuffer_Vertex | kf3dBuffer_CpuWrite,
                                                   uint16_t(kVertexStride), nullptr);
            // A zero capacity with a null buffer makes the next message try the creation again.
            if (!node.vertices)
                node.vertexCapacity = 0;
        }
        if (!node.indices || node.indexCapacity < I)
        {
            PreviewReleaseBuffer(node.indices);
            node.indexCapacity = PreviewRoundUpToStep(I);
            node.indices = m_device->CreateBuffer(kPreviewIndexFormat, node.indexCapacity, kf3dBuffer_Index | kf3dBuffer_CpuWrite,
                                                  4, nullptr);
            if (!node.indices)
                node.indexCapacity = 0;
        }
        auto* vertexBytes = node.vertices ? static_cast<uint8_t*>(node.vertices->Lock(uint32_t(V))) : nullptr;
        // The index buffer is locked only once the vertex lock succeeded, so on failure at most
        // the vertex buffer needs unlocking.
        auto* indexWords = vertexBytes && node.indices ? static_cast<uint32_t*>(node.indices->Lock(uint32_t(I))) : nullptr;
        if (!vertexBytes || !indexWords)
        {
            // Nothing half written is ever drawn.
            if (vertexBytes)
                node.vertices->Unlock();
            node.triangles = 0;
            return;
        }
        // Each chunk numbers its vertices from 0. If the first chunk has 300 vertices, index 5 of
        // the second becomes 305, which is also why 16-bit source indices are widened to 32.
        uint32_t base = 0;
        for (const VoxelMeshBuffer* b : message.meshBuffers)
        {
            const float* p = b->Positions();
            const uint32_t* normals = b->Normals();
            const uint32_t* colours = b->Attributes();
            for (uint64_t v = 0; v < b->VertexCount(); ++v)
            {
                const float pos[3] = {p[3 * v] + message.offset[0], p[3 * v + 1] + message.offset[1],
                                      p[3 * v + 2] + message.offset[2]};
                // A chunk without normals or colours gets zero words, so each vertex still fills
                // its 20 bytes.
                const uint32_t words[2] = {normals ? normals[v] : 0u, colours ? colours[v] : 0u};
                std::memcpy(vertexBytes, pos, 12);
                std::memcpy(vertexBytes + 12, words, 8);
                vertexBytes += kVertexStride;
            }
            const uint16_t* src = b->Indices();
            for (uint64_t i = 0; i < b->IndexCount(); ++i)
                *indexWords++ = uint32_t(src[i]) + base;
            base += uint32_t(b->VertexCount());
        }
        node.vertices->Unlock();
        node.indices->Unlock();
    }
    // Set only after both buffers are filled, because a nonzero count is what lets the node be
    // drawn.
    node.triangles = uint32_t(I / 3);
}

bool TerrainEditPreviewRenderTable::GetNode(int32_t handle, NodeState& out) const
{
    m_lock.Lock();
    // For an unknown handle the output is left untouched and the result is false.
    Node* const* found = m_nodes.Find(handle);
    if (found)
    {
        const Node& n = **found;
        out.material = n.material;
        out.drawMaterial = n.drawMaterial;
        out.triangles = n.triangles;
        out.vertexCapacity = n.vertexCapacity;
        out.indexCapacity = n.indexCapacity;
        out.uploads = n.uploads;
        out.vertexBuffer = n.vertices;
        out.indexBuffer = n.indices;
    }
    m_lock.Unlock();
    return found != nullptr;
}

uint64_t TerrainEditPreviewRenderTable::NodeCount() const
{
    m_lock.Lock();
    const uint64_t n = m_nodes.Size();
    m_lock.Unlock();
    return n;
}

TerrainEditPreviewRenderTable::Sums TerrainEditPreviewRenderTable::Totals() const
{
    // One pass under one lock, so the four sums describe the same moment. A node counts as
    // drawable before any row or view filter is applied.
    Sums sums;
    m_lock.Lock();
    for (const auto& entry : m_nodes)
    {
        sums.triangles += entry.value->triangles;
        sums.uploads += entry.value->uploads;
        if (NodeDraws(*entry.value))
        {
            ++sums.drawable;
            sums.drawableTriangles += entry.value->triangles;
        }
    }
    m_lock.Unlock();
    return sums;
}

bool TerrainEditPreviewRenderTable::NodeDraws(const Node& node)
{
    return node.triangles && node.vertices && node.indices && node.drawMaterial;
}

uint32_t TerrainEditPreviewRenderTable::CollectDraws(const SceneViewInfo* views, uint32_t count, const SceneGraphBackend* rows,
                                                     TerrainEditPreviewDrawSink& sink)
{
    fScopedLock hold(m_lock);
    PrepareDeviceLocked();
    if (!m_device)
    {
        // The flag stays clear while the table is empty, so the warning waits for a frame that
        // really has a preview to lose.
        if (!m_noDeviceLogged && m_nodes.Size())
            fLogWarn(g_logTerrainEditPreview, "TerrainEditPreview",
                        "no graphics device: %llu terrain edit preview(s) are not drawn", (unsigned long long)m_nodes.Size());
        m_noDeviceLogged = m_noDeviceLogged || m_nodes.Size();
        // Zeroed so that the totals of an earlier frame with a device do not linger.
        m_lastDraws.store(0, std::memory_order_relaxed);
        m_lastTriangles.store(0, std::memory_order_relaxed);
        return 0;
    }
    uint32_t draws = 0;
    uint64_t triangles = 0;
    for (const auto& entry : m_nodes)
    {
        const Node& node = *entry.value;
        if (!NodeDraws(node))
            continue;
        if (rows)
        {
            const int32_t row = rows->RowOf(uint32_t(entry.key));
            // Only the low two bits count: flags of 5 (binary 101) give 1 and draw, flags of 3 do
            // not. A handle the back end has no row for is skipped.
            if (row < 0 || (rows->RowFlags(uint32_t(row)) & 3) != 1)
                continue;
        }
        for (uint32_t v = 0; v < count; ++v)
        {
            // Not in capture views (bit 8), views that take no scene draws or the shadow cascades'
            // (settings flag 0x40): a preview casts no shadow.
            if ((views[v].flags & 0x100u) || (views[v].settingsFlags & 0x60u))
                continue;
            // Totals are per view: a node of 500 triangles seen by two accepted views adds 2 draws
            // and 1000 triangles.
            sink.Submit(TerrainEditPreviewDraw{entry.key, v, node.drawMaterial, node.triangles});
            ++draws;
            triangles += node.triangles;
        }
    }
    // The two totals are stored separately, so a reader on another thread may pair values from two
    // frames.
    m_lastDraws.store(draws, std::memory_order_relaxed);
    m_lastTriangles.store(triangles, std::memory_order_relaxed);
    return draws;
}

void TerrainEditPreviewRenderTable::PrepareDraw(fRenderDrawConstants& draw)
{
    const uint32_t bits = 0x40008102u;
    // Copied as raw bits; assigning the integer to the float lane would convert its value instead.
    std::memcpy(&draw.posNormalScale[3], &bits, 4);
    draw.posNormalOffset[3] = -1.0f;
    draw.ApplyVectors();
}

bool TerrainEditPreviewRenderTable::Draw(int32_t handle, f3dContext* context) const
{
    // The lock is held through the draw call so that no upload or row removal can release the
    // buffers in between. The material is not tested here, unlike in NodeDraws.
    m_lock.Lock();
    Node* const* found = m_nodes.Find(handle);
    const Node* n = found ? *found : nullptr;
    const bool drawn = n && context && n->triangles && n->vertices && n->indices;
    if (drawn)
    {
        context->SetVertexBuffer(0, n->vertices, 0, m_layout);
        context->SetIndexBuffer(n->indices, 0);
        context->DrawIndexed(n->triangles, 0);
    }
    m_lock.Unlock();
    return drawn;
}
} // namespace Game::Terrain
