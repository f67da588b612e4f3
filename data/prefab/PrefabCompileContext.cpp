// Flattening, checking and building prefab definitions. Flattening links subtables of a base's
// flattened definition into the derived one instead of copying them, so later writes into a
// linked node (the check's completeness marks) reach the base's definition too.
#include "data/prefab/PrefabCompileContext.h"

#include "data/spec/SpecResourcePins.h"

#include "data/prefab/PrefabImage.h"
#include "data/prefab/PrefabResourceLookup.h"
#include "data/prefab/PublicProperties.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecBlobBuilder.h"
#include "data/spec/SpecField.h"
#include "data/spec/SpecResourcePins.h"
#include "data/spec/SpecScriptValues.h"

#include <cstring>

using namespace Kestro::Lua;
using SpecScript::GetField;
using SpecScript::IsAbsent;
using SpecScript::IsTable;

namespace
{
// The key's text: strings as they are, anything else as the script's tostring makes it.
fStringA KeyText(const LuaRef& key)
{
    if (key.Type() == LUA_TSTRING)
    {
        fStringA text;
        SpecScript::ToText(key, &text);
        return text;
    }
    return SpecScript::DisplayText(key);
}

// table[key] for any key (raw access is not needed: definitions are plain tables).
LuaRef GetEntry(const LuaRef& table, const LuaRef& key)
{
    lua_State* L = table.State();
    // lua_gettable replaces the key on top of the stack with the value. Pop takes that value and
    // lua_pop the table, so the stack is left at the height it had on entry.
    table.Push(L);
    key.Push(L);
    lua_gettable(L, -2);
    LuaRef out;
    LuaRef::Pop(out, L);
    lua_pop(L, 1);
    return out;
}

LuaRef True(lua_State* L)
{
    LuaRef out;
    return LuaRef::FromBool(out, L, true);
}

uint64_t CountEntries(const LuaRef& table)
{
    uint64_t n = 0;
    if (!IsTable(table))
        return 0;
    LuaRef::Iterator it;
    for (LuaRef::Begin(table, it); !it.AtEnd(); ++it)
        ++n;
    return n;
}

bool IsNonEmptyTable(const LuaRef& value)
{
    return IsTable(value) && !value.IsEmpty();
}

fStringA ChildPath(const fStringA& parent, const fStringA& name)
{
    return String::Format("%s/%s", parent.CStr(), name.CStr());
}

// The component's parameter pointer and id in a compiled node, by exact name; false when absent.
bool FindCompiledComponent(const Kestro::PrefabRes::CompiledPrefabNode& node, const char* name, const void** params,
                           uint32_t* id)
{
    for (uint32_t i = 0; i < node.componentCount; ++i)
        if (std::strcmp(node.componentNames[i], name) == 0)
        {
            *params = node.componentParams[i];
            *id = uint32_t(node.componentIds[i]);
            return true;
        }
    return false;
}
} // namespace

// The lookup, value types and property compiler are held by reference and must outlive the
// context.
PrefabCompileContext::PrefabCompileContext(PrefabResourceLookup& lookup, const SpecValueTypeSet& valueTypes,
                                           const PublicPropertyCompiler& properties, const LuaRef& definition,
                                           const fStringA& rootPath)
    : m_lookup(lookup), m_valueTypes(valueTypes), m_properties(properties), m_definition(definition), m_rootPath(rootPath)
{
}

// Walks the definition alone, depth first: a base's own bases are not followed. A Prefab field
// that is not a string is passed over, since FlattenNode rejects it with a message.
void PrefabCompileContext::CollectBasePrefabNames(const LuaRef& node, fArray<fStringA>& names)
{
    if (!IsTable(node))
        return;
    const LuaRef base = GetField(node, "Prefab");
    if (base.Type() == LUA_TSTRING)
    {
        const fStringA name(base.ToString());
        bool known = false;
        for (const fStringA& n : names)
            known = known || n == name;
        if (!known)
            names.PushBack(name);
    }
    const LuaRef children = GetField(node, "Children");
    if (!IsTable(children))
        return;
    LuaRef::Iterator it;
    for (LuaRef::Begin(children, it); !it.AtEnd(); ++it)
        CollectBasePrefabNames(it.Value(), names);
}

