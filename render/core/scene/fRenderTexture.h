// A render texture owns one f3d texture and caches the target and unordered-access views made
// from it; binders put render textures into target slots or write named effect parameters.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstdint>

class f3dBuffer;
class f3dDevice;
class f3dTexture;
class f3dUnorderedAccessView;
class f3dView;
struct f3dxEffectParam;
class fRenderContext;
class fRenderTargetPool;
class frCamera;

class fRenderTexture
{
public:
    fRenderTexture();
    fRenderTexture(f3dDevice* device, uint8_t format, uint16_t width, uint16_t height, uint16_t flags, uint16_t arraySize);
    explicit fRenderTexture(f3dTexture* texture);
    ~fRenderTexture();
    fRenderTexture(const fRenderTexture&) = delete;
    fRenderTexture& operator=(const fRenderTexture&) = delete;

    bool Create(f3dDevice* device, uint8_t format, uint16_t width, uint16_t height, uint16_t flags, uint16_t arraySize);
    void Wrap(f3dTexture* texture);
    void Release();

    f3dTexture* Texture() const { return m_texture; }
    // Cached per mip; null without texture. The texture keeps the view's reference.
    f3dView* GetRenderTargetView(uint32_t mip);
    // Cached under key 0 whatever the device.
    f3dUnorderedAccessView* GetUnorderedAccessView(f3dDevice* device);
    uint64_t CachedViewCount() const { return m_rtvCache.Size(); }

private:
    f3dTexture* m_texture = nullptr;
    fHashMap<uint32_t, f3dView*> m_rtvCache;
    fHashMap<uint32_t, f3dUnorderedAccessView*> m_uavCache;
};

// What views and effect nodes hold in their target lists and parameter tables.
class fShaderParameterBinder
{
public:
    virtual void Apply(fRenderContext* context) = 0;
    virtual void Clear(fRenderContext* context) = 0;
    virtual void Prepare() = 0;
    virtual ~fShaderParameterBinder() = default;
};

// Target binders answer from their delegate when one is set.
class fTargetBinder : public fShaderParameterBinder
{
public:
    explicit fTargetBinder(fRenderTexture* target = nullptr) : m_target(target) {}

    void Apply(fRenderContext* c) final { m_delegate ? m_delegate->Apply(c) : Bind(c); }
    void Clear(fRenderContext* c) final { m_delegate ? m_delegate->Clear(c) : Unbind(c); }
    void Prepare() final { m_delegate ? m_delegate->Prepare() : Realise(); }
    f3dView* GetRenderTargetView(uint32_t mip) { return m_delegate ? m_delegate->GetRenderTargetView(mip) : OwnRenderTargetView(mip); }
    f3dUnorderedAccessView* GetUnorderedAccessView(f3dDevice* d) { return m_delegate ? m_delegate->GetUnorderedAccessView(d) : OwnUnorderedAccessView(d); }
    uint32_t IsValid() { return m_delegate ? m_delegate->IsValid() : OwnIsValid(); }
    bool GetSize(uint32_t* width, uint32_t* height) { return m_delegate ? m_delegate->GetSize(width, height) : OwnGetSize(width, height); }
    // Resolving kinds copy or resolve `source` into their own texture; the others do nothing.
    virtual void Resolve(fRenderContext*, fTargetBinder*) {}

    void SetDelegate(fTargetBinder* delegate) { m_delegate = delegate; }
    fTargetBinder* Delegate() const { return m_delegate; }
    void SetTarget(fRenderTexture* target) { m_target = target; }
    fRenderTexture* Target() const { return m_target; }

protected:
    virtual void Bind(fRenderContext* context) = 0;
    virtual void Unbind(fRenderContext* context) = 0;
    virtual void Realise();
    virtual f3dView* OwnRenderTargetView(uint32_t mip);
    virtual f3dUnorderedAccessView* OwnUnorderedAccessView(f3dDevice* device);
    virtual uint32_t OwnIsValid();
    virtual bool OwnGetSize(uint32_t* width, uint32_t* height);

    fTargetBinder* m_delegate = nullptr;
    fRenderTexture* m_target;
};

class fColourTargetBinder : public fTargetBinder
{
public:
    using fTargetBinder::fTargetBinder;

protected:
    void Bind(fRenderContext* context) override;
    void Unbind(fRenderContext* context) override;
};

class fColourResolveTargetBinder final : public fColourTargetBinder
{
public:
    using fColourTargetBinder::fColourTargetBinder;
    void Resolve(fRenderContext* context, fTargetBinder* source) override;
};

class fDepthTargetBinder : public fTargetBinder
{
public:
    using fTargetBinder::fTargetBinder;

protected:
    void Bind(fRenderContext* context) override;
    void Unbind(fRenderContext* context) override;
};

