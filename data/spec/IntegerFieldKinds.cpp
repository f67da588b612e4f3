// Integer field compilers and value types, one template over the stored type.
#include "data/spec/IntegerFieldKinds.h"

#include "data/prefab/PrefabResourceLookup.h"
#include "data/spec/SpecNameList.h"
#include "data/spec/SpecScriptValues.h"

#include <cstring>
#include <limits>
#include <type_traits>

using namespace Kestro::Lua;

namespace
{
using ll = long long;

// The storage range of a kind; uint64 is limited to what a script integer can hold.
template <typename T>
struct Storage
{
    // Both bounds are held as int64_t so that one set of comparisons serves all eight kinds: -128
    // for int8_t, 0 for the unsigned types.
    static constexpr int64_t kMin = int64_t(std::numeric_limits<T>::min());
    // The cast alone would turn the largest uint64_t into -1 and leave a range with no values in
    // it, hence the separate case.
    static constexpr int64_t kMax = std::is_same_v<T, uint64_t> ? std::numeric_limits<int64_t>::max()
                                                                : int64_t(std::numeric_limits<T>::max());
    // A script integer already is an int64_t, so for that type there is nothing a range test could
    // refuse.
    static constexpr bool kTested = !std::is_same_v<T, int64_t>;
};

// Picks the append by width alone, so signed and unsigned types share a path. The cast keeps the
// low bits: -1 stored as int8_t becomes 0xFF, and Widen turns it back into -1 for int8_t but into
// 255 for uint8_t.
template <typename T>
void AppendT(SpecBlobChunk& chunk, int64_t value)
{
    if constexpr (sizeof(T) == 1)
        chunk.AppendU8(uint8_t(value));
    else if constexpr (sizeof(T) == 2)
        chunk.AppendU16(uint16_t(value));
    else if constexpr (sizeof(T) == 4)
        chunk.AppendU32(uint32_t(value));
    else
        chunk.AppendU64(uint64_t(value));
}

// Widened with its sign for signed T, with zeros for unsigned T.
template <typename T>
int64_t Widen(T value)
{
    return int64_t(value);
}

template <typename T>
int64_t LoadWidened(const void* address)
{
    T value;
    // Copying the bytes puts no demand on the address's alignment or on the type of the object
    // stored there.
    std::memcpy(&value, address, sizeof(T));
    return Widen(value);
}

// Initial capacity of a field data chunk: twice the record's words.
template <typename T>
constexpr uint64_t kDataCapacity = 4 * sizeof(T);

// Reads one of Min, Max and Default in Check; false with the message on the first fault.
template <typename T>
bool ReadKeyValue(const char* key, const LuaRef& v, const SpecNameList* enums, const SpecNameList* flags, int64_t* out,
                  fStringA& error)
{
    // An absent key is no fault and leaves *out alone, so the value the caller put there
    // beforehand stands as the key's default.
    if (SpecScript::IsAbsent(v))
        return true;
    const int tag = v.Type();
    if (tag == LUA_TNUMBER)
    {
        int64_t n = 0;
        if (!SpecScript::ToIntegral(v, &n))
        {
            String::Printf(error, "Field %s (%.2f) is not an integer.", key, double(v.ToNumber()));
            return false;
        }
        // For uint8_t a Max of 300 is refused here, with [0,255] in the message. Without this test
        // AppendT would later cut 300 down to 44.
        if (Storage<T>::kTested && (n < Storage<T>::kMin || n > Storage<T>::kMax))
        {
            String::Printf(error, "Field %s (%lli) is outside its storage type's allowed range ([%lli,%lli]).", key, ll(n),
                           ll(Storage<T>::kMin), ll(Storage<T>::kMax));
            return false;
        }
        *out = n;
        return true;
    }
    // A string counts only when the field has an enumeration; without one it falls through to the
    // type error at the end. The same goes for a table without a flag list.
    if (tag == LUA_TSTRING && enums)
    {
        uint32_t index = 0;
        if (!FindNameIndex(enums, v.ToString(), &index))
        {
            String::Printf(error, "Field %s (%s) is not a valid enum value.", key, v.ToString());
            return false;
        }
        *out = index;
        return true;
    }
    if (tag == LUA_TTABLE && flags)
    {
        const uint64_t n = v.Length();
        // All entries are tested before the mask is made, so the message can name the exact one at
        // fault. An empty list passes.
        for (uint64_t i = 1; i <= n; ++i)
        {
            const LuaRef entry = SpecScript::GetIndex(v, int64_t(i));
            if (entry.Type() != LUA_TSTRING)
            {
                const fStringA keyText = String::Format("%s[%i]", key, int(i));
                return ReportKeyTypeError(error, keyText.CStr(), "string", entry);
            }
            int64_t bit = 0;
            if (!FindFlagBit(flags, entry.ToString(), &bit))
            {
                String::Printf(error, "Field %s[%i]: Invalid flag name: %s.", key, int(i), entry.ToString());
                return false;
            }
        }
        *out = GetFlagsMask(flags, v);
        return true;
    }
    return ReportKeyTypeError(error, key, "integer", v);
}

// The value of a number, enumeration name or flag list; fallback for anything else (or a name
// without its list).
int64_t ValueOf(const LuaRef& v, const SpecNameList* enums, const SpecNameList* flags, int64_t fallback)
{
    // The silent counterpart of ReadKeyValue: it has no way to report a fault, so the value must
    // have passed Check or Validate if a fault is to be noticed. Compile uses it for the keys of a
    // field and WriteValue for parameter values.
    switch (v.Type())
    {
    case LUA_TNUMBER:
        return v.ToInteger();
    case LUA_TSTRING:
        return enums ? int64_t(GetNameIndex(enums, v.ToString())) : fallback;
    case LUA_TTABLE:
        return flags ? GetFlagsMask(flags, v) : fallback;
    default:
        return fallback;
    }
}

// The list named by "Enum" or "Flags": false with the message when the key is of the wrong type or
// names no loaded list.
bool FindList(PrefabResourceLookup* lookup, const LuaRef& d, const char* key, const char* what,
              const SpecNameList** list, fStringA& error)
{
    const LuaRef name = SpecScript::GetField(d, key);
    // No name means no list: the result is true and *list keeps the null that Check put there.
    if (SpecScript::IsAbsent(name))
        return true;
    if (name.Type() != LUA_TSTRING)
    {
        String::Printf(error, "%s field needs to be a string (or nil).", key);
        return false;
    }
    const fStringA text(name.ToString());
    *list = static_cast<const SpecNameList*>(lookup->FindEnumNamer(text, &error));
    if (*list)
        return true;
    // The lookup wrote its reason into error, which is about to be overwritten, so the reason is
    // copied first and then quoted at the end of the new message.
    const fStringA inner = error;
    String::Printf(error, "Couldn't find definition for %s '%s': %s", what, text.CStr(), inner.CStr());
    return false;
}

// A derived field may leave the key out. If it gives one, the base must give the same name as a
// string; a list named only by the derived field is a mismatch.
bool SameListName(const LuaRef& derived, const LuaRef& base, const char* key, fStringA& error)
{
    const LuaRef d = SpecScript::GetField(derived, key);
    if (SpecScript::IsAbsent(d))
        return true;
    const LuaRef b = SpecScript::GetField(base, key);
    if (d.Type() == LUA_TSTRING && b.Type() == LUA_TSTRING && std::strcmp(d.ToString(), b.ToString()) == 0)
        return true;
    const fStringA baseText = SpecScript::DisplayText(b);
    const fStringA derivedText = SpecScript::DisplayText(d);
    String::Printf(error, "%s type mismatch: base uses '%s', derived uses '%s'.", key, baseText.CStr(), derivedText.CStr());
    return false;
}

// Turns one integer property's table into the field data that IntegerValueType reads. Check has to
// pass before Compile, which reads the same keys again and reports nothing.
template <typename T>
class IntegerFieldCompiler final : public SpecFieldCompiler
{
public:
    explicit IntegerFieldCompiler(PrefabResourceLookup* lookup) : m_lookup(lookup) {}

