// The value types of the non-integer kinds and the value-type set. Arrays store their elements
// at one stride, the element's size rounded up to its alignment, when written and when read.
#include "data/spec/SpecValueTypeSet.h"

#include "data/spec/ComponentSpec.h"
#include "data/spec/IntegerFieldKinds.h"
#include "data/spec/PublicPropertySource.h"
#include "data/spec/SpecScriptValues.h"

#include <cstring>

using namespace Kestro::Lua;

namespace
{
// Validates script values against compiled field data, writes them to blob chunks and reads them
// back, with one value type per kind. WriteValue must append what GetStorageLayout announces and
// ReadStoredValue expects, so the three change together. The field data arrives as an untyped
// pointer that each type casts to its own struct, so a type must be given data of its own kind
// only. Arrays and structs go back through the set for their parts, and resolve property values on
// the way.
SpecValidation Missing(fStringA& error)
{
    error = "Non-optional property missing.";
    return SpecValidation::Missing;
}

// Returns Invalid so that a validator can report and answer in one expression.
SpecValidation WrongType(fStringA& error, const char* expected, const LuaRef& value)
{
    String::Printf(error, "Invalid type; expected %s, got %s.", expected, SpecScript::TypeName(value));
    return SpecValidation::Invalid;
}

// Copying the bytes puts no alignment demand on the address; T must be a type that can be copied
// that way.
template <typename T>
T Load(const void* address)
{
    T value;
    std::memcpy(&value, address, sizeof(T));
    return value;
}

// Rounds the size up to a multiple of the alignment: size 12 with alignment 8 gives (12 + 7) / 8 *
// 8 = 16. An alignment of 0 counts as 1, which avoids a division by zero.
uint64_t Stride(const SpecStorageLayout& layout)
{
    const uint64_t a = layout.alignment ? layout.alignment : 1;
    return (uint64_t(layout.size) + a - 1) / a * a;
}

void PadTo(SpecBlobChunk& chunk, uint64_t offset)
{
    if (offset <= chunk.length)
        return;
    // Room must be reserved first, because the length is then set directly and not by an append.
    chunk.Reserve(offset - chunk.length);
    chunk.length = offset;
}

class BoolType final : public SpecValueType
{
public:
    SpecStorageLayout GetStorageLayout(const void*, uint32_t) const override { return {1, 1}; }
    LuaRef MakeDefaultValue(const void* fd, lua_State* L) const override
    {
        const auto* data = static_cast<const BoolFieldData*>(fd);
        LuaRef out;
        // Without a default the result stays absent, which the caller can tell apart from false.
        if (data->hasDefault)
            LuaRef::FromBool(out, L, data->defaultValue != 0);
        return out;
    }
    LuaRef ReadStoredValue(const void* address, const void*, lua_State* L) const override
    {
        LuaRef out;
        return LuaRef::FromBool(out, L, *static_cast<const uint8_t*>(address) != 0);
    }
    SpecValidation Validate(const LuaRef& v, const void* fd, const PublicPropertySource*, fStringA& error) const override
    {
        if (SpecScript::IsAbsent(v))
            return static_cast<const BoolFieldData*>(fd)->hasDefault ? SpecValidation::Valid : Missing(error);
        return v.Type() == LUA_TBOOLEAN ? SpecValidation::Valid : WrongType(error, "bool", v);
    }
    void WriteValue(const LuaRef& v, const void* fd, const PublicPropertySource*, SpecBlobChunk& chunk,
                    SpecBlobBuilder&) const override
    {
        const uint8_t def = static_cast<const BoolFieldData*>(fd)->defaultValue;
        // A value that is not a boolean writes the default byte, which BoolCompiler sets to 0 when
        // there is no Default.
        chunk.AppendU8(v.Type() == LUA_TBOOLEAN ? (SpecScript::ToBool(v) ? 1 : 0) : def);
    }
};

class FloatType final : public SpecValueType
{
public:
    SpecStorageLayout GetStorageLayout(const void*, uint32_t) const override { return {4, 4}; }
    LuaRef MakeDefaultValue(const void* fd, lua_State* L) const override
    {
        const auto* data = static_cast<const FloatFieldData*>(fd);
        LuaRef out;
        if (data->hasDefault)
            LuaRef::FromNumber(out, L, data->defaultValue);
        return out;
    }
    LuaRef ReadStoredValue(const void* address, const void*, lua_State* L) const override
    {
        LuaRef out;
        return LuaRef::FromNumber(out, L, Load<float>(address));
    }
    SpecValidation Validate(const LuaRef& v, const void* fd, const PublicPropertySource*, fStringA& error) const override
    {
        const auto* data = static_cast<const FloatFieldData*>(fd);
        if (SpecScript::IsAbsent(v))
            return data->hasDefault ? SpecValidation::Valid : Missing(error);
        if (v.Type() != LUA_TNUMBER)
            return WrongType(error, "number", v);
        const float f = v.ToNumber();
        // The test asks for a value inside the range instead of one outside it, so a NaN, which
        // fails both comparisons, ends in the error below.
        if (f >= data->min && f <= data->max)
            return SpecValidation::Valid;
        String::Printf(error, "Value (%.2f) outside allowed range; must be in [%.2f, %.2f].", double(f),
                       double(data->min), double(data->max));
        return SpecValidation::Invalid;
    }
    void WriteValue(const LuaRef& v, const void* fd, const PublicPropertySource*, SpecBlobChunk& chunk,
                    SpecBlobBuilder&) const override
    {
        const float def = static_cast<const FloatFieldData*>(fd)->defaultValue;
        // An absent value writes the compiled default, which is 0 when the descriptor has none.
        chunk.AppendF32(v.Type() == LUA_TNUMBER ? v.ToNumber() : def);
    }
};

// Strings, and entity fields in the plain set (their data starts like a string's).
class StringType final : public SpecValueType
{
public:
    // Only a pointer is stored in place, so the size follows the pointer size asked for.
    SpecStorageLayout GetStorageLayout(const void*, uint32_t pointerSize) const override
    {
        return {pointerSize, pointerSize};
    }
    LuaRef MakeDefaultValue(const void* fd, lua_State* L) const override
    {
        const auto* data = static_cast<const StringFieldData*>(fd);
        LuaRef out;
        // Both tests are needed: an optional field may be missing and yet have no default text.
        if (data->mayBeMissing && data->defaultText)
            LuaRef::FromString(out, L, fStringA(data->defaultText));
        return out;
    }
    LuaRef ReadStoredValue(const void* address, const void*, lua_State* L) const override
    {
        const char* text = Load<const char*>(address);
        LuaRef out;
        // A null pointer is how a string without a value is stored, and it reads back as absent.
        if (text)
            LuaRef::FromString(out, L, fStringA(text));
        return out;
    }
    SpecValidation Validate(const LuaRef& v, const void* fd, const PublicPropertySource*, fStringA& error) const override
    {
        if (SpecScript::IsAbsent(v))
            return static_cast<const StringFieldData*>(fd)->mayBeMissing ? SpecValidation::Valid : Missing(error);
        // Numbers are refused here, although WriteValue would convert one to text.
        return v.Type() == LUA_TSTRING ? SpecValidation::Valid : WrongType(error, "string", v);
    }
    void WriteValue(const LuaRef& v, const void* fd, const PublicPropertySource*, SpecBlobChunk& chunk,
                    SpecBlobBuilder&) const override
    {
        if (SpecScript::IsAbsent(v))
        {
            // The default text may be null, and the field then reads back as absent.
            chunk.AppendString(static_cast<const StringFieldData*>(fd)->defaultText);
            return;
        }
        fStringA text;
        chunk.AppendString(SpecScript::ToText(v, &text) ? text.CStr() : nullptr);
    }
};

class VectorType final : public SpecValueType
{
public:
    explicit VectorType(int components) : m_components(components) {}
    SpecStorageLayout GetStorageLayout(const void*, uint32_t) const override { return {uint32_t(4 * m_components), 4}; }
    LuaRef MakeDefaultValue(const void* fd, lua_State* L) const override
    {
        // The field data starts with the components, so it can be read as plain floats for both
        // sizes.
        const float* v = static_cast<const float*>(fd);
        LuaRef out;
        if (HasDefault(fd))
            Make(out, L, v);
        return out;
    }
    LuaRef ReadStoredValue(const void* address, const void*, lua_State* L) const override
    {
        float v[3] = {};
        // Only 8 bytes are copied for a vector2; copying all 12 would read past the stored value.
        std::memcpy(v, address, size_t(4 * m_components));
        LuaRef out;
        return Make(out, L, v);
    }
    SpecValidation Validate(const LuaRef& v, const void* fd, const PublicPropertySource*, fStringA& error) const override
    {
        if (SpecScript::IsAbsent(v))
            return HasDefault(fd) ? SpecValidation::Valid : Missing(error);
        if (v.Type() == (m_components == 2 ? LUA_TVECTOR2 : LUA_TVECTOR3))
            return SpecValidation::Valid;
        return WrongType(error, m_components == 2 ? "vector2" : "vector3", v);
    }
    void WriteValue(const LuaRef& v, const void* fd, const PublicPropertySource*, SpecBlobChunk& chunk,
                    SpecBlobBuilder&) const override
    {
        float components[3];
        // The default is loaded first and a matching value then overwrites it, so an absent value
        // writes the default, or zeros when there is none.
        std::memcpy(components, fd, size_t(4 * m_components));
        if (v.Type() == (m_components == 2 ? LUA_TVECTOR2 : LUA_TVECTOR3))
        {
            lua_State* L = v.State();
            v.Push(L);
            lua_tovector(L, -1, components);
            lua_pop(L, 1);
        }
        for (int i = 0; i < m_components; ++i)
            chunk.AppendF32(components[i]);
    }

private:
    // The flag lies after the components, so its offset differs with the size and the right struct
    // must be chosen.
    bool HasDefault(const void* fd) const
    {
        return m_components == 2 ? static_cast<const Vector2FieldData*>(fd)->hasDefault
                                 : static_cast<const Vector3FieldData*>(fd)->hasDefault;
    }
    LuaRef& Make(LuaRef& out, lua_State* L, const float* v) const
    {
        return m_components == 2 ? LuaRef::FromVector2(out, L, v[0], v[1]) : LuaRef::FromVector3(out, L, v[0], v[1], v[2]);
    }
    int m_components;
};

// An array is stored as a pointer to its elements followed by their count. The elements lie in a
// chunk of their own.
class ArrayType final : public SpecValueType
{
public:
    explicit ArrayType(const SpecValueTypeSet& set) : m_set(set) {}
    SpecStorageLayout GetStorageLayout(const void*, uint32_t pointerSize) const override
    {
        return {2 * pointerSize, pointerSize};
    }
    LuaRef ReadStoredValue(const void* address, const void* fd, lua_State* L) const override
    {
        const auto* data = static_cast<const ArrayFieldData*>(fd);
        const SpecValueType& element = m_set.Get(data->elementKind);
        // The layout is asked for with 8-byte pointers, as in WriteValue; a different size here
        // would give another stride and misplace the elements.
        const uint64_t stride = Stride(element.GetStorageLayout(data->elementData, 8));
        const auto* elements = Load<const uint8_t*>(address);
        // The count lies 8 bytes in, straight after the pointer.
        const uint64_t count = Load<uint64_t>(static_cast<const uint8_t*>(address) + 8);
        LuaRef table = SpecScript::NewTable(L);
        // Script arrays start at 1, so element 0 goes to index 1. An empty array has a null
        // pointer, which is not followed because the count is 0.
        for (uint64_t i = 0; i < count; ++i)
            SpecScript::SetIndex(table, int64_t(i + 1), element.ReadStoredValue(elements + i * stride, data->elementData, L));
        return table;
    }
    SpecValidation Validate(const LuaRef& v, const void* fd, const PublicPropertySource* sources,
                            fStringA& error) const override
    {
        // An absent array is valid without any default, because it is written as an empty one.
        if (SpecScript::IsAbsent(v))
            return SpecValidation::Valid;
        if (!SpecScript::IsTable(v))
            return WrongType(error, "table", v);
        const auto* data = static_cast<const ArrayFieldData*>(fd);
        const SpecValueType& element = m_set.Get(data->elementKind);
        bool missing = false;
        // The first nil ends the array, so entries after a gap are ignored. WriteValue and
        // Normalise stop at the same place, and all three must agree.
        for (int32_t i = 1;; ++i)
        {
            const LuaRef entry = SpecScript::GetIndex(v, i);
            if (SpecScript::IsAbsent(entry))
                break;
            // The end of the array is judged by the raw entry and not by the resolved one. An
            // entry that resolves to nothing still counts, and the element's own rule decides on
            // it.
            const SpecValidation r = element.Validate(ResolvePropertyValue(sources, entry), data->elementData, sources, error);
            // A missing part is only remembered and the loop goes on, so an invalid entry further
            // on still makes the whole array Invalid.
            if (FoldPartValidation(r, missing, error, "Entry %i: %s", i))
                return SpecValidation::Invalid;
        }
        return missing ? SpecValidation::Missing : SpecValidation::Valid;
    }
    void WriteValue(const LuaRef& v, const void* fd, const PublicPropertySource* sources, SpecBlobChunk& chunk,
                    SpecBlobBuilder& builder) const override
    {
        // An absent value, a value that is no table and a table without a first entry are all
        // stored as null and 0.
        if (!SpecScript::IsTable(v) || SpecScript::IsAbsent(SpecScript::GetIndex(v, 1)))
        {
            chunk.AppendPointer(nullptr, 0);
            chunk.AppendU64(0);
            return;
        }
        const auto* data = static_cast<const ArrayFieldData*>(fd);
        const SpecValueType& element = m_set.Get(data->elementKind);
        const uint64_t stride = Stride(element.GetStorageLayout(data->elementData, 8));
        // A separate chunk is needed because the caller's chunk takes only the pointer and the
        // count.
        SpecBlobChunk* elements = builder.AddChunk(64, 8);
        uint64_t count = 0;
        for (;; ++count)
        {
            const LuaRef entry = SpecScript::GetIndex(v, int64_t(count + 1));
            if (SpecScript::IsAbsent(entry))
                break;
            // Moves to the start of the next element before writing it. With size 12 and stride
            // 16, the second element starts at 16 and not at 12.
            PadTo(*elements, count * stride);
            element.WriteValue(ResolvePropertyValue(sources, entry), data->elementData, sources, *elements, builder);
        }
        // The last element is padded to its full stride too: two elements of stride 16 end at 32,
        // not at 28.
        PadTo(*elements, count * stride);
        chunk.AppendPointer(elements, 0);
        chunk.AppendU64(count);
    }
    // Hands back the given table itself when no entry changes, and a new table otherwise; the
    // given table is not written to.
    LuaRef Normalise(const LuaRef& v, const void* fd, const PublicPropertySource* sources) const override
    {
        if (!SpecScript::IsTable(v))
            return v;
        const auto* data = static_cast<const ArrayFieldData*>(fd);
        const SpecValueType& element = m_set.Get(data->elementKind);
        lua_State* L = v.State();
        // A table with an "__inheritance" entry is rebuilt from the start, so the result holds its
        // numbered entries and not that key.
        LuaRef result = SpecScript::IsAbsent(SpecScript::GetField(v, "__inheritance")) ? v : SpecScript::NewTable(L);
        for (int64_t i = 1;; ++i)
        {
            const LuaRef entry = SpecScript::GetIndex(v, i);
            if (SpecScript::IsAbsent(entry))
                break;
            const LuaRef outcome = element.Normalise(ResolvePropertyValue(sources, entry), data->elementData, sources);
            // Change is judged by identity, not by value. At the first changed entry the earlier
            // ones are copied over: if entry 3 is the first to differ, 1 and 2 are copied before
            // it is stored.
            if (outcome.Impl() != entry.Impl() && result.Impl() == v.Impl())
            {
                result = SpecScript::NewTable(L);
                for (int64_t j = 1; j < i; ++j)
                    SpecScript::SetIndex(result, j, SpecScript::GetIndex(v, j));
            }
            // Once the result is a separate table, unchanged entries must be stored in it as well,
            // or it would have gaps.
            if (result.Impl() != v.Impl())
                SpecScript::SetIndex(result, i, outcome);
        }
        return result;
    }

private:
    const SpecValueTypeSet& m_set;
};

// A struct's members are the fields of its ComponentSpec. Without one (a "Ref" that was not
// loaded when compiled) it stores nothing and validation refuses it.
class StructType final : public SpecValueType
{
public:
    explicit StructType(const SpecValueTypeSet& set) : m_set(set) {}
    SpecStorageLayout GetStorageLayout(const void* fd, uint32_t) const override
    {
        SpecStorageLayout layout = GetStructLayout(m_set, Spec(fd));
        if (layout.alignment == 0)
            layout.alignment = 1;  // aligning to 0 would reset a chunk's length
        return layout;
    }
    LuaRef ReadStoredValue(const void* address, const void* fd, lua_State* L) const override
    {
        const ComponentSpec* spec = Spec(fd);
        // Without a specification there are no members to read, so the result is an empty table.
        return spec ? ReadStoredStruct(m_set, address, *spec, L) : SpecScript::NewTable(L);
    }
    SpecValidation Validate(const LuaRef& v, const void* fd, const PublicPropertySource* sources,
                            fStringA& error) const override
    {
        const ComponentSpec* spec = Spec(fd);
        // This comes before the value is looked at, so even an absent value is refused when the
        // specification is missing.
        if (!spec)
        {
            error = "Missing SpecDef resource; is is not loaded right now?";
            return SpecValidation::Invalid;
        }
        // The value may itself stand for a property, so it is resolved before its type is judged.
        const LuaRef value = ResolvePropertyValue(sources, v);
        if (SpecScript::IsTable(value))
            return ValidateTableAgainstSpec(m_set, value, *spec, sources, error);
        if (!SpecScript::IsAbsent(value))
            return WrongType(error, "table", value);
        // An absent struct is an empty table: each member's own rule decides.
        bool missing = false;
        // The kinds, field data and names share one index. If each member accepts an absent value
        // the struct is Valid; one required member is enough to make it Missing.
        for (uint32_t i = 0; i < spec->propertyCount; ++i)
        {
            const SpecValidation r = m_set.Get(spec->kinds[i]).Validate(LuaRef(), spec->fieldData[i], sources, error);
            if (FoldPartValidation(r, missing, error, "Field %s is invalid: %s", spec->names[i]))
                return SpecValidation::Invalid;
        }
        return missing ? SpecValidation::Missing : SpecValidation::Valid;
    }
    void WriteValue(const LuaRef& v, const void* fd, const PublicPropertySource* sources, SpecBlobChunk& chunk,
                    SpecBlobBuilder& builder) const override
    {
        // Anything but a table is passed on as an absent value, so that the members are written
        // from their own defaults.
        if (const ComponentSpec* spec = Spec(fd))
            WriteTableForSpec(m_set, SpecScript::IsTable(v) ? v : LuaRef(), *spec, sources, chunk, builder);
    }
    LuaRef Normalise(const LuaRef& v, const void* fd, const PublicPropertySource* sources) const override
    {
        const ComponentSpec* spec = Spec(fd);
        // A value that is no table, or one without a specification, comes back unchanged.
        return spec && SpecScript::IsTable(v) ? NormaliseTableForSpec(m_set, v, *spec, sources) : v;
    }

private:
    static const ComponentSpec* Spec(const void* fd) { return static_cast<const StructFieldData*>(fd)->spec; }
    const SpecValueTypeSet& m_set;
};
} // namespace

