// Public property checks, sources, bindings and the compiled property record.
#include "data/prefab/PublicProperties.h"

#include "data/spec/SpecBlobBuilder.h"
#include "data/spec/SpecField.h"
#include "data/spec/SpecFieldCompilerSet.h"
#include "data/spec/SpecScriptValues.h"

using namespace Kestro::Lua;

// Turns a prefab node's Properties table into a named source of defaults, checks it, and writes it
// out as a binary record. The constructor here gives each table entry an index in traversal order,
// and that index is the tag a later reference brings to GetValue. The bindings class combines the
// tag with the slot last given to SetCurrentSlot to record which property feeds which slot.
// Compile copies those masks as they stand when it is called, so references have to be resolved
// before it runs, with bindings built from the same table.
PublicPropertyDefaults::PublicPropertyDefaults(const LuaRef& properties)
{
    if (!SpecScript::IsTable(properties))
        return;
    m_properties = properties;
    LuaRef::Iterator it;
    for (LuaRef::Begin(m_properties, it); !it.AtEnd(); ++it)
    {
        // A key that has no plain text still takes an index under its display text, so the
        // property count equals the number of entries in the table.
        fStringA name;
        if (!SpecScript::ToText(it.Key(), &name))
            name = SpecScript::DisplayText(it.Key());
        m_nameTexts.PushBack(name);
    }
    // The texts no longer move once the array is filled.
    for (uint32_t i = 0; i < m_nameTexts.Count(); ++i)
        m_names.Insert(m_nameTexts[i].CStr(), uint16_t(i));
}

LuaRef PublicPropertyDefaults::GetValue(const char* name, uint16_t, lua_State*) const
{
    return SpecScript::GetField(SpecScript::GetField(m_properties, name), "Default");
}

PublicPropertyBindings::PublicPropertyBindings(const LuaRef& properties, uint32_t slotCount)
    : PublicPropertyDefaults(properties), m_slotCount(slotCount)
{
    // Both mask arrays stay empty here, and an empty property array is what HasMasks reports.
    // GetValue then records nothing and Compile writes null mask pointers.
    if (PropertyCount() == 0 || slotCount == 0)
        return;
    m_propertyMasks.Resize(PropertyCount());
    m_slotMasks.Resize(slotCount);
    // GetValue only ORs bits in, so every word has to start at zero.
    for (uint64_t& w : m_propertyMasks)
        w = 0;
    for (uint64_t& w : m_slotMasks)
        w = 0;
}

LuaRef PublicPropertyBindings::GetValue(const char* name, uint16_t tag, lua_State* L) const
{
    const uint32_t j = tag;
    const uint32_t k = m_currentSlot;
    // The node check keeps j and k below 64, so these are word k, word j and the one bound word.
    if (HasMasks() && j < kMaxBoundPropertiesOrSlots && k < kMaxBoundPropertiesOrSlots && k < m_slotCount &&
        j < PropertyCount())
    {
        // The same link is stored in both directions. If property 2 is referenced while slot 5 is
        // current, slot word 5 gains 0x4, property word 2 gains 0x20 and the bound word gains
        // 0x20. Repeating a reference changes nothing.
        m_slotMasks[k] |= uint64_t(1) << j;
        m_propertyMasks[j] |= uint64_t(1) << k;
        m_boundSlots |= uint64_t(1) << k;
    }
    // The default is returned whether or not the reference was recorded, so a tag or slot out of
    // range affects only the masks.
    return PublicPropertyDefaults::GetValue(name, tag, L);
}

bool IsComponentSlotUnbound(uint32_t slot, const PublicPropertyBindings& bindings)
{
    // The range test must come before SlotMask, which indexes the array unchecked. A slot past the
    // count is reported as unbound.
    return !bindings.HasMasks() || slot >= bindings.SlotCount() || bindings.SlotMask(slot) == 0;
}

// Stops at the first bad entry and leaves its message in error. An empty table passes.
bool PublicPropertyCompiler::Check(const LuaRef& properties, fStringA& error) const
{
    if (!SpecScript::IsTable(properties))
    {
        error = "Properties def not a table.";
        return false;
    }
    LuaRef::Iterator it;
    for (LuaRef::Begin(properties, it); !it.AtEnd(); ++it)
    {
        const LuaRef& key = it.Key();
        if (key.Type() != LUA_TSTRING)
        {
            String::Printf(error, "Property %s needs to have a string key.", SpecScript::DisplayText(key).CStr());
            return false;
        }
        const char* name = key.ToString();
        const LuaRef& descriptor = it.Value();
        if (!SpecScript::IsTable(descriptor))
        {
            String::Printf(error, "Property %s should be a table.", name);
            return false;
        }
        const LuaRef type = SpecScript::GetField(descriptor, "Type");
        // A missing or non-string Type becomes -1, so it shares the message for an unknown kind
        // name.
        const int32_t kind = type.Type() == LUA_TSTRING ? GetSpecFieldKind(type.ToString()) : -1;
        if (kind < 0)
        {
            String::Printf(error, "Property %s has an invalid 'Type' field (%s). Valid types are:%s.", name,
                           SpecScript::DisplayText(type).CStr(), kSpecFieldKindList);
            return false;
        }
        fStringA inner;
        if (!m_compilers.Get(kind).Check(descriptor, inner))
        {
            String::Printf(error, "Property %s is invalid: %s", name, inner.CStr());
            return false;
        }
    }
    return true;
}

