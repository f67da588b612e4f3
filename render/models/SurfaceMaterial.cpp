// Surface materials, their groups, meshes and batches, and the per-batch cull and fill.
#include "render/models/SurfaceMaterial.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/core/material/fRenderDrawList.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/scene/fRenderer.h"
#include "render/cull/frCullVolume.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <emmintrin.h>
#include <mutex>
#include <vector>

FragmentMaterialReference::FragmentMaterialReference(const ResourceReference& other)
    : ResourceReference(other.Name(), other.Provider())
{
    ResourceReference::operator=(other);
}

bool FragmentMaterialReference::SameResource(const ResourceReference& other) const
{
    if (Entry() != other.Entry())
        return false;
    return IsResolved() || Name() == other.Name();
}

SurfaceGroup::SurfaceGroup(ExtrusionRegistry& registry, const void* keyObject) : m_keyObject(keyObject)
{
    SetRegistry(&registry);
    MarkLive();
}

SurfaceMesh::SurfaceMesh(ExtrusionRegistry& registry, const ResourceReference& material, const void* vertexBinder,
                         const void* instanceBinder, SurfaceGroup* group, const SurfaceVertexFormat& format)
    : m_material(material), m_format(format), m_vertexBinder(vertexBinder), m_instanceBinder(instanceBinder)
{
    SetRegistry(&registry);
    m_group.Assign(group);
    if (m_format.layout)
        m_format.layout->AddRef();
    MarkLive();
}

namespace
{
std::atomic<uint64_t> g_surfaceContentRevision{0};

void SurfaceContentChanged() { g_surfaceContentRevision.fetch_add(1, std::memory_order_release); }
}  // namespace

const std::atomic<uint64_t>& SurfaceBatch::ContentRevision() { return g_surfaceContentRevision; }

void SurfaceMesh::MarkChanged()
{
    if (m_batch)
        m_batch->m_revision.fetch_add(1, std::memory_order_release);
    SurfaceContentChanged();
}

SurfaceMesh::~SurfaceMesh()
{
    MemFree(m_vertices);
    MemFree(m_indices);
    if (m_format.layout)
        m_format.layout->Release();
}

void SurfaceMesh::WaitForBatchFill() const
{
    if (m_batch)
        m_batch->WaitForFill();
}

void SurfaceMesh::Reallocate(uint32_t count)
{
    if (count == m_vertexCount)
        return;
    MemFree(m_vertices);
    const size_t bytes = size_t(count) * m_format.stride;
    m_vertices = bytes ? static_cast<uint8_t*>(MemAllocAligned(16, bytes)) : nullptr;
    m_vertexCount = m_vertices ? count : 0;
}

void SurfaceMesh::SetVertices(const void* data, uint32_t count)
{
    WaitForBatchFill();
    Reallocate(count);
    MarkChanged();
    if (m_vertices)
        std::memcpy(m_vertices, data, size_t(m_vertexCount) * m_format.stride);
}

void SurfaceMesh::SetVertexAttribute(const void* data, uint32_t byteOffset, uint32_t elementSize, uint32_t count)
{
    WaitForBatchFill();
    Reallocate(count);
    MarkChanged();
    if (!m_vertices || byteOffset + elementSize > m_format.stride)
        return;
    const auto* from = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < m_vertexCount; ++i)
        std::memcpy(m_vertices + size_t(i) * m_format.stride + byteOffset, from + size_t(i) * elementSize, elementSize);
}

void SurfaceMesh::SetIndices(const uint16_t* data, uint32_t count)
{
    WaitForBatchFill();
    MarkChanged();
    if (count != m_indexCount)
    {
        MemFree(m_indices);
        m_indices = count ? static_cast<uint16_t*>(MemAllocAligned(16, size_t(count) * 2)) : nullptr;
        m_indexCount = m_indices ? count : 0;
    }
    if (m_indices)
        std::memcpy(m_indices, data, size_t(m_indexCount) * 2);
}

void SurfaceMesh::SetBounds(const fVector4& min, const fVector4& max)
{
    WaitForBatchFill();
    MarkChanged();
    boundsMin = min;
    boundsMax = max;
}

