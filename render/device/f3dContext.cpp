// The device context's state cache: dirty bits, the flushes that send only what changed, draws
// and their batching, clears with reversed depth, resolves and copies, and the transient vertex
// ring. A draw or clear whose flush failed is skipped with its dirty bits kept, so that nothing is
// drawn into old targets, with stale shaders or streams, or on views that could not be realised.
#include "render/device/f3dContext.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"
#include "render/device/f3dTexture.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"

#include <algorithm>
#include <cstring>

namespace
{
// Keeps two pictures of the pipeline: what callers have set and what the platform context was last
// sent. Setters change the first and raise dirty bits; a draw runs PrepareTargets and then
// FlushState, which compare the two and send the differences. Reset forgets the sent picture after
// the platform state was cleared. Transient vertices come from a pair of ring buffers, or from a
// buffer of their own when large, and are bound to stream 0. Two thread-local pointers decide
// which context is current for a thread.
thread_local f3dContext* t_defaultContext = nullptr;
// Overrides the default context of this thread while it is set; null falls back to the default.
thread_local f3dContext* t_activeContext = nullptr;

constexpr uint32_t kRingMinimum = 0x100000;
// Transient requests from 4 MiB upwards bypass the ring and get their own buffer.
constexpr uint32_t kOwnBufferBytes = 0x400000;
constexpr uint32_t kContextConstantBufferBytes = 4096;

// Only the low 16 bits of the code are compared, and the sign test keeps out success values that
// happen to end in the same bits.
bool ContextOutOfMemory(GpuResult r) { return r < 0 && (uint32_t(r) & 0xFFFFu) == 0x000Eu; }

// Turns a primitive count into a vertex or index count: count * perPrimitive + extra. Five lines
// of a strip (kind 3) take 5 * 1 + 1 = 6 vertices.
struct PrimitiveShape
{
    uint32_t topology, perPrimitive, extra;
};
PrimitiveShape ShapeOf(uint32_t kind)
{
    switch (kind)
    {
    case 1: return {kGpuTopology_POINTLIST, 1, 0};
    case 2: return {kGpuTopology_LINELIST, 2, 0};
    case 3: return {kGpuTopology_LINESTRIP, 1, 1};
    case 4: return {kGpuTopology_TRIANGLELIST, 3, 0};
    case 5: return {kGpuTopology_TRIANGLESTRIP, 1, 2};
    // Kind 6 is quads, four vertices each. Draw sends it to DrawQuads, which expands each quad to
    // two triangles by index.
    case 6: return {kGpuTopology_TRIANGLELIST, 4, 0};
    default:
        // Patch lists of 1 to 32 control points: kind 9 gives topology 35 with 3 points per patch.
        if (kind >= 7 && kind <= 38)
            return {33 + (kind - 7), kind - 6, 0};
        return {kGpuTopology_UNDEFINED, 0, 0};
    }
}

// The calling thread's current context publishes its slot tables for handle releases.
void PublishSlots()
{
    f3dContext* current = f3dContext::GetCurrent();
    f3dSetCurrentSlotTables(current ? const_cast<f3dSlotTables*>(&current->Slots()) : nullptr);
}
} // namespace

__attribute__((noinline)) f3dContext* f3dContext::GetCurrent()
{
    return t_activeContext ? t_activeContext : t_defaultContext;
}

// The slot tables published for handle releases must follow the current context, so they are
// published again on each change.
__attribute__((noinline)) void f3dContext::SetActive(f3dContext* context)
{
    t_activeContext = context;
    PublishSlots();
}

// The immediate context builds the quad index buffer, and deferred contexts share it. The
// immediate one must therefore exist first, or a deferred context has no quads to draw with.
f3dContext::f3dContext(f3dDevice* device, const f3dDeviceCaps* caps, bool isImmediate)
    : m_device(device), m_d3dDevice(device->PlatformDevice()), m_caps(caps), m_isImmediate(isImmediate)
{
    if (isImmediate)
    {
        m_context = device->PlatformContext();
        m_context->AddRef();
        // The first power of two from 512 whose quads need more than 65535 indices.
        uint32_t capacity = 512;
        // Ends at 16384 quads. Their highest vertex index is 4 * 16383 + 3 = 65535, the last one a
        // 16-bit index can hold.
        while (capacity <= 10921)
            capacity *= 2;
        // Twelve bytes a quad: six 16-bit indices.
        GpuBufferDesc desc = {capacity * 12, kGpuUsage_DYNAMIC, kGpuBind_IndexBuffer, kGpuCpuAccess_Write, 0, 0};
        GpuResult r = m_d3dDevice->CreateBuffer(&desc, nullptr, &m_quadIndexBuffer);
        if (f3dDevice::CheckResult(r, m_d3dDevice) && m_quadIndexBuffer)
        {
            GpuMappedSubresource mapped = {};
            if (f3dDevice::CheckResult(MapRetrying(m_quadIndexBuffer, kGpuMap_WRITE_DISCARD, &mapped), m_d3dDevice) &&
                mapped.data)
            {
                auto* indices = static_cast<uint16_t*>(mapped.data);
                for (uint32_t q = 0; q < capacity; ++q)
                {
                    // Two triangles share the diagonal from the first to the third vertex: quad 1
                    // gets 4, 5, 6 and 4, 6, 7.
                    const uint16_t v = uint16_t(4 * q);
                    uint16_t* at = indices + 6 * q;
                    at[0] = v, at[1] = uint16_t(v + 1), at[2] = uint16_t(v + 2);
                    at[3] = v, at[4] = uint16_t(v + 2), at[5] = uint16_t(v + 3);
                }
                m_context->Unmap(m_quadIndexBuffer, 0);
                m_quadCapacity = capacity;
            }
        }
        // The capacity is set only after the indices were written, so a zero here means the buffer
        // is unusable; DrawQuads then draws nothing.
        if (!m_quadCapacity)
            GpuSafeRelease(m_quadIndexBuffer);
    }
    else
    {
        // Without a platform context the object still exists, but FlushTargets and FlushState
        // return false and draws are skipped.
        if (!f3dDevice::CheckResult(m_d3dDevice->CreateDeferredContext(&m_context), m_d3dDevice))
            m_context = nullptr;
        if (f3dContext* immediate = device->ImmediateContext(); immediate && immediate->m_quadIndexBuffer)
        {
            m_quadIndexBuffer = immediate->m_quadIndexBuffer;
            m_quadIndexBuffer->AddRef();
            m_quadCapacity = immediate->m_quadCapacity;
        }
    }
    // The context holds one reference to each state object, which SwapState hands over on a change
    // and the destructor gives back.
    m_rasterizerState = device->DefaultRasterizerState();
    m_blendState = device->DefaultBlendState();
    m_depthStencilState = device->DefaultDepthStencilState();
    for (f3dObject* s : {static_cast<f3dObject*>(m_rasterizerState), static_cast<f3dObject*>(m_blendState),
                         static_cast<f3dObject*>(m_depthStencilState)})
        if (s)
            s->AddRef();
    m_stateDirty |= kStateRasterizer | kStateBlend | kStateDepthStencil;
    if (isImmediate)
    {
        // The thread that makes the immediate context gets it as its default context.
        t_defaultContext = this;
        PublishSlots();
    }
    Reset();
}