// The base is merged before the children are visited, so the walk also covers children that came
// from the base, and children whose own Prefab field has still to be resolved. Nothing is rolled
// back on failure, so the definition may then be left partly flattened.
bool PrefabCompileContext::FlattenNode(const LuaRef& node, const fStringA& path, fStringA& error)
{
    const LuaRef base = GetField(node, "Prefab");
    if (!IsAbsent(base))
    {
        if (base.Type() != LUA_TSTRING)
        {
            String::Printf(error, "Node %s: 'Prefab' field should be a prefab name string (actual value: %s).",
                           path.CStr(), SpecScript::DisplayText(base).CStr());
            return false;
        }
        const fStringA baseName(base.ToString());
        const LuaRef baseTable = m_lookup.GetPrefabTable(baseName, &error);
        if (!IsTable(baseTable))
            return false;
        // Must precede the merge: afterwards the node's Properties hold inherited entries as well,
        // and derived values could no longer be told from inherited ones.
        if (!CheckNodeAgainstBase(node, baseTable, path, error))
            return false;
        MergeBaseNode(node, baseTable, baseName);
        // Clearing the field marks the node as resolved; CheckNode rejects a node that still has
        // it.
        SpecScript::SetField(node, "Prefab", LuaRef());
    }
    const LuaRef children = GetField(node, "Children");
    if (!IsTable(children))
        return true;
    LuaRef::Iterator it;
    for (LuaRef::Begin(children, it); !it.AtEnd(); ++it)
    {
        // Entries that are not nodes are left for the check to report.
        if (!IsTable(it.Value()))
            continue;
        if (!FlattenNode(it.Value(), ChildPath(path, KeyText(it.Key())), error))
            return false;
    }
    return true;
}

// The node's own fields are checked for type first because MergeBaseNode treats a field that is
// not a table as absent and would overwrite it, hiding the mistake from CheckNode.
bool PrefabCompileContext::CheckNodeAgainstBase(const LuaRef& node, const LuaRef& base, const fStringA& path,
                                                fStringA& error)
{
    static const char* const kTableFields[] = {"Properties", "Components", "Children", "ComponentSources"};
    for (const char* key : kTableFields)
    {
        const LuaRef value = GetField(node, key);
        if (!IsAbsent(value) && !IsTable(value))
        {
            String::Printf(error, "Node %s: '%s' field should be a table or nil (actual value: %s).", path.CStr(), key,
                           SpecScript::DisplayText(value).CStr());
            return false;
        }
    }
    const LuaRef derived = GetField(node, "Properties");
    const LuaRef inherited = GetField(base, "Properties");
    if (IsTable(derived) && IsTable(inherited))
    {
        fStringA inner;
        if (!m_properties.CheckAgainstBase(derived, inherited, inner))
        {
            String::Printf(error, "Node %s: %s", path.CStr(), inner.CStr());
            return false;
        }
    }
    return true;
}