// The batch as a renderable of the renderable renderer: its draw interface on the renderer's
// item calls.
class SurfaceBatch::Renderable final : public fRenderDrawItem
{
public:
    Renderable(SurfaceBatch& batch, fMaterialRenderer* renderer, fMaterial* material)
        : fRenderDrawItem(renderer, material), m_batch(batch)
    {
    }
    void TakeBinders(fRenderPassBinderTable* binders)
    {
        if (binders == binder)
            return;
        if (binders)
            binders->AddRef();
        if (binder)
            binder->Release();
        binder = binders;
    }
    uint32_t PreDraw(fRenderContext* context, uint32_t) override { return m_batch.Prepare(*context) == 1 ? kDraw : kSkip; }
    void Bind(fRenderContext* context) override { m_batch.Bind(*context); }
    void Draw(fRenderContext* context) override
    {
        const fRenderView* view = context->View();
        const fRenderViewContext* viewContext = view ? view->Context() : nullptr;
        const uint32_t draws = m_batch.Draw(context->DeviceContext(), viewContext ? viewContext->Bit() : 0u);
        // The counts are the scene's main-pass draws; a depth pre-pass draws the same ranges again,
        // and the shadow cascades those their culling volumes hold: both count as depth-only draws.
        if (view && view->Pass() && (view->Pass()->Kind() & (fRenderPass::kDepth | fRenderPass::kShadow)))
        {
            g_surfacePrePassDraws.fetch_add(draws, std::memory_order_relaxed);
            return;
        }
        g_surfaceBatchDraws.fetch_add(draws, std::memory_order_relaxed);
        ownDraws.fetch_add(draws, std::memory_order_relaxed);
    }
    void PostDraw(fRenderContext* context) override { m_batch.Unbind(*context); }

    static std::atomic<uint64_t> g_surfaceBatchDraws;
    static std::atomic<uint64_t> g_surfacePrePassDraws;
    // This batch's draws since its material last took them.
    std::atomic<uint64_t> ownDraws{0};

private:
    SurfaceBatch& m_batch;
};

std::atomic<uint64_t> SurfaceBatch::Renderable::g_surfaceBatchDraws{0};
std::atomic<uint64_t> SurfaceBatch::Renderable::g_surfacePrePassDraws{0};

namespace
{
// A view's draw list may still name a dead batch's renderable until the frame's draws are done:
// its renderable goes at the render clean-up.
std::mutex g_surfaceRetiredLock;
std::vector<fRenderDrawItem*> g_surfaceRetired;
} // namespace

void SurfaceBatch::FreeRetiredRenderables()
{
    std::vector<fRenderDrawItem*> retired;
    {
        std::lock_guard<std::mutex> hold(g_surfaceRetiredLock);
        retired.swap(g_surfaceRetired);
    }
    for (fRenderDrawItem* item : retired)
        delete item;
}

uint64_t SurfaceBatch::TakeOwnDraws() { return m_renderable ? m_renderable->ownDraws.exchange(0, std::memory_order_relaxed) : 0; }

uint64_t SurfaceBatch::TakeDrawCount()
{
    return Renderable::g_surfaceBatchDraws.exchange(0, std::memory_order_relaxed);
}

uint64_t SurfaceBatch::TakePrePassDrawCount()
{
    return Renderable::g_surfacePrePassDraws.exchange(0, std::memory_order_relaxed);
}

void SurfaceBatch::AddToViews(const ExtrusionViewInfo* views, uint32_t viewCount, const SurfaceDrawing& drawing,
                              fRenderPassBinderTable* binders)
{
    if (!m_renderable && !m_materialMissing && drawing.renderables && drawing.materials)
    {
        if (fMaterial* material = drawing.materials->GetMaterial(m_material, m_parameterBinder, m_drawBinder))
        {
            m_renderable = new Renderable(*this, drawing.renderables, material);
            material->Release();  // the renderable holds its own
            SurfaceContentChanged();
        }
        else
            m_materialMissing = true;
    }
    if (!m_renderable || !m_renderable->renderer)
        return;
    m_renderable->TakeBinders(binders);
    // Every pass the renderer draws it in takes it: {renderable, all passes}.
    for (uint32_t i = 0; i < viewCount; ++i)
        if (views[i].view)
            if (fMaterialRenderer::ViewRecord* record = m_renderable->renderer->FindRecord(views[i].view))
                record->Append(m_renderable, ~0u);
}

