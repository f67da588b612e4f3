// Checking and compiling ComponentSpec tables; validating, writing, normalising and reading
// parameter tables against a compiled record. Properties are the entries of "Properties" before
// the first nil: every walk over them (check, entity references, compile) stops at the same place.
#include "data/spec/ComponentSpec.h"

#include "data/spec/PublicPropertySource.h"
#include "data/spec/SpecFieldCompilerSet.h"
#include "data/spec/SpecScriptValues.h"
#include "data/spec/SpecValueTypeSet.h"
#include "kestro/src/core/memory/fMemory.h"

using namespace Kestro::Lua;

// Indexed by ComponentSpec::FeatureList, so the order must follow that enum: CompileComponentSpec
// reads list l under name l and stores it in features[l]. Reordering one without the other files
// names under the wrong list.
const char* const kSpecFeatureListNames[ComponentSpec::FeatureListCount] = {"Provided", "Required", "RequiredOptional",
                                                                             "RequiredOnAnotherEntity"};

namespace
{
// CompileComponentSpec casts the count to uint16_t, so 65536 entries would be stored as 0.
constexpr uint64_t kMaxProperties = 0xFFFF;  // the count is 16-bit
// Likewise a list of 256 names would be cast to a count of 0.
constexpr uint64_t kMaxFeatureNames = 0xFF;  // each list's length is one byte

// Entries of "Properties" before the first nil.
uint64_t CountProperties(const LuaRef& properties)
{
    uint64_t n = 0;
    // Probes index by index instead of asking for the table's length, because Lua may report any
    // border of a table with holes: for {a, b, nil, d} this gives 2, where the length may be 4.
    while (!SpecScript::IsAbsent(SpecScript::GetIndex(properties, int64_t(n + 1))))
        ++n;
    return n;
}

// Gives -1 when Type is not a string. A negative kind must not reach the compiler set's Get, so
// callers test for it unless the table has already been checked.
int32_t KindOf(const LuaRef& entry)
{
    LuaRef type = SpecScript::GetField(entry, "Type");
    return type.Type() == LUA_TSTRING ? GetSpecFieldKind(type.ToString()) : -1;
}

void Wrap(fStringA& error, const char* format, int32_t index)
{
    // The copy is needed because error is both the destination of the print and the source of its
    // last argument. The format must take the index first and the inner message second.
    const fStringA inner = error;
    String::Printf(error, format, index, inner.CStr());
}

uint64_t AlignUp(uint64_t value, uint32_t alignment)
{
    // An alignment of 0 counts as 1 and leaves the value unchanged. The mask works only for powers
    // of two: 13 aligned to 8 is (13 + 7) & ~7 = 16.
    const uint64_t a = alignment ? alignment : 1;
    return (value + a - 1) & ~(a - 1);
}
} // namespace

