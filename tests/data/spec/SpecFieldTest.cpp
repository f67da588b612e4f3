// Field descriptors of every kind: checks with their exact messages, compiled field data, value
// validation, and what absent values write.
#include "SpecTestSupport.h"

#include "data/spec/SpecField.h"

namespace
{
// Works on single fields through two tables indexed by kind: compilers checks and compiles
// descriptors, and types validates, writes and reads values using the compiled data.
class SpecField : public SpecFixture
{
protected:
    void SetUp() override
    {
        SpecFixture::SetUp();
        // The lookup holds addresses of fixture members, and compiled fields store the same
        // addresses, so the lists must live as long as the compiled blocks are used.
        lookup.lists["Colours"] = &colours.list;
        lookup.lists["Bits"] = &bits.list;
        lookup.lists["Wide"] = &wide.list;
    }
    // As an enum, a name stands for its position: Red 0, Green 1, Blue 2.
    OwnedNameList colours{{"Red", "Green", "Blue"}};
    // As flags, a name stands for the bit at its position: A is 1, B is 2, C is 4.
    OwnedNameList bits{{"A", "B", "C"}};
    // Thirty-two names reach bit 31, which brings out the limits of 8-bit and 32-bit fields.
    OwnedNameList wide{[] {
        std::vector<std::string> n;
        for (int i = 0; i < 32; ++i)
            n.push_back("F" + std::to_string(i));
        return n;
    }()};

    // Besides returning the message, it expects success and an empty message to go together. The
    // kind must be a known name, because its index is used without a test for -1.
    std::string Check(const char* kind, const std::string& descriptor)
    {
        fStringA error;
        const bool ok = compilers.Get(GetSpecFieldKind(kind)).Check(Eval(descriptor), error);
        EXPECT_EQ(ok, error.IsEmpty()) << error.CStr();
        return error.CStr();
    }
    // Compiles one field into a flattened block (kept until the test ends).
    const void* CompileField(const char* kind, const std::string& descriptor)
    {
        // Compiles without checking first, so callers pass only descriptors that would pass the
        // check.
        SpecBlobBuilder builder;
        compilers.Get(GetSpecFieldKind(kind)).Compile(Eval(descriptor), builder);
        void* block = builder.Flatten();
        // The flattened block does not depend on the builder, which can go before the block is
        // used.
        builder.Release();
        // The cast only fits the fixture's list of blocks to free; the block holds field data, not
        // a spec.
        owned.push_back(static_cast<ComponentSpec*>(block));
        return block;
    }
};
} // namespace

// A kind's number is its position in the list, from 0 for bool to 15 for entity. Case matters and
// part of a name does not match, so "Bool" and "int" both give -1.
TEST_F(SpecField, KindNamesAreExactAndListedInOrder)
{
    EXPECT_EQ(GetSpecFieldKind("bool"), 0);
    EXPECT_EQ(GetSpecFieldKind("uint64"), 8);
    EXPECT_EQ(GetSpecFieldKind("entity"), 15);
    EXPECT_EQ(GetSpecFieldKind("Bool"), -1);
    EXPECT_EQ(GetSpecFieldKind("int"), -1);
    // The blank before the first name is part of the text.
    EXPECT_STREQ(kSpecFieldKindList,
                 " bool int8 int16 int32 int64 uint8 uint16 uint32 uint64 float string vector2 vector3 array struct entity");
}

