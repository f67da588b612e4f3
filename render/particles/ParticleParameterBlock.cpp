// Particle material parameter blocks.
#include "render/particles/ParticleParameterBlock.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstring>
#include <new>

// Builds and frees the storage of a parameter block: one 6-byte entry at offset 0 and its texture
// pointer at offset 16, both living until the last reference is released.
static_assert(sizeof(ParticleParameterBlock::Entry) == 6);
static_assert(sizeof(SymbolHandle) == 2);

ParticleParameterBlock* ParticleParameterBlock::CreateTexture(const SymbolHandle& name, const void* texture)
{
    auto* block = new (std::nothrow) ParticleParameterBlock();
    if (!block)
        return nullptr;
    // One 6-byte entry, then its value at the next multiple of 16.
    constexpr uint16_t kValueAt = 16;
    block->m_data = static_cast<uint8_t*>(MemAllocAligned(16, kValueAt + sizeof(void*)));
    if (!block->m_data)
    {
        // The count is still 0 here, so the destructor visits no entry.
        delete block;
        return nullptr;
    }
    std::memset(block->m_data, 0, kValueAt + sizeof(void*));
    // The entry keeps a reference to its name, given back by the destructor.
    ::new (static_cast<void*>(block->m_data)) SymbolHandle(name);
    const uint16_t kind = kTexture;
    std::memcpy(block->m_data + 2, &kind, 2);
    std::memcpy(block->m_data + 4, &kValueAt, 2);
    // Only the pointer is copied: the block takes no reference to the texture.
    std::memcpy(block->m_data + kValueAt, &texture, sizeof texture);
    block->m_count = 1;
    return block;
}

void ParticleParameterBlock::Release()
{
    // fetch_sub returns the count before the decrement, so 1 marks the last holder.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

ParticleParameterBlock::~ParticleParameterBlock()
{
    // A name is the first two bytes of its entry, hence the step of 6.
    for (uint16_t i = 0; i < m_count; ++i)
        reinterpret_cast<SymbolHandle*>(m_data + 6 * size_t(i))->~SymbolHandle();
    MemFree(m_data);
}