// Values the node has win. Where it has no table of its own for a field, the base's table is
// linked in; otherwise the two are merged by key. ComponentSources records, for a component taken
// over whole, which prefab or prefab child holds its compiled block, and BuildNode reads it to
// share that block.
void PrefabCompileContext::MergeBaseNode(const LuaRef& node, const LuaRef& base, const fStringA& sourceName)
{
    lua_State* L = node.State();
    const LuaRef baseProperties = GetField(base, "Properties");
    if (IsTable(baseProperties))
    {
        const LuaRef properties = GetField(node, "Properties");
        if (IsNonEmptyTable(properties))
            MergeTables(properties, baseProperties);
        else
            SpecScript::SetField(node, "Properties", baseProperties);
    }

    const LuaRef baseComponents = GetField(base, "Components");
    if (IsTable(baseComponents))
    {
        const LuaRef baseSources = GetField(base, "ComponentSources");
        // A component the base itself inherited whole keeps its first source. If C derives from B
        // and B took Light whole from A, C records A for Light; for a component that B defines or
        // merges, C records B.
        auto sourceOf = [&](const LuaRef& key) -> LuaRef {
            const LuaRef own = IsTable(baseSources) ? SpecScript::GetField(baseSources, KeyText(key).CStr()) : LuaRef();
            if (!IsAbsent(own))
                return own;
            LuaRef text;
            LuaRef::FromString(text, L, sourceName);
            return text;
        };
        const LuaRef components = GetField(node, "Components");
        if (!IsTable(components))
        {
            SpecScript::SetField(node, "Components", baseComponents);
            const LuaRef sources = SpecScript::NewTable(L);
            SpecScript::SetField(node, "ComponentSources", sources);
            LuaRef::Iterator it;
            for (LuaRef::Begin(baseComponents, it); !it.AtEnd(); ++it)
                LuaRef::SetTableValue(sources, it.Key(), sourceOf(it.Key()));
        }
        else
        {
            LuaRef sources;
            LuaRef::Iterator it;
            for (LuaRef::Begin(baseComponents, it); !it.AtEnd(); ++it)
            {
                LuaRef key = it.Key();
                const LuaRef derived = GetEntry(components, key);
                // A merged component gets no source, because its values may differ from the base's
                // and its block has to be built anew. An empty table counts as not overridden, so
                // the base's component replaces it.
                if (IsNonEmptyTable(derived))
                {
                    MergeTables(derived, it.Value());
                    continue;
                }
                LuaRef::SetTableValue(components, key, it.Value());
                if (!sources.Impl())
                {
                    sources = SpecScript::NewTable(L);
                    SpecScript::SetField(node, "ComponentSources", sources);
                }
                LuaRef::SetTableValue(sources, key, sourceOf(key));
            }
        }
    }

    const LuaRef baseChildren = GetField(base, "Children");
    if (IsTable(baseChildren))
    {
        const LuaRef children = GetField(node, "Children");
        if (!IsTable(children))
        {
            SpecScript::SetField(node, "Children", baseChildren);
            return;
        }
        LuaRef::Iterator it;
        for (LuaRef::Begin(baseChildren, it); !it.AtEnd(); ++it)
        {
            LuaRef key = it.Key();
            const LuaRef child = GetEntry(children, key);
            // A child that names its own prefab is not merged with the base's child of the same
            // key: it stays as written and FlattenNode resolves it on the way down. For other
            // children the source name grows by the key, so child Lamp of base Room is recorded as
            // Room/Lamp.
            if (IsAbsent(child))
                LuaRef::SetTableValue(children, key, it.Value());
            else if (IsTable(child) && IsAbsent(GetField(child, "Prefab")) && IsTable(it.Value()))
                MergeBaseNode(child, it.Value(), ChildPath(sourceName, KeyText(key)));
        }
    }
}

// Fills in what derived lacks, so a scalar already in derived stands: {a=1} over {a=2, b=3}
// becomes {a=1, b=3}. Two tables are merged by key if either has no element 1; if both have one
// they count as arrays and MergeArrays decides.
void PrefabCompileContext::MergeTables(const LuaRef& derived, const LuaRef& base)
{
    LuaRef::Iterator it;
    for (LuaRef::Begin(base, it); !it.AtEnd(); ++it)
    {
        LuaRef key = it.Key();
        const LuaRef dv = GetEntry(derived, key);
        const LuaRef& bv = it.Value();
        if (IsAbsent(dv))
        {
            LuaRef::SetTableValue(derived, key, bv);
            continue;
        }
        if (!IsTable(dv) || !IsTable(bv))
            continue;
        // A property reference is a leaf on either side.
        if (!IsAbsent(GetField(dv, "__property")) || !IsAbsent(GetField(bv, "__property")))
            continue;
        if (IsAbsent(SpecScript::GetIndex(dv, 1)) || IsAbsent(SpecScript::GetIndex(bv, 1)))
            MergeTables(dv, bv);
        else
            MergeArrays(dv, bv);
    }
}