    bool Check(const LuaRef& d, fStringA& error) override
    {
        const SpecNameList* enums = nullptr;
        const SpecNameList* flags = nullptr;
        // The lists are found before any value is read because Min, Max and Default may themselves
        // be enumeration names or flag lists.
        if (!FindList(m_lookup, d, "Enum", "enum", &enums, error) || !FindList(m_lookup, d, "Flags", "flags", &flags, error))
            return false;
        if (enums && flags)
        {
            error = "Only one of Enum and Flags fields should be set.";
            return false;
        }
        // Preset to the full storage range, so a field that gives only Min 10 for uint8_t gets the
        // range [10,255].
        int64_t min = Storage<T>::kMin;
        int64_t max = Storage<T>::kMax;
        if constexpr (!Storage<T>::kTested)
        {
            min = std::numeric_limits<int64_t>::min();
            max = std::numeric_limits<int64_t>::max();
        }
        const LuaRef minValue = SpecScript::GetField(d, "Min");
        const LuaRef maxValue = SpecScript::GetField(d, "Max");
        const LuaRef defValue = SpecScript::GetField(d, "Default");
        if (!ReadKeyValue<T>("Min", minValue, enums, flags, &min, error) ||
            !ReadKeyValue<T>("Max", maxValue, enums, flags, &max, error))
            return false;
        // Starting from min lets a field without a Default pass the range test below. With Min 10,
        // an explicit Default of 5 is refused.
        int64_t def = min;
        if (!ReadKeyValue<T>("Default", defValue, enums, flags, &def, error))
            return false;
        // Comes before the test of the default, which could not succeed against an inverted range
        // and would then blame the wrong key.
        if (min > max)
        {
            String::Printf(error, "Min (%lli) is greater than Max (%lli).", ll(min), ll(max));
            return false;
        }
        if (def < min || def > max)
        {
            String::Printf(error, "Default (%lli) is outside allowed range ([%lli,%lli]).", ll(def), ll(min), ll(max));
            return false;
        }
        return true;
    }

