// A view's pool of intermediate render targets. Nodes declare named targets (name + description);
// each frame a declaration is bound lazily to a pooled slot, and declarations of identical
// descriptions share a slot whenever it is free (no live handle copy, not locked, not persistent).
// Slots idle for 30 sweeps are freed. The pool has no lock: one view's calls never overlap.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

class DebugValuePage;
class f3dDevice;
class f3dObject;
class f3dSurface;
class f3dTexture;
class f3dUnorderedAccessView;
class f3dView;
class fRenderTargetPool;

// Nine words compared as a whole.
struct fRenderTargetDesc
{
    uint32_t kind = 0;  // 1 2D texture (array), 2 volume; anything else makes no texture
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t format = 0;
    uint32_t flags = 0;
    uint32_t mips = 1;  // 0: the full chain
    uint32_t multisample = 0;
    uint32_t arraySize = 1;

    bool operator==(const fRenderTargetDesc& o) const
    {
        return kind == o.kind && width == o.width && height == o.height && depth == o.depth && format == o.format &&
               flags == o.flags && mips == o.mips && multisample == o.multisample && arraySize == o.arraySize;
    }
    bool operator!=(const fRenderTargetDesc& o) const { return !(*this == o); }
    // width x height x depth x array size x element bytes, in 32-bit arithmetic.
    uint32_t Bytes() const;
};

constexpr uint32_t kRenderTargetUnbound = 0xFFFFFFFFu;

// A value copied freely by the nodes: every live copy of a bound handle counts a use on its slot.
class fRenderTargetHandle
{
public:
    fRenderTargetHandle() = default;
    fRenderTargetHandle(fRenderTargetPool* pool, const fRenderTargetDesc& desc, const SymbolHandle& name)
        : pool(pool), desc(desc), name(name)
    {
    }
    fRenderTargetHandle(const fRenderTargetHandle& other);
    fRenderTargetHandle& operator=(const fRenderTargetHandle& other)
    {
        Assign(other);
        return *this;
    }
    ~fRenderTargetHandle() { Release(); }

    void Assign(const fRenderTargetHandle& other);
    // Drops the use and the name reference; the handle is blank afterwards but for its pool.
    void Release();
    // The slot's texture; null when the slot is not in the pool or has no texture.
    f3dTexture* GetTexture() const;
    bool IsBound() const { return pool && slot != kRenderTargetUnbound; }

    fRenderTargetPool* pool = nullptr;
    fRenderTargetDesc desc;
    SymbolHandle name;
    uint32_t slot = kRenderTargetUnbound;

private:
    void CountUse();
    void DropUse();
};

struct fRenderTargetSlot
{
    uint32_t index = 0;
    fRenderTargetDesc desc;
    uint8_t locked = 0;
    // Content survives into the next frame: never shared, unbound or swept.
    uint8_t persistent = 0;
    uint32_t useCount = 0;
    uint32_t peakUse = 0;  // since the last sweep
    uint32_t idlePasses = 0;
    f3dTexture* texture = nullptr;      // one reference; null when it could not be made
    f3dObject* secondObject = nullptr;  // a user's extra object, released with the slot
    // Cached views, one reference each.
    fHashMap<uint32_t, f3dView*> renderTargetViews;                // by mip
    fHashMap<uint32_t, f3dUnorderedAccessView*> unorderedViews;    // by mip << 16
    fHashMap<uint32_t, f3dSurface*> surfaces;                      // key 0
    fHashMap<uint32_t, f3dUnorderedAccessView*> surfaceUnordered;  // key 0
};

class fRenderTargetPool
{
public:
    using DeclarationMap = fHashMap<SymbolHandle, fRenderTargetHandle>;
    using SlotMap = fHashMap<uint32_t, fRenderTargetSlot*>;
    static constexpr uint32_t kIdleSweepsBeforeRelease = 30;

    explicit fRenderTargetPool(f3dDevice* device) : m_device(device) {}
    ~fRenderTargetPool() { Reset(); }
    fRenderTargetPool(const fRenderTargetPool&) = delete;
    fRenderTargetPool& operator=(const fRenderTargetPool&) = delete;

    // Releases every slot and forgets every declaration.
    void Reset();
    // Releases every slot; the declarations stay, unbound.
    void ReleaseTextures();

    // A name already declared keeps its first description. The result carries its own reference.
    SymbolHandle DeclareTarget(const char* name, uint32_t width, uint32_t height, uint32_t format, uint32_t flags,
                               uint32_t mips, uint32_t multisample, uint32_t arraySize);
    SymbolHandle DeclareVolumeTarget(const char* name, uint32_t width, uint32_t height, uint32_t depth,
                                     uint32_t format, uint32_t flags);
    bool HasTarget(const SymbolHandle& name) const;
    // Forgets a declaration (its slot stays pooled for others); false when it was not declared.
    bool RemoveTarget(const SymbolHandle& name);
    // mips 0 keeps the declared mip count. An undeclared name does nothing.
    void ResizeTarget(const SymbolHandle& name, uint32_t width, uint32_t height, uint32_t mips);
    void ResizeVolumeTarget(const SymbolHandle& name, uint32_t width, uint32_t height, uint32_t depth);

    // The declaration's handle, resolved. The name must be declared (HasTarget).
    fRenderTargetHandle& GetHandle(const SymbolHandle& name);
    fRenderTargetSlot& LockTarget(const SymbolHandle& name);
    void UnlockTarget(const SymbolHandle& name);
    // Exchanges the two declarations' complete handles; the map keys stay.
    void SwapTargets(const SymbolHandle& a, const SymbolHandle& b);
    // The first free slot of an identical description, else a new one.
    uint32_t FindSlot(const fRenderTargetDesc& desc);

    // Cached views of a slot, owned by the pool (no reference for the caller). Null when the
    // slot is not in the pool, has no texture, or its texture's resource cannot be made.
    f3dView* GetRenderTargetView(uint32_t slot, uint32_t mip);
    f3dUnorderedAccessView* GetUnorderedAccessView(uint32_t slot, uint32_t mip);
    f3dSurface* GetSurface(uint32_t slot);
    f3dUnorderedAccessView* GetSurfaceUnorderedAccessView(uint32_t slot);

    // Frame passes, in this order at a view's frame set-up.
    void UnbindTargets();
    void ReleaseUnusedSlots();
    void RealiseTextures();

    uint64_t GetDeclaredBytes() const;
    uint64_t GetPooledBytes() const;
    // The pool's page of the view system's debug screen.
    void PrintReport(DebugValuePage& page) const;

    fRenderTargetSlot* FindSlotRecord(uint32_t index) const;
    const DeclarationMap& GetDeclarations() const { return m_declarations; }
    const SlotMap& GetSlots() const { return m_slots; }
    f3dDevice* GetDevice() const { return m_device; }

private:
    fRenderTargetHandle* Resolve(const SymbolHandle& name);
    void Resize(const SymbolHandle& name, uint32_t width, uint32_t height, uint32_t depth, uint32_t mips);
    uint32_t CreateSlot(const fRenderTargetDesc& desc);
    f3dTexture* CreateTexture(const fRenderTargetDesc& desc);
    // The slot's texture with a device resource, made now when missing; null when none can be.
    f3dTexture* RealisedTexture(fRenderTargetSlot& slot);
    static void ReleaseSlotResources(fRenderTargetSlot& slot);
    void ReleaseSlot(uint32_t index);
    SymbolHandle Declare(const char* name, const fRenderTargetDesc& desc);

    f3dDevice* m_device;
    DeclarationMap m_declarations;
    SlotMap m_slots;
};
