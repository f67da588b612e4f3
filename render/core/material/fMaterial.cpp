/*
 * Makes, shares and tears down reference-counted materials, their passes and material sets, mostly
 * in pooled memory. Creation takes a block, constructs the object in place and takes the
 * references it will hold; the last Release runs the destructor, which gives those references
 * back, and then returns the block. A set releases its materials, a material its passes, and a
 * pass its effects and binders, so dropping one set can run down the whole chain. Set pools appear
 * and vanish with the sets in them, under one lock. Validation walks down the same chain and links
 * a frame at each level.
 */
#include "render/core/material/fMaterial.h"

#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/core/material/fMaterialBinders.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/device/f3dxEffect.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace
{
constexpr size_t kMaterialPoolGrowth = 64;

// Made on first use in static storage and put on the static-pool list, so that the engine's
// shutdown gives their chunks back before the heaps go whenever the first material was made.
fLockFreePool& MaterialObjectPool()
{
    static fLockFreePool pool(&fDefaultParentAllocator(), sizeof(fMaterial) + 16,
                              kMaterialPoolGrowth * (sizeof(fMaterial) + 16) + 16);
    // The comma expression ties Enlist to the initialisation of a local static, so it runs once
    // even when several threads arrive together, and after the pool above has been constructed.
    static const bool enlisted = (pool.Enlist(), true);
    (void)enlisted;
    return pool;
}
fLockFreePool& MaterialPassObjectPool()
{
    static fLockFreePool pool(&fDefaultParentAllocator(), sizeof(fMaterialPass) + 16,
                              kMaterialPoolGrowth * (sizeof(fMaterialPass) + 16) + 16);
    static const bool enlisted = (pool.Enlist(), true);
    (void)enlisted;
    return pool;
}

std::atomic<uint32_t> g_materialCloneFailures{0};

// Set pools by size class (the block size in 4-byte units, 4..16), each with its live-set
// count; the table and the pools' lifetimes change only under the recursive lock.
struct fMaterialSetPoolTable
{
    fCriticalSection lock;
    // Indexed directly by class, hence 17 slots for a highest class of 16. Slot 0 stays null,
    // because class 0 means a heap block.
    fLockFreePool* pools[17] = {};
    // Outside the lock, a class has a pool exactly while its count here is above zero; Allocate
    // and Free both keep this rule.
    uint32_t live[17] = {};
};
fMaterialSetPoolTable& SetPoolTable()
{
    // A static object, not a heap block: the engine heap reports what is still out on it at
    // shutdown, and the table outlives every set.
    static fMaterialSetPoolTable table;
    return table;
}

struct fMaterialSetLockScope
{
    explicit fMaterialSetLockScope(fCriticalSection& l) : lock(l) { lock.Lock(); }
    ~fMaterialSetLockScope() { lock.Unlock(); }
    fCriticalSection& lock;
};
} // namespace

void fMaterialFailNextClones(uint32_t n) { g_materialCloneFailures.store(n, std::memory_order_relaxed); }

f3dxEffect* CloneEffectInstance(f3dxEffect* effect)
{
    if (!effect)
        return nullptr;
    uint32_t failures = g_materialCloneFailures.load(std::memory_order_relaxed);
    // A failed exchange reloads the counter, so the loop ends either with zero left or with one
    // failure claimed by this call. After a request for 2, two calls return null and the third
    // copies again.
    while (failures && !g_materialCloneFailures.compare_exchange_weak(failures, failures - 1))
    {
    }
    if (failures)
        return nullptr;
    return new (std::nothrow) f3dxEffect(*effect);
}

// ---- Material passes -------------------------------------------------------------------------

fMaterialPass* fMaterialPass::FromLink(fRenderNumberedLink* l)
{
    // Valid only for a link that is the base part of some pass's Link; the owner pointer set in
    // Create leads back to the pass.
    return static_cast<Link*>(l)->owner;
}