    bool CheckAgainstBase(const LuaRef& derived, const LuaRef& base, fStringA& error) override
    {
        return SameListName(derived, base, "Enum", error) && SameListName(derived, base, "Flags", error);
    }

    SpecBlobChunk* Compile(const LuaRef& d, SpecBlobBuilder& builder) override
    {
        const SpecNameList* enums = Lookup(d, "Enum");
        const SpecNameList* flags = Lookup(d, "Flags");
        // The fallbacks are the same storage bounds Check starts from, so the compiled range is
        // the one that was checked.
        const int64_t min = ValueOf(SpecScript::GetField(d, "Min"), enums, flags, Storage<T>::kMin);
        const int64_t max = ValueOf(SpecScript::GetField(d, "Max"), enums, flags, Storage<T>::kMax);
        const LuaRef defValue = SpecScript::GetField(d, "Default");
        const int tag = defValue.Type();
        // Without a default the stored value is just the storage minimum, 0 for uint8_t, which
        // could equally be a real default. This flag is what tells the two apart.
        const bool hasDefault = tag == LUA_TNUMBER || tag == LUA_TSTRING || tag == LUA_TTABLE;
        const int64_t def = ValueOf(defValue, enums, flags, Storage<T>::kMin);

        SpecBlobChunk* chunk = builder.AddChunk(kDataCapacity<T>, 8);
        // The appends must keep the member order of IntegerFieldData, because the value type casts
        // the finished bytes straight to it: three values of type T, the flag byte, then the
        // enumeration and flag lists.
        AppendT<T>(*chunk, min);
        AppendT<T>(*chunk, max);
        AppendT<T>(*chunk, def);
        chunk->AppendU8(hasDefault ? 1 : 0);
        chunk->AppendExternal(SpecBlobExternal::kEnumNamer, ListName(d, "Enum"), enums);
        chunk->AppendExternal(SpecBlobExternal::kEnumNamer, ListName(d, "Flags"), flags);
        return chunk;
    }

private:
    static fStringA ListName(const LuaRef& d, const char* key)
    {
        const LuaRef name = SpecScript::GetField(d, key);
        return name.Type() == LUA_TSTRING ? fStringA(name.ToString()) : fStringA();
    }
    // Passes no error string: Check has already reported a name that cannot be found.
    const SpecNameList* Lookup(const LuaRef& d, const char* key) const
    {
        const LuaRef name = SpecScript::GetField(d, key);
        if (name.Type() != LUA_TSTRING)
            return nullptr;
        return static_cast<const SpecNameList*>(m_lookup->FindEnumNamer(fStringA(name.ToString()), nullptr));
    }
    PrefabResourceLookup* m_lookup;
};

// Holds no state of its own; everything specific to a property comes in through the field data
// pointer. That data must have been compiled for the same width, since it is cast without a test.
template <typename T>
class IntegerValueType final : public SpecValueType
{
public:
    using Data = IntegerFieldData<T>;

    // Size and alignment are both the width of T, whatever the field data says, so an int16_t
    // takes 2 bytes at an even offset.
    SpecStorageLayout GetStorageLayout(const void*, uint32_t) const override { return {sizeof(T), sizeof(T)}; }

    LuaRef MakeDefaultValue(const void* fd, lua_State* L) const override
    {
        const auto* data = static_cast<const Data*>(fd);
        LuaRef out;
        // Without a default the ref stays empty, and NormaliseTableForSpec treats that as a change
        // to the table.
        if (data->hasDefault)
            LuaRef::FromInteger(out, L, Widen(data->defaultValue));
        return out;
    }

    LuaRef ReadStoredValue(const void* address, const void*, lua_State* L) const override
    {
        LuaRef out;
        return LuaRef::FromInteger(out, L, LoadWidened<T>(address));
    }