// Without an __inheritance field the derived array replaces the base's as a whole. Append puts the
// base's elements first, Modify merges index by index, and other text changes no elements. The
// field is an instruction, not data, so it is removed once it has been read.
void PrefabCompileContext::MergeArrays(const LuaRef& derived, const LuaRef& base)
{
    const LuaRef mode = GetField(derived, "__inheritance");
    if (IsAbsent(mode))
        return;
    fStringA text;
    SpecScript::ToText(mode, &text);
    if (text == fStringA("Append"))
    {
        const int64_t n = int64_t(derived.Length());
        const int64_t k = int64_t(base.Length());
        // Runs from the end down so that no element is overwritten before it has moved. With
        // derived {x, y, z} and base {a}, z goes to 4, y to 3 and x to 2, then a fills 1, giving
        // {a, x, y, z}.
        for (int64_t i = n; i >= 1; --i)
            SpecScript::SetIndex(derived, i + k, SpecScript::GetIndex(derived, i));
        for (int64_t j = 1; j <= k; ++j)
            SpecScript::SetIndex(derived, j, SpecScript::GetIndex(base, j));
    }
    else if (text == fStringA("Modify"))
    {
        MergeTables(derived, base);
    }
    SpecScript::SetField(derived, "__inheritance", LuaRef());
}

// Invalid stops the whole walk, while Missing lets it go on, so a definition with gaps still has
// its other nodes checked. Children are checked before the node's own result is settled, because a
// gap in a child makes the nodes above it incomplete too.
SpecValidation PrefabCompileContext::CheckNode(const LuaRef& node, const fStringA& path, fStringA& error, uint64_t depth)
{
    auto fail = [&](fStringA text) {
        error = static_cast<fStringA&&>(text);
        return SpecValidation::Invalid;
    };
    lua_State* L = node.State();
    const LuaRef base = GetField(node, "Prefab");
    if (!IsAbsent(base))
        return fail(String::Format(
            "Node %s: This node inherits from another prefab (%s); the inheritance tree should have been flattened.",
            path.CStr(), SpecScript::DisplayText(base).CStr()));

    const LuaRef properties = GetField(node, "Properties");
    if (!IsAbsent(properties))
    {
        fStringA inner;
        if (!m_properties.Check(properties, inner))
            return fail(String::Format("Node %s: Public properties are invalid: %s", path.CStr(), inner.CStr()));
    }
    const PublicPropertyDefaults defaults(properties);

    bool complete = true;
    bool hasTransform = false;
    const LuaRef components = GetField(node, "Components");
    const LuaRef incomplete = SpecScript::NewTable(L);
    // Written even when nothing is missing, so marks from an earlier check of the same table are
    // dropped. BuildNode takes a component not listed here as complete.
    SpecScript::SetField(node, "IncompleteComponents", incomplete);

    // Binding masks hold one word per property and per component slot.
    const uint64_t slots = CountEntries(components);
    if (defaults.PropertyCount() > 0 && slots > 0 &&
        (defaults.PropertyCount() > kMaxBoundPropertiesOrSlots || slots > kMaxBoundPropertiesOrSlots))
        return fail(String::Format("Node %s: Too many public properties (%u) or components (%u); at most %u of each "
                                   "when a node has public properties.",
                                   path.CStr(), defaults.PropertyCount(), uint32_t(slots), kMaxBoundPropertiesOrSlots));

    if (IsTable(components))
    {
        LuaRef::Iterator it;
        for (LuaRef::Begin(components, it); !it.AtEnd(); ++it)
        {
            if (it.Key().Type() != LUA_TSTRING || !IsTable(it.Value()))
                return fail(String::Format("Node %s: Invalid type for component %s (keys should be strings, values tables).",
                                           path.CStr(), SpecScript::DisplayText(it.Key()).CStr()));
            const fStringA name(it.Key().ToString());
            fStringA inner;
            const ComponentSpec* spec = m_lookup.FindSpecDef(name, &inner);
            if (!spec)
                return fail(String::Format("Node %s: Error looking up SpecDef %s: %s", path.CStr(), name.CStr(), inner.CStr()));
            const SpecValidation r = ValidateTableAgainstSpec(m_valueTypes, it.Value(), *spec, &defaults, inner);
            if (r == SpecValidation::Invalid)
                return fail(String::Format("Component %s.%s: %s", path.CStr(), name.CStr(), inner.CStr()));
            if (r == SpecValidation::Missing)
            {
                // Not a failure yet, but the message is kept: if the root turns out not to allow
                // gaps, this is the text the caller gets. A later gap overwrites it.
                error = String::Format("Component %s.%s: %s", path.CStr(), name.CStr(), inner.CStr());
                complete = false;
                SpecScript::SetField(incomplete, name.CStr(), True(L));
            }
            if (name == fStringA("Transform"))
                hasTransform = true;
        }
    }
    else if (!IsAbsent(components))
    {
        return fail(String::Format("Node %s: Invalid type for 'Components' field (expected either table or nil).", path.CStr()));
    }

    const LuaRef children = GetField(node, "Children");
    bool hasChildren = false;
    if (!IsAbsent(children) && !IsTable(children))
        return fail(String::Format("Node %s: Invalid type for 'Children' field (expected either table or nil).", path.CStr()));
    if (IsTable(children))
    {
        LuaRef::Iterator it;
        for (LuaRef::Begin(children, it); !it.AtEnd(); ++it)
        {
            hasChildren = true;
            if (it.Key().Type() != LUA_TSTRING || !IsTable(it.Value()))
                return fail(String::Format("Node %s: Invalid type for child %s (keys should be strings, values tables).",
                                           path.CStr(), SpecScript::DisplayText(it.Key()).CStr()));
            const char* name = it.Key().ToString();
            // Child names become components of entity paths, where the slashes separate and two
            // dots step to the parent, so these characters are kept out of names.
            if (std::strpbrk(name, "./\\"))
                return fail(String::Format("Node %s: Child '%s' contains prohibited characters: . / \\ are not allowed.",
                                           path.CStr(), name));
            const SpecValidation r = CheckNode(it.Value(), ChildPath(path, fStringA(name)), error, depth + 1);
            if (r == SpecValidation::Invalid)
                return r;
            if (r == SpecValidation::Missing)
                complete = false;
        }
    }

    // A lone root may do without a Transform; a root with children, and the nodes below it, may
    // not.
    if (!hasTransform && (depth > 0 || hasChildren))
        return fail(String::Format("Node %s: A Transform component is required to be part of a prefab hierarchy.", path.CStr()));
    if (complete)
        return SpecValidation::Valid;
    // The root has to declare itself incomplete. A gap in a child marks that child by itself, but
    // without a true Incomplete field on the root the definition is rejected with the message of
    // the last gap found.
    if (depth == 0 && !SpecScript::ToBool(GetField(node, "Incomplete")))
        return SpecValidation::Invalid;
    SpecScript::SetField(node, "Incomplete", True(L));
    return SpecValidation::Missing;
}