// Lets go of everything the context owns or borrows, then stops being current before the platform
// context is released, so that handle releases no longer reach these slot tables.
f3dContext::~f3dContext()
{
    if (m_isImmediate && m_context)
    {
        // The platform can keep released objects alive while they are bound or queued; clearing
        // and flushing lets them go.
        m_context->ClearState();
        m_context->Flush();
    }
    ReleaseRing();
    for (auto& stage : m_constantBuffers)
        for (GpuBuffer*& b : stage)
            GpuSafeRelease(b);
    for (uint8_t*& shadow : m_constantShadow)
    {
        MemFree(shadow);
        shadow = nullptr;
    }
    GpuSafeRelease(m_quadIndexBuffer);
    for (Stream& s : m_streams)
    {
        // A stream without an f3dBuffer but with a resource is transient and owns one use. With an
        // f3dBuffer the resource is only borrowed and must not be counted down here. The index
        // buffer keeps the same rule.
        if (!s.buffer)
            f3dBufferResource::DropUse(s.resource);
        s = Stream{};
    }
    if (!m_indexBuffer)
        f3dBufferResource::DropUse(m_indexResource);
    m_slots = f3dSlotTables{};
    for (f3dView*& t : m_targets)
        t = nullptr;
    for (f3dObject* s : {static_cast<f3dObject*>(m_rasterizerState), static_cast<f3dObject*>(m_blendState),
                         static_cast<f3dObject*>(m_depthStencilState)})
        if (s)
            s->Release();
    if (m_isImmediate && t_defaultContext == this)
        t_defaultContext = nullptr;
    if (t_activeContext == this)
        t_activeContext = nullptr;
    PublishSlots();
    if (m_context)
    {
        m_context->ClearState();
        m_context->Release();
    }
}

void f3dContext::RecordFailure(GpuResult result) { f3dDevice::CheckResult(result, m_d3dDevice); }

// Only the immediate context flushes and tries again. A deferred context passes the first result
// back, as its commands are not submitted from here.
GpuResult f3dContext::MapRetrying(GpuResource* resource, uint32_t mapType, GpuMappedSubresource* mapped)
{
    GpuResult r = m_context->Map(resource, 0, mapType, 0, mapped);
    if (m_isImmediate && ContextOutOfMemory(r))
    {
        m_context->Flush();
        r = m_context->Map(resource, 0, mapType, 0, mapped);
    }
    return r;
}

// Forgets what was sent while keeping what callers have set, so the next flush sends the whole
// state again. It belongs after a ClearState on the platform context: the null entries below are
// then true.
void f3dContext::Reset()
{
    m_sentVertexShader = m_sentPixelShader = nullptr;
    m_sentIndexBuffer = nullptr;
    m_sentIndexFormat = 0;
    std::fill(std::begin(m_sentTargets), std::end(m_sentTargets), nullptr);
    m_sentDepth = nullptr;
    m_sentRasterizer = nullptr;
    m_sentInputLayout = nullptr;
    m_sentDepthStencil = nullptr;
    m_sentStencilRef = 0;
    m_sentBlend = nullptr;
    // Null can be a real blend state to send, so a separate flag says whether anything was sent at
    // all.
    m_blendSent = false;
    m_boundVertexSlots = 0;
    for (uint32_t s = 0; s < kStages; ++s)
    {
        std::fill(std::begin(m_sentSamplers[s]), std::end(m_sentSamplers[s]), nullptr);
        std::fill(std::begin(m_sentResources[s]), std::end(m_sentResources[s]), nullptr);
        // The full count makes the next walk cover all slots, and it also makes FlushState visit
        // the samplers of a stage that has no dirty bits.
        m_sentSamplerCount[s] = kSlots;
        m_sentResourceCount[s] = kSlots;
    }
    // Zero is no drawable kind, so the next draw with a real kind sends its topology.
    m_topology = 0;
    m_targetDirty = ~0u;
    m_stateDirty = ~0u;
    for (uint32_t s = 0; s < kStages; ++s)
        m_shadowValid[s] = m_constantsBound[s] = m_constantsUnbound[s] = false;
}

// Empties the set state only: nothing goes to the platform until the next flush. The rasterizer,
// blend and depth-stencil states and the constant buffers stay as they are.
void f3dContext::UnbindAll()
{
    for (uint32_t s = 0; s < kStreams; ++s)
        SetVertexBuffer(s, nullptr, 0, nullptr);
    SetIndexBuffer(nullptr, 0);
    for (uint32_t i = 0; i < 8; ++i)
        SetRenderTarget(i, nullptr);
    SetDepthStencil(nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    m_slots = f3dSlotTables{};
    // The tables were emptied without the setters, so every slot bit has to be raised by hand.
    m_stageDirty[0] = m_stageDirty[1] = ~0u;
    m_stateDirty |= kStateShaderResources;
}

// ---- Setters --------------------------------------------------------------------------------

void f3dContext::UpdateTargetSize()
{
    // Colour target 0 decides the size, and the depth target counts only without it. With neither,
    // the size is 1 by 1, so that the size - 1 in SetViewport does not wrap.
    f3dView* sizeFrom = m_targets[0] ? m_targets[0] : m_depthTarget;
    m_targetWidth = sizeFrom ? sizeFrom->Width() : 1;
    m_targetHeight = sizeFrom ? sizeFrom->Height() : 1;
}

// A new main target invalidates the old rectangle, so the viewport covers the target again and the
// scissor is switched off.
void f3dContext::FullViewport()
{
    m_viewport = {0, 0, m_targetWidth, m_targetHeight, 0.0f, 1.0f};
    m_targetDirty |= kTargetViewport;
    if (scissorCount)
    {
        scissorCount = 0;
        m_targetDirty |= kTargetScissor;
    }
}

void f3dContext::SetRenderTarget(uint32_t index, f3dView* view)
{
    if (index >= 8)
        return;
    m_targets[index] = view;
    if (index == 0)
    {
        // The size must be refreshed first, because FullViewport copies it.
        UpdateTargetSize();
        FullViewport();
    }
    // Eight targets share four bits: target 5 raises bit 1, as target 1 does. FlushTargets
    // compares the whole list, so sharing loses nothing.
    m_targetDirty |= 1u << (index & 3);
}

void f3dContext::SetDepthStencil(f3dView* view)
{
    m_depthTarget = view;
    // With a colour target 0 in place the depth target does not influence the size, and the
    // caller's viewport is kept.
    if (!m_targets[0] && view)
    {
        UpdateTargetSize();
        FullViewport();
    }
    m_targetDirty |= kTargetDepth;
}

// Null means the whole target. Any call also switches the scissor off, so a scissor has to be set
// after the viewport it belongs to.
void f3dContext::SetViewport(const f3dViewportDesc* viewport)
{
    if (!viewport)
    {
        m_viewport = {0, 0, m_targetWidth, m_targetHeight, 0.0f, 1.0f};
    }
    else
    {
        f3dViewportDesc v = *viewport;
        // The origin is clamped first, since the room left for the size depends on it. On a
        // 1280-wide target, x 1300 with width 200 becomes x 1279 with width 1.
        v.x = std::min(v.x, m_targetWidth - 1);
        v.y = std::min(v.y, m_targetHeight - 1);
        v.width = std::min(v.width, m_targetWidth - v.x);
        v.height = std::min(v.height, m_targetHeight - v.y);
        v.width = v.width ? v.width : 1;
        v.height = v.height ? v.height : 1;
        v.minZ = std::clamp(v.minZ, 0.0f, 1.0f);
        v.maxZ = std::clamp(v.maxZ, 0.0f, 1.0f);
        m_viewport = v;
    }
    m_targetDirty |= kTargetViewport;
    if (scissorCount)
    {
        scissorCount = 0;
        m_targetDirty |= kTargetScissor;
    }
}

// The rectangle is stored even when disabled and is not clamped to the target. FlushTargets passes
// it on together with scissorCount.
void f3dContext::SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom, bool enable)
{
    scissor[0] = left, scissor[1] = top, scissor[2] = right, scissor[3] = bottom;
    scissorCount = enable ? 1 : 0;
    m_targetDirty |= kTargetScissor;
}