SurfaceBatch::SurfaceBatch(ExtrusionRegistry& registry, const SurfaceMesh& keyMesh, const void* keyObject)
    : m_keyObject(keyObject), m_material(keyMesh.DrawMaterial()), m_vertexBinder(keyMesh.VertexBinder()),
      m_instanceBinder(keyMesh.InstanceBinder()), m_parameterBinder(keyMesh.ParameterBinder()),
      m_drawBinder(keyMesh.DrawBinder()), m_layout(keyMesh.Format().layout), m_stride(keyMesh.Stride())
{
    SetRegistry(&registry);
    if (m_layout)
        m_layout->AddRef();
    MarkLive();
    SurfaceContentChanged();
}

SurfaceBatch::~SurfaceBatch()
{
    FinishFrame();
    SurfaceContentChanged();
    if (m_renderable)
    {
        std::lock_guard<std::mutex> hold(g_surfaceRetiredLock);
        g_surfaceRetired.push_back(m_renderable);
    }
    if (m_vertexBuffer)
        m_vertexBuffer->Release();
    if (m_indexBuffer)
        m_indexBuffer->Release();
    if (m_layout)
        m_layout->Release();
}

bool SurfaceBatch::Matches(const SurfaceMesh& mesh, const void* keyObject) const
{
    // The stride is part of the key: the fill copies every surface with the batch's stride.
    return keyObject == m_keyObject && mesh.VertexBinder() == m_vertexBinder &&
           mesh.InstanceBinder() == m_instanceBinder && mesh.Stride() == m_stride &&
           mesh.Format().layout == m_layout && m_material.SameResource(mesh.DrawMaterial());
}

namespace
{
void SurfaceCullAndFillTask(void* batch)
{
    static_cast<SurfaceBatch*>(batch)->ExecuteCullAndFill();
}

// Keeps the buffer when it holds at least count elements, else makes one with headroom: half the
// count again, at least kHeadroom. A batch that grows a little each frame (terrain refining towards
// hundreds of thousands of vertices) is then made anew a logarithmic number of times, not once per
// step, each making the device allocate and clear the whole buffer.
void SurfaceEnsureBuffer(f3dBuffer*& buffer, f3dDevice* device, uint32_t count, uint32_t format, uint16_t flags,
                         uint32_t stride)
{
    if (buffer && buffer->ElementCount() >= count)
        return;
    if (buffer)
        buffer->Release();
    const uint32_t headroom = std::max(SurfaceBatch::kHeadroom, count / 2);
    buffer = device ? device->CreateBuffer(format, count + headroom, flags | kf3dBuffer_CpuWrite, uint16_t(stride),
                                           nullptr)
                    : nullptr;
}

void SurfaceKeyWords(fArray<uint32_t>& key, const void* data, size_t bytes)
{
    const uint64_t at = key.Count();
    key.ResizeUninitialised(at + bytes / 4);
    std::memcpy(key.Data() + at, data, bytes);
}
} // namespace

// What the cull reads of the views: the class mask, then per view its bit and, when the class
// takes it, the planes, the corner bounds and whether there are corners. Equal keys cull alike.
void SurfaceBatch::KeyViews(const uint32_t* viewMaskTable)
{
    const uint32_t classViews = viewMaskTable[2 + kCullClass];
    // Every frame keys about as many words: the block is kept at the longest key so far, not
    // shrunk by the reset and grown again word by word.
    m_viewKey.Reserve(m_viewKey.Count());
    m_viewKey.ResizeUninitialised(0);
    const uint32_t head[2] = {classViews, m_viewCount};
    SurfaceKeyWords(m_viewKey, head, sizeof(head));
    for (uint32_t v = 0; v < m_viewCount; ++v)
    {
        const frCullVolume* volume = (classViews & m_viewBits[v]) ? m_views[v] : nullptr;
        const uint32_t view[2] = {m_viewBits[v], volume ? 1u + volume->planeCount + (volume->pointCount ? 0x10000u : 0u) : 0u};
        SurfaceKeyWords(m_viewKey, view, sizeof(view));
        if (!volume)
            continue;
        SurfaceKeyWords(m_viewKey, volume->planes, sizeof(fVector4) * volume->planeCount);
        SurfaceKeyWords(m_viewKey, &volume->boxMinimum, sizeof(fVector4));
        SurfaceKeyWords(m_viewKey, &volume->boxMaximum, sizeof(fVector4));
    }
}