fMaterialPass* fMaterialPass::Create(fMaterialLibrary* library, fRenderPassBucket* bucket, f3dxEffect* baseEffect,
                                     fMaterialParameterBinder* parameterBinder, fMaterialDrawBinder* drawBinder)
{
    void* block = MaterialPassObjectPool().Pop();
    if (!block)
        return nullptr;
    auto* p = new (block) fMaterialPass;
    p->parameterBinder = parameterBinder;
    p->drawBinder = drawBinder;
    p->baseEffect = baseEffect;
    p->bucket = bucket;
    p->techniqueCount = uint16_t(baseEffect->Definition()->TechniqueCount());
    p->link.number = 0xFFFF;
    p->link.owner = p;
    p->library = library;
    bucket->AddItem(&p->link);
    baseEffect->AddRef();
    if (!parameterBinder && !drawBinder)
    {
        // Both fields name the same effect here, and each holds its own reference, since the
        // destructor releases them separately.
        p->effect = baseEffect;
        baseEffect->AddRef();
    }
    else
    {
        // Binders write values into the effect, so a pass with a binder needs its own copy. If the
        // copy fails, the pass is still made and filed, and the binders are still referenced to
        // match the releases in the destructor.
        p->effect = CloneEffectInstance(baseEffect);
        if (parameterBinder)
        {
            parameterBinder->AddRef();
            if (p->effect)
                parameterBinder->Apply(p->effect);
        }
        if (drawBinder)
        {
            drawBinder->AddRef();
            const uint64_t n = drawBinder->GetCount();
            if (n && p->effect)
            {
                p->drawParameters = static_cast<f3dxEffectParam**>(MemAllocAligned(16, sizeof(void*) * n));
                if (p->drawParameters)
                {
                    // Resolve may leave slots unwritten, as the texture-array binder does for an
                    // entry without a name; null marks those, and its Apply skips them.
                    for (uint64_t i = 0; i < n; ++i)
                        p->drawParameters[i] = nullptr;
                    // Set only once the array exists, so a failed allocation leaves a count of
                    // zero beside the null pointer.
                    p->drawParameterCount = n;
                    drawBinder->Resolve(p->effect, p->drawParameters, n);
                }
            }
        }
    }
    library->FilePass(p);
    return p;
}

fMaterialPass::~fMaterialPass()
{
    // Leaves the library first, while the effects, binders and bucket of this pass are still in
    // place.
    if (passNode && library)
        library->ForgetPass(this);
    if (effect)
        effect->Release();
    if (baseEffect)
        baseEffect->Release();
    if (parameterBinder)
        parameterBinder->Release();
    if (drawBinder)
        drawBinder->Release();
    MemFree(drawParameters);
    if (bucket)
        bucket->RemoveItem(&link);
}

void fMaterialPass::Release()
{
    if (--refCount != 0)
        return;
    // The object was built by placement new in a pool block, so the destructor is called by hand
    // and the block pushed back; delete would hand it to the wrong allocator.
    this->~fMaterialPass();
    MaterialPassObjectPool().Push(this);
}

bool fMaterialPass::Validate(f3dxValidationReporter* reporter, const f3dxValidationFrame* parent)
{
    const f3dxValidationFrame frame{this, nullptr, "fMaterial", parent};
    // A pass without its effect copy draws nothing; it is not a valid pass.
    return effect && effect->Validate(reporter, &frame);
}

// ---- Materials -------------------------------------------------------------------------------

fMaterial* fMaterial::Create(fMaterialLibrary* library, const ResourceReference& fragmentMaterial, const char* name,
                             uint16_t nameSymbol)
{
    void* block = MaterialObjectPool().Pop();
    if (!block)
        return nullptr;
    auto* m = new (block) fMaterial;
    // Only the pointer is kept, and the destructor does not free it, so the caller's string must
    // outlive the material.
    m->name = name ? name : "";
    m->nameSymbol = nameSymbol;
    m->library = library;
    m->fragmentMaterial = new (std::nothrow) ResourceReference(fragmentMaterial.Name(), fragmentMaterial.Provider());
    return m;
}

fMaterial::~fMaterial()
{
    if (mapNode && library)
        library->ForgetMaterial(this);
    for (fMaterialPass*& p : passes)
        if (p)
        {
            p->Release();
            p = nullptr;
        }
    delete fragmentMaterial;
}

void fMaterial::Release()
{
    if (--refCount != 0)
        return;
    this->~fMaterial();
    MaterialObjectPool().Push(this);
}

bool fMaterial::Validate(f3dxValidationReporter* reporter, const f3dxValidationFrame* parent)
{
    const f3dxValidationFrame frame{this, nullptr, "fMaterial", parent};
    bool ok = true;
    // The call stands before "&& ok", so the remaining passes are still checked and reported after
    // one has failed.
    for (fMaterialPass* p : passes)
        if (p)
            ok = p->Validate(reporter, &frame) && ok;
    return ok;
}

// ---- Material sets ---------------------------------------------------------------------------

uint32_t fMaterialSet::TotalEntries() const
{
    const uint32_t n = Count();
    if (!(flags & kExtras))
        return n;
    // With n = 3, the extras bit alone gives 6 entries, and both bits give 4.
    return (flags & kOneExtra) ? n + 1 : 2 * n;
}