// Stops at the first fault and leaves its message in error. The compile step repeats these reads
// without reporting anything, so a rule it depends on has to be enforced here.
bool CheckComponentSpecTable(const SpecFieldCompilerSet& compilers, const LuaRef& table, fStringA& error)
{
    const LuaRef isLua = SpecScript::GetField(table, "IsLuaComponent");
    if (!SpecScript::IsAbsent(isLua) && isLua.Type() != LUA_TBOOLEAN)
    {
        error = "IsLuaComponent field should be a boolean (or omitted).";
        return false;
    }
    const LuaRef properties = SpecScript::GetField(table, "Properties");
    if (!SpecScript::IsTable(properties))
    {
        error = "Properties field must be a table.";
        return false;
    }
    for (int32_t i = 1;; ++i)
    {
        const LuaRef entry = SpecScript::GetIndex(properties, i);
        if (SpecScript::IsAbsent(entry))
            break;
        // Tested after the nil test, so a table of exactly 65535 entries passes and the entry at
        // 65536 is the first one refused.
        if (uint64_t(i) > kMaxProperties)
        {
            String::Printf(error, "Properties field has more than %u entries.", unsigned(kMaxProperties));
            return false;
        }
        if (!SpecScript::IsTable(entry))
        {
            String::Printf(error, "Property #%i should be a table.", i);
            return false;
        }
        if (SpecScript::GetField(entry, "Name").Type() != LUA_TSTRING)
        {
            String::Printf(error, "Property #%i needs a string 'Name' field.", i);
            return false;
        }
        const int32_t kind = KindOf(entry);
        if (kind < 0)
        {
            const fStringA shown = SpecScript::DisplayText(SpecScript::GetField(entry, "Type"));
            String::Printf(error, "Property #%i has an invalid 'Type' field (%s). Valid types are:%s.", i, shown.CStr(),
                           kSpecFieldKindList);
            return false;
        }
        // Each kind checks its own keys, and its message gets the property's index in front, as in
        // "Property #2 is invalid: Min (5) is greater than Max (3)."
        if (!compilers.Get(kind).Check(entry, error))
        {
            Wrap(error, "Property #%i is invalid: %s", i);
            return false;
        }
    }

    const LuaRef features = SpecScript::GetField(table, "Features");
    if (SpecScript::IsAbsent(features))
        return true;
    if (!SpecScript::IsTable(features))
    {
        error = "Features field must be a table (or nil).";
        return false;
    }
    for (const char* key : kSpecFeatureListNames)
    {
        const LuaRef list = SpecScript::GetField(features, key);
        if (SpecScript::IsAbsent(list))
            continue;
        if (!SpecScript::IsTable(list))
        {
            String::Printf(error, "Features subtable '%s' should be a table (or nil).", key);
            return false;
        }
        // The length will do here, unlike for Properties: each index up to it is tested below, so
        // a hole inside it is refused as an entry that is not a string. The compile step takes its
        // count from the same length.
        const uint64_t n = list.Length();
        if (n > kMaxFeatureNames)
        {
            String::Printf(error, "Features subtable '%s' has more than %u entries.", key, unsigned(kMaxFeatureNames));
            return false;
        }
        for (uint64_t i = 1; i <= n; ++i)
        {
            const LuaRef name = SpecScript::GetIndex(list, int64_t(i));
            if (name.Type() != LUA_TSTRING)
            {
                const fStringA shown = SpecScript::DisplayText(name);
                String::Printf(error, "%s entry #%i (%s) is not a string.", key, int(i), shown.CStr());
                return false;
            }
        }
    }
    return true;
}

bool SpecHasEntityReferences(const SpecFieldCompilerSet& compilers, const LuaRef& table)
{
    const LuaRef properties = SpecScript::GetField(table, "Properties");
    const uint64_t n = CountProperties(properties);
    for (uint64_t i = 1; i <= n; ++i)
    {
        const LuaRef entry = SpecScript::GetIndex(properties, int64_t(i));
        const int32_t kind = KindOf(entry);
        // One property with references is enough to settle the answer, which CompileComponentSpec
        // stores in the record's header.
        if (kind >= 0 && compilers.Get(kind).HasEntityReferences(entry))
            return true;
    }
    return false;
}

// Works in three passes: add the chunks, write the header with its counts and pointers, then fill
// the arrays. The chunks come first because the header's pointers name them; their contents can
// follow later.
SpecBlobChunk* CompileComponentSpec(const SpecFieldCompilerSet& compilers, const LuaRef& table, SpecBlobBuilder& builder)
{
    const LuaRef properties = SpecScript::GetField(table, "Properties");
    const uint64_t n = CountProperties(properties);
    const LuaRef isLua = SpecScript::GetField(table, "IsLuaComponent");
    const bool hasEntities = SpecHasEntityReferences(compilers, table);

    LuaRef lists[ComponentSpec::FeatureListCount];
    uint8_t counts[ComponentSpec::FeatureListCount] = {};
    const LuaRef features = SpecScript::GetField(table, "Features");
    for (uint32_t l = 0; l < ComponentSpec::FeatureListCount; ++l)
    {
        lists[l] = SpecScript::GetField(features, kSpecFeatureListNames[l]);
        if (SpecScript::IsTable(lists[l]))
            counts[l] = uint8_t(lists[l].Length());
    }

    // This must stay the first chunk added: BuildComponentSpec casts the start of the flattened
    // block to ComponentSpec.
    SpecBlobChunk* header = builder.AddChunk(64, 8);
    SpecBlobChunk* kinds = n ? builder.AddChunk(4 * n, 8) : nullptr;
    SpecBlobChunk* names = n ? builder.AddChunk(8 * n, 8) : nullptr;
    SpecBlobChunk* data = n ? builder.AddChunk(8 * n, 8) : nullptr;
    SpecBlobChunk* featureChunks[ComponentSpec::FeatureListCount] = {};
    for (uint32_t l = 0; l < ComponentSpec::FeatureListCount; ++l)
        if (counts[l])
            featureChunks[l] = builder.AddChunk(8 * counts[l], 8);

    // The appends must follow the member order of ComponentSpec: 2 + 1 + 1 + 4 bytes make 8, then
    // three array pointers (24 bytes) and four list pointers (32 bytes) complete the 64.
    header->AppendU16(uint16_t(n));
    header->AppendU8(SpecScript::ToBool(isLua) ? 1 : 0);
    header->AppendU8(hasEntities ? 1 : 0);
    for (uint8_t c : counts)
        header->AppendU8(c);
    header->AppendPointer(kinds, 0);
    header->AppendPointer(names, 0);
    header->AppendPointer(data, 0);
    for (SpecBlobChunk* c : featureChunks)
        header->AppendPointer(c, 0);

    for (uint64_t i = 1; i <= n; ++i)
    {
        const LuaRef entry = SpecScript::GetIndex(properties, int64_t(i));
        const int32_t kind = KindOf(entry);
        kinds->AppendU32(uint32_t(kind));
        fStringA name;
        SpecScript::ToText(SpecScript::GetField(entry, "Name"), &name);
        names->AppendString(name.CStr());
        // The three arrays grow in step, so element i - 1 of each belongs to property i. Dropping
        // an append from one of them would shift all later properties in that array.
        data->AppendPointer(compilers.Get(kind).Compile(entry, builder), 0);
    }
    // A list with a count of 0 has no chunk; its inner loop does not run, so the null chunk
    // pointer is not used.
    for (uint32_t l = 0; l < ComponentSpec::FeatureListCount; ++l)
        for (uint32_t i = 1; i <= counts[l]; ++i)
        {
            fStringA name;
            SpecScript::ToText(SpecScript::GetIndex(lists[l], i), &name);
            featureChunks[l]->AppendString(name.CStr());
        }
    return header;
}