// Relies on CheckNode having run. The record's layout is given by the order of the appends: 8
// bytes of flags and counts, 4 words for components, 1 for the Transform, 2 for children and 2 at
// the end, so 8 + 9 * 8 = 80 bytes. A branch for an absent part writes as many zero words as the
// part would take, or later fields would shift.
SpecBlobChunk* PrefabCompileContext::BuildNode(const LuaRef& node, SpecBlobBuilder& builder)
{
    const LuaRef components = GetField(node, "Components");
    const LuaRef children = GetField(node, "Children");
    const LuaRef sources = GetField(node, "ComponentSources");
    const LuaRef incomplete = GetField(node, "IncompleteComponents");

    uint32_t n = 0;
    LuaRef transform;
    if (IsTable(components))
    {
        LuaRef::Iterator it;
        for (LuaRef::Begin(components, it); !it.AtEnd(); ++it)
        {
            if (KeyText(it.Key()) == fStringA("Transform"))
                transform = it.Value();
            else
                ++n;
        }
    }
    const uint32_t c = uint32_t(CountEntries(children));
    const bool nodeIncomplete = SpecScript::ToBool(GetField(node, "Incomplete"));

    SpecBlobChunk* record = builder.AddChunk(80, 8);
    record->AppendU8(0);
    record->AppendU8(nodeIncomplete ? 0 : 1);
    record->AppendU8(1);
    record->AppendU8(0xFF);
    record->AppendU16(uint16_t(n));
    record->AppendU16(uint16_t(c));

    const bool hasTransform = transform.Impl() != nullptr;
    const LuaRef properties = GetField(node, "Properties");
    // The Transform takes the last binding slot: with 3 other components, these use slots 0 to 2
    // and it uses 3.
    PublicPropertyBindings bindings(properties, n + (hasTransform ? 1 : 0));

    // A block taken over whole from the source image, unless a property of this node feeds it.
    auto sharedBlock = [&](const fStringA& key, uint32_t slot, const void** params, uint32_t* id) {
        // A component has to be listed in ComponentSources to qualify. On false the outputs may
        // already hold a block's address and id, so the caller must not use them then.
        if (!m_shareBaseBlocks || !IsTable(sources))
            return false;
        fStringA sourceName;
        if (!SpecScript::ToText(GetField(sources, key.CStr()), &sourceName))
            return false;
        const Kestro::PrefabRes::Prefab* source = m_lookup.FindPrefab(sourceName, nullptr);
        if (!source)
            return false;
        *id = ~0u;
        *params = nullptr;
        if (key == fStringA("Transform"))
            *params = source->transform;
        else
            FindCompiledComponent(*source, key.CStr(), params, id);
        return *params && IsComponentSlotUnbound(slot, bindings);
    };

    if (n == 0)
    {
        for (int i = 0; i < 4; ++i)
            record->AppendU64(0);
    }
    else
    {
        SpecBlobChunk* names = builder.AddChunk(8 * uint64_t(n), 8);
        SpecBlobChunk* params = builder.AddChunk(8 * uint64_t(n), 8);
        SpecBlobChunk* ids = builder.AddChunk(4 * uint64_t(n), 8);
        record->AppendPointer(names, 0);
        record->AppendPointer(ids, 0);
        record->AppendPointer(params, 0);
        uint64_t mask = 0;
        uint32_t i = 0;
        LuaRef::Iterator it;
        for (LuaRef::Begin(components, it); !it.AtEnd(); ++it)
        {
            const fStringA name = KeyText(it.Key());
            if (name == fStringA("Transform"))
                continue;
            bindings.SetCurrentSlot(i);
            const ComponentSpec* spec = m_lookup.FindSpecDef(name, nullptr);
            // Bit i means that component i is complete: with three components and a gap in the
            // second, the mask is binary 101, or 5.
            if (!IsTable(incomplete) || IsAbsent(GetField(incomplete, name.CStr())))
                mask |= uint64_t(1) << (i % 64);
            // The block goes to a builder of its own and is written even when it may be shared,
            // since writing it records in bindings which properties feed this slot, and
            // sharedBlock tests that. If the base's block can be used, this one is dropped without
            // having added chunks to the image.
            SpecBlobBuilder own;
            SpecBlobChunk* ownRoot = own.AddChunk(0, 8);
            if (spec)
                WriteTableForSpec(m_valueTypes, it.Value(), *spec, &bindings, *ownRoot, own);
            uint32_t id = ~0u;
            if (!spec || spec->isLuaComponent || spec->propertyCount == 0)
            {
                params->AppendU64(0);
            }
            else
            {
                const void* shared = nullptr;
                if (sharedBlock(name, i, &shared, &id))
                {
                    params->AppendU64(reinterpret_cast<uint64_t>(shared));
                }
                else
                {
                    // sharedBlock may have set the id before refusing the slot, and a block built
                    // here must not carry another block's id.
                    id = ~0u;
                    params->AppendPointer(builder.Absorb(own), 0);
                }
            }
            ids->AppendU32(id);
            names->AppendString(name.CStr());
            own.Release();
            ++i;
        }
        record->AppendU64(mask);
    }

    if (hasTransform)
    {
        bindings.SetCurrentSlot(n);
        const ComponentSpec* spec = m_lookup.FindSpecDef(fStringA("Transform"), nullptr);
        SpecBlobBuilder own;
        SpecBlobChunk* ownRoot = own.AddChunk(0, 8);
        if (spec)
            WriteTableForSpec(m_valueTypes, transform, *spec, &bindings, *ownRoot, own);
        const void* shared = nullptr;
        uint32_t id = ~0u;
        // The id is there for the call and is not stored: the record has just a pointer for the
        // Transform.
        if (sharedBlock(fStringA("Transform"), n, &shared, &id))
            record->AppendU64(reinterpret_cast<uint64_t>(shared));
        else
            record->AppendPointer(builder.Absorb(own), 0);
        own.Release();
    }
    else
    {
        record->AppendU64(0);
    }

    if (c == 0)
    {
        record->AppendU64(0);
        record->AppendU64(0);
    }
    else
    {
        SpecBlobChunk* names = builder.AddChunk(8 * uint64_t(c), 8);
        SpecBlobChunk* nodes = builder.AddChunk(8 * uint64_t(c), 8);
        record->AppendPointer(names, 0);
        record->AppendPointer(nodes, 0);
        LuaRef::Iterator it;
        for (LuaRef::Begin(children, it); !it.AtEnd(); ++it)
        {
            // The recursion adds the child's whole subtree to the same builder. Name and node
            // pointer are appended in the same turn, so both arrays share one index.
            SpecBlobChunk* child = BuildNode(it.Value(), builder);
            names->AppendString(KeyText(it.Key()).CStr());
            nodes->AppendPointer(child, 0);
        }
    }

    record->AppendU64(0);
    // Has to come after the component and Transform blocks, because writing those fills the
    // bindings compiled here.
    if (bindings.PropertyCount() > 0)
        record->AppendPointer(m_properties.Compile(properties, bindings, builder), 0);
    else
        record->AppendU64(0);
    return record;
}