// A depth target whose Resolve fills its own texture from a (multisampled) source. With a pool,
// both target names and a camera it also writes the pool's linear-depth and hi-Z targets in the
// same pass; otherwise it resolves or, for a matching source, copies.
class fDepthResolveTargetBinder final : public fDepthTargetBinder
{
public:
    explicit fDepthResolveTargetBinder(f3dDevice* device, fRenderTexture* target = nullptr)
        : fDepthTargetBinder(target), m_device(device)
    {
    }
    void Resolve(fRenderContext* context, fTargetBinder* source) override;
    void SetHiZTargets(fRenderTargetPool* pool, const SymbolHandle& linearDepth, const SymbolHandle& hiZ)
    {
        m_pool = pool;
        m_linearName = linearDepth;
        m_hiZName = hiZ;
    }
    void SetCamera(const frCamera* camera) { m_camera = camera; }

protected:
    void Realise() override;

private:
    f3dDevice* m_device;
    SymbolHandle m_linearName, m_hiZName;
    const frCamera* m_camera = nullptr;
    fRenderTargetPool* m_pool = nullptr;
};

class fMultiTargetBinder final : public fTargetBinder
{
public:
    static constexpr uint32_t kMaxTargets = 8;
    fMultiTargetBinder() = default;
    // False when all eight are taken.
    bool AddTexture(fRenderTexture* texture);
    f3dView* GetTargetView(uint32_t index);

protected:
    void Bind(fRenderContext* context) override;
    void Unbind(fRenderContext* context) override;
    void Realise() override;
    f3dView* OwnRenderTargetView(uint32_t mip) override;
    f3dUnorderedAccessView* OwnUnorderedAccessView(f3dDevice* device) override;
    uint32_t OwnIsValid() override { return m_count; }
    bool OwnGetSize(uint32_t* width, uint32_t* height) override;

private:
    fRenderTexture* m_textures[kMaxTargets] = {};
    uint32_t m_count = 0;
};

// A named effect parameter, resolved on the first Apply against the context's effect with the
// pool's shared parameters. The resolved parameter is published with a relaxed atomic: threads
// that resolve at once store the same one.
class fParameterBinderBase : public fShaderParameterBinder
{
public:
    explicit fParameterBinderBase(const char* name) : m_name(name) {}
    void Prepare() override {}
    const f3dxEffectParam* Parameter() const { return m_param.load(std::memory_order_relaxed); }
    const char* Name() const { return m_name; }

protected:
    const f3dxEffectParam* Resolve(fRenderContext* context);
    void WriteRaw(fRenderContext* context, const void* value);
    void WriteResource(fRenderContext* context, void* object);

    const char* m_name;
    std::atomic<const f3dxEffectParam*> m_param{nullptr};
};

template <typename T, int Kind>
class fValueParameterBinder final : public fParameterBinderBase
{
public:
    fValueParameterBinder(const char* name, const T& value) : fParameterBinderBase(name), value(value) {}
    void Apply(fRenderContext* context) override
    {
        if (Resolve(context))
            WriteRaw(context, &value);
    }
    void Clear(fRenderContext* context) override
    {
        if (Parameter())
        {
            const T reset = ResetValue();
            WriteRaw(context, &reset);
        }
    }
    static T ResetValue();
    T value;
};

struct fBinderFloat2
{
    float x, y;
};
struct fBinderFloat4
{
    float x, y, z, w;
};
struct fBinderInt4
{
    uint32_t x, y, z, w;
};
// The bool binder writes its byte as a 32-bit 0 or 1.
using fBoolParameterBinder = fValueParameterBinder<uint32_t, 0>;
using fIntParameterBinder = fValueParameterBinder<int32_t, 1>;
using fFloatParameterBinder = fValueParameterBinder<float, 2>;
using fFloat2ParameterBinder = fValueParameterBinder<fBinderFloat2, 3>;
using fFloat4ParameterBinder = fValueParameterBinder<fBinderFloat4, 4>;
using fInt4ParameterBinder = fValueParameterBinder<fBinderInt4, 5>;

class fTextureParameterBinder final : public fParameterBinderBase
{
public:
    fTextureParameterBinder(const char* name, fRenderTexture* texture) : fParameterBinderBase(name), texture(texture) {}
    void Apply(fRenderContext* context) override;
    void Clear(fRenderContext* context) override;
    void Prepare() override;
    fRenderTexture* texture;
    // Written in place of no texture, and by Clear, for a parameter that programs always read
    // (an effect whose sampler pair has no texture does not draw).
    f3dTexture* fallback = nullptr;
};

class fBufferParameterBinder final : public fParameterBinderBase
{
public:
    fBufferParameterBinder(const char* name, f3dBuffer* buffer);
    ~fBufferParameterBinder() override;
    void SetBuffer(f3dBuffer* buffer);
    f3dBuffer* Buffer() const { return m_buffer; }
    void Apply(fRenderContext* context) override;
    void Clear(fRenderContext* context) override;
    void Prepare() override;

private:
    f3dBuffer* m_buffer = nullptr;
};