TEST_F(SpecField, DescriptorChecks)
{
    // Gives the Ref rows a target. 'Shade' is left unregistered so that the failed lookup can be
    // tested as well.
    const auto* colourSpec = Compile("{Properties = {{Name = 'c', Type = 'int8'}}}");
    lookup.specs["Colour"] = colourSpec;
    struct Case
    {
        const char* kind;
        const char* descriptor;
        const char* error;  // "" when the descriptor passes
    };
    // A lone Min or Max is fine, and bounds may be equal. An integer bound is held against the
    // storage type first, then Min against Max, then Default against both. The uint64 range ends
    // at 9223372036854775807, the largest signed 64-bit value. Flag defaults are compared as
    // masks: F8 is bit 8, so 256 exceeds the 255 of a uint8. 3.0 counts as an integer and 2.5 does
    // not. Messages from an array's Contents or a struct's Schema carry a prefix naming the outer
    // part.
    const Case cases[] = {
        {"bool", "{Default = false}", ""},
        {"bool", "{Default = 1}", "Invalid type for 'Default'; expected bool, got number."},
        {"float", "{}", ""},
        {"float", "{Min = 10}", ""},
        {"float", "{Min = 5, Max = 5, Default = 5}", ""},
        {"float", "{Default = 5, Min = 10, Max = 20}", "Default (5.00) is outside allowed range ([10.00,20.00])."},
        {"float", "{Min = 3, Max = 1.5}", "Min (3.00) is greater than Max (1.50)."},
        {"float", "{Max = 'x'}", "Invalid type for 'Max'; expected number, got string."},
        {"string", "{Default = 'a', Optional = true}", ""},
        {"string", "{Default = 4}", "Invalid type for 'Default'; expected string, got number."},
        {"string", "{Optional = 1}", "Invalid type for 'Optional'; expected boolean, got number."},
        {"entity", "{AllowMissing = 'yes'}", "Invalid type for 'AllowMissing'; expected boolean, got string."},
        {"vector2", "{Default = vec2_const(1, 2)}", ""},
        {"vector2", "{Default = vec3_const(1, 2, 3)}", "Invalid type for 'Default'; expected vector2, got vector3."},
        {"vector3", "{Default = {}}", "Invalid type for 'Default'; expected vector3, got table."},
        {"array", "{}", "Invalid type for 'Contents'; expected table, got nil."},
        {"array", "{Contents = {}}", "Invalid type for 'Contents.Type'; expected string, got nil."},
        {"array", "{Contents = {Type = 'Bool'}}",
         "Contents table has an invalid 'Type' field (Bool). Valid types are: bool int8 int16 int32 int64 uint8 uint16 "
         "uint32 uint64 float string vector2 vector3 array struct entity."},
        {"array", "{Contents = {Type = 'float', Min = 2, Max = 1}}", "Error in contents: Min (2.00) is greater than Max (1.00)."},
        {"struct", "{}", ""},
        {"struct", "{Ref = 'Colour'}", ""},
        {"struct", "{Ref = 'Shade'}", "Error looking up SpecDef Ref 'Shade': SpecDef Shade not found."},
        {"struct", "{Ref = 3}", "Invalid type for 'Ref'; expected string, got number."},
        {"struct", "{Ref = 'Colour', Schema = {Properties = {}}}", "Both Ref and Schema fields are provided; only one is allowed."},
        {"struct", "{Schema = {}}", "Error in Schema: Properties field must be a table."},
        // integer kinds
        {"int8", "{}", ""},
        {"uint8", "{Min = -1}", "Field Min (-1) is outside its storage type's allowed range ([0,255])."},
        {"int16", "{Max = 40000}", "Field Max (40000) is outside its storage type's allowed range ([-32768,32767])."},
        {"uint64", "{Default = -5}",
         "Field Default (-5) is outside its storage type's allowed range ([0,9223372036854775807])."},
        {"int64", "{Min = -9000000000000000000, Max = 9000000000000000000, Default = 0}", ""},
        {"int32", "{Min = 2.5}", "Field Min (2.50) is not an integer."},
        {"int32", "{Min = 3.0}", ""},
        {"int32", "{Min = 10, Max = 5}", "Min (10) is greater than Max (5)."},
        {"int32", "{Min = 10}", ""},
        {"int8", "{Default = 200}", "Field Default (200) is outside its storage type's allowed range ([-128,127])."},
        {"int32", "{Min = 0, Max = 9, Default = 12}", "Default (12) is outside allowed range ([0,9])."},
        {"int32", "{Enum = 'Colours', Default = 'Green'}", ""},
        {"int32", "{Enum = 'Colours', Default = 'Purple'}", "Field Default (Purple) is not a valid enum value."},
        {"int32", "{Enum = 'Shades'}", "Couldn't find definition for enum 'Shades': Resource not found."},
        {"int32", "{Flags = 'Shades'}", "Couldn't find definition for flags 'Shades': Resource not found."},
        {"int32", "{Enum = 3}", "Enum field needs to be a string (or nil)."},
        {"int32", "{Flags = true}", "Flags field needs to be a string (or nil)."},
        {"int32", "{Enum = 'Colours', Flags = 'Bits'}", "Only one of Enum and Flags fields should be set."},
        {"int32", "{Min = 'Red'}", "Invalid type for 'Min'; expected integer, got string."},
        {"int32", "{Flags = 'Bits', Default = {'A', 4}}", "Invalid type for 'Default[2]'; expected string, got number."},
        {"int32", "{Flags = 'Bits', Default = {'A', 'D'}}", "Field Default[2]: Invalid flag name: D."},
        {"int32", "{Flags = 'Bits', Default = {'A', 'C'}}", ""},
        {"uint32", "{Flags = 'Wide', Default = {'F31'}}", "Default (-2147483648) is outside allowed range ([0,4294967295])."},
        {"int32", "{Flags = 'Wide', Default = {'F31'}}", ""},
        {"uint8", "{Flags = 'Wide', Default = {'F8'}}", "Default (256) is outside allowed range ([0,255])."},
        {"int8", "{Default = true}", "Invalid type for 'Default'; expected integer, got boolean."},
    };
    for (const Case& c : cases)
    {
        // Names the row in a failure, as all rows share the same expectation line.
        SCOPED_TRACE(std::string(c.kind) + " " + c.descriptor);
        EXPECT_EQ(Check(c.kind, c.descriptor), c.error);
    }
}

