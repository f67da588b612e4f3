// The field compilers of the non-integer kinds, the kind names and the compiler set.
#include "data/spec/SpecFieldCompilerSet.h"

#include "data/prefab/PrefabResourceLookup.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/IntegerFieldKinds.h"
#include "data/spec/SpecScriptValues.h"

#include <cfloat>
#include <cstring>

using namespace Kestro::Lua;

namespace
{
// Checks field descriptors, which are script tables, and compiles them into blob chunks, with one
// compiler object per kind. Check leaves a message in the error string and returns false; Compile
// expects a descriptor that Check has accepted. The array and struct compilers keep a reference to
// the set and go back through it for their contents, so nested descriptors recurse through the
// same compilers. GetSpecFieldKind uses the position in this table as the kind id, so the order
// here must match the SpecKind constants.
const char* const kKindNames[kSpecFieldKindCount] = {"bool",   "int8",   "int16",  "int32",   "int64",   "uint8",
                                                     "uint16", "uint32", "uint64", "float",   "string",  "vector2",
                                                     "vector3", "array", "struct", "entity"};

// A key that must hold the given type tag or be absent.
bool CheckKeyType(const LuaRef& descriptor, const char* key, int tag, const char* expected, fStringA& error)
{
    // A missing key and a key holding nil look the same here, and both pass; the callers supply
    // the default.
    const LuaRef value = SpecScript::GetField(descriptor, key);
    if (SpecScript::IsAbsent(value) || value.Type() == tag)
        return true;
    return ReportKeyTypeError(error, key, expected, value);
}

// The format must hold exactly one %s, which receives the old message.
void WrapError(fStringA& error, const char* format)
{
    // The copy is needed because Printf writes to the same string that the message is read from.
    const fStringA inner = error;
    String::Printf(error, format, inner.CStr());
}

// Two bytes: the default, then whether there is one. "Default = false" gives 0, 1 and no Default
// gives 0, 0, so the second byte tells them apart.
class BoolCompiler final : public SpecFieldCompiler
{
public:
    bool Check(const LuaRef& d, fStringA& error) override { return CheckKeyType(d, "Default", LUA_TBOOLEAN, "bool", error); }
    SpecBlobChunk* Compile(const LuaRef& d, SpecBlobBuilder& builder) override
    {
        const LuaRef def = SpecScript::GetField(d, "Default");
        SpecBlobChunk* chunk = builder.AddChunk(2, 1);
        chunk->AppendU8(SpecScript::ToBool(def) ? 1 : 0);
        chunk->AppendU8(SpecScript::IsAbsent(def) ? 0 : 1);
        return chunk;
    }
};

class FloatCompiler final : public SpecFieldCompiler
{
public:
    bool Check(const LuaRef& d, fStringA& error) override
    {
        // All three types are tested before any number is read, because Read calls ToNumber on
        // whatever is present.
        for (const char* key : {"Min", "Max", "Default"})
            if (!CheckKeyType(d, key, LUA_TNUMBER, "number", error))
                return false;
        // Absent bounds become the ends of the finite float range, so the comparisons below need
        // no special case.
        const float min = Read(d, "Min", -FLT_MAX);
        const float max = Read(d, "Max", FLT_MAX);
        // An absent Default stands in as Min so that it cannot fail the range test: with Min 5 and
        // no Default, 0 would be refused but 5 passes.
        const float def = Read(d, "Default", min);
        if (min > max)
        {
            String::Printf(error, "Min (%.2f) is greater than Max (%.2f).", double(min), double(max));
            return false;
        }
        // Both ends belong to the range: with Min 0 and Max 10, a Default of 10 passes and 10.5 is
        // refused.
        if (def < min || def > max)
        {
            String::Printf(error, "Default (%.2f) is outside allowed range ([%.2f,%.2f]).", double(def), double(min),
                           double(max));
            return false;
        }
        return true;
    }
    SpecBlobChunk* Compile(const LuaRef& d, SpecBlobBuilder& builder) override
    {
        const LuaRef def = SpecScript::GetField(d, "Default");
        SpecBlobChunk* chunk = builder.AddChunk(16, 8);
        chunk->AppendF32(Read(d, "Min", -FLT_MAX));
        chunk->AppendF32(Read(d, "Max", FLT_MAX));
        // Here an absent Default is stored as 0, not as Min, and the flag byte after it is 0 to
        // say that it is no default. Min 5 alone stores 5, FLT_MAX, 0, 0.
        chunk->AppendF32(Read(d, "Default", 0.0f));
        chunk->AppendU8(SpecScript::IsAbsent(def) ? 0 : 1);
        return chunk;
    }

private:
    static float Read(const LuaRef& d, const char* key, float absent)
    {
        const LuaRef v = SpecScript::GetField(d, key);
        return SpecScript::IsAbsent(v) ? absent : v.ToNumber();
    }
};

// String and entity fields; the entity kind adds AllowMissing and holds entity references.
class TextCompiler final : public SpecFieldCompiler
{
public:
    explicit TextCompiler(bool entity) : m_entity(entity) {}
    bool Check(const LuaRef& d, fStringA& error) override
    {
        // The first failure ends the chain, so the error text is that of one key. AllowMissing is
        // looked at for the entity kind only.
        return CheckKeyType(d, "Default", LUA_TSTRING, "string", error) &&
               CheckKeyType(d, "Optional", LUA_TBOOLEAN, "boolean", error) &&
               (!m_entity || CheckKeyType(d, "AllowMissing", LUA_TBOOLEAN, "boolean", error));
    }
    // The answer depends on the kind alone; the descriptor is not read.
    bool HasEntityReferences(const LuaRef& d) override { return m_entity; }
    SpecBlobChunk* Compile(const LuaRef& d, SpecBlobBuilder& builder) override
    {
        const LuaRef def = SpecScript::GetField(d, "Default");
        SpecBlobChunk* chunk = builder.AddChunk(16, 8);
        fStringA text;
        // ToText also fails for an absent value, so its result doubles as the test for a default.
        const bool hasDefault = SpecScript::ToText(def, &text);
        chunk->AppendString(hasDefault ? text.CStr() : nullptr);
        // One flag covers both ways a field may be left out. A Default sets it even beside
        // "Optional = false".
        chunk->AppendU8(hasDefault || SpecScript::ToBool(SpecScript::GetField(d, "Optional")) ? 1 : 0);
        // The extra byte comes last so that entity data starts like string data, which lets
        // StringType read both kinds.
        if (m_entity)
            chunk->AppendU8(SpecScript::ToBool(SpecScript::GetField(d, "AllowMissing")) ? 1 : 0);
        return chunk;
    }

private:
    bool m_entity;
};

class VectorCompiler final : public SpecFieldCompiler
{
public:
    // The count must be 2 or 3; Check treats anything but 2 as a vector3.
    explicit VectorCompiler(int components) : m_components(components) {}
    bool Check(const LuaRef& d, fStringA& error) override
    {
        return m_components == 2 ? CheckKeyType(d, "Default", LUA_TVECTOR2, "vector2", error)
                                  : CheckKeyType(d, "Default", LUA_TVECTOR3, "vector3", error);
    }
    SpecBlobChunk* Compile(const LuaRef& d, SpecBlobBuilder& builder) override
    {
        const LuaRef def = SpecScript::GetField(d, "Default");
        // Zeros are what gets stored when there is no default.
        float v[3] = {0.0f, 0.0f, 0.0f};
        const bool hasDefault = !SpecScript::IsAbsent(def);
        if (hasDefault)
        {
            lua_State* L = def.State();
            // lua_tovector reads from the stack, so the value is pushed for it and popped again to
            // keep the stack balanced.
            def.Push(L);
            lua_tovector(L, -1, v);
            lua_pop(L, 1);
        }
        SpecBlobChunk* chunk = builder.AddChunk(16, 4);
        // The flag follows the last component, at byte 8 for a vector2 and byte 12 for a vector3,
        // so the reader needs a separate struct for each.
        for (int i = 0; i < m_components; ++i)
            chunk->AppendF32(v[i]);
        chunk->AppendU8(hasDefault ? 1 : 0);
        return chunk;
    }

private:
    int m_components;
};

// The element type is itself a descriptor, held under "Contents", so arrays of arrays or of
// structs are checked and compiled by recursion.
class ArrayCompiler final : public SpecFieldCompiler
{
public:
    explicit ArrayCompiler(const SpecFieldCompilerSet& set) : m_set(set) {}
    bool Check(const LuaRef& d, fStringA& error) override
    {
        const LuaRef contents = SpecScript::GetField(d, "Contents");
        // Contents is required, unlike the keys tested with CheckKeyType: an absent one fails with
        // "got nil".
        if (!SpecScript::IsTable(contents))
            return ReportKeyTypeError(error, "Contents", "table", contents);
        const LuaRef type = SpecScript::GetField(contents, "Type");
        if (type.Type() != LUA_TSTRING)
            return ReportKeyTypeError(error, "Contents.Type", "string", type);
        const int32_t kind = GetSpecFieldKind(type.ToString());
        // This test must come before Get, which indexes the compiler table without a range check.
        if (kind < 0)
        {
            String::Printf(error, "Contents table has an invalid 'Type' field (%s). Valid types are:%s.",
                           type.ToString(), kSpecFieldKindList);
            return false;
        }
        if (!m_set.Get(kind).Check(contents, error))
        {
            // Each level of nesting adds its own prefix, so the message shows how deep the error
            // lies.
            WrapError(error, "Error in contents: %s");
            return false;
        }
        return true;
    }
    bool HasEntityReferences(const LuaRef& d) override
    {
        const LuaRef contents = SpecScript::GetField(d, "Contents");
        const int32_t kind = ElementKind(contents);
        // Contents that are missing or of an unknown type answer false here instead of reaching
        // Get with -1.
        return kind >= 0 && m_set.Get(kind).HasEntityReferences(contents);
    }
    SpecBlobChunk* Compile(const LuaRef& d, SpecBlobBuilder& builder) override
    {
        const LuaRef contents = SpecScript::GetField(d, "Contents");
        const int32_t kind = ElementKind(contents);
        SpecBlobChunk* chunk = builder.AddChunk(16, 8);
        // The nested Compile adds chunks of its own while this one is still being filled, so a
        // chunk must stay valid when the builder adds more.
        chunk->AppendPointer(m_set.Get(kind).Compile(contents, builder), 0);
        chunk->AppendU32(uint32_t(kind));
        return chunk;
    }

private:
    static int32_t ElementKind(const LuaRef& contents)
    {
        const LuaRef type = SpecScript::GetField(contents, "Type");
        return type.Type() == LUA_TSTRING ? GetSpecFieldKind(type.ToString()) : -1;
    }
    const SpecFieldCompilerSet& m_set;
};

// Members by "Ref" (a loaded SpecDef, kept as its plain address) or by an inline "Schema". A
// descriptor with neither compiles to no member specification, which validation then refuses.
class StructCompiler final : public SpecFieldCompiler
{
public:
    explicit StructCompiler(const SpecFieldCompilerSet& set) : m_set(set) {}
    bool Check(const LuaRef& d, fStringA& error) override
    {
        // The types come first because Ref is read as a string below.
        if (!CheckKeyType(d, "Ref", LUA_TSTRING, "string", error) || !CheckKeyType(d, "Schema", LUA_TTABLE, "table", error))
            return false;
        const LuaRef ref = SpecScript::GetField(d, "Ref");
        const LuaRef schema = SpecScript::GetField(d, "Schema");
        // Compile looks at Ref first, so a Schema beside it would be dropped silently if both were
        // let through.
        if (!SpecScript::IsAbsent(ref) && !SpecScript::IsAbsent(schema))
        {
            error = "Both Ref and Schema fields are provided; only one is allowed.";
            return false;
        }
        if (!SpecScript::IsAbsent(ref))
        {
            const fStringA name(ref.ToString());
            // The referenced SpecDef must be found at the time of the check, not only when the
            // data is used.
            if (!m_set.Lookup()->FindSpecDef(name, &error))
            {
                const fStringA inner = error;
                String::Printf(error, "Error looking up SpecDef Ref '%s': %s", name.CStr(), inner.CStr());
                return false;
            }
            return true;
        }
        if (!SpecScript::IsAbsent(schema) && !CheckComponentSpecTable(m_set, schema, error))
        {
            WrapError(error, "Error in Schema: %s");
            return false;
        }
        return true;
    }
    bool HasEntityReferences(const LuaRef& d) override
    {
        const LuaRef ref = SpecScript::GetField(d, "Ref");
        if (!SpecScript::IsAbsent(ref))
        {
            // No error is asked for: a Ref that is not found just counts as having no entity
            // references.
            const ComponentSpec* spec = m_set.Lookup()->FindSpecDef(fStringA(ref.ToString()), nullptr);
            return spec && spec->hasEntityReferences;
        }
        const LuaRef schema = SpecScript::GetField(d, "Schema");
        return SpecScript::IsTable(schema) && SpecHasEntityReferences(m_set, schema);
    }
    SpecBlobChunk* Compile(const LuaRef& d, SpecBlobBuilder& builder) override
    {
        // The chunk is one 8-byte address in each case: an external SpecDef, a specification
        // compiled into this blob, or 0.
        SpecBlobChunk* chunk = builder.AddChunk(8, 8);
        const LuaRef ref = SpecScript::GetField(d, "Ref");
        const LuaRef schema = SpecScript::GetField(d, "Schema");
        if (!SpecScript::IsAbsent(ref))
        {
            const fStringA name(ref.ToString());
            // The name is handed over with the address so that the resource can be pinned later
            // through SpecResourcePins.
            chunk->AppendExternal(SpecBlobExternal::kSpecDef, name, m_set.Lookup()->FindSpecDef(name, nullptr));
        }
        else if (SpecScript::IsTable(schema))
            chunk->AppendPointer(CompileComponentSpec(m_set, schema, builder), 0);
        else
            chunk->AppendU64(0);
        return chunk;
    }

private:
    const SpecFieldCompilerSet& m_set;
};
} // namespace

