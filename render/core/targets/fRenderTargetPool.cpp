// The render target pool: declarations, slots, view caches, the frame passes and the report.
#include "render/core/targets/fRenderTargetPool.h"

#include "kestro/src/core/debug/DebugValuePage.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"

#include <atomic>

namespace
{
// Slot numbers are never reused while the program runs, across all pools.
std::atomic<uint32_t> g_renderTargetSlotCounter{0};

// Each cache entry owns one reference, given up here. The map is emptied afterwards so that a
// second pass over the same slot cannot release an object twice.
template <typename Object>
void ReleaseCached(fHashMap<uint32_t, Object*>& cache)
{
    for (auto& node : cache)
        if (node.value)
            node.value->Release();
    cache.Clear();
}
} // namespace

// Counts the top mip only: the mip count and multisample do not enter the product. A 1920x1080
// target with depth 1, array size 1 and a 4-byte element gives 8,294,400. Format 0 gives 0.
uint32_t fRenderTargetDesc::Bytes() const
{
    const uint32_t element = format ? GetFormatElementSize(int32_t(format), 0) : 0;
    return width * height * depth * arraySize * element;
}

// ---- Handles --------------------------------------------------------------------------------

fRenderTargetHandle::fRenderTargetHandle(const fRenderTargetHandle& other)
    : pool(other.pool), desc(other.desc), name(other.name), slot(other.slot)
{
    CountUse();
}

// peakUse keeps the highest count since the last ReleaseUnusedSlots, so a slot that was taken and
// dropped again between two sweeps still shows as used.
void fRenderTargetHandle::CountUse()
{
    if (!IsBound())
        return;
    if (fRenderTargetSlot* s = pool->FindSlotRecord(slot))
    {
        ++s->useCount;
        if (s->useCount > s->peakUse)
            s->peakUse = s->useCount;
    }
}

void fRenderTargetHandle::DropUse()
{
    if (!IsBound())
        return;
    // UnbindTargets zeroes the counts while copies may still hold the slot number. Their later
    // drop must stop at 0, as an unsigned count would wrap to a huge value and FindSlot would
    // never offer the slot again.
    if (fRenderTargetSlot* s = pool->FindSlotRecord(slot))
        if (s->useCount)
            --s->useCount;
}

void fRenderTargetHandle::Assign(const fRenderTargetHandle& other)
{
    // The old use has to be dropped while pool and slot still name the old record; after the copy
    // below, the drop would hit the new one.
    DropUse();
    pool = other.pool;
    desc = other.desc;
    name = other.name;
    slot = other.slot;
    CountUse();
}

// Gives up the use and the name, but pool and desc stay. The slot itself is not freed here, even
// at a count of 0; that is left to ReleaseUnusedSlots.
void fRenderTargetHandle::Release()
{
    DropUse();
    slot = kRenderTargetUnbound;
    name.Release();
}

f3dTexture* fRenderTargetHandle::GetTexture() const
{
    if (!IsBound())
        return nullptr;
    // Looked up by number on every call instead of keeping a pointer: after an in-place Resize the
    // handle gives the new texture, and after the slot is released it gives null.
    fRenderTargetSlot* s = pool->FindSlotRecord(slot);
    return s ? s->texture : nullptr;
}

// ---- Declarations ---------------------------------------------------------------------------

void fRenderTargetPool::Reset()
{
    for (auto& node : m_slots)
        ReleaseSlotResources(*node.value);
    // Releasing a declaration writes to the use count of its slot record, so the records may be
    // deleted only after this loop. Their textures and views are already gone by then.
    for (auto& node : m_declarations)
        node.value.Release();
    m_declarations.Clear();
    for (auto& node : m_slots)
        delete node.value;
    m_slots.Clear();
}

// Drops every slot but keeps the declarations, so the next Resolve of a name makes a new slot from
// the stored description. Handles held elsewhere keep their old number, which finds no record any
// more because numbers are not reused.
void fRenderTargetPool::ReleaseTextures()
{
    for (auto& node : m_declarations)
    {
        fRenderTargetHandle& declaration = node.value;
        // Set directly, without DropUse: all slot records are deleted below, so their counts no
        // longer matter.
        declaration.slot = kRenderTargetUnbound;
    }
    for (auto& node : m_slots)
    {
        ReleaseSlotResources(*node.value);
        delete node.value;
    }
    m_slots.Clear();
}