TEST_F(SpecField, IntegerRedefinitionKeepsItsListName)
{
    struct Case
    {
        const char* derived;
        const char* base;
        const char* error;
    };
    // A derived field that names a list must name the same one as its base; an absent base name is
    // reported as 'nil'. Naming none is accepted even when the base has an enum, as the last row
    // shows.
    const Case cases[] = {
        {"{Enum = 'Colours'}", "{Enum = 'Colours', Min = 1}", ""},
        {"{Enum = 'Colours'}", "{}", "Enum type mismatch: base uses 'nil', derived uses 'Colours'."},
        {"{Flags = 'Bits'}", "{Flags = 'Wide'}", "Flags type mismatch: base uses 'Wide', derived uses 'Bits'."},
        {"{Min = 3}", "{Enum = 'Colours'}", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.derived);
        fStringA error;
        const bool ok = compilers.Get(SpecKindInt32).CheckAgainstBase(Eval(c.derived), Eval(c.base), error);
        // An empty expected message means the redefinition has to be accepted.
        EXPECT_EQ(ok, *c.error == 0);
        EXPECT_STREQ(error.CStr(), c.error);
    }
}

TEST_F(SpecField, CompiledDataOfDefaultsAndAbsentKeys)
{
    // An absent Max becomes the largest finite float. An absent Default is stored as 0 even though
    // that lies below Min, so hasDefault must be read before defaultValue is used.
    const auto* f = static_cast<const FloatFieldData*>(CompileField("float", "{Min = 10}"));
    EXPECT_EQ(f->min, 10.0f);
    EXPECT_EQ(f->max, 3.4028235e38f);
    EXPECT_EQ(f->defaultValue, 0.0f);
    EXPECT_EQ(f->hasDefault, 0);
    const auto* none = static_cast<const FloatFieldData*>(CompileField("float", "{}"));
    EXPECT_EQ(none->min, -3.4028235e38f);

    // A default of false is stored like no default at all, and only hasDefault tells them apart.
    const auto* b = static_cast<const BoolFieldData*>(CompileField("bool", "{Default = false}"));
    EXPECT_EQ(b->defaultValue, 0);
    EXPECT_EQ(b->hasDefault, 1);

    // Without bounds an integer field takes the full range of its storage type, and its unused
    // default is that type's minimum, not 0.
    const auto* i8 = static_cast<const IntegerFieldData<int8_t>*>(CompileField("int8", "{}"));
    EXPECT_EQ(i8->min, -128);
    EXPECT_EQ(i8->max, 127);
    EXPECT_EQ(i8->defaultValue, -128);
    EXPECT_EQ(i8->hasDefault, 0);
    EXPECT_EQ(i8->enumList, nullptr);

    const auto* e = static_cast<const IntegerFieldData<int32_t>*>(CompileField("int32", "{Enum = 'Colours', Default = 'Green'}"));
    EXPECT_EQ(e->defaultValue, 1);
    EXPECT_EQ(e->hasDefault, 1);
    // The block holds the address of the looked-up list, not a copy, so it depends on that list
    // staying alive.
    EXPECT_EQ(e->enumList, &colours.list);
    const auto* fl = static_cast<const IntegerFieldData<int64_t>*>(CompileField("int64", "{Flags = 'Bits', Default = {'A', 'C'}}"));
    // A is bit 0 and C is bit 2, so the mask is 1 + 4 = 5.
    EXPECT_EQ(fl->defaultValue, 5);
    EXPECT_EQ(fl->flagsList, &bits.list);

    const auto* s = static_cast<const StringFieldData*>(CompileField("string", "{Optional = true}"));
    // No default text is a null pointer, which differs from an empty string.
    EXPECT_EQ(s->defaultText, nullptr);
    EXPECT_EQ(s->mayBeMissing, 1);
    const auto* ent = static_cast<const EntityFieldData*>(CompileField("entity", "{Default = 'a/b', AllowMissing = true}"));
    EXPECT_STREQ(ent->defaultText, "a/b");
    // Set here without Optional: the default is enough to let the value be absent. AllowMissing is
    // kept in a field of its own.
    EXPECT_EQ(ent->mayBeMissing, 1);
    EXPECT_EQ(ent->allowMissing, 1);
}