// The array and struct types only store the reference to the set here, which is why they can be
// made before it is full.
SpecValueTypeSet::SpecValueTypeSet()
{
    m_types[SpecKindBool] = new BoolType();
    // The integer kinds must have consecutive ids for this loop to fill their slots.
    for (int32_t k = SpecKindInt8; k <= SpecKindUInt64; ++k)
        m_types[k] = MakeIntegerValueType(k);
    m_types[SpecKindFloat] = new FloatType();
    m_types[SpecKindString] = new StringType();
    m_types[SpecKindVector2] = new VectorType(2);
    m_types[SpecKindVector3] = new VectorType(3);
    m_types[SpecKindArray] = new ArrayType(*this);
    m_types[SpecKindStruct] = new StructType(*this);
    // Entities are handled as plain strings unless Replace puts another type in this slot.
    m_types[SpecKindEntity] = new StringType();
}

// The set owns its types, including those handed over through Replace.
SpecValueTypeSet::~SpecValueTypeSet()
{
    for (SpecValueType* t : m_types)
        delete t;
}

// Takes ownership of the new type and destroys the old one, so references to the old one must no
// longer be in use and the installed type must not be passed in again. Arrays and structs ask the
// set on each call and so see the new type at once.
void SpecValueTypeSet::Replace(int32_t kind, SpecValueType* type)
{
    delete m_types[kind];
    m_types[kind] = type;
}
