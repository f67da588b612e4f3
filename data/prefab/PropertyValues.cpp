// Property value sources: typed and script-table values, their scoping to the node being built,
// and the per-node override mask.
#include "data/prefab/PropertyValues.h"

#include "data/prefab/PrefabImage.h"
#include "data/spec/SpecScriptValues.h"

#include <cstring>

using namespace Kestro::Lua;

namespace Prefabs
{
namespace
{
// Gives "length" for "arm/length" and the whole text when there is no slash. The result points
// into the argument.
const char* LastComponent(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
} // namespace

void PropertyValueSource::SetTag(const char* name, uint16_t tag)
{
    if (uint16_t* existing = m_names.Find(name))
    {
        *existing = tag;
        return;
    }
    // The map gets the text of the stored copy because callers may pass a short-lived string, as
    // the LuaPropertyValues constructor does with its loop key.
    m_keyTexts.PushBack(fStringA(name));
    m_names.Insert(m_keyTexts[m_keyTexts.Count() - 1].CStr(), tag);
}

// Names are entered without their scope: "arm/length" enters "length". The full path is checked
// later, at lookup. A node's stamp gives way to 0 here, while an existing value tag is kept.
void PropertyValueSource::EnterValueName(const char* path)
{
    const char* name = LastComponent(path);
    const uint16_t* tag = m_names.Find(name);
    if (!tag || *tag >= kFirstStamp)
        SetTag(name, 0);
}

LuaRef PropertyValueSource::GetValue(const char* name, uint16_t tag, lua_State* L) const
{
    // A tag below kFirstStamp says that a value was given somewhere under this name. With the
    // prefix "arm/" the name "length" is looked up as "arm/length", so a value meant for another
    // child is not found.
    if (tag < kFirstStamp)
    {
        LuaRef value;
        if (m_prefix.IsEmpty())
        {
            value = Lookup(name, tag, L);
        }
        else
        {
            fStringA path = m_prefix;
            path.AppendCString(name);
            value = Lookup(path.CStr(), tag, L);
        }
        if (!SpecScript::IsAbsent(value))
            return value;
    }
    // The node's own property is the fallback. A stamp counts only if it is the current one: a
    // name stamped for an earlier node fails the comparison and stays absent, without the old
    // stamps having to be cleared.
    if ((tag < kFirstStamp || tag == m_stamp) && m_node && m_node->Contains(name))
        return m_node->GetValue(name, *m_node->FindTag(name), L);
    return LuaRef();
}

// Extends the scope, "arm/" with "hand" becoming "arm/hand/", and returns the old prefix so that
// the caller can restore it afterwards.
fStringA PropertyValueSource::EnterChild(const char* child)
{
    fStringA previous = m_prefix;
    fStringA next = m_prefix;
    next.AppendCString(child);
    next.AppendCString("/");
    m_prefix = next;
    return previous;
}

void PropertyValueSource::StampNodeProperties(const PublicPropertySource* node)
{
    // Advanced even for a null node, which makes all names of the previous node stale at once.
    ++m_stamp;
    // Wrapping below the stamp range would turn stamps into value tags.
    if (m_stamp < kFirstStamp)
        m_stamp = kFirstStamp;
    // Only the pointer is kept, so the node must outlive its use by GetValue, until the next call
    // replaces it.
    m_node = node;
    if (!node)
        return;
    node->ForEachName([this](const char* name) {
        const uint16_t* tag = m_names.Find(name);
        // Names with given values keep their tag, so GetValue still tries the value before the
        // node.
        if (!tag || *tag >= kFirstStamp)
            SetTag(name, m_stamp);
    });
}

// The type is stored under the full path, for Lookup and ContainsPath, and the last component goes
// into the name table that FindTag reads.
void PropertyValues::SetPropertyType(const char* path, uint16_t tag)
{
    types[fStringA(path)] = tag;
    EnterValueName(path);
}

void PropertyValues::SetBool(const char* path, bool value)
{
    bools[fStringA(path)] = value ? 1 : 0;
    SetPropertyType(path, PropertyBool);
}

void PropertyValues::SetInteger(const char* path, int64_t value)
{
    integers[fStringA(path)] = value;
    SetPropertyType(path, PropertyInteger);
}

void PropertyValues::SetFloat(const char* path, float value)
{
    floats[fStringA(path)] = value;
    SetPropertyType(path, PropertyFloat);
}

void PropertyValues::SetString(const char* path, const char* value)
{
    strings[fStringA(path)] = fStringA(value);
    SetPropertyType(path, PropertyString);
}

void PropertyValues::SetString(const fStringA& path, const char* value)
{
    strings[path] = fStringA(value);
    SetPropertyType(path.CStr(), PropertyString);
}

void PropertyValues::SetVector2(const char* path, float x, float y)
{
    vector2s[fStringA(path)] = fVector2(x, y);
    SetPropertyType(path, PropertyVector2);
}

void PropertyValues::SetVector3(const char* path, const fVector3& value)
{
    vector3s[fStringA(path)] = value;
    SetPropertyType(path, PropertyVector3);
}

void PropertyValues::SetEntity(const char* path, EntityID value)
{
    entities[fStringA(path)] = value;
    SetPropertyType(path, PropertyEntity);
}

void PropertyValues::SetEntityPath(const char* path, const char* entityPath)
{
    // A path shares the string map but is tagged as an entity; Lookup tries the entity map first
    // and then this one.
    strings[fStringA(path)] = fStringA(entityPath);
    SetPropertyType(path, PropertyEntity);
}

void PropertyValues::SetArray(const char* path, uint16_t kind, uint32_t count)
{
    // Records only the kind and count. Lookup expects the elements under their own paths, "0/"
    // plus the path for the first.
    SetPropertyType(path, PropertyArrayTag(kind, count));
}

LuaRef PropertyValues::Lookup(const char* path, uint16_t tag, lua_State* L) const
{
    const fStringA key(path);
    // The caller does not know the type, so the one recorded by the setter is used; a path never
    // set is absent.
    if (tag == PropertyLookUp)
    {
        const uint16_t* recorded = types.Find(key);
        if (!recorded)
            return LuaRef();
        tag = *recorded;
    }
    LuaRef out;
    const uint16_t kind = tag & 0xF;
    if (tag & kPropertyArrayBit)
    {
        // The count is the ten bits from bit 5 up, so at most 1023; the low four bits are the
        // element kind.
        const uint32_t count = (tag >> 5) & 0x3FF;
        out = SpecScript::NewTable(L);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Element paths count from 0 with the index in front of the whole path, while the
            // script table counts from 1: "0/arm/sizes" lands at index 1. An element without a
            // value leaves its index unset.
            const fStringA element = String::Format("%u/%s", i, path);
            const LuaRef value = Lookup(element.CStr(), kind, L);
            if (!SpecScript::IsAbsent(value))
                SpecScript::SetIndex(out, int64_t(i) + 1, value);
        }
        return out;
    }
    // A kind whose map lacks the path leaves the result absent, which lets GetValue fall back to
    // the node.
    switch (kind)
    {
    case PropertyBool:
        if (const uint8_t* v = bools.Find(key))
            LuaRef::FromBool(out, L, *v != 0);
        break;
    case PropertyInteger:
        if (const int64_t* v = integers.Find(key))
            LuaRef::FromInteger(out, L, *v);
        break;
    case PropertyFloat:
        if (const float* v = floats.Find(key))
            LuaRef::FromNumber(out, L, *v);
        break;
    case PropertyString:
        if (const fStringA* v = strings.Find(key))
            LuaRef::FromString(out, L, *v);
        break;
    case PropertyVector2:
        if (const fVector2* v = vector2s.Find(key))
            LuaRef::FromVector2(out, L, v->X(), v->Y());
        break;
    case PropertyVector3:
        if (const fVector3* v = vector3s.Find(key))
            LuaRef::FromVector3(out, L, v->X(), v->Y(), v->Z());
        break;
    case PropertyEntity:
        if (const EntityID* v = entities.Find(key))
            LuaRef::FromInteger(out, L, int64_t(*v));
        else if (const fStringA* p = strings.Find(key))
            LuaRef::FromString(out, L, *p);
        break;
    default:
        break;
    }
    return out;
}

bool PropertyValues::ContainsPath(const char* path, uint16_t) const
{
    return types.Contains(fStringA(path));
}

LuaPropertyValues::LuaPropertyValues(const LuaRef& table) : m_table(table)
{
    if (!SpecScript::IsTable(table))
        return;
    LuaRef::Iterator it;
    for (LuaRef::Begin(table, it); !it.AtEnd(); ++it)
    {
        fStringA key;
        // Keys are full paths such as "arm/length"; those that ToText cannot turn into text are
        // skipped.
        if (SpecScript::ToText(it.Key(), &key))
            EnterValueName(key.CStr());
    }
}

LuaRef LuaPropertyValues::Lookup(const char* path, uint16_t, lua_State*) const
{
    // The tag is ignored, so whatever type the script stored is returned.
    const LuaRef value = SpecScript::GetField(m_table, path);
    return SpecScript::IsAbsent(value) ? LuaRef() : value;
}

bool LuaPropertyValues::ContainsPath(const char* path, uint16_t tag) const
{
    return !SpecScript::IsAbsent(SpecScript::GetField(m_table, path));
}

// Works in two steps: first which public properties have a value in the current scope, then which
// slots depend on at least one of them. With properties 0 and 2 given, the first mask is 5; a slot
// mask of 4 shares a bit with it, so that slot is marked.
uint64_t ComputeOverrideMask(const Kestro::PrefabRes::PublicPropertyBlock* block, const PropertyValueSource* source)
{
    if (!source || !block || !block->slotMasks)
        return 0;
    uint64_t given = 0;
    for (uint32_t i = 0; i < block->propertyCount && i < 64; ++i)
    {
        const char* name = block->names[i];
        const uint16_t* tag = source->FindTag(name);
        // A stamp means the name comes from a node's own properties, which is not an override.
        if (!tag || *tag >= kFirstStamp)
            continue;
        fStringA path = source->Prefix();
        path.AppendCString(name);
        // The tag is shared by every scope using the name, so the full path decides whether the
        // value is meant for this node.
        if (source->ContainsPath(path.CStr(), *tag))
            given |= uint64_t(1) << i;
    }
    uint64_t mask = 0;
    for (uint32_t j = 0; j < block->slotCount && j < 64; ++j)
        if (block->slotMasks[j] & given)
            mask |= uint64_t(1) << j;
    return mask;
}
} // namespace Prefabs