// The names must be kept in step with kKindNames by hand. The leading space is there because the
// message prints the list straight after a colon.
const char kSpecFieldKindList[] =
    " bool int8 int16 int32 int64 uint8 uint16 uint32 uint64 float string vector2 vector3 array struct entity";

// The match is exact and case-sensitive: "int16" gives 2, while "Int16" and null give -1.
int32_t GetSpecFieldKind(const char* text)
{
    if (!text)
        return -1;
    for (int32_t k = 0; k < kSpecFieldKindCount; ++k)
        if (std::strcmp(kKindNames[k], text) == 0)
            return k;
    return -1;
}

// The result is false in every case, so a check can report and fail in one return statement.
bool ReportKeyTypeError(fStringA& error, const char* key, const char* expected, const LuaRef& value)
{
    String::Printf(error, "Invalid type for '%s'; expected %s, got %s.", key, expected, SpecScript::TypeName(value));
    return false;
}

// The array and struct compilers receive the set while it is still being filled; their
// constructors only store the reference. Each slot must be filled, because Get dereferences it
// without a test.
SpecFieldCompilerSet::SpecFieldCompilerSet(PrefabResourceLookup* lookup) : m_lookup(lookup)
{
    m_compilers[SpecKindBool] = new BoolCompiler();
    // The loop relies on the eight integer kinds having consecutive ids.
    for (int32_t k = SpecKindInt8; k <= SpecKindUInt64; ++k)
        m_compilers[k] = MakeIntegerFieldCompiler(k, lookup);
    m_compilers[SpecKindFloat] = new FloatCompiler();
    m_compilers[SpecKindString] = new TextCompiler(false);
    m_compilers[SpecKindVector2] = new VectorCompiler(2);
    m_compilers[SpecKindVector3] = new VectorCompiler(3);
    m_compilers[SpecKindArray] = new ArrayCompiler(*this);
    m_compilers[SpecKindStruct] = new StructCompiler(*this);
    m_compilers[SpecKindEntity] = new TextCompiler(true);
}

// The compilers belong to the set; the lookup is only borrowed and is not deleted.
SpecFieldCompilerSet::~SpecFieldCompilerSet()
{
    for (SpecFieldCompiler* c : m_compilers)
        delete c;
}