// The buffer's platform record is borrowed, not counted. A transient record held before it is
// dropped first, because this context owned a use of it.
void f3dContext::SetIndexBuffer(f3dBuffer* buffer, uint32_t baseIndex)
{
    if (!buffer)
    {
        if (!m_indexBuffer)
            f3dBufferResource::DropUse(m_indexResource);
        if (m_indexBuffer || m_indexResource)
            m_stateDirty |= kStateIndexBuffer;
        m_indexBuffer = nullptr;
        m_indexResource = nullptr;
        return;
    }
    // The base index raises no dirty bit: it is added to the first index of each indexed draw.
    if (buffer != m_indexBuffer || buffer->Format() != m_indexFormat)
        m_stateDirty |= kStateIndexBuffer;
    if (!m_indexBuffer)
        f3dBufferResource::DropUse(m_indexResource);
    m_indexBuffer = buffer;
    m_indexResource = buffer->Resource();
    m_indexFormat = buffer->Format();
    m_indexBase = baseIndex;
}

// Binds a buffer to a stream from a given element. The offset is stored in bytes: element 10 of a
// buffer with stride 32 starts at 320.
void f3dContext::SetVertexBuffer(uint32_t stream, f3dBuffer* buffer, uint32_t firstElement, f3dInputLayout* layout)
{
    if (stream >= kStreams)
        return;
    Stream& s = m_streams[stream];
    if (!buffer)
    {
        if (s.buffer || s.resource)
            m_stateDirty |= kStateStreams;
        if (!s.buffer)
            f3dBufferResource::DropUse(s.resource);
        s = Stream{};
        return;
    }
    Stream next = {buffer, buffer->Resource(), layout, firstElement * buffer->Stride()};
    if (next.buffer != s.buffer || next.resource != s.resource || next.layout != s.layout || next.offset != s.offset)
        m_stateDirty |= kStateStreams;
    // The old record must be dropped before the stream is overwritten, or the pointer to a
    // transient use would be lost.
    if (!s.buffer)
        f3dBufferResource::DropUse(s.resource);
    s = next;
}

void f3dContext::SetVertexShader(f3dShader* shader)
{
    // The input layout is looked up through the vertex shader, so a new shader also needs the
    // streams flushed again.
    if (shader != m_shaders[0])
        m_stateDirty |= kStateStreams | kStateVertexShaderReplaced;
    m_shaders[0] = shader;
}

void f3dContext::SetPixelShader(f3dShader* shader)
{
    // This bit also makes FlushState choose the blend state anew, because that depends on whether
    // there is a pixel shader.
    if (shader != m_shaders[1])
        m_stateDirty |= kStatePixelShader;
    m_shaders[1] = shader;
}

template <typename T>
static void SwapState(T*& held, T* next)
{
    // The new reference is taken before the old one is released, so setting the state that is
    // already held cannot destroy it.
    if (next)
        next->AddRef();
    if (held)
        held->Release();
    held = next;
}

void f3dContext::SetRasterizerState(f3dRasterizerState* state)
{
    // Null selects the device's default, so the held pointer is null only when the device has no
    // default either.
    state = state ? state : m_device->DefaultRasterizerState();
    if (state != m_rasterizerState)
        m_stateDirty |= kStateRasterizer;
    SwapState(m_rasterizerState, state);
}

void f3dContext::SetBlendState(f3dBlendState* state)
{
    state = state ? state : m_device->DefaultBlendState();
    if (state != m_blendState)
        m_stateDirty |= kStateBlend;
    SwapState(m_blendState, state);
}

void f3dContext::SetDepthStencilState(f3dDepthStencilState* state)
{
    state = state ? state : m_device->DefaultDepthStencilState();
    if (state != m_depthStencilState)
        m_stateDirty |= kStateDepthStencil;
    SwapState(m_depthStencilState, state);
}

// Puts a texture into a slot without taking a reference; ForgetInSlots clears it when the object
// goes. Setting a texture evicts a buffer view from the same slot, while null leaves the buffer
// view in place.
void f3dContext::SetTexture(uint32_t stage, uint32_t slot, f3dTexture* texture)
{
    if (stage >= kStages || slot >= kSlots)
        return;
    const f3dObject*& entry = m_slots.textures[stage][slot];
    const f3dObject*& combined = m_slots.combined[stage][slot];
    if (entry != texture || (texture && combined))
    {
        entry = texture;
        if (texture)
            combined = nullptr;
        // The stage mask has 32 bits. A higher texture slot is covered by kStateShaderResources,
        // which makes the flush rebuild the whole list.
        if (slot < 32)
            m_stageDirty[stage] |= 1u << slot;
        m_stateDirty |= kStateShaderResources;
    }
}

void f3dContext::SetSampler(uint32_t stage, uint32_t slot, f3dSamplerState* sampler)
{
    if (stage >= kStages || slot >= kSlots)
        return;
    const f3dObject*& entry = m_slots.samplers[stage][slot];
    if (entry != sampler)
    {
        entry = sampler;
        if (slot < 32)
            m_stageDirty[stage] |= 1u << slot;
    }
}

// Leaves a texture in the same slot alone. When the shader's texture mask covers the slot too,
// SendShaderResources takes the texture first.
void f3dContext::SetBufferView(uint32_t stage, uint32_t slot, f3dBuffer* buffer)
{
    if (stage >= kStages || slot >= kSlots)
        return;
    const f3dObject*& entry = m_slots.combined[stage][slot];
    if (entry != buffer)
    {
        entry = buffer;
        if (slot < 32)
            m_stageDirty[stage] |= 1u << slot;
        m_stateDirty |= kStateShaderResources;
    }
}