ComponentSpec* BuildComponentSpec(const SpecFieldCompilerSet& compilers, const LuaRef& table, fStringA& error)
{
    if (!CheckComponentSpecTable(compilers, table, error))
        return nullptr;
    SpecBlobBuilder builder;
    CompileComponentSpec(compilers, table, builder);
    // The flattened block outlives the builder, which is why the builder can be released before
    // the record is returned.
    void* block = builder.Flatten();
    builder.Release();
    return static_cast<ComponentSpec*>(block);
}

// An invalid field ends the walk at once, while a missing one is only remembered, so Invalid wins
// over Missing even when the missing field comes first. Keys the specification does not name are
// not looked at.
SpecValidation ValidateTableAgainstSpec(const SpecValueTypeSet& types, const LuaRef& value, const ComponentSpec& spec,
                                        const PublicPropertySource* sources, fStringA& error)
{
    if (!SpecScript::IsTable(value))
    {
        error = "ComponentSpec is not a table.";
        return SpecValidation::Invalid;
    }
    bool missing = false;
    for (uint32_t i = 0; i < spec.propertyCount; ++i)
    {
        const char* name = spec.names[i];
        LuaRef field = SpecScript::GetField(value, name);
        if (SpecScript::IsTable(field))
        {
            // A table with a __property key stands for a public property. It is replaced by the
            // value it refers to before the type sees it, so the type's rules apply to the real
            // value. With null sources every such reference is invalid.
            const LuaRef reference = SpecScript::GetField(field, "__property");
            if (!SpecScript::IsAbsent(reference))
            {
                fStringA property;
                const bool named = SpecScript::ToText(reference, &property);
                if (!named || !sources || !sources->Contains(property.CStr()))
                {
                    // The reference gave no usable name, so the message shows the value that was
                    // found instead.
                    if (!named)
                        property = SpecScript::DisplayText(reference);
                    String::Printf(error, "Field %s refers to missing public property '%s'.", name, property.CStr());
                    return SpecValidation::Invalid;
                }
                field = sources->ResolveValue(field);
            }
        }
        const SpecValidation result = types.Get(spec.kinds[i]).Validate(field, spec.fieldData[i], sources, error);
        if (FoldPartValidation(result, missing, error, "Field %s is invalid: %s", name))
            return SpecValidation::Invalid;
    }
    return missing ? SpecValidation::Missing : SpecValidation::Valid;
}

