// The "Particle" resource type (category "VELK", version 31, extension "ParticleEffect"): the
// effect header is the resource's resident record, its contents block one chunk the loader reads,
// checks and fixes up. A refused block is freed and logged naming the effect's file; its header
// keeps no contents, and the type's refusal hook counts it.
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstdint>

struct ParticleEffectDef;

class ParticleEffectLoader : public ResourceTypeLoaderBase
{
public:
    ParticleEffectLoader(ParticleEffectDef* header, const char* entryName)
        : m_header(header), m_entryName(entryName ? entryName : "")
    {
    }
    ~ParticleEffectLoader() override;

    // A non-zero flag is the loader's skip flag: nothing is allocated, read or fixed up.
    bool PrepareChunk(uint32_t size, uint32_t flag) override;
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t flag) override;
    void FinaliseChunk(uint32_t flag) override;
    void ReleaseChunk(uint32_t flag) override;

    // The block while it is read, before the fix-up hands it to the header; tests fill it directly.
    uint8_t* Block() const { return m_block; }

private:
    ParticleEffectDef* m_header;
    fStringA m_entryName;
    uint8_t* m_block = nullptr;
    uint64_t m_length = 0;
};

class ParticleResourceType : public ResourceTypeDesc
{
public:
    // Use-counted: the first Acquire registers the type, the last Release destroys it.
    static ParticleResourceType* Acquire();
    static void Release();
    static ParticleResourceType* Get() { return s_instance; }
    // Effects whose contents are loaded and fixed up now.
    static uint32_t LoadedEffects() { return s_loaded.load(std::memory_order_relaxed); }

    ResourceTypeLoaderBase* CreateLoader(const char* entryName, void* data, ResourceTypeDesc* archiveType) override;
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType) override;

    // Called once per refused effect (after its line is logged), from the loading thread.
    using RefusalHook = void (*)();
    void SetRefusalHook(RefusalHook hook) { m_refused = hook; }

private:
    friend class ParticleEffectLoader;
    ParticleResourceType();
    RefusalHook m_refused = nullptr;
    static ParticleResourceType* s_instance;
    static uint32_t s_uses;
    static std::atomic<uint32_t> s_loaded;
};