// Binds this context's own dynamic buffers, making the missing ones. A buffer that could not be
// made stays null, is bound as null and is tried again on the next call.
void f3dContext::SetConstantBuffers(uint32_t stage, uint32_t first, uint32_t count)
{
    if (stage >= kStages || first >= kConstantBuffers || !m_context)
        return;
    count = std::min(count, kConstantBuffers - first);
    // Whoever binds the first buffer may also have written it.
    if (first == 0)
        m_shadowValid[stage] = m_constantsUnbound[stage] = false;
    // Made on first use: every dynamic buffer reserves its discard copies on some back ends.
    for (uint32_t i = first; i < first + count; ++i)
        if (!m_constantBuffers[stage][i])
        {
            GpuBufferDesc desc = {kContextConstantBufferBytes, kGpuUsage_DYNAMIC, kGpuBind_ConstantBuffer, kGpuCpuAccess_Write, 0, 0};
            if (!f3dDevice::CheckResult(m_d3dDevice->CreateBuffer(&desc, nullptr, &m_constantBuffers[stage][i]), m_d3dDevice))
                m_constantBuffers[stage][i] = nullptr;
        }
    if (stage == 0)
        m_context->VSSetConstantBuffers(first, count, &m_constantBuffers[stage][first]);
    else
        m_context->PSSetConstantBuffers(first, count, &m_constantBuffers[stage][first]);
}

// ---- Invalidation ---------------------------------------------------------------------------

uint32_t f3dContext::InvalidateTargetsOf(f3dView* view)
{
    // Marks the targets using this view for another comparison. The platform view is sent again
    // only if its pointer has changed, while viewport and scissor go out in any case. The result
    // is the top 12 bits of the view's flags.
    if (!view)
        return 0;
    if (view->Flags() & kf3dView_RenderTarget)
        for (f3dView* t : m_targets)
            if (t == view)
                m_targetDirty |= kTargetColour | kTargetViewport | kTargetScissor;
    if ((view->Flags() & kf3dView_DepthStencil) && m_depthTarget == view)
        m_targetDirty |= kTargetDepth | kTargetViewport | kTargetScissor;
    return view->Flags() >> 20;
}

// Used when a texture's platform view may have changed behind an unchanged slot entry. The flush
// compares platform views, so an identical one costs no call.
void f3dContext::InvalidateTextureSlots(f3dTexture* texture)
{
    for (uint32_t stage = 0; stage < kStages; ++stage)
        for (uint32_t slot = 0; slot < 32; ++slot)
            if (m_slots.textures[stage][slot] == texture)
            {
                m_stageDirty[stage] |= 1u << slot;
                m_stateDirty |= kStateShaderResources;
            }
}

// Removes the view's platform objects from the sent record. Without this, a new platform view made
// at the same address would compare equal and not be bound.
void f3dContext::ForgetTargetView(f3dView* view)
{
    f3dViewResource* r = view ? view->Resource() : nullptr;
    if (!r)
        return;
    for (uint32_t i = 0; i < 8; ++i)
        if (r->target && m_sentTargets[i] == r->target)
        {
            m_sentTargets[i] = nullptr;
            m_targetDirty |= 1u << (i & 3);
        }
    if (r->depth && m_sentDepth == r->depth)
    {
        m_sentDepth = nullptr;
        m_targetDirty |= kTargetDepth;
    }
}

// Clears an object from the set tables, which hold no references, so that no later flush follows a
// dead pointer. The sent lists stay, and the difference makes the next flush unbind the view.
void f3dContext::ForgetInSlots(f3dSlotKind kind, const f3dObject* object)
{
    auto& table = kind == f3dSlotKind::Texture ? m_slots.textures
                  : kind == f3dSlotKind::Sampler ? m_slots.samplers
                                                 : m_slots.combined;
    for (uint32_t stage = 0; stage < kStages; ++stage)
        for (uint32_t slot = 0; slot < kSlots; ++slot)
            if (table[stage][slot] == object)
            {
                table[stage][slot] = nullptr;
                if (slot < 32)
                    m_stageDirty[stage] |= 1u << slot;
                m_stateDirty |= kStateShaderResources;
            }
}

// ---- Flushes --------------------------------------------------------------------------------

bool f3dContext::PrepareTargets()
{
    // Makes every set target real before any platform call, so that a failure leaves the old
    // bindings and the dirty bits untouched.
    if (!m_targetDirty)
        return true;
    // A view that cannot be realised ends the flush: the dirty bits stay for the next command.
    for (f3dView* t : m_targets)
        if (t && !t->Resource() && !t->Realise())
            return false;
    if (m_depthTarget && !m_depthTarget->Resource() && !m_depthTarget->Realise())
        return false;
    return FlushTargets();
}

// Works out the new target list, binds it if it differs, then sends viewport and scissor. Each
// early return comes before m_targetDirty is cleared, so the next command tries again.
bool f3dContext::FlushTargets()
{
    if (!m_context)
        return false;
    bool changed = false;
    // Starts from the sent depth view: one call binds colour and depth together, so an unchanged
    // depth must be passed along with new colours.
    GpuDepthStencilView* depth = m_sentDepth;
    if (m_targetDirty & kTargetDepth)
    {
        depth = nullptr;
        if (m_depthTarget)
        {
            if (!m_depthTarget->Realise())
                return false;
            depth = m_depthTarget->DepthStencilView();
        }
        changed = depth != m_sentDepth;
    }
    uint32_t count = 0;
    GpuRenderTargetView* views[8] = {};
    // For the same reason a changed depth view needs the full colour list built.
    if (changed || (m_targetDirty & kTargetColour))
    {
        const uint32_t max = std::min<uint32_t>(m_caps ? m_caps->maxRenderTargets : 8, 8);
        // The list ends at the first empty index: with targets 0 and 2 set, only target 0 is
        // bound.
        for (; count < max && m_targets[count]; ++count)
        {
            if (!m_targets[count]->Realise())
                return false;
            views[count] = m_targets[count]->Resource()->target;
            if (views[count] != m_sentTargets[count])
                changed = true;
        }
        // Targets sent earlier beyond the new count must be unbound, even if the remaining ones
        // are equal.
        for (uint32_t i = count; i < 8; ++i)
            if (m_sentTargets[i])
                changed = true;
    }
    if (changed)
    {
        // Everything is unbound before the new set goes in, so old and new targets do not overlap.
        m_context->OMSetRenderTargets(8, nullptr, nullptr);
        // Views bound for reading may be the new targets: they go again after the unbind.
        for (uint32_t stage = 0; stage < kStages; ++stage)
        {
            std::fill(std::begin(m_sentResources[stage]), std::end(m_sentResources[stage]), nullptr);
            m_sentResourceCount[stage] = kSlots;
            m_stageDirty[stage] = ~0u;
        }
        m_stateDirty |= kStateShaderResources;
        m_context->OMSetRenderTargets(count, views, depth);
        std::copy(views, views + 8, m_sentTargets);
        m_sentDepth = depth;
        m_targetDirty |= kTargetViewport | kTargetScissor;
    }
    if (m_targetDirty & kTargetViewport)
    {
        // Depth is reversed, so the usual range 0 to 1 is sent as 1 to 0. ClearFloat mirrors its
        // depth value in the same way.
        GpuViewport vp = {float(m_viewport.x), float(m_viewport.y), float(m_viewport.width), float(m_viewport.height),
                          1.0f - m_viewport.minZ, 1.0f - m_viewport.maxZ};
        m_context->RSSetViewports(1, &vp);
    }
    if (m_targetDirty & (kTargetViewport | kTargetScissor))
    {
        GpuRect r = {scissor[0], scissor[1], scissor[2], scissor[3]};
        m_context->RSSetScissorRects(scissorCount, &r);
        // Each rasterizer state exists with and without the scissor test, so a scissor change may
        // need the other variant.
        m_stateDirty |= kStateRasterizer;
    }
    m_targetDirty = 0;
    return true;
}

