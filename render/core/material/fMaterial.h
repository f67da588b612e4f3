// Materials (a fragment material resolved for one pair of binders), their passes (one per scene
// pass, filed in a bucket's list) and material sets (small arrays of materials from size-class
// pools). Materials and passes are counted with plain integers: they are made, held and released
// on the one thread that builds render objects; the references a pass holds on effects and
// binders are atomic because those are shared with the recording threads.
#pragma once

#include "render/core/scene/fRenderPass.h"

#include <cstdint>

class f3dxEffect;
struct f3dxEffectParam;
class f3dxValidationReporter;
struct f3dxValidationFrame;
class fMaterialDrawBinder;
class fMaterialLibrary;
class fMaterialParameterBinder;
class ResourceReference;
struct fMaterialMapNode;
struct fMaterialPassMapNode;

class fMaterialPass
{
public:
    // Made only by the library after a failed lookup (fMaterialLibrary::GetOrCreatePass); null
    // when the pass pool is exhausted.
    static fMaterialPass* Create(fMaterialLibrary* library, fRenderPassBucket* bucket, f3dxEffect* baseEffect,
                                 fMaterialParameterBinder* parameterBinder, fMaterialDrawBinder* drawBinder);

    virtual bool Validate(f3dxValidationReporter* reporter, const f3dxValidationFrame* parent);

    void AddRef() { ++refCount; }
    void Release();

    // The link in the bucket's list; its number is the pass's index inside the bucket.
    struct Link : fRenderNumberedLink
    {
        fMaterialPass* owner = nullptr;
    };
    Link link;
    // The effect to draw with; null when the private copy could not be made: such a pass draws
    // nothing and never validates.
    f3dxEffect* effect = nullptr;
    f3dxEffect* baseEffect = nullptr;
    fMaterialParameterBinder* parameterBinder = nullptr;
    fMaterialDrawBinder* drawBinder = nullptr;
    f3dxEffectParam** drawParameters = nullptr;
    uint64_t drawParameterCount = 0;
    fMaterialPassMapNode* passNode = nullptr;
    fRenderPassBucket* bucket = nullptr;
    uint32_t refCount = 1;
    uint16_t techniqueCount = 0;
    fMaterialLibrary* library = nullptr;

    uint16_t BucketIndex() const { return uint16_t(link.number); }
    static fMaterialPass* FromLink(fRenderNumberedLink* l);

protected:
    fMaterialPass() = default;
    virtual ~fMaterialPass();
};

class fMaterial
{
public:
    static constexpr uint32_t kMaxPasses = 12;

    // Copies the reference; null when the material pool is exhausted.
    static fMaterial* Create(fMaterialLibrary* library, const ResourceReference& fragmentMaterial, const char* name,
                             uint16_t nameSymbol);

    virtual bool Validate(f3dxValidationReporter* reporter, const f3dxValidationFrame* parent);

    void AddRef() { ++refCount; }
    void Release();

    const char* name = "";
    uint16_t nameSymbol = 0;
    fMaterialMapNode* mapNode = nullptr;
    fMaterialLibrary* library = nullptr;
    ResourceReference* fragmentMaterial = nullptr;
    uint32_t refCount = 1;
    fMaterialPass* passes[kMaxPasses] = {};

protected:
    fMaterial() = default;
    virtual ~fMaterial();
};

// flags: bits 0-16 reference count, 17-29 material count n, bit 30 extra entries behind the n
// materials (bit 31 with it: exactly one, else n). Entries follow the 16-byte header.
class fMaterialSet
{
public:
    static constexpr uint32_t kMaxMaterials = 8191;
    static constexpr uint32_t kPooledEntries = 6;
    static constexpr uint32_t kExtras = 1u << 30, kOneExtra = 1u << 31;

    // n null entries and one reference; null when n is above 8,191 (the count field holds no
    // more) or memory is exhausted.
    static fMaterialSet* Allocate(uint32_t n);
    static void Free(fMaterialSet* set);

    virtual bool Validate(f3dxValidationReporter* reporter, const f3dxValidationFrame* parent);

    // Drops one reference; frees the set at the last.
    void Release();
    void AddRef() { flags = (flags & ~0x1FFFFu) | ((flags + 1) & 0x1FFFFu); }

    uint32_t Count() const { return (flags >> 17) & 0x1FFFu; }
    uint32_t TotalEntries() const;
    fMaterial** Entries() { return reinterpret_cast<fMaterial**>(this + 1); }

    // The block size of a set of t entries in all, and its pool class ((size + 3) / 4); 0 for a
    // heap block.
    static uint32_t BlockBytes(uint32_t t) { return 16 + 8 * t; }
    static uint32_t SizeClass(uint32_t t) { return BlockBytes(t) > 64 ? 0 : (BlockBytes(t) + 3) / 4; }
    // Pool state for tests: whether the class has a pool and how many of its sets live.
    static bool PoolExists(uint32_t sizeClass);
    static uint32_t PoolLiveSets(uint32_t sizeClass);

    uint32_t flags = 0;
    // The size class the block came from (0 for a heap block).
    uint32_t padding = 0;

protected:
    explicit fMaterialSet(uint32_t f) : flags(f) {}
    virtual ~fMaterialSet();
};
static_assert(sizeof(fMaterialSet) == 16);

// A private copy of an effect instance (one reference); null when memory is exhausted.
f3dxEffect* CloneEffectInstance(f3dxEffect* effect);
// Tests make the next n copies fail.
void fMaterialFailNextClones(uint32_t n);
