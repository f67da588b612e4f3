// A prefab node's public properties: their check (alone and against a base), the per-node sources
// that answer property references with the defaults, the bindings recorded while a node's
// components are written, and the compiled property record.
#pragma once

#include "data/spec/PublicPropertySource.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class SpecFieldCompilerSet;
struct SpecBlobBuilder;
struct SpecBlobChunk;

// Masks hold one 64-bit word per property and per slot; a node whose components reference its
// properties may have at most this many of each.
constexpr uint32_t kMaxBoundPropertiesOrSlots = 64;

// Answers references with the properties' Default values. Indexes follow the traversal order of
// the Properties table; the names are copies, so the map never points into script memory.
class PublicPropertyDefaults : public PublicPropertySource
{
public:
    // A null or non-table value gives a source without properties.
    explicit PublicPropertyDefaults(const LuaRef& properties);

    LuaRef GetValue(const char* name, uint16_t tag, Kestro::Lua::lua_State* L) const override;
    uint32_t PropertyCount() const { return uint32_t(m_nameTexts.Count()); }
    const char* PropertyName(uint32_t i) const { return m_nameTexts[i].CStr(); }
    const LuaRef& Properties() const { return m_properties; }

private:
    LuaRef m_properties;
    fArray<fStringA> m_nameTexts;
};

// Records, for the component slot being written, every property its fields reference. The masks
// exist only when the node has at least one property and one slot; counts beyond the mask words
// are refused by the node check before a binding is ever made.
class PublicPropertyBindings final : public PublicPropertyDefaults
{
public:
    PublicPropertyBindings(const LuaRef& properties, uint32_t slotCount);

    LuaRef GetValue(const char* name, uint16_t tag, Kestro::Lua::lua_State* L) const override;
    void SetCurrentSlot(uint32_t slot) { m_currentSlot = slot; }
    uint32_t SlotCount() const { return m_slotCount; }
    bool HasMasks() const { return !m_propertyMasks.IsEmpty(); }
    uint64_t PropertyMask(uint32_t j) const { return m_propertyMasks[j]; }
    uint64_t SlotMask(uint32_t k) const { return m_slotMasks[k]; }
    uint64_t BoundSlots() const { return m_boundSlots; }

private:
    uint32_t m_slotCount;
    uint32_t m_currentSlot = 0;
    mutable fArray<uint64_t> m_propertyMasks;
    mutable fArray<uint64_t> m_slotMasks;
    mutable uint64_t m_boundSlots = 0;
};

// True when no public property feeds the slot (also when the node has no masks).
bool IsComponentSlotUnbound(uint32_t slot, const PublicPropertyBindings& bindings);

class PublicPropertyCompiler
{
public:
    explicit PublicPropertyCompiler(const SpecFieldCompilerSet& compilers) : m_compilers(compilers) {}
    virtual ~PublicPropertyCompiler() = default;

    bool Check(const LuaRef& properties, fStringA& error) const;
    // Runs before the derived node is merged with its base; a derived property may omit its Type.
    bool CheckAgainstBase(const LuaRef& derived, const LuaRef& base, fStringA& error) const;
    // The PublicPropertyBlock chunk; properties must have passed Check.
    SpecBlobChunk* Compile(const LuaRef& properties, const PublicPropertyBindings& bindings, SpecBlobBuilder& builder) const;

private:
    const SpecFieldCompilerSet& m_compilers;
};