// Sends slots 0 up to the last changed one in a single call. If only slot 3 changed, four samplers
// go out.
void f3dContext::SendSamplers(uint32_t stage)
{
    // Every sent sampler lies below m_sentSamplerCount (a reset sets it to kSlots), so the walk
    // below covers them all and finds the new count itself: no second pass over the 64 slots on
    // every draw.
    uint32_t dirty = m_stageDirty[stage];
    int32_t lastChanged = -1;
    uint32_t highest = 0;
    const uint32_t limit = kSlots;
    // Runs while sent samplers or dirty bits remain, and the mask moves down one bit per slot, so
    // high clean slots are not visited.
    for (uint32_t i = 0; i < limit && (i < m_sentSamplerCount[stage] || dirty); ++i, dirty >>= 1)
    {
        auto* s = static_cast<const f3dSamplerState*>(m_slots.samplers[stage][i]);
        // The comparison uses the platform object, so one that appears later behind the same
        // f3dSamplerState is also noticed.
        GpuSamplerState* platform = s ? s->Platform() : nullptr;
        if (platform != m_sentSamplers[stage][i])
        {
            m_sentSamplers[stage][i] = platform;
            lastChanged = int32_t(i);
        }
        if (platform)
            highest = i + 1;
    }
    m_sentSamplerCount[stage] = highest;
    if (lastChanged >= 0)
    {
        if (stage == 0)
            m_context->VSSetSamplers(0, uint32_t(lastChanged) + 1, m_sentSamplers[stage]);
        else
            m_context->PSSetSamplers(0, uint32_t(lastChanged) + 1, m_sentSamplers[stage]);
    }
}

// Builds the view list from the slots the shader declares and sends the part that differs. Slots
// the shader does not use are null in the list, whatever the tables hold.
void f3dContext::SendShaderResources(uint32_t stage)
{
    f3dShader* shader = m_shaders[stage];
    if (!shader || !m_context)
        return;
    GpuShaderResourceView* list[kSlots] = {};
    uint64_t textures = shader->TextureSlotMask(), combined = shader->CombinedSlotMask();
    uint32_t taken = 0;
    // Stops after the highest declared slot; i stays below kSlots, which bounds the shift as well.
    for (uint32_t i = 0; i < kSlots && ((textures | combined) >> i) != 0; ++i)
    {
        if ((textures >> i) & 1 && m_slots.textures[stage][i])
        {
            auto* t = static_cast<f3dTexture*>(const_cast<f3dObject*>(m_slots.textures[stage][i]));
            // Data waiting for the texture is uploaded before the view is bound. After a failed
            // upload it stays pending for the next pass.
            if (t->PendingData() && t->UploadPendingData())
                t->SetPendingData(nullptr);
            list[i] = t->Resource() ? t->Resource()->view : nullptr;
            taken = i + 1;
        }
        else if ((combined >> i) & 1 && m_slots.combined[stage][i])
        {
            auto* b = static_cast<const f3dBuffer*>(m_slots.combined[stage][i]);
            list[i] = b->Resource() ? b->Resource()->view : nullptr;
            taken = i + 1;
        }
    }
    // Covers the views left from the last send: with 5 sent before and 2 now, slots 2 to 4 are
    // compared with null and unbound.
    const uint32_t count = std::max(m_sentResourceCount[stage], taken);
    int32_t lastChanged = -1;
    for (uint32_t i = 0; i < count && i < kSlots; ++i)
        if (list[i] != m_sentResources[stage][i])
        {
            m_sentResources[stage][i] = list[i];
            lastChanged = int32_t(i);
        }
    m_sentResourceCount[stage] = taken;
    if (lastChanged >= 0)
    {
        if (stage == 0)
            m_context->VSSetShaderResources(0, uint32_t(lastChanged) + 1, m_sentResources[stage]);
        else
            m_context->PSSetShaderResources(0, uint32_t(lastChanged) + 1, m_sentResources[stage]);
    }
}