bool SurfaceBatch::SameFilledViews() const
{
    return m_filledViewKey.Count() == m_viewKey.Count() &&
           std::memcmp(m_filledViewKey.Data(), m_viewKey.Data(), m_viewKey.Count() * 4) == 0;
}

void SurfaceBatch::ScheduleCullAndFill(const ExtrusionViewInfo* views, uint32_t viewCount, f3dDevice* device,
                                       const uint32_t* viewMaskTable, const float transform[16])
{
    std::memcpy(m_transform, transform, sizeof(m_transform));
    m_viewCount = std::min(viewCount, kMaxViews);
    for (uint32_t i = 0; i < m_viewCount; ++i)
    {
        m_views[i] = views[i].volume;
        m_viewBits[i] = views[i].bit;
    }
    m_viewMaskTable = viewMaskTable;
    // A fill of the same views over unchanged surfaces would write what the buffers hold since the
    // last one: the frame draws the kept ranges from them unmapped, and no task runs. The meshes
    // are not read for that, so a batch of many meshes costs nothing while it stands.
    const uint64_t revision = m_revision.load(std::memory_order_acquire);
    if (viewMaskTable)
    {
        KeyViews(viewMaskTable);
        if (m_filled && revision == m_filledRevision && SameFilledViews())
            return;
    }
    m_filled = false;
    // A batch that schedules no fill draws nothing this frame, not last frame's ranges.
    m_ranges.Clear();
    m_totalVertices = m_totalIndices = 0;
    for (const ExtrusionRef<SurfaceMesh>& mesh : m_surfaces)
    {
        m_totalVertices += mesh->VertexCount();
        m_totalIndices += mesh->IndexCount();
    }
    if (!m_surfaces.IsEmpty())
    {
        SurfaceEnsureBuffer(m_vertexBuffer, device, m_totalVertices, 0, kf3dBuffer_Vertex, m_stride);
        SurfaceEnsureBuffer(m_indexBuffer, device, m_totalIndices, kIndexFormat32, kf3dBuffer_Index, 4);
    }
    if (m_totalVertices == 0 || m_totalIndices == 0 || !m_vertexBuffer || !m_indexBuffer || !viewMaskTable)
        return;
    m_mappedVertices = static_cast<uint8_t*>(m_vertexBuffer->Lock(m_vertexBuffer->ElementCount()));
    m_mappedIndices = static_cast<uint32_t*>(m_indexBuffer->Lock(m_indexBuffer->ElementCount()));
    if (!m_mappedVertices || !m_mappedIndices)
    {
        if (m_mappedVertices)
            m_vertexBuffer->Unlock();
        if (m_mappedIndices)
            m_indexBuffer->Unlock();
        m_mappedVertices = nullptr;
        m_mappedIndices = nullptr;
        return;
    }
    // Kept only once mapped: the buffers get this fill's output.
    m_filled = true;
    m_filledRevision = revision;
    m_filledViewKey.ResizeUninitialised(m_viewKey.Count());
    std::memcpy(m_filledViewKey.Data(), m_viewKey.Data(), m_viewKey.Count() * 4);
    m_visible.ResizeUninitialised(m_surfaces.Count());
    m_task = TaskRecord{};
    m_task.function = &SurfaceCullAndFillTask;
    m_task.userData = this;
    m_task.name = "SurfaceMaterial::ExecuteCullAndFillTask";
    m_taskPending = true;
    if (TaskScheduler::Get())
        TaskScheduler::Schedule(&m_task, &m_counter);
    else
        ExecuteCullAndFill();
}