SymbolHandle fRenderTargetPool::Declare(const char* name, const fRenderTargetDesc& desc)
{
    SymbolHandle handle(name);
    // The first declaration of a name wins; a later one with another description changes nothing,
    // and a new size has to go through Resize. No slot or texture is made here, that waits for the
    // first Resolve.
    if (!m_declarations.Contains(handle))
        m_declarations.Insert(handle, fRenderTargetHandle(this, desc, handle));
    return handle;
}

SymbolHandle fRenderTargetPool::DeclareTarget(const char* name, uint32_t width, uint32_t height, uint32_t format,
                                              uint32_t flags, uint32_t mips, uint32_t multisample, uint32_t arraySize)
{
    // The leading 1 is the kind that CreateTexture tests for a 2D texture; volumes pass 2, with
    // one mip, multisample 0 and array size 1.
    return Declare(name, {1, width, height, 1, format, flags, mips, multisample, arraySize});
}

SymbolHandle fRenderTargetPool::DeclareVolumeTarget(const char* name, uint32_t width, uint32_t height, uint32_t depth,
                                                    uint32_t format, uint32_t flags)
{
    return Declare(name, {2, width, height, depth, format, flags, 1, 0, 1});
}

bool fRenderTargetPool::HasTarget(const SymbolHandle& name) const
{
    return m_declarations.Size() != 0 && m_declarations.Contains(name);
}

void fRenderTargetPool::ResizeTarget(const SymbolHandle& name, uint32_t width, uint32_t height, uint32_t mips)
{
    Resize(name, width, height, 0, mips);
}

void fRenderTargetPool::ResizeVolumeTarget(const SymbolHandle& name, uint32_t width, uint32_t height, uint32_t depth)
{
    Resize(name, width, height, depth, 0);
}

void fRenderTargetPool::Resize(const SymbolHandle& name, uint32_t width, uint32_t height, uint32_t depth, uint32_t mips)
{
    fRenderTargetHandle* declaration = m_declarations.Find(name);
    if (!declaration)
        return;
    // Depth 0 keeps the depth, mips 0 the mip count.
    auto apply = [&](fRenderTargetDesc& d) {
        d.width = width;
        d.height = height;
        if (depth)
            d.depth = depth;
        if (mips)
            d.mips = mips;
    };
    // The declaration changes even when it has no slot, so a target resized before its first use
    // is created at the new size.
    apply(declaration->desc);
    const fRenderTargetDesc desc = declaration->desc;
    fRenderTargetSlot* slot = declaration->IsBound() ? FindSlotRecord(declaration->slot) : nullptr;
    if (!slot)
        return;
    // With at most one counted use the slot is rebuilt in place and keeps its number. The cached
    // views belong to the old texture, so they are released with it before the new one is made.
    if (slot->useCount <= 1)
    {
        ReleaseSlotResources(*slot);
        apply(slot->desc);
        slot->texture = CreateTexture(slot->desc);
        return;
    }
    // Shared: this declaration moves to a slot of its new description.
    --slot->useCount;
    const bool persistent = slot->persistent != 0;
    declaration->slot = FindSlot(desc);
    // FindSlot passes over persistent slots, so the slot it returns lacks the flag. Without
    // carrying it over, the next UnbindTargets would unbind this declaration.
    if (persistent)
        if (fRenderTargetSlot* moved = FindSlotRecord(declaration->slot))
            moved->persistent = 1;
}

// ---- Resolving ------------------------------------------------------------------------------

fRenderTargetHandle* fRenderTargetPool::Resolve(const SymbolHandle& name)
{
    fRenderTargetHandle* declaration = m_declarations.Find(name);
    if (!declaration)
        return nullptr;
    // A binding whose slot is gone (swept) counts as unbound.
    if (!declaration->IsBound() || !FindSlotRecord(declaration->slot))
    {
        declaration->pool = this;
        // Binding does not raise the use count; only copying or assigning a handle does. Until
        // someone holds a copy or locks the slot, another declaration with an equal description
        // can be given the same slot.
        declaration->slot = FindSlot(declaration->desc);
    }
    return declaration;
}