    SpecValidation Validate(const LuaRef& v, const void* fd, const PublicPropertySource*, fStringA& error) const override
    {
        const auto* data = static_cast<const Data*>(fd);
        const int tag = v.Type();
        // Absence is settled first: it is Valid when a default can stand in and Missing otherwise,
        // which the caller can tell apart from a wrong value.
        if (SpecScript::IsAbsent(v))
        {
            if (data->hasDefault)
                return SpecValidation::Valid;
            error = "Non-optional property missing.";
            return SpecValidation::Missing;
        }
        // Min and Max bound numbers only; a known enumeration name is accepted by its name alone,
        // and so is a list of known flags below.
        if (tag == LUA_TSTRING && data->enumList)
        {
            uint32_t index = 0;
            if (FindNameIndex(data->enumList, v.ToString(), &index))
                return SpecValidation::Valid;
            String::Printf(error, "Invalid enum value: %s.", v.ToString());
            return SpecValidation::Invalid;
        }
        if (tag == LUA_TTABLE && data->flagsList)
        {
            const uint64_t n = v.Length();
            for (uint64_t i = 1; i <= n; ++i)
            {
                const LuaRef entry = SpecScript::GetIndex(v, int64_t(i));
                if (entry.Type() != LUA_TSTRING)
                {
                    String::Printf(error, "Entry #%i: Invalid type; expected %s, got %s.", int(i), "string",
                                   SpecScript::TypeName(entry));
                    return SpecValidation::Invalid;
                }
                int64_t bit = 0;
                if (!FindFlagBit(data->flagsList, entry.ToString(), &bit))
                {
                    String::Printf(error, "Entry #%i: Invalid flag name: %s.", int(i), entry.ToString());
                    return SpecValidation::Invalid;
                }
            }
            return SpecValidation::Valid;
        }
        if (tag == LUA_TNUMBER)
        {
            int64_t n = 0;
            if (!SpecScript::ToIntegral(v, &n))
            {
                String::Printf(error, "Value (%.2f) is not an integer.", double(v.ToNumber()));
                return SpecValidation::Invalid;
            }
            // The bounds are widened with the sign of T before comparing: a Min of -5 stored in an
            // int8_t as 0xFB becomes -5 again. Both ends belong to the range.
            const int64_t min = Widen(data->min);
            const int64_t max = Widen(data->max);
            if (n >= min && n <= max)
                return SpecValidation::Valid;
            String::Printf(error, "Value (%lli) outside allowed range; must be in [%lli, %lli].", ll(n), ll(min), ll(max));
            return SpecValidation::Invalid;
        }
        // Also reached by a string when the field has no enumeration and by a table when it has no
        // flags.
        String::Printf(error, "Invalid type; expected %s, got %s.", "number", SpecScript::TypeName(v));
        return SpecValidation::Invalid;
    }

    void WriteValue(const LuaRef& v, const void* fd, const PublicPropertySource*, SpecBlobChunk& chunk,
                    SpecBlobBuilder&) const override
    {
        const auto* data = static_cast<const Data*>(fd);
        // Does not validate: an absent value, or one of a type the field cannot use, is written as
        // the stored default. The caller aligns the chunk beforehand, as WriteTableForSpec does.
        AppendT<T>(chunk, ValueOf(v, data->enumList, data->flagsList, Widen(data->defaultValue)));
    }
};
} // namespace

// The caller owns the new compiler, and a kind that is not an integer gives null. The compiler
// keeps the lookup pointer without owning it, so the lookup must outlive it.
SpecFieldCompiler* MakeIntegerFieldCompiler(int32_t kind, PrefabResourceLookup* lookup)
{
    switch (kind)
    {
    case SpecKindInt8: return new IntegerFieldCompiler<int8_t>(lookup);
    case SpecKindInt16: return new IntegerFieldCompiler<int16_t>(lookup);
    case SpecKindInt32: return new IntegerFieldCompiler<int32_t>(lookup);
    case SpecKindInt64: return new IntegerFieldCompiler<int64_t>(lookup);
    case SpecKindUInt8: return new IntegerFieldCompiler<uint8_t>(lookup);
    case SpecKindUInt16: return new IntegerFieldCompiler<uint16_t>(lookup);
    case SpecKindUInt32: return new IntegerFieldCompiler<uint32_t>(lookup);
    case SpecKindUInt64: return new IntegerFieldCompiler<uint64_t>(lookup);
    default: return nullptr;
    }
}

SpecValueType* MakeIntegerValueType(int32_t kind)
{
    switch (kind)
    {
    case SpecKindInt8: return new IntegerValueType<int8_t>();
    case SpecKindInt16: return new IntegerValueType<int16_t>();
    case SpecKindInt32: return new IntegerValueType<int32_t>();
    case SpecKindInt64:
    // The field data was compiled for uint64_t, but both types are 8 bytes wide and Storage caps
    // numeric bounds at the int64_t maximum, so those bounds read the same either way.
    case SpecKindUInt64: return new IntegerValueType<int64_t>();  // uint64 reads back signed
    case SpecKindUInt8: return new IntegerValueType<uint8_t>();
    case SpecKindUInt16: return new IntegerValueType<uint16_t>();
    case SpecKindUInt32: return new IntegerValueType<uint32_t>();
    default: return nullptr;
    }
}
