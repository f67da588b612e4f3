// The two binders that specialise a material: a parameter binder writes fixed values once into
// each material pass's private effect copy; a draw binder names parameters that each pass resolves
// once and that its owner fills for every draw. Both are shared by every pass that uses them and
// counted atomically; their values go to the calling thread's slot of the effect.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <atomic>
#include <cstdint>

class f3dDevice;
class f3dTexture;
class f3dxEffect;
struct f3dxEffectParam;
class ResourceProvider;

// The atomic reference count both binder interfaces carry; the last Release deletes the binder.
template <class Binder>
class fMaterialBinderCount
{
public:
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete static_cast<Binder*>(this);
    }
    uint32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_refs{1};
};

class fMaterialParameterBinder : public fMaterialBinderCount<fMaterialParameterBinder>
{
public:
    fMaterialParameterBinder() = default;
    fMaterialParameterBinder(const fMaterialParameterBinder&) = delete;
    fMaterialParameterBinder& operator=(const fMaterialParameterBinder&) = delete;

    virtual ~fMaterialParameterBinder() = default;
    virtual void Apply(f3dxEffect* effect) = 0;
    virtual bool Supports(f3dxEffect* effect) = 0;
    virtual bool FindInt(int32_t* value, uint16_t symbol) { return false; }
};

class fMaterialDrawBinder : public fMaterialBinderCount<fMaterialDrawBinder>
{
public:
    fMaterialDrawBinder() = default;
    fMaterialDrawBinder(const fMaterialDrawBinder&) = delete;
    fMaterialDrawBinder& operator=(const fMaterialDrawBinder&) = delete;

    virtual ~fMaterialDrawBinder() = default;
    virtual void Apply(f3dxEffect* effect, f3dxEffectParam* const* parameters) = 0;
    virtual uint64_t GetCount() = 0;
    virtual void Resolve(f3dxEffect* effect, f3dxEffectParam** parameters, uint64_t n) = 0;
    virtual bool Supports(f3dxEffect* effect) = 0;
    virtual bool GetRenderLayer(int32_t* value, uint16_t symbol, fMaterialParameterBinder* parameterBinder)
    {
        return false;
    }
};

// Fixed typed values. Entries {name symbol (counted), kind, byte offset from the block start};
// the value area starts at the first 16-byte boundary behind the table. The block owns one
// reference of each name and texture it holds.
class fMaterialParameterBlock final : public fMaterialParameterBinder
{
public:
    enum Kind : uint16_t
    {
        kRaw = 0,      // up to 64 bytes, SetRawValue
        kFloat4 = 1,
        kFloat3 = 2,
        kFloat2 = 3,
        kTexture = 4,  // texture pointer
        kFloat = 5,
        kInt = 6,
        kTextureList = 7,  // u8 count, then that many texture pointers (8-aligned)
        kBool = 8,     // u8, written as a 32-bit 0 or 1
    };
    struct Entry
    {
        uint16_t symbol;
        uint16_t kind;
        uint16_t offset;
    };

    // Takes the block (MemAllocAligned) holding `count` entries and their values.
    fMaterialParameterBlock(uint8_t* block, uint32_t count) : m_block(block), m_count(count) {}
    ~fMaterialParameterBlock() override;

    void Apply(f3dxEffect* effect) override;
    bool Supports(f3dxEffect* effect) override;
    bool FindInt(int32_t* value, uint16_t symbol) override;

    const Entry* Entries() const { return reinterpret_cast<const Entry*>(m_block); }
    uint32_t Count() const { return m_count; }

private:
    uint8_t* m_block;
    uint32_t m_count;
};

// Builds a parameter block entry by entry: names are interned in the global symbol table and
// textures referenced as they are added.
class fMaterialParameterBlockBuilder
{
public:
    void AddRaw(const char* name, const void* bytes, uint32_t n);
    void AddFloats(const char* name, const float* v, uint32_t n);  // n of 1..4
    void AddTexture(const char* name, f3dTexture* texture);
    void AddInt(const char* name, int32_t v);
    void AddTextureList(const char* name, f3dTexture* const* textures, uint8_t n);
    void AddBool(const char* name, bool v);
    // Null when out of memory; the builder is empty afterwards either way.
    fMaterialParameterBlock* Build();
    ~fMaterialParameterBlockBuilder();

private:
    struct Pending
    {
        uint16_t symbol, kind;
        uint32_t size;
        uint8_t bytes[72];
    };
    void Add(const char* name, uint16_t kind, const void* bytes, uint32_t n);
    fArray<Pending> m_pending;
};

// Up to two draw binders; the resolved array is the children's arrays in child order.
class fMaterialDrawBinderList final : public fMaterialDrawBinder
{
public:
    fMaterialDrawBinderList(fMaterialDrawBinder* first, fMaterialDrawBinder* second);
    ~fMaterialDrawBinderList() override;

    void Apply(f3dxEffect* effect, f3dxEffectParam* const* parameters) override;
    uint64_t GetCount() override { return m_total; }
    void Resolve(f3dxEffect* effect, f3dxEffectParam** parameters, uint64_t n) override;
    bool Supports(f3dxEffect* effect) override;
    bool GetRenderLayer(int32_t* value, uint16_t symbol, fMaterialParameterBinder* parameterBinder) override;

private:
    fMaterialDrawBinder* m_children[2] = {};
    uint64_t m_counts[2] = {};
    uint32_t m_childCount = 0;
    uint64_t m_total = 0;
};

// Texture parameters whose textures are arrays built, slice by slice, from the same-named
// textures of several fragment materials. Build runs on the device-owner thread outside a
// device frame: it opens and closes one itself.
class fMaterialTextureArrayBinder final : public fMaterialDrawBinder
{
public:
    explicit fMaterialTextureArrayBinder(f3dDevice* device);
    ~fMaterialTextureArrayBinder() override;

    // False (nothing built) when called inside a device frame or off the device-owner thread.
    bool Build(ResourceProvider* context, const char* const* materialNames, uint32_t m,
               const char* const* parameterNames, uint32_t k);
    void Clear();

    void Apply(f3dxEffect* effect, f3dxEffectParam* const* parameters) override;
    uint64_t GetCount() override { return m_entries.Count(); }
    void Resolve(f3dxEffect* effect, f3dxEffectParam** parameters, uint64_t n) override;
    bool Supports(f3dxEffect* effect) override;

    struct Entry
    {
        f3dTexture* texture;
        const char* name;
    };
    const fArray<Entry>& Entries() const { return m_entries; }

private:
    f3dDevice* m_device;
    ResourceProvider* m_context = nullptr;
    fArray<Entry> m_entries;
};

// Writes one texture into element 0 of an object parameter for the calling slot when it differs
// (the effect keeps one reference). Shared by the binders and program assembly.
void fMaterialSetTexture(f3dxEffect* effect, const f3dxEffectParam* param, f3dTexture* texture);