// The name must have been declared, as Resolve gives null for an unknown one; HasTarget can tell
// beforehand. The same holds for LockTarget.
fRenderTargetHandle& fRenderTargetPool::GetHandle(const SymbolHandle& name) { return *Resolve(name); }

fRenderTargetSlot& fRenderTargetPool::LockTarget(const SymbolHandle& name)
{
    fRenderTargetSlot* slot = FindSlotRecord(Resolve(name)->slot);
    // A locked slot is passed over by FindSlot even at use count 0, and the sweep does not count
    // it as idle. This is a flag, not a count: one UnlockTarget undoes several locks, and
    // UnbindTargets clears it too.
    slot->locked = 1;
    return *slot;
}

void fRenderTargetPool::UnlockTarget(const SymbolHandle& name)
{
    if (fRenderTargetHandle* declaration = Resolve(name))
        if (fRenderTargetSlot* slot = FindSlotRecord(declaration->slot))
            slot->locked = 0;
}

void fRenderTargetPool::SwapTargets(const SymbolHandle& a, const SymbolHandle& b)
{
    fRenderTargetHandle* first = Resolve(a);
    fRenderTargetHandle* second = Resolve(b);
    if (!first || !second || first == second)
        return;
    // The copy holds a use of the first slot while that declaration is overwritten. Assign moves
    // description and name along with the slot, so a later Resize under either name works on the
    // description that was swapped in.
    fRenderTargetHandle keep(*first);
    first->Assign(*second);
    second->Assign(keep);
}

uint32_t fRenderTargetPool::FindSlot(const fRenderTargetDesc& desc)
{
    for (auto& node : m_slots)
    {
        const fRenderTargetSlot& slot = *node.value;
        // The description must match exactly; a larger slot is not taken for a smaller request.
        // Two equal targets share one slot when the first has no counted use left by the time the
        // second is resolved.
        if (slot.desc == desc && slot.useCount == 0 && !slot.locked && !slot.persistent)
            return slot.index;
    }
    return CreateSlot(desc);
}

fRenderTargetSlot* fRenderTargetPool::FindSlotRecord(uint32_t index) const
{
    if (index == kRenderTargetUnbound)
        return nullptr;
    fRenderTargetSlot* const* found = m_slots.Find(index);
    return found ? *found : nullptr;
}

// ---- Slots ----------------------------------------------------------------------------------

f3dTexture* fRenderTargetPool::CreateTexture(const fRenderTargetDesc& desc)
{
    // Without a device the slot still exists with its description, but its texture stays null and
    // the view getters return null.
    if (!m_device)
        return nullptr;
    if (desc.kind == 1)
        return m_device->CreateTexture2D(uint8_t(desc.format), uint16_t(desc.width), uint16_t(desc.height),
                                         uint8_t(desc.mips), uint16_t(desc.flags), uint16_t(desc.multisample),
                                         uint16_t(desc.arraySize), nullptr);
    if (desc.kind == 2)
        return m_device->CreateTexture3D(uint8_t(desc.format), uint16_t(desc.width), uint16_t(desc.height),
                                         uint16_t(desc.depth), uint8_t(desc.mips), uint16_t(desc.flags));
    return nullptr;
}

uint32_t fRenderTargetPool::CreateSlot(const fRenderTargetDesc& desc)
{
    auto* slot = new fRenderTargetSlot;
    slot->desc = desc;
    slot->texture = CreateTexture(desc);
    // Relaxed order is enough, since only the uniqueness of the number matters and no other data
    // is published through the counter.
    slot->index = g_renderTargetSlotCounter.fetch_add(1, std::memory_order_relaxed);
    m_slots.Insert(slot->index, slot);
    return slot->index;
}

void fRenderTargetPool::ReleaseSlotResources(fRenderTargetSlot& slot)
{
    ReleaseCached(slot.unorderedViews);
    ReleaseCached(slot.renderTargetViews);
    ReleaseCached(slot.surfaceUnordered);
    ReleaseCached(slot.surfaces);
    if (slot.secondObject)
        slot.secondObject->Release();
    if (slot.texture)
        slot.texture->Release();
    // Resize goes on using the record after this call, so the pointers must not keep naming
    // released objects.
    slot.secondObject = nullptr;
    slot.texture = nullptr;
}