void SurfaceBatch::ExecuteCullAndFill()
{
    // Group the visible surfaces by view mask: masks ascending, and within one mask the surfaces
    // in the reverse of the batch's order. Only masks that occur are kept, so the work does not
    // depend on which view bits are in use.
    const uint32_t classViews = m_viewMaskTable[2 + kCullClass];
    uint32_t visible = 0;
    for (uint32_t i = 0; i < m_surfaces.Count(); ++i)
    {
        const SurfaceMesh& mesh = *m_surfaces[i];
        if ((mesh.flags & 3) != 1 || mesh.visibilityClass == 0)
            continue;
        uint32_t mask = 0;
        for (uint32_t v = 0; v < m_viewCount; ++v)
            if ((classViews & m_viewBits[v]) && m_views[v]->TestBox(mesh.boundsMin.f, mesh.boundsMax.f) != -1)
                mask |= m_viewBits[v];
        if (mask)
            m_visible[visible++] = Visible{mask, i, &mesh};
    }
    std::sort(m_visible.begin(), m_visible.begin() + visible, [](const Visible& a, const Visible& b) {
        return a.mask != b.mask ? a.mask < b.mask : a.order > b.order;
    });
    m_ranges.Clear();
    uint32_t v = 0, k = 0;
    for (uint32_t i = 0; i < visible; ++i)
    {
        const Visible& item = m_visible[i];
        if (i == 0 || item.mask != m_visible[i - 1].mask)
            m_ranges.PushBack(SurfaceDrawRange{item.mask, k, 0});
        const SurfaceMesh& mesh = *item.mesh;
        // A mesh whose vertices are not set yet (or were cleared) has no array to copy from.
        if (mesh.VertexCount() != 0)
            std::memcpy(m_mappedVertices + size_t(v) * m_stride, mesh.Vertices(), size_t(mesh.VertexCount()) * m_stride);
        // The mesh's 16-bit indices widen to the batch's 32 bits, eight at a time.
        const uint16_t* in = mesh.Indices();
        uint32_t* out = m_mappedIndices + k;
        const uint32_t indexCount = mesh.IndexCount(), base = v;
        uint32_t j = 0;
        const __m128i zero = _mm_setzero_si128(), add = _mm_set1_epi32(int32_t(base));
        for (; j + 8 <= indexCount; j += 8)
        {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_add_epi32(_mm_unpacklo_epi16(eight, zero), add));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j + 4), _mm_add_epi32(_mm_unpackhi_epi16(eight, zero), add));
        }
        for (; j < indexCount; ++j)
            out[j] = uint32_t(in[j]) + base;
        v += mesh.VertexCount();
        k += indexCount;
        m_ranges.Back().indexCount = k - m_ranges.Back().firstIndex;
    }
}

void SurfaceBatch::FinishFrame()
{
    if (!m_taskPending)
        return;
    if (TaskScheduler::Get())
        TaskScheduler::WaitForCounter(&m_counter);
    m_vertexBuffer->Unlock();
    m_indexBuffer->Unlock();
    m_mappedVertices = nullptr;
    m_mappedIndices = nullptr;
    m_taskPending = false;
}

void SurfaceBatch::WaitForFill() const
{
    if (TaskScheduler::Get())
        TaskScheduler::WaitForCounter(&m_counter);
}

bool SurfaceBatch::Drawable() const
{
    return m_vertexBuffer && m_indexBuffer && !m_taskPending;
}

uint32_t SurfaceBatch::Prepare(fRenderDrawConstants& draw) const
{
    if (!Drawable())
        return 2;
    const uint32_t bits = 0x40008102u;
    std::memcpy(&draw.posNormalScale[3], &bits, 4);
    draw.posNormalOffset[3] = -1.0f;
    draw.ApplyVectors();
    return 1;
}