TEST_F(SpecField, ValueValidation)
{
    struct Case
    {
        const char* kind;
        const char* descriptor;
        const char* value;  // "nil" for an absent value
        // Missing is told apart from Invalid: the first is for an absent value with nothing to
        // stand in for it, the second for a value that is present but wrong or cannot be judged.
        SpecValidation result;
        const char* error;
    };
    using V = SpecValidation;
    // An absent array is valid, and an array ends at its first nil, so the 4 after the gap is not
    // looked at. An absent struct is judged by its fields: with a default for 'a' it is valid,
    // without one it is Missing and the field is named. A struct without Ref or Schema passes the
    // descriptor check but has no spec to validate against. Enum names are case-sensitive, while a
    // number is held only to the range, so 7 passes with three names. Flags are checked by name,
    // not by whether the mask fits the storage.
    const Case cases[] = {
        {"float", "{}", "nil", V::Missing, "Non-optional property missing."},
        {"float", "{Min = 0, Max = 1}", "2", V::Invalid, "Value (2.00) outside allowed range; must be in [0.00, 1.00]."},
        {"float", "{}", "'x'", V::Invalid, "Invalid type; expected number, got string."},
        {"bool", "{Default = false}", "nil", V::Valid, ""},
        {"bool", "{}", "1", V::Invalid, "Invalid type; expected bool, got number."},
        {"string", "{Optional = true}", "nil", V::Valid, ""},
        {"string", "{}", "5", V::Invalid, "Invalid type; expected string, got number."},
        {"entity", "{}", "nil", V::Missing, "Non-optional property missing."},
        {"vector3", "{}", "vec2_const(1, 2)", V::Invalid, "Invalid type; expected vector3, got vector2."},
        {"array", "{Contents = {Type = 'int8'}}", "nil", V::Valid, ""},
        {"array", "{Contents = {Type = 'int8'}}", "{1, 2, nil, 4}", V::Valid, ""},
        {"array", "{Contents = {Type = 'int8'}}", "{1, 'x'}", V::Invalid, "Entry 2: Invalid type; expected number, got string."},
        {"array", "{Contents = {Type = 'int8'}}", "7", V::Invalid, "Invalid type; expected table, got number."},
        {"struct", "{}", "{}", V::Invalid, "Missing SpecDef resource; is is not loaded right now?"},
        {"struct", "{Schema = {Properties = {{Name = 'a', Type = 'bool', Default = true}}}}", "nil", V::Valid, ""},
        {"struct", "{Schema = {Properties = {{Name = 'a', Type = 'bool'}}}}", "nil", V::Missing,
         "Field a is invalid: Non-optional property missing."},
        {"int8", "{}", "nil", V::Missing, "Non-optional property missing."},
        {"int8", "{}", "5", V::Valid, ""},
        {"int8", "{}", "2.5", V::Invalid, "Value (2.50) is not an integer."},
        {"int8", "{Min = 0, Max = 9}", "10", V::Invalid, "Value (10) outside allowed range; must be in [0, 9]."},
        {"int8", "{}", "1e30", V::Valid, ""},  // no 64-bit value: taken as 0
        {"int8", "{}", "true", V::Invalid, "Invalid type; expected number, got boolean."},
        {"int8", "{}", "'Blue'", V::Invalid, "Invalid type; expected number, got string."},
        {"int32", "{Enum = 'Colours'}", "'Blue'", V::Valid, ""},
        {"int32", "{Enum = 'Colours'}", "'blue'", V::Invalid, "Invalid enum value: blue."},
        {"int32", "{Enum = 'Colours', Max = 9}", "7", V::Valid, ""},
        {"int32", "{Flags = 'Bits'}", "{}", V::Valid, ""},
        {"int32", "{Flags = 'Bits'}", "{'A', 3}", V::Invalid, "Entry #2: Invalid type; expected string, got number."},
        {"int32", "{Flags = 'Bits'}", "{'A', 'Z'}", V::Invalid, "Entry #2: Invalid flag name: Z."},
        {"uint8", "{Flags = 'Wide'}", "{'F8'}", V::Valid, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " " + c.descriptor + " = " + c.value);
        // Stays allocated until the test ends, so the validation below can refer to it freely.
        const void* data = CompileField(c.kind, c.descriptor);
        fStringA error;
        // The same kind index selects the compiler that made the data and the type that reads it;
        // mixing kinds would misread the block.
        EXPECT_EQ(types.Get(GetSpecFieldKind(c.kind)).Validate(Eval(c.value), data, nullptr, error), c.result);
        EXPECT_STREQ(error.CStr(), c.error);
    }
}