bool fRenderTargetPool::RemoveTarget(const SymbolHandle& name)
{
    fRenderTargetHandle* h = m_declarations.Find(name);
    if (!h)
        return false;
    // Drops the declaration's use before the entry goes. The slot stays in the pool, where
    // FindSlot can hand it out again or the sweep retires it.
    h->Release();
    return m_declarations.Erase(name) != 0;
}

// Declarations bound to this number are not touched. Resolve notices that the record is missing
// and binds them to another slot.
void fRenderTargetPool::ReleaseSlot(uint32_t index)
{
    fRenderTargetSlot* slot = FindSlotRecord(index);
    if (!slot)
        return;
    ReleaseSlotResources(*slot);
    m_slots.Erase(index);
    delete slot;
}

f3dTexture* fRenderTargetPool::RealisedTexture(fRenderTargetSlot& slot)
{
    f3dTexture* texture = slot.texture;
    if (!texture)
        return nullptr;
    // The device resource is made on first need. If that fails nothing is stored, so the next call
    // tries again.
    if (!texture->Resource())
        if (f3dTextureResource* resource = m_device->CreateD3DTexture(texture, nullptr))
            texture->SetResource(resource);
    return texture->Resource() ? texture : nullptr;
}

// ---- View caches ----------------------------------------------------------------------------

f3dView* fRenderTargetPool::GetRenderTargetView(uint32_t index, uint32_t mip)
{
    fRenderTargetSlot* slot = FindSlotRecord(index);
    if (!slot)
        return nullptr;
    if (f3dView* const* cached = slot->renderTargetViews.Find(mip))
        return *cached;
    f3dTexture* texture = RealisedTexture(*slot);
    if (!texture)
        return nullptr;
    f3dView* view = texture->GetRenderTargetView(0, uint8_t(mip));
    // The cache keeps the reference and the caller only borrows the view, which lasts until the
    // slot's resources are released. A failed view is not cached and will be tried again.
    if (view)
        slot->renderTargetViews.Insert(mip, view);
    return view;
}

f3dUnorderedAccessView* fRenderTargetPool::GetUnorderedAccessView(uint32_t index, uint32_t mip)
{
    fRenderTargetSlot* slot = FindSlotRecord(index);
    if (!slot)
        return nullptr;
    // The mip sits in the upper half of the key: mip 2 gives 131072.
    const uint32_t key = mip << 16;
    if (f3dUnorderedAccessView* const* cached = slot->unorderedViews.Find(key))
        return *cached;
    // Built on the render target view of the same mip, which this call also puts in its cache;
    // without that view there is no unordered one.
    f3dView* view = GetRenderTargetView(index, mip);
    if (!view)
        return nullptr;
    f3dUnorderedAccessView* uav = f3dView::CreateUnorderedAccessView(m_device, view, view->Format());
    if (uav)
        slot->unorderedViews.Insert(key, uav);
    return uav;
}

f3dSurface* fRenderTargetPool::GetSurface(uint32_t index)
{
    fRenderTargetSlot* slot = FindSlotRecord(index);
    if (!slot)
        return nullptr;
    if (f3dSurface* const* cached = slot->surfaces.Find(0))
        return *cached;
    f3dTexture* texture = RealisedTexture(*slot);
    if (!texture)
        return nullptr;
    f3dSurface* surface = texture->GetSurface(0);
    if (surface)
        slot->surfaces.Insert(0, surface);
    return surface;
}

f3dUnorderedAccessView* fRenderTargetPool::GetSurfaceUnorderedAccessView(uint32_t index)
{
    fRenderTargetSlot* slot = FindSlotRecord(index);
    if (!slot)
        return nullptr;
    if (f3dUnorderedAccessView* const* cached = slot->surfaceUnordered.Find(0))
        return *cached;
    f3dSurface* surface = GetSurface(index);
    if (!surface)
        return nullptr;
    f3dUnorderedAccessView* uav = f3dSurface::CreateUnorderedAccessView(m_device, surface, surface->Format());
    if (uav)
        slot->surfaceUnordered.Insert(0, uav);
    return uav;
}