Kestro::PrefabRes::Prefab* PrefabCompileContext::Compile(fStringA& error, fArray<fStringA>* baseNames,
                                                         SpecResourcePins* pins)
{
    // Has to run before flattening, which clears the Prefab fields read here.
    if (baseNames)
        CollectBasePrefabNames(m_definition, *baseNames);
    if (!FlattenNode(m_definition, m_rootPath, error))
        return nullptr;
    if (CheckNode(m_definition, m_rootPath, error, 0) == SpecValidation::Invalid)
        return nullptr;
    SpecBlobBuilder builder;
    // The builder is empty at this point, so the root's record is its first chunk and the
    // flattened image can be returned as the prefab itself.
    BuildNode(m_definition, builder);
    if (pins)
        pins->AddExternals(builder.externals);
    void* image = builder.Flatten();
    builder.Release();
    return static_cast<Kestro::PrefabRes::Prefab*>(image);
}

// Works in the caller's builder and does not flatten it, so the root is addressed by its chunk
// index and need not come first. On failure nothing has been added to the builder, because both
// passes that can fail run before BuildNode.
bool PrefabCompileContext::CompileForResource(SpecBlobBuilder& builder, const char* moduleName, fStringA& error)
{
    if (!FlattenNode(m_definition, m_rootPath, error))
        return false;
    if (CheckNode(m_definition, m_rootPath, error, 0) == SpecValidation::Invalid)
        return false;
    m_shareBaseBlocks = false;
    SpecBlobChunk* root = BuildNode(m_definition, builder);
    // Put back so that a later Compile on the same context shares blocks again.
    m_shareBaseBlocks = true;
    // BuildNode has already filled the record, so these two bytes are overwritten in place, and in
    // the root alone: child records keep what BuildNode gave them.
    root->buffer[offsetof(Kestro::PrefabRes::CompiledPrefabNode, origin)] = 1;
    root->buffer[offsetof(Kestro::PrefabRes::CompiledPrefabNode, instanceCounted)] = 0;
    SpecBlobChunk* module = builder.AddChunk(8, 8);
    module->AppendString(moduleName);
    // The root's field points at an 8-byte chunk that in turn points at the module name. It is set
    // by a fixup at the field's offset because the record has already been written.
    builder.AddFixup(root->index, module->index, offsetof(Kestro::PrefabRes::CompiledPrefabNode, module), 0);
    return true;
}