// Walks only the derived properties, so one that exists only in the base is not visited, and one
// without a table in the base counts as new and is skipped.
bool PublicPropertyCompiler::CheckAgainstBase(const LuaRef& derived, const LuaRef& base, fStringA& error) const
{
    LuaRef::Iterator it;
    for (LuaRef::Begin(derived, it); !it.AtEnd(); ++it)
    {
        fStringA name;
        if (!SpecScript::ToText(it.Key(), &name))
            name = SpecScript::DisplayText(it.Key());
        const LuaRef b = SpecScript::GetField(base, name.CStr());
        if (!SpecScript::IsTable(b))
            continue;
        const LuaRef baseType = SpecScript::GetField(b, "Type");
        const fStringA baseText = SpecScript::DisplayText(baseType);
        const LuaRef derivedType = SpecScript::GetField(it.Value(), "Type");
        if (!SpecScript::IsAbsent(derivedType))
        {
            // String types are compared by their text; two values of another type match only when
            // their Impl is the same.
            bool same = derivedType.Type() == baseType.Type();
            if (same && derivedType.Type() == LUA_TSTRING)
                same = fStringA(derivedType.ToString()) == fStringA(baseType.ToString());
            else if (same)
                same = derivedType.Impl() == baseType.Impl();
            if (!same)
            {
                String::Printf(error, "Public property '%s': Type mismatch with base prefab (expected '%s', got '%s').",
                               name.CStr(), baseText.CStr(), SpecScript::DisplayText(derivedType).CStr());
                return false;
            }
        }
        // A base whose Type names no kind was never compiled; it gives nothing to check against.
        const int32_t kind = baseType.Type() == LUA_TSTRING ? GetSpecFieldKind(baseType.ToString()) : -1;
        if (kind < 0)
            continue;
        fStringA inner;
        // The base's kind selects the compiler because the derived Type is by now either equal to
        // it or absent.
        if (!m_compilers.Get(kind).CheckAgainstBase(it.Value(), b, inner))
        {
            String::Printf(error, "Public property '%s': %s", name.CStr(), inner.CStr());
            return false;
        }
    }
    return true;
}

SpecBlobChunk* PublicPropertyCompiler::Compile(const LuaRef& properties, const PublicPropertyBindings& bindings,
                                               SpecBlobBuilder& builder) const
{
    const uint32_t p = bindings.PropertyCount();
    const uint32_t s = bindings.SlotCount();
    // The 56 bytes are two 16-bit counts, a zero word that fills the first 8 bytes, five pointers
    // and the 64-bit bound word. Whatever is appended below has to add up to this size.
    SpecBlobChunk* record = builder.AddChunk(56, 8);
    SpecBlobChunk* kinds = builder.AddChunk(4 * uint64_t(p), 8);
    SpecBlobChunk* names = builder.AddChunk(8 * uint64_t(p), 8);
    SpecBlobChunk* data = builder.AddChunk(8 * uint64_t(p), 8);
    record->AppendU16(uint16_t(p));
    record->AppendU16(uint16_t(s));
    record->AppendU32(0);
    record->AppendPointer(kinds, 0);
    record->AppendPointer(names, 0);
    record->AppendPointer(data, 0);
    // The kind, name and data arrays run in parallel, and j is also the bit and word number used
    // in the masks, so the order must be that of the bindings.
    for (uint32_t j = 0; j < p; ++j)
    {
        const char* name = bindings.PropertyName(j);
        const LuaRef descriptor = SpecScript::GetField(properties, name);
        const LuaRef type = SpecScript::GetField(descriptor, "Type");
        const int32_t kind = GetSpecFieldKind(type.Type() == LUA_TSTRING ? type.ToString() : nullptr);
        kinds->AppendU32(uint32_t(kind));
        names->AppendString(name);
        // A negative kind still appends a null pointer, which keeps the data array at one entry
        // per property.
        data->AppendPointer(kind >= 0 ? m_compilers.Get(kind).Compile(descriptor, builder) : nullptr, 0);
    }
    if (p > 0 && s > 0 && bindings.HasMasks())
    {
        // Property words come first and slot words follow in the same chunk. With 3 properties and
        // 5 slots it is 64 bytes long and the slot words start at offset 24.
        SpecBlobChunk* masks = builder.AddChunk(8 * (uint64_t(p) + s), 8);
        for (uint32_t j = 0; j < p; ++j)
            masks->AppendU64(bindings.PropertyMask(j));
        for (uint32_t k = 0; k < s; ++k)
            masks->AppendU64(bindings.SlotMask(k));
        record->AppendPointer(masks, 0);
        record->AppendPointer(masks, 8 * uint64_t(p));
        record->AppendU64(bindings.BoundSlots());
    }
    else
    {
        // Two null pointers and an empty bound word take the same 24 bytes as the other branch, so
        // the record keeps its size.
        record->AppendU64(0);
        record->AppendU64(0);
        record->AppendU64(0);
    }
    return record;
}