void WriteTableForSpec(const SpecValueTypeSet& types, const LuaRef& table, const ComponentSpec& spec,
                       const PublicPropertySource* sources, SpecBlobChunk& chunk, SpecBlobBuilder& builder)
{
    const bool absent = SpecScript::IsAbsent(table);
    for (uint32_t i = 0; i < spec.propertyCount; ++i)
    {
        const SpecValueType& type = types.Get(spec.kinds[i]);
        const SpecStorageLayout layout = type.GetStorageLayout(spec.fieldData[i], 8);
        // With an absent table each type gets an empty ref; the integer types answer it by writing
        // their stored default.
        LuaRef value = absent ? LuaRef() : SpecScript::GetField(table, spec.names[i]);
        value = ResolvePropertyValue(sources, value);
        // Padding goes in before each value so that offsets agree with GetStructLayout and
        // ReadStoredStruct: an int8 followed by an int32 puts the second at offset 4.
        chunk.AlignTo(layout.alignment);
        type.WriteValue(value, spec.fieldData[i], sources, chunk, builder);
    }
}

LuaRef NormaliseTableForSpec(const SpecValueTypeSet& types, const LuaRef& table, const ComponentSpec& spec,
                             const PublicPropertySource* sources)
{
    // An empty ref has no Lua state in which a new table could be made.
    if (!table.Impl())
        return table;
    lua_State* L = table.State();
    LuaRef result = table;
    for (uint32_t b = 0; b < spec.propertyCount; ++b)
    {
        const char* name = spec.names[b];
        const SpecValueType& type = types.Get(spec.kinds[b]);
        const LuaRef original = SpecScript::GetField(table, name);
        const LuaRef outcome = SpecScript::IsAbsent(original)
                                   ? type.MakeDefaultValue(spec.fieldData[b], L)
                                   : type.Normalise(ResolvePropertyValue(sources, original), spec.fieldData[b], sources);
        // Compares the references, not the values, so an equal value behind a new reference counts
        // as a change. An empty outcome, such as that of a missing integer without a default,
        // counts as one too.
        const bool same = outcome.Impl() && outcome.Impl() == original.Impl();
        if (!same && result.Impl() == table.Impl())
        {
            result = SpecScript::NewTable(L);
            // The fields before b all came out unchanged, so their originals are copied as they
            // are. With fields x, y, z and only y changed, x is copied here, y gets its outcome
            // below, and z is set in its own turn.
            for (uint32_t j = 0; j < b; ++j)
                SpecScript::SetField(result, spec.names[j], SpecScript::GetField(table, spec.names[j]));
        }
        if (result.Impl() != table.Impl())
            SpecScript::SetField(result, name, outcome);
    }
    return result;
}

LuaRef ReadStoredStruct(const SpecValueTypeSet& types, const void* address, const ComponentSpec& spec, lua_State* L)
{
    LuaRef result = SpecScript::NewTable(L);
    // Alignment is applied to the absolute address here but to offsets from 0 in GetStructLayout.
    // The two agree only when the struct itself starts at a multiple of its layout's alignment.
    uint64_t at = reinterpret_cast<uint64_t>(address);
    for (uint32_t i = 0; i < spec.propertyCount; ++i)
    {
        const SpecValueType& type = types.Get(spec.kinds[i]);
        const SpecStorageLayout layout = type.GetStorageLayout(spec.fieldData[i], 8);
        at = AlignUp(at, layout.alignment);
        SpecScript::SetField(result, spec.names[i],
                             type.ReadStoredValue(reinterpret_cast<const void*>(at), spec.fieldData[i], L));
        at += layout.size;
    }
    return result;
}

void* WriteParameterBlock(const SpecValueTypeSet& types, const LuaRef& table, const ComponentSpec& spec,
                          const PublicPropertySource* sources)
{
    SpecBlobBuilder builder;
    SpecBlobChunk* root = builder.AddChunk(64, 8);
    // Nothing is validated on this path; a caller that needs to hear of bad values must run
    // ValidateTableAgainstSpec first.
    WriteTableForSpec(types, table, spec, sources, *root, builder);
    void* block = builder.Flatten();
    builder.Release();
    return block;
}

SpecStorageLayout GetStructLayout(const SpecValueTypeSet& types, const ComponentSpec* spec)
{
    SpecStorageLayout layout{0, 0};
    if (!spec)
        return layout;
    uint64_t size = 0;
    for (uint32_t i = 0; i < spec->propertyCount; ++i)
    {
        const SpecStorageLayout member = types.Get(spec->kinds[i]).GetStorageLayout(spec->fieldData[i], 8);
        // An int32 followed by an int8 gives size 5 and alignment 4, so a caller placing such
        // structs one after another must round 5 up to 8 itself.
        size = AlignUp(size, member.alignment) + member.size;
        if (member.alignment > layout.alignment)
            layout.alignment = member.alignment;
    }
    layout.size = uint32_t(size);
    return layout;
}