fMaterialSet* fMaterialSet::Allocate(uint32_t n)
{
    // The count field holds 13 bits: a larger set could not say how many entries it frees.
    if (n > kMaxMaterials)
        return nullptr;
    // Six entries take 16 + 48 = 64 bytes, class 16, the largest pooled size; seven take 72 bytes
    // and go to the heap as class 0.
    const uint32_t cls = SizeClass(n);
    void* block = nullptr;
    if (cls == 0)
        block = MemAllocAligned(16, BlockBytes(n));
    else
    {
        fMaterialSetPoolTable& t = SetPoolTable();
        fMaterialSetLockScope scope(t.lock);
        if (!t.pools[cls])
            t.pools[cls] = new (std::nothrow)
                fLockFreePool(&fDefaultParentAllocator(), size_t(cls) * 4, 64 * size_t(cls) * 4 + 16);
        if (t.pools[cls])
            block = t.pools[cls]->Pop();
        // When Pop fails and no set of the class lives, the empty pool is deleted again, so that
        // no pool stays behind without a set whose Free would remove it.
        if (block)
            ++t.live[cls];
        else if (t.pools[cls] && t.live[cls] == 0)
        {
            delete t.pools[cls];
            t.pools[cls] = nullptr;
        }
    }
    if (!block)
        return nullptr;
    // The count sits above the 17 reference bits: n = 3 gives 0x60001, three materials and one
    // reference.
    auto* set = new (block) fMaterialSet((n << 17) | 1u);
    // The block's own class, so that extra-entry bits set later never send it to another pool.
    set->padding = cls;
    for (uint32_t i = 0; i < n; ++i)
        set->Entries()[i] = nullptr;
    return set;
}

// Destroys the set whatever its reference count says; Release is the counted way here. Null is
// accepted.
void fMaterialSet::Free(fMaterialSet* set)
{
    if (!set)
        return;
    // Read before the destructor ends the object's life. The destructor runs outside the lock, so
    // the materials it releases are torn down without holding up other set allocations.
    const uint32_t cls = set->padding;
    set->~fMaterialSet();
    if (cls == 0)
    {
        MemFree(set);
        return;
    }
    fMaterialSetPoolTable& t = SetPoolTable();
    fMaterialSetLockScope scope(t.lock);
    // The block goes back before the count is tested, since the last set of a class takes the pool
    // with it. Holding the lock keeps Allocate from popping out of a pool that is being deleted.
    t.pools[cls]->Push(set);
    if (--t.live[cls] == 0)
    {
        delete t.pools[cls];
        t.pools[cls] = nullptr;
    }
}

void fMaterialSet::Release()
{
    // Only the low 17 bits are rewritten. The material count and the extra-entry bits must
    // survive, because the destructor reads them to know how many entries to release.
    const uint32_t count = (flags - 1) & 0x1FFFFu;
    flags = (flags & ~0x1FFFFu) | count;
    if (count == 0)
        Free(this);
}

fMaterialSet::~fMaterialSet()
{
    // Covers extra entries as well as the n materials, so whoever sets the extra bits must have
    // filled or nulled the entries behind them.
    const uint32_t total = TotalEntries();
    for (uint32_t i = 0; i < total; ++i)
        if (fMaterial*& m = Entries()[i])
        {
            m->Release();
            m = nullptr;
        }
}

bool fMaterialSet::Validate(f3dxValidationReporter* reporter, const f3dxValidationFrame* parent)
{
    const f3dxValidationFrame frame{this, nullptr, "fMaterialSet", parent};
    bool ok = true;
    // Visits the n materials only, not the extra entries; null entries count as valid.
    for (uint32_t i = 0; i < Count(); ++i)
        if (fMaterial* m = Entries()[i])
            ok = m->Validate(reporter, &frame) && ok;
    return ok;
}

bool fMaterialSet::PoolExists(uint32_t sizeClass)
{
    fMaterialSetPoolTable& t = SetPoolTable();
    fMaterialSetLockScope scope(t.lock);
    // The range test comes first and guards the index.
    return sizeClass < 17 && t.pools[sizeClass] != nullptr;
}

uint32_t fMaterialSet::PoolLiveSets(uint32_t sizeClass)
{
    fMaterialSetPoolTable& t = SetPoolTable();
    fMaterialSetLockScope scope(t.lock);
    return sizeClass < 17 ? t.live[sizeClass] : 0;
}