TEST_F(SpecField, WrittenValuesAndDefaults)
{
    struct Case
    {
        const char* kind;
        const char* descriptor;
        const char* value;
        const char* readBack;  // script expression of the stored value read back
    };
    // Writing does not repeat the validation. The number 42 is stored as text in a string field,
    // although validation refuses numbers there. F8 is 256, whose low 8 bits are 0, so a uint8
    // keeps nothing of it. An absent value writes the default, while an explicit false wins over a
    // default of true. The array stops at its nil and reads back as two entries.
    const Case cases[] = {
        {"bool", "{Default = false}", "nil", "false"},
        {"bool", "{Default = true}", "false", "false"},
        {"float", "{Default = 2.5}", "nil", "2.5"},
        {"string", "{Optional = true}", "nil", "nil"},
        {"string", "{Default = 'x'}", "nil", "'x'"},
        {"string", "{}", "42", "'42'"},
        {"vector2", "{Default = vec2_const(3, 4)}", "nil", "vec2_const(3, 4)"},
        {"int32", "{Enum = 'Colours'}", "'Blue'", "2"},
        {"uint8", "{Flags = 'Wide'}", "{'F8'}", "0"},  // the low 8 bits of 256
        {"int8", "{}", "1e30", "0"},
        {"uint64", "{}", "-1", "-1"},  // read back signed
        {"uint16", "{Default = 65535}", "nil", "65535"},
        {"array", "{Contents = {Type = 'int16'}}", "{1, 2, nil, 4}", "{1, 2}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " " + c.descriptor + " = " + c.value);
        const int32_t kind = GetSpecFieldKind(c.kind);
        const void* data = CompileField(c.kind, c.descriptor);
        SpecBlobBuilder builder;
        // Alignment 8 suits the widest values written here, and as the first chunk it puts the
        // value at the start of the block.
        SpecBlobChunk* root = builder.AddChunk(0, 8);
        types.Get(kind).WriteValue(Eval(c.value), data, nullptr, *root, builder);
        // Flattening comes before the read because slots for strings and arrays hold real
        // addresses only in the finished block.
        void* block = builder.Flatten();
        builder.Release();
        SetGlobal("got", types.Get(kind).ReadStoredValue(block, data, L));
        // The comparison runs in script, so tables and vectors are compared by content. Run
        // returns an empty string when the assert holds, and otherwise the message with the value
        // that was read.
        EXPECT_EQ(Run((std::string("assert(deep_equal(got, ") + c.readBack + "), tostring(got))").c_str()), "");
        // Unlike the blocks from CompileField, this one is not in the fixture's list and has to be
        // freed for each row.
        MemFree(block);
    }
}

TEST_F(SpecField, FlagsMaskOfANameListSkipsUnknownNames)
{
    // Z is not in the list and adds nothing, leaving A and C: 1 + 4 = 5. Reporting unknown names
    // is left to the check and the validation.
    EXPECT_EQ(GetFlagsMask(&bits.list, Eval("{'A', 'Z', 'C'}")), 5);
    EXPECT_EQ(GetFlagsMask(&bits.list, Eval("{}")), 0);
    // F31 and F0 give the 32-bit pattern 0x80000001, which is widened with its sign, so the upper
    // 32 bits are all ones. F31 alone is -2147483648, the value that the uint32 row of the
    // descriptor checks reports as out of range.
    EXPECT_EQ(GetFlagsMask(&wide.list, Eval("{'F31', 'F0'}")), int64_t(0xFFFFFFFF80000001ull));
}