// ---- Frame passes ---------------------------------------------------------------------------

void fRenderTargetPool::UnbindTargets()
{
    for (auto& node : m_declarations)
    {
        fRenderTargetHandle& declaration = node.value;
        if (!declaration.IsBound())
            continue;
        fRenderTargetSlot* slot = FindSlotRecord(declaration.slot);
        // Persistent slots keep their declaration from frame to frame. The slot number is cleared
        // directly because Release would also drop the name.
        if (!slot || !slot->persistent)
            declaration.slot = kRenderTargetUnbound;
    }
    for (auto& node : m_slots)
    {
        node.value->locked = 0;
        // peakUse is left alone, so a sweep that runs after this still sees the use made before
        // it.
        node.value->useCount = 0;
    }
}

void fRenderTargetPool::ReleaseUnusedSlots()
{
    fHashMap<uint32_t, uint8_t> expired;
    for (auto& node : m_slots)
    {
        fRenderTargetSlot& slot = *node.value;
        if (slot.peakUse >= 1 || slot.locked || slot.persistent)
            slot.idlePasses = 0;
        else
            ++slot.idlePasses;
        slot.peakUse = 0;
        // A slot goes at the kIdleSweepsBeforeRelease-th idle sweep in a row; one sweep that finds
        // it used, locked or persistent starts the count again at 0.
        if (slot.idlePasses >= kIdleSweepsBeforeRelease)
            expired.Insert(slot.index, 1);
    }
    // ReleaseSlot erases from m_slots, so the numbers are collected first and released once the
    // walk over that map is done.
    for (auto& node : expired)
        ReleaseSlot(node.key);
}

void fRenderTargetPool::RealiseTextures()
{
    for (auto& node : m_slots)
    {
        f3dTexture* texture = node.value->texture;
        // Creates the resources ahead of the view getters, which would otherwise do it one by one
        // on first use.
        if (texture && !texture->Resource())
            if (f3dTextureResource* resource = m_device->CreateD3DTexture(texture, nullptr))
                texture->SetResource(resource);
    }
}

// ---- Accounting -----------------------------------------------------------------------------

uint64_t fRenderTargetPool::GetDeclaredBytes() const
{
    uint64_t bytes = 0;
    for (auto& node : m_declarations)
        bytes += node.value.desc.Bytes();
    return bytes;
}

uint64_t fRenderTargetPool::GetPooledBytes() const
{
    uint64_t bytes = 0;
    for (auto& node : m_slots)
        bytes += node.value->desc.Bytes();
    return bytes;
}

// Three declarations of 8,294,400 bytes sharing one slot print 3 descriptors, 1 texture and 2
// reused, with 24,883,200 bytes needed, 8,294,400 used (7.910 MB) and 16,588,800 saved.
void fRenderTargetPool::PrintReport(DebugValuePage& page) const
{
    static const char* const kDashes = "----------------------------------------";
    const uint32_t descriptors = uint32_t(m_declarations.Size());
    const uint32_t textures = uint32_t(m_slots.Size());
    const uint64_t needed = GetDeclaredBytes();
    const uint64_t used = GetPooledBytes();
    const uint64_t saved = needed - used;
    const float toMegabytes = 1.0f / 1048576.0f;
    page.AddLine(fStringA("Texture Info: "));
    page.AddLine(fStringA(kDashes));
    page.Printf("Descriptors: %u", descriptors);
    page.Printf("Textures: %u", textures);
    page.Printf("Reused: %u", descriptors - textures);
    page.AddLine(fStringA(""));
    page.AddLine(fStringA("Memory:"));
    page.AddLine(fStringA(kDashes));
    page.Printf("Needed: %.3f MB( %u bytes )", double(float(needed) * toMegabytes), uint32_t(needed));
    page.Printf("Used: %.3f MB ( %u bytes )", double(float(used) * toMegabytes), uint32_t(used));
    page.Printf("Saved: %.3f MB ( %u bytes )", double(float(saved) * toMegabytes), uint32_t(saved));
}
