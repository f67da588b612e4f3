// The field framework of component specifications: the sixteen field kinds, the compiled field data
// records, and the two objects that serve each kind (a compiler for descriptor tables, a value type
// for script values). Every operation on a field is one table lookup by kind and one virtual call.
#pragma once

#include "data/spec/SpecBlobBuilder.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"

#include <cstdint>

class PublicPropertySource;
struct ComponentSpec;
struct SpecNameList;

enum SpecFieldKind : int32_t
{
    SpecKindBool = 0,
    SpecKindInt8 = 1,
    SpecKindInt16 = 2,
    SpecKindInt32 = 3,
    SpecKindInt64 = 4,
    SpecKindUInt8 = 5,
    SpecKindUInt16 = 6,
    SpecKindUInt32 = 7,
    SpecKindUInt64 = 8,
    SpecKindFloat = 9,
    SpecKindString = 10,
    SpecKindVector2 = 11,
    SpecKindVector3 = 12,
    SpecKindArray = 13,
    SpecKindStruct = 14,
    SpecKindEntity = 15,
    kSpecFieldKindCount = 16,
};

enum class SpecValidation : int32_t
{
    Invalid = 0,  // wrong type or out of range; the error says why
    Missing = 1,  // absent and not optional
    Valid = 2,    // acceptable, or absent and optional
};

// Folds one part's validation (a field, an entry) into the whole's: a fault's message is rewritten
// by format from args and the part's own message; Missing is remembered; true when the part is
// Invalid, which ends the walk.
template <typename... Args>
bool FoldPartValidation(SpecValidation part, bool& missing, fStringA& error, const char* format, Args... args)
{
    if (part == SpecValidation::Valid)
        return false;
    const fStringA inner = error;
    String::Printf(error, format, args..., inner.CStr());
    if (part == SpecValidation::Invalid)
        return true;
    missing = true;
    return false;
}

// The kind of an exact, case-sensitive kind name; -1 for any other text (or null).
int32_t GetSpecFieldKind(const char* text);
// The kind names, each after one blank, for messages that list the valid kinds.
extern const char kSpecFieldKindList[];
// "Invalid type for '%s'; expected %s, got %s."; gives false.
bool ReportKeyTypeError(fStringA& error, const char* key, const char* expected, const LuaRef& value);

// Compiled field data, read in place inside compiled specification data.
struct BoolFieldData
{
    uint8_t defaultValue;
    uint8_t hasDefault;
};
struct FloatFieldData
{
    float min;
    float max;
    float defaultValue;
    uint8_t hasDefault;
};
struct StringFieldData
{
    const char* defaultText;
    uint8_t mayBeMissing;
};
struct EntityFieldData
{
    const char* defaultText;
    uint8_t mayBeMissing;
    uint8_t allowMissing;
};
struct Vector2FieldData
{
    float x, y;
    uint8_t hasDefault;
};
struct Vector3FieldData
{
    float x, y, z;
    uint8_t hasDefault;
};
struct ArrayFieldData
{
    const void* elementData;
    int32_t elementKind;
};
// With "Ref" the plain address of another SpecDef's record; null when it was not loaded.
struct StructFieldData
{
    const ComponentSpec* spec;
};
template <typename T>
struct IntegerFieldData
{
    T min;
    T max;
    T defaultValue;
    uint8_t hasDefault;
    const SpecNameList* enumList;   // plain addresses of EnumNamer data, null when none
    const SpecNameList* flagsList;
};
static_assert(sizeof(IntegerFieldData<int8_t>) == 24 && sizeof(IntegerFieldData<int32_t>) == 32 &&
                  sizeof(IntegerFieldData<int64_t>) == 48,
              "integer field data layout");

struct SpecStorageLayout
{
    uint32_t size;
    uint32_t alignment;  // 0 only for a struct without members
};

// Checks and compiles the field-descriptor tables of one kind.
class SpecFieldCompiler
{
public:
    virtual ~SpecFieldCompiler() = default;
    // The first fault goes into error.
    virtual bool Check(const LuaRef& descriptor, fStringA& error) = 0;
    // A redefinition over a base descriptor (public properties of derived prefabs).
    virtual bool CheckAgainstBase(const LuaRef& derived, const LuaRef& base, fStringA& error) { return true; }
    virtual bool HasEntityReferences(const LuaRef& descriptor) { return false; }
    // Writes the field data into a chunk of its own; only for a descriptor that passed Check.
    virtual SpecBlobChunk* Compile(const LuaRef& descriptor, SpecBlobBuilder& builder) = 0;
};

// Serves script values of one kind against its compiled field data.
class SpecValueType
{
public:
    virtual ~SpecValueType() = default;
    virtual SpecStorageLayout GetStorageLayout(const void* fieldData, uint32_t pointerSize) const = 0;
    // The default as a script value; absent when there is none.
    virtual LuaRef MakeDefaultValue(const void* fieldData, Kestro::Lua::lua_State* L) const { return LuaRef(); }
    virtual LuaRef ReadStoredValue(const void* address, const void* fieldData, Kestro::Lua::lua_State* L) const = 0;
    virtual SpecValidation Validate(const LuaRef& value, const void* fieldData, const PublicPropertySource* sources,
                                    fStringA& error) const = 0;
    // Appends the value, or the default, aligning each primitive to its own size.
    virtual void WriteValue(const LuaRef& value, const void* fieldData, const PublicPropertySource* sources,
                            SpecBlobChunk& chunk, SpecBlobBuilder& builder) const = 0;
    virtual LuaRef Normalise(const LuaRef& value, const void* fieldData, const PublicPropertySource* sources) const
    {
        return value;
    }
};
