// A reference-counted block of named effect parameters that a particle material is instantiated
// with: 6-byte entries {name id, kind, value offset}, then from the next 16-byte boundary the
// values, all of one kind together, kinds in increasing order. The block holds one reference to
// each name; the last Release frees it.
#pragma once

#include <atomic>
#include <cstdint>

class SymbolHandle;

class ParticleParameterBlock
{
public:
    enum Kind : uint16_t
    {
        kMatrix = 0,
        kVector1 = 1,
        kVector2 = 2,
        kVector3 = 3,
        kTexture = 4,
        kWord = 5,
        kFloat = 6,
        kTextureArray = 7,
        kBoolean = 8,
    };
    struct Entry
    {
        uint16_t name;
        uint16_t kind;
        uint16_t offset;
    };

    // A block of the single texture parameter {name, kTexture, texture}; null when out of memory.
    static ParticleParameterBlock* CreateTexture(const SymbolHandle& name, const void* texture);

    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    uint16_t Count() const { return m_count; }
    const Entry& EntryAt(uint16_t i) const { return reinterpret_cast<const Entry*>(m_data)[i]; }
    const uint8_t* Data() const { return m_data; }
    uint32_t References() const { return uint32_t(m_references.load(std::memory_order_relaxed)); }

private:
    ParticleParameterBlock() = default;
    ~ParticleParameterBlock();

    std::atomic<int32_t> m_references{1};
    uint8_t* m_data = nullptr;
    uint16_t m_count = 0;
};