// Sends the changed fixed state, streams, shaders, samplers and views in that order. A false
// return leaves m_stateDirty and m_stageDirty as they were, and the caller skips its draw.
bool f3dContext::FlushState()
{
    if (!m_context)
        return false;
    constexpr uint32_t kFixed = kStateStreams | kStatePixelShader | kStateFixedFunction | kStateRasterizer | kStateBlend |
                                kStateDepthStencil | kStateIndexBuffer;
    if (m_stateDirty & kFixed)
    {
        // The scissor variant is picked here, which is why FlushTargets must have run before.
        GpuRasterizerState* raster = m_rasterizerState ? m_rasterizerState->Platform(scissorCount != 0) : nullptr;
        if (raster != m_sentRasterizer)
        {
            m_context->RSSetState(raster);
            m_sentRasterizer = raster;
        }
        if (m_stateDirty & (kStateBlend | kStatePixelShader))
        {
            // Without a pixel shader, a state that writes no colour replaces the caller's blend
            // state.
            f3dBlendState* blend = m_shaders[1] ? m_blendState : m_device->NoColourWriteBlendState();
            GpuBlendState* platform = blend ? blend->Platform() : nullptr;
            // The blend factor is not compared, so kStateBlend forces a send even when the state
            // object is the same.
            if (!m_blendSent || platform != m_sentBlend || (m_stateDirty & kStateBlend))
            {
                m_context->OMSetBlendState(platform, blendFactor, 0xffffffffu);
                m_sentBlend = platform;
                m_blendSent = true;
            }
        }
        GpuDepthStencilState* depth = m_depthStencilState ? m_depthStencilState->Platform() : nullptr;
        // The stencil reference is part of the same platform call, so a change in either value
        // sends both.
        if (depth != m_sentDepthStencil || stencilRef != m_sentStencilRef)
        {
            m_context->OMSetDepthStencilState(depth, stencilRef);
            m_sentDepthStencil = depth;
            m_sentStencilRef = stencilRef;
        }
    }
    if (m_stateDirty & kStateStreams)
    {
        f3dShader* vs = m_shaders[0];
        // The declarations of the streams from 0 up to the first stream without one, ended by null.
        f3dInputLayout* declarations[kStreams + 1] = {};
        for (uint32_t s = 0; s < kStreams && m_streams[s].layout; ++s)
            declarations[s] = m_streams[s].layout;
        const f3dShaderInputLayout* layout = vs ? vs->GetInputLayout(declarations) : nullptr;
        // No layout matches this shader and these streams, or there is no vertex shader: the draw
        // is given up.
        if (!layout)
            return false;
        if (layout->platform != m_sentInputLayout)
        {
            m_context->IASetInputLayout(layout->platform);
            m_sentInputLayout = layout->platform;
        }
        GpuBuffer* buffers[kGpuVertexSlots] = {};
        uint32_t strides[kGpuVertexSlots] = {}, offsets[kGpuVertexSlots] = {};
        const uint32_t used = std::min<uint32_t>(layout->slotCount, kGpuVertexSlots);
        for (uint32_t slot = 0; slot < used; ++slot)
        {
            const uint32_t stream = layout->slotStream[slot];
            // The layout names no real stream for this slot. It gets the device's dummy buffer
            // with stride 0, so every vertex reads the same bytes.
            if (stream >= kStreams)
            {
                buffers[slot] = m_device->DummyVertexBuffer();
                continue;
            }
            const Stream& st = m_streams[stream];
            // A stream the shader needs has no platform buffer; drawing would read unbound data.
            if (!st.resource || !st.resource->buffer)
                return false;
            buffers[slot] = st.resource->buffer;
            strides[slot] = st.layout ? st.layout->totalSize : 0;
            offsets[slot] = st.offset;
        }
        // Also covers slots bound last time: with 4 bound before and 2 used now, four are sent and
        // the last two are null.
        m_context->IASetVertexBuffers(0, std::max(m_boundVertexSlots, used), buffers, strides, offsets);
        m_boundVertexSlots = used;

        if (vs)
        {
            GpuShader* platform = vs->PlatformShader();
            // The platform shader is made on first use. If SetPlatformShader does not take the new
            // object, it is released here, and the shader's own one is read back in either case.
            if (!platform)
            {
                GpuShader* made = nullptr;
                if (f3dDevice::CheckResult(m_d3dDevice->CreateVertexShader(vs->ByteCode(), vs->ByteCodeSize(), &made), m_d3dDevice) &&
                    made && !vs->SetPlatformShader(made))
                    made->Release();
                platform = vs->PlatformShader();
            }
            if (platform != m_sentVertexShader)
            {
                m_context->VSSetShader(platform);
                m_sentVertexShader = platform;
            }
        }
    }
    if (m_stateDirty & kStatePixelShader)
    {
        // Stays null without a pixel shader, which unbinds the previous one for depth-only
        // drawing.
        GpuShader* platform = nullptr;
        if (f3dShader* ps = m_shaders[1])
        {
            platform = ps->PlatformShader();
            if (!platform)
            {
                GpuShader* made = nullptr;
                if (f3dDevice::CheckResult(m_d3dDevice->CreatePixelShader(ps->ByteCode(), ps->ByteCodeSize(), &made), m_d3dDevice) &&
                    made && !ps->SetPlatformShader(made))
                    made->Release();
                platform = ps->PlatformShader();
            }
        }
        if (platform != m_sentPixelShader)
        {
            m_context->PSSetShader(platform);
            m_sentPixelShader = platform;
        }
    }
    // A stage with sent samplers is walked even without dirty bits, because a sampler's platform
    // object can change while its slot entry stays the same.
    for (uint32_t stage = 0; stage < kStages; ++stage)
        if (m_shaders[stage] && (m_stageDirty[stage] || m_sentSamplerCount[stage]))
            SendSamplers(stage);
    for (uint32_t stage = 0; stage < kStages; ++stage)
    {
        if (m_shaders[stage] && (m_stageDirty[stage] || (m_stateDirty & kStateShaderResources)))
            SendShaderResources(stage);
        // Cleared after both sends, as samplers and shader resources share these bits.
        m_stageDirty[stage] = 0;
    }
    m_stateDirty = 0;
    return true;
}

// ---- Draws ----------------------------------------------------------------------------------

void f3dContext::SetTopology(uint32_t kind)
{
    // Compares the kind rather than the platform topology, so m_topology must be updated wherever
    // the topology is set.
    if (kind != m_topology)
    {
        m_context->IASetPrimitiveTopology(ShapeOf(kind).topology);
        m_topology = kind;
    }
}

void f3dContext::BindIndexBuffer()
{
    GpuBuffer* buffer = m_indexResource ? m_indexResource->buffer : nullptr;
    const uint32_t format = m_indexFormat == kIndexFormat16 ? kGpuFormat_R16_UINT : kGpuFormat_R32_UINT;
    // The format is compared too, since the same buffer read with another index width needs a new
    // bind.
    if (buffer != m_sentIndexBuffer || format != m_sentIndexFormat)
    {
        m_context->IASetIndexBuffer(buffer, format, 0);
        m_sentIndexBuffer = buffer;
        m_sentIndexFormat = format;
    }
}

void f3dContext::Draw(uint32_t kind, uint32_t primitiveCount)
{
    // The order matters: FlushTargets can raise state and stage bits when it changes targets, so
    // these are tested only after PrepareTargets.
    if (!PrepareTargets() || ((m_stateDirty || m_stageDirty[0] || m_stageDirty[1]) && !FlushState()))
        return;
    if (kind == 6)
    {
        DrawQuads(0, primitiveCount, 0);
        return;
    }
    // Drops the index buffer for a non-indexed draw; clearing the sent pointer makes the next
    // indexed draw bind its own again.
    if (m_sentIndexBuffer)
    {
        m_context->IASetIndexBuffer(nullptr, kGpuFormat_R32_UINT, 0);
        m_sentIndexBuffer = nullptr;
    }
    SetTopology(kind);
    const PrimitiveShape shape = ShapeOf(kind);
    // Ten triangles of a strip (kind 5) take 10 * 1 + 2 = 12 vertices.
    m_context->Draw(primitiveCount * shape.perPrimitive + shape.extra, 0);
}

// Draws in batches no larger than the shared index buffer, moving the base vertex on by four per
// quad. With a capacity of 16384, 40000 quads go out as 16384, 16384 and 7232. An instance count
// of 0 means a plain draw.
void f3dContext::DrawQuads(uint32_t firstVertex, uint32_t quadCount, uint32_t instanceCount)
{
    // A capacity of 0 would give batches of 0 quads, and the loop below would not end.
    if (!m_quadCapacity)
        return;
    if (m_sentIndexBuffer != m_quadIndexBuffer || m_sentIndexFormat != kGpuFormat_R16_UINT)
    {
        m_context->IASetIndexBuffer(m_quadIndexBuffer, kGpuFormat_R16_UINT, 0);
        m_sentIndexBuffer = m_quadIndexBuffer;
        m_sentIndexFormat = kGpuFormat_R16_UINT;
    }
    uint32_t drawn = 0;
    while (drawn < quadCount)
    {
        const uint32_t n = std::min(quadCount - drawn, m_quadCapacity);
        // Uses the number of the triangle list kind, so a following triangle draw need not send
        // its topology again.
        if (m_topology != 4)
        {
            m_context->IASetPrimitiveTopology(kGpuTopology_TRIANGLELIST);
            m_topology = 4;
        }
        if (!instanceCount)
            m_context->DrawIndexed(n * 6, 0, int32_t(firstVertex));
        else
            m_context->DrawIndexedInstanced(n * 6, instanceCount, 0, int32_t(firstVertex), drawn);
        firstVertex += 4 * n;
        drawn += n;
    }
}

void f3dContext::DrawIndexed(uint32_t triangleCount, uint32_t firstIndex)
{
    if (!PrepareTargets() || ((m_stateDirty || m_stageDirty[0] || m_stageDirty[1]) && !FlushState()))
        return;
    // Tested after the flush, so the pending state has been sent even though nothing is drawn.
    if (!m_indexResource)
        return;
    BindIndexBuffer();
    SetTopology(4);
    m_context->DrawIndexed(triangleCount * 3, firstIndex + m_indexBase, 0);
}