void SurfaceBatch::Bind(fRenderDrawConstants& draw) const
{
    if (!Drawable())
        return;
    // Rows (R.x, U.x, F.x, P.x), (R.y, ...), (R.z, ...), (0, 0, 0, 1) of the rows R, U, F, P.
    fRenderMatrix world{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            world.m[row][column] = m_transform[column * 4 + row];
    world.m[3][3] = 1.0f;
    draw.ApplyTransform(world);
    if (f3dContext* context = draw.DeviceContext())
    {
        context->SetVertexBuffer(0, m_vertexBuffer, 0, m_layout);
        context->SetIndexBuffer(m_indexBuffer, 0);
    }
}

uint32_t SurfaceBatch::Draw(f3dContext* context, uint32_t viewBit, bool drawEverything) const
{
    if (!Drawable())
        return 0;
    uint32_t draws = 0;
    for (const SurfaceDrawRange& range : m_ranges)
    {
        if (range.indexCount == 0 || (!drawEverything && !(range.viewMask & viewBit)))
            continue;
        ++draws;
        if (context)
            context->DrawIndexed(range.indexCount / 3, range.firstIndex);
    }
    return draws;
}

void SurfaceBatch::Unbind(fRenderDrawConstants& draw) const
{
    f3dContext* context = draw.DeviceContext();
    if (!Drawable() || !context)
        return;
    for (uint32_t stream = 1; stream <= 3; ++stream)
        context->SetVertexBuffer(stream, nullptr, 0, nullptr);
}

SurfaceMaterial::SurfaceMaterial(const SurfaceMaterialDesc& desc) : m_desc(desc)
{
    GlobalList().RegisterGlobal(this);
}

SurfaceMaterial::~SurfaceMaterial()
{
    EndFrame();
    ReleaseBatches();
    ProcessPending(true);
}

ExtrusionOwnerList& SurfaceMaterial::GlobalList()
{
    return ExtrusionOwnerList::Global(ExtrusionOwnerList::kSurfaceMaterials);
}

ExtrusionRef<SurfaceGroup> SurfaceMaterial::CreateGroup(const void* keyObject)
{
    auto* group = new SurfaceGroup(m_groups, keyObject);
    m_groups.Add(group);
    return ExtrusionRef<SurfaceGroup>(group);
}

ExtrusionRef<SurfaceMesh> SurfaceMaterial::CreateSurfaceMesh(const ResourceReference& material, const void* vertexBinder,
                                                             const void* instanceBinder, SurfaceGroup* group,
                                                             const SurfaceVertexFormat& format)
{
    fScopedLock hold(m_lock);
    auto* mesh = new SurfaceMesh(m_meshes, material, vertexBinder, instanceBinder, group, format);
    m_meshes.Add(mesh);
    return ExtrusionRef<SurfaceMesh>(mesh);
}

ExtrusionRef<SurfaceMesh> SurfaceMaterial::CreateSurfaceMesh(const ResourceReference& material,
                                                             fMaterialParameterBinder* parameterBinder,
                                                             fMaterialDrawBinder* drawBinder, SurfaceGroup* group,
                                                             const SurfaceVertexFormat& format)
{
    ExtrusionRef<SurfaceMesh> mesh = CreateSurfaceMesh(material, static_cast<const void*>(parameterBinder),
                                                       static_cast<const void*>(drawBinder), group, format);
    // Set before the mesh joins a batch (AddSurface), which copies them from its key mesh.
    mesh->m_parameterBinder = parameterBinder;
    mesh->m_drawBinder = drawBinder;
    return mesh;
}

void SurfaceMaterial::AddSurface(SurfaceGroup* group, SurfaceMesh* mesh)
{
    group->m_surfaces.EmplaceBack(mesh);
    SurfaceBatch* batch = nullptr;
    {
        fScopedLock registry(m_batches.Lock());
        for (const fArray<ExtrusionObject*>* list : {&m_batches.Live(), &m_batches.PendingAdds()})
            for (ExtrusionObject* object : *list)
            {
                auto* candidate = static_cast<SurfaceBatch*>(object);
                if (!batch && candidate->State() == ExtrusionObject::kLive && candidate->Matches(*mesh, group->KeyObject()))
                    batch = candidate;
            }
    }
    if (!batch)
    {
        batch = new SurfaceBatch(m_batches, *mesh, group->KeyObject());
        ExtrusionAddRef(batch);  // the material's reference
        m_batches.Add(batch);
    }
    batch->WaitForFill();
    batch->m_surfaces.EmplaceBack(mesh);
    batch->m_revision.fetch_add(1, std::memory_order_release);
    SurfaceContentChanged();
    mesh->m_batch = batch;
    ProcessPending(false);
}

void SurfaceMaterial::RemoveSurface(SurfaceGroup* group, SurfaceMesh* mesh)
{
    // Keep the mesh alive through both removals.
    ExtrusionRef<SurfaceMesh> hold(mesh);
    auto removeFrom = [mesh](fArray<ExtrusionRef<SurfaceMesh>>& surfaces) {
        for (uint64_t i = 0; i < surfaces.Count(); ++i)
            if (surfaces[i].Get() == mesh)
            {
                surfaces.Erase(i);
                return;
            }
    };
    removeFrom(group->m_surfaces);
    if (mesh->m_batch)
    {
        mesh->m_batch->WaitForFill();
        removeFrom(mesh->m_batch->m_surfaces);
        mesh->m_batch->m_revision.fetch_add(1, std::memory_order_release);
    }
    SurfaceContentChanged();
    mesh->m_batch = nullptr;
    hold.Reset();
    ProcessPending(false);
}

void SurfaceMaterial::ReleaseBatches()
{
    fArray<SurfaceBatch*> held;
    {
        fScopedLock registry(m_batches.Lock());
        for (const fArray<ExtrusionObject*>* list : {&m_batches.Live(), &m_batches.PendingAdds()})
            for (ExtrusionObject* object : *list)
            {
                auto* batch = static_cast<SurfaceBatch*>(object);
                if (batch->m_heldByMaterial)
                {
                    batch->m_heldByMaterial = false;
                    held.PushBack(batch);
                }
            }
    }
    for (SurfaceBatch* batch : held)
        ExtrusionRelease(batch);
}

void SurfaceMaterial::DetachAndRelease(ExtrusionRef<SurfaceMaterial>& handle)
{
    if (!handle)
        return;
    handle->ReleaseBatches();
    for (int pass = 0; pass < 3; ++pass)
        handle->ProcessPending(false);
    handle.Reset();
}

void SurfaceMaterial::ProcessPending(bool wait)
{
    fScopedLock hold(m_lock);
    ExtrusionRegistry* all[] = {&m_groups, &m_meshes, &m_batches};
    ExtrusionRegistry::ProcessAll(all, 3, wait);
}

void SurfaceMaterial::ScheduleCullAndFill(const ExtrusionViewInfo* views, uint32_t viewCount)
{
    // Scheduling never waits, so no client's processing changes the live list under the walk.
    for (ExtrusionObject* object : m_batches.Live())
    {
        auto* batch = static_cast<SurfaceBatch*>(object);
        if (batch->TaskPending())
            continue;
        batch->ScheduleCullAndFill(views, viewCount, m_desc.device, m_desc.viewMaskTable, m_transform);
        if (batch->TaskPending())
            m_inFlight.EmplaceBack(batch);
    }
}

void SurfaceMaterial::AddToViews(const ExtrusionViewInfo* views, uint32_t viewCount, const SurfaceDrawing& drawing)
{
    if (IsDead())
        return;
    fRenderPassBinderTable* binders = drawing.binders ? drawing.binders(drawing.binderOwner) : nullptr;
    for (ExtrusionObject* object : m_batches.Live())
        static_cast<SurfaceBatch*>(object)->AddToViews(views, viewCount, drawing, binders);
}

void SurfaceMaterial::EndFrame()
{
    // The waits below may run a client's delivery on this thread, which can add batches, process
    // the registries or schedule nothing new: the walk is over the frame's own list.
    fArray<ExtrusionRef<SurfaceBatch>> finishing(std::move(m_inFlight));
    m_inFlight.Clear();
    for (ExtrusionRef<SurfaceBatch>& batch : finishing)
        batch->FinishFrame();
    // The views draw after the frame end: what the batches drew since the last one is the frame
    // drawn before.
    uint64_t draws = 0;
    for (ExtrusionObject* batch : m_batches.Live())
        draws += static_cast<SurfaceBatch*>(batch)->TakeOwnDraws();
    m_lastFrameDraws.store(draws, std::memory_order_relaxed);
    m_totalDraws.fetch_add(draws, std::memory_order_relaxed);
}
