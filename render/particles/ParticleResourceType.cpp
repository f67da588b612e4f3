// The particle resource type and its loader over the checked fix-up.
#include "render/particles/ParticleResourceType.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleEffectFixUp.h"

#include <new>

// Carries one effect's contents block from allocation to release: PrepareChunk allocates it,
// ReadChunk fills it, FinaliseChunk has it checked and fixed up, and ReleaseChunk frees it. The
// loader owns the block until the header's contents pointer equals it, and from then on the header
// does; the destructor and PrepareChunk test that before they free. The resource type creates
// these loaders and holds the count of loaded effects that they update.
KESTRO_LOG_CHANNEL(g_logParticleResources, "frParticle");

ParticleResourceType* ParticleResourceType::s_instance = nullptr;
uint32_t ParticleResourceType::s_uses = 0;
std::atomic<uint32_t> ParticleResourceType::s_loaded{0};

ParticleEffectLoader::~ParticleEffectLoader()
{
    // A block never handed to the header (the load stopped before the fix-up) is still ours.
    if (m_block && (!m_header || m_header->contents != m_block))
        MemFree(m_block);
}

bool ParticleEffectLoader::PrepareChunk(uint32_t size, uint32_t flag)
{
    if (flag != 0 || !m_header)
        return false;
    if (m_block && m_header->contents != m_block)
        MemFree(m_block);
    // The slots the fix-up fills are ours from here on, whatever the stored record held: a refused
    // effect then has no contents rather than stored bytes in their place.
    if (!m_header->contents || m_header->contents != m_block)
    {
        m_header->emitters = nullptr;
        m_header->types = nullptr;
        m_header->contents = nullptr;
    }
    // A size of 0 still asks for 64 bytes, so a null block means only that the allocation failed;
    // m_length keeps the true size.
    m_block = static_cast<uint8_t*>(MemAllocAligned(64, size ? size : 64));
    m_length = size;
    return m_block != nullptr;
}

bool ParticleEffectLoader::ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t flag)
{
    // The size must equal the one PrepareChunk allocated for, or the read could run past the
    // block.
    if (flag != 0 || !m_block || size != m_length)
        return false;
    return reader.Read(m_block, size);
}

void ParticleEffectLoader::FinaliseChunk(uint32_t flag)
{
    if (flag != 0 || !m_block)
        return;
    fStringA error;
    if (!ParticleEffectFixUp(m_header, m_block, m_length, &error))
    {
        fLogError(g_logParticleResources, "frParticle", "particle effect %s.ParticleEffect refused: %s", m_entryName.CStr(),
                  error.CStr());
        MemFree(m_block);
        // Without this the destructor would free the refused block a second time.
        m_block = nullptr;
        if (ParticleResourceType* type = ParticleResourceType::Get(); type && type->m_refused)
            type->m_refused();
        return;
    }
    ParticleResourceType::s_loaded.fetch_add(1, std::memory_order_relaxed);
}

void ParticleEffectLoader::ReleaseChunk(uint32_t flag)
{
    if (flag != 0 || !m_header)
        return;
    // The header's pointer decides, not m_block, so a loader that did not read the contents can
    // still release them, and a second call finds null and leaves the count alone.
    if (m_header->contents)
    {
        // Once contents is null, the destructor would take a matching m_block for its own and free
        // it again.
        if (m_header->contents == m_block)
            m_block = nullptr;
        MemFree(m_header->contents);
        m_header->contents = nullptr;
        m_header->emitters = nullptr;
        m_header->types = nullptr;
        ParticleResourceType::s_loaded.fetch_sub(1, std::memory_order_relaxed);
    }
}

ParticleResourceType::ParticleResourceType() : ResourceTypeDesc("VELK", "Particle", 31, fStringA("ParticleEffect"))
{
    SetDataLayout(sizeof(ParticleEffectDef), nullptr);
}

ParticleResourceType* ParticleResourceType::Acquire()
{
    if (s_uses++ == 0)
        s_instance = new (std::nothrow) ParticleResourceType();
    return s_instance;
}

void ParticleResourceType::Release()
{
    // A Release without a matching Acquire is ignored, so the count cannot wrap below 0.
    if (s_uses == 0 || --s_uses != 0)
        return;
    delete s_instance;
    s_instance = nullptr;
}

ResourceTypeLoaderBase* ParticleResourceType::CreateLoader(const char* entryName, void* data, ResourceTypeDesc*)
{
    return new (std::nothrow) ParticleEffectLoader(static_cast<ParticleEffectDef*>(data), entryName);
}

ResourceTypeLoaderBase* ParticleResourceType::CreateLoaderForData(void* data, void*, ResourceTypeDesc*)
{
    return new (std::nothrow) ParticleEffectLoader(static_cast<ParticleEffectDef*>(data), nullptr);
}