void f3dContext::DrawInstanced(uint32_t triangleCount, uint32_t instanceCount, uint32_t firstVertex,
                               uint32_t firstInstance)
{
    if (!PrepareTargets() || ((m_stateDirty || m_stageDirty[0] || m_stageDirty[1]) && !FlushState()))
        return;
    if (m_sentIndexBuffer)
    {
        m_context->IASetIndexBuffer(nullptr, kGpuFormat_R32_UINT, 0);
        m_sentIndexBuffer = nullptr;
    }
    // Triangle lists only; DrawIndexedInstanced is the one instanced draw that takes a kind.
    SetTopology(4);
    m_context->DrawInstanced(triangleCount * 3, instanceCount, firstVertex, firstInstance);
}

void f3dContext::DrawIndexedInstanced(uint32_t kind, uint32_t primitiveCount, uint32_t instanceCount,
                                      uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance)
{
    if (!PrepareTargets() || ((m_stateDirty || m_stageDirty[0] || m_stageDirty[1]) && !FlushState()))
        return;
    if (!m_indexResource)
        return;
    BindIndexBuffer();
    SetTopology(kind);
    const PrimitiveShape shape = ShapeOf(kind);
    // The shape counts indices here, and m_indexBase shifts the first index while baseVertex is
    // added to the indices read.
    m_context->DrawIndexedInstanced(primitiveCount * shape.perPrimitive + shape.extra, instanceCount,
                                    firstIndex + m_indexBase, baseVertex, firstInstance);
}

// ---- Clears, resolves, copies ---------------------------------------------------------------

void f3dContext::ClearFloat(uint32_t mask, const float* rgba, float depth, uint8_t stencil)
{
    if (!PrepareTargets())
        return;
    // A clear that would not cover the whole target is not made at all.
    if (scissorCount && (scissor[0] != 0 || scissor[1] != 0 || uint32_t(scissor[2]) < m_targetWidth ||
                         uint32_t(scissor[3]) < m_targetHeight))
        return;
    // The platform clears whole views and ignores viewport and scissor, so a partial clear would
    // wipe pixels outside the rectangle.
    if (m_viewport.x != 0 || m_viewport.y != 0 || m_viewport.width < m_targetWidth || m_viewport.height < m_targetHeight)
        return;
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float* colour = rgba ? rgba : kWhite;
    // Mask bit i selects target i, and the walk ends at the first empty target, as binding does.
    for (uint32_t i = 0; i < 8 && m_targets[i]; ++i)
        if ((mask >> i) & 1)
            if (f3dViewResource* r = m_targets[i]->Resource(); r && r->target)
                m_context->ClearRenderTargetView(r->target, colour);
    // Bits 8 and 9 select depth and stencil: mask 0x301 clears target 0, depth and stencil. The
    // depth value is mirrored, so a far depth of 1 is written as 0.
    if (m_depthTarget && (mask & 0x300))
        if (GpuDepthStencilView* d = m_depthTarget->DepthStencilView())
            m_context->ClearDepthStencilView(d, (mask >> 8) & 3, 1.0f - depth, stencil);
}

void f3dContext::Clear(uint32_t mask, uint32_t argb, float depth, uint8_t stencil)
{
    // Splits the packed colour into red, green, blue and alpha, each scaled by about 1/255:
    // 0xFF804000 gives roughly 0.50, 0.25, 0 and 1.
    const float rgba[4] = {float((argb >> 16) & 0xFF) * 0.003921569f, float((argb >> 8) & 0xFF) * 0.003921569f,
                           float(argb & 0xFF) * 0.003921569f, float((argb >> 24) & 0xFF) * 0.003921569f};
    ClearFloat(mask, rgba, depth, stencil);
}

// Copies or resolves the first subresource of the source into a view or, without one, a texture. A
// missing destination resource is made first.
void f3dContext::ResolveTarget(f3dView* source, f3dView* destinationView, f3dTexture* destinationTexture)
{
    if (!source)
        return;
    if (destinationView)
        destinationView->Realise();
    else if (destinationTexture && !destinationTexture->Resource())
        if (f3dTextureResource* r = m_device->CreateD3DTexture(destinationTexture, nullptr))
            destinationTexture->SetResource(r);
    // This also makes the bound targets real, so a source that is one of them has its resource
    // before it is read below.
    if (!PrepareTargets())
        return;
    GpuResource* src = source->Resource() ? source->Resource()->resource : nullptr;
    GpuResource* dst = destinationView ? (destinationView->Resource() ? destinationView->Resource()->resource : nullptr)
                       : destinationTexture && destinationTexture->Resource() ? destinationTexture->Resource()->texture
                                                                              : nullptr;
    if (!src || !dst)
        return;
    const uint32_t destinationCode = destinationView ? destinationView->SampleCode() : 0;
    // Equal sample codes allow a plain copy; only different ones need a resolve. A texture
    // destination counts as code 0.
    if (source->SampleCode() == destinationCode)
        m_context->CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0);
    else
        m_context->ResolveSubresource(dst, 0, src, 0, f3dGetViewFormat(source->Format()));
}

void f3dContext::CopyTexture(f3dView* source, f3dView* destination)
{
    // Only the destination is made on demand. A source that has no resource holds no pixels, so
    // nothing is copied.
    if (!source || !destination || !destination->Realise())
        return;
    GpuResource* src = source->Resource() ? source->Resource()->resource : nullptr;
    GpuResource* dst = destination->Resource()->resource;
    if (!src || !dst)
        return;
    auto mips = [](f3dView* v) { return v->Texture() ? uint32_t(v->Texture()->MipCount()) : 1u; };
    const uint32_t sourceSub = source->Slice() * mips(source) + source->Mip();
    // The slices of a volume lie inside one subresource per mip, so the slice becomes the z
    // position. Elsewhere it selects the subresource: slice 2, mip 1 of 5 mips is number 11.
    const bool volume = destination->Texture() && destination->Texture()->Dimension() == kf3dTextureVolume;
    const uint32_t destinationSub = volume ? destination->Mip() : destination->Slice() * mips(destination) + destination->Mip();
    m_context->CopySubresourceRegion(dst, destinationSub, 0, 0, volume ? destination->Slice() : 0, src, sourceSub);
    if (m_isImmediate && (destination->Flags() >> 20) == 0x0040)
        m_context->Flush();
}

void f3dContext::CopyTextureRegion(f3dTexture* destination, uint32_t x, uint32_t y, f3dTexture* source, uint32_t sourceX,
                                   uint32_t sourceY, uint32_t width, uint32_t height)
{
    GpuResource* dst = destination && destination->Resource() ? destination->Resource()->texture : nullptr;
    GpuResource* src = source && source->Resource() ? source->Resource()->texture : nullptr;
    if (!dst || !src || !width || !height)
        return;
    // Right and bottom are exclusive: x 16 with width 64 gives 16 to 80.
    const GpuRect region = {int32_t(sourceX), int32_t(sourceY), int32_t(sourceX + width), int32_t(sourceY + height)};
    m_context->CopyTextureRegion(dst, 0, x, y, src, 0, region);
}

// ---- Transient vertices ---------------------------------------------------------------------

f3dBufferResource* f3dContext::CreateDynamicVertexBuffer(uint32_t bytes)
{
    GpuBufferDesc desc = {bytes, kGpuUsage_DYNAMIC, kGpuBind_VertexBuffer, kGpuCpuAccess_Write, 0, 0};
    GpuBuffer* buffer = nullptr;
    if (!f3dDevice::CheckResult(m_d3dDevice->CreateBuffer(&desc, nullptr, &buffer), m_d3dDevice) || !buffer)
        return nullptr;
    return f3dBufferResource::Create(buffer, nullptr);
}

// Drops only the ring's own uses; a stream still bound to one of the buffers keeps it alive.
// Capacity 0 makes the next transient allocation build a new pair.
void f3dContext::ReleaseRing()
{
    f3dBufferResource::DropUse(m_ringCurrent);
    f3dBufferResource::DropUse(m_ringSpare);
    m_ringCapacity = 0;
    m_ringOffset = 0;
}

// Returns mapped memory for the vertices and binds it to stream 0, or null on failure. The caller
// writes it and then calls EndTransientVertices before drawing, because the buffer stays mapped
// until then.
void* f3dContext::AllocateTransientVertices(f3dInputLayout* layout, uint32_t count)
{
    if (!layout || !m_context)
        return nullptr;
    Stream& s0 = m_streams[0];
    // A previous transient block on this stream gives up its use now, which may free the spare
    // buffer for the swap below.
    if (!s0.buffer)
        f3dBufferResource::DropUse(s0.resource);
    s0.buffer = nullptr;
    s0.resource = nullptr;
    // Rounded up to 16 bytes in 64-bit arithmetic: 3 vertices of 20 bytes take 64.
    const uint64_t wanted = (uint64_t(count) * layout->totalSize + 15) & ~uint64_t(15);
    if (wanted >= kOwnBufferBytes)
    {
        // Larger sizes would not fit the 32-bit buffer width.
        if (wanted > 0xFFFFFFF0ull)
            return nullptr;
        f3dBufferResource* own = CreateDynamicVertexBuffer(uint32_t(wanted));
        GpuMappedSubresource mapped = {};
        if (!own || !f3dDevice::CheckResult(MapRetrying(own->buffer, kGpuMap_WRITE_DISCARD, &mapped), m_d3dDevice))
        {
            f3dBufferResource::DropUse(own);
            s0 = Stream{};
            m_stateDirty |= kStateStreams;
            return nullptr;
        }
        // The new record's first use passes to the stream, so no use is added here, unlike for the
        // ring.
        s0 = Stream{nullptr, own, layout, 0};
        m_stateDirty |= kStateStreams;
        return mapped.data;
    }
    const uint32_t size = uint32_t(wanted);
    uint32_t mapType = kGpuMap_WRITE_NO_OVERWRITE;
    uint32_t offset = 0;
    // Runs at most twice: a rebuilt ring is empty and holds at least four times the size, so the
    // second pass fits.
    for (;;)
    {
        offset = m_ringOffset;
        m_ringOffset += size;
        if (m_ringCapacity >= 4ull * size && m_ringCurrent)
        {
            // When the current buffer is full, the spare takes over, but only if no stream still
            // holds a use of it. Otherwise the code below builds a larger pair.
            if (m_ringOffset > m_ringCapacity && m_ringSpare && m_ringSpare->useCount <= 1)
            {
                std::swap(m_ringCurrent, m_ringSpare);
                offset = 0;
                m_ringOffset = size;
                // Discard gives fresh memory for a buffer started from 0. The no-overwrite mode
                // elsewhere relies on offsets that only move forward, because earlier vertices may
                // still be read.
                mapType = kGpuMap_WRITE_DISCARD;
            }
            if (m_ringOffset <= m_ringCapacity)
                break;
        }
        // Doubles the last capacity, with 1 MiB as the least. A first request of 300 KiB needs
        // 1200 KiB for four blocks, so the ring gets 2 MiB.
        uint64_t capacity = std::max<uint64_t>(2ull * m_ringCapacity, kRingMinimum);
        while (capacity < 4ull * size)
            capacity *= 2;
        ReleaseRing();
        m_ringCurrent = CreateDynamicVertexBuffer(uint32_t(capacity));
        m_ringSpare = m_ringCurrent ? CreateDynamicVertexBuffer(uint32_t(capacity)) : nullptr;
        if (!m_ringCurrent || !m_ringSpare)
        {
            ReleaseRing();
            return nullptr;
        }
        m_ringCapacity = uint32_t(capacity);
        m_ringOffset = 0;
        mapType = kGpuMap_WRITE_DISCARD;
    }
    GpuMappedSubresource mapped = {};
    if (!f3dDevice::CheckResult(MapRetrying(m_ringCurrent->buffer, mapType, &mapped), m_d3dDevice) || !mapped.data)
    {
        // After a failed map the whole ring is dropped, and stream 0 is emptied so that it does
        // not point at unwritten vertices.
        ReleaseRing();
        s0 = Stream{};
        m_stateDirty |= kStateStreams;
        return nullptr;
    }
    // The stream's own use keeps the buffer alive past ReleaseRing and stops the ring from
    // discarding it while the stream is bound.
    m_ringCurrent->AddUse();
    s0 = Stream{nullptr, m_ringCurrent, layout, offset};
    m_stateDirty |= kStateStreams;
    return static_cast<uint8_t*>(mapped.data) + offset;
}

void f3dContext::EndTransientVertices()
{
    // Stream 0 is transient exactly when it has a resource but no f3dBuffer; for an ordinary
    // buffer this does nothing.
    if (m_streams[0].resource && !m_streams[0].buffer)
        m_context->Unmap(m_streams[0].resource->buffer, 0);
}

void f3dContext::ReleaseTransientStreams()
{
    const uint32_t streams = std::min<uint32_t>(m_caps ? m_caps->maxVertexStreams : kStreams, kStreams);
    for (uint32_t s = 0; s < streams; ++s)
    {
        // DropUse also clears the stream's pointer. The layout stays, so a later flush that needs
        // this stream fails until new vertices are bound.
        Stream& st = m_streams[s];
        if (!st.buffer && st.resource)
        {
            f3dBufferResource::DropUse(st.resource);
            st.offset = 0;
            m_stateDirty |= kStateStreams;
        }
    }
    if (!m_indexBuffer && m_indexResource)
    {
        f3dBufferResource::DropUse(m_indexResource);
        m_stateDirty |= kStateIndexBuffer;
    }
}

// Streams give up their uses before the ring does, so the ring buffers can be freed here. The
// colour targets are unset as well, and the sent target record is forgotten.
void f3dContext::ReleaseTransientBuffers()
{
    ReleaseTransientStreams();
    ReleaseRing();
    for (uint32_t i = 0; i < 8; ++i)
        SetRenderTarget(i, nullptr);
    std::fill(std::begin(m_sentTargets), std::end(m_sentTargets), nullptr);
    m_sentDepth = nullptr;
}
