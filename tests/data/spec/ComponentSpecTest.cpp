// ComponentSpec tables: their checks, the compiled record, and parameter tables validated,
// written into native blocks, read back and normalised.
#include "SpecTestSupport.h"

#include "data/spec/PublicPropertySource.h"
#include "data/spec/SpecScriptValues.h"

#include <cstring>
#include <deque>

namespace
{
// Public properties by name from a script table {name = value}; the names are the table's keys.
class TableProperties final : public PublicPropertySource
{
public:
    // Collects the table's keys as strings, then offers each one to m_names with the number 0. The
    // values are not copied out; GetValue looks them up in the table when asked.
    explicit TableProperties(LuaRef values) : m_values(std::move(values))
    {
        LuaRef::Iterator it;
        for (LuaRef::Begin(m_values, it); !it.AtEnd(); ++it)
            m_keys.push_back(it.Key().ToString());
        // The pointers given to m_names lead into strings owned by m_keys, so they hold for as
        // long as this object does. Inserting a temporary's c_str() instead could leave a dangling
        // name.
        for (const std::string& k : m_keys)
            m_names.Insert(k.c_str(), 0);
    }
    // Finds the value by name alone; the number and the Lua state are ignored. A name that is not
    // a key gives whatever GetField returns for an absent field.
    LuaRef GetValue(const char* name, uint16_t, Kestro::Lua::lua_State*) const override
    {
        return SpecScript::GetField(m_values, name);
    }

private:
    LuaRef m_values;
    // A deque does not move its elements when it grows at the end, so pointers to their characters
    // stay good, even for short strings stored inside the string object.
    std::deque<std::string> m_keys;
};

class ComponentSpecs : public SpecFixture
{
protected:
    // Registers the two name lists under the names that Enum = "Colours" and Flags = "Bits" use in
    // the spec tables. lookup holds pointers to members of this fixture, so the lists must outlive
    // every use of it.
    void SetUp() override
    {
        SpecFixture::SetUp();
        lookup.lists["Colours"] = &colours.list;
        lookup.lists["Bits"] = &bits.list;
    }
    // Runs the check on a script table and returns its message, empty when the table passes. Each
    // call also expects the result and the message to agree: success with a message, or failure
    // without one, fails the test.
    std::string CheckTable(const std::string& table)
    {
        fStringA error;
        const bool ok = CheckComponentSpecTable(compilers, Eval(table), error);
        EXPECT_EQ(ok, error.IsEmpty()) << error.CStr();
        return error.CStr();
    }
    // A name's position decides its stored number: "Blue" is third, so as an enum it is 2.
    OwnedNameList colours{{"Red", "Green", "Blue"}};
    // For flags the position is a bit: "A" is bit 0 and "C" is bit 2, so {"A", "C"} is stored as 1
    // + 4 = 5.
    OwnedNameList bits{{"A", "B", "C"}};
};

// Every kind: enum and flag names, a struct by Schema and by Ref, an array of structs, strings
// and entities.
const char* const kEverything = R"({
    Features = {Provided = {"Moves", "Shows"}, RequiredOnAnotherEntity = {"Park"}},
    Properties = {
        {Name = "flag", Type = "bool", Default = true},
        {Name = "i8", Type = "int8", Min = -5, Max = 5},
        {Name = "i16", Type = "int16", Default = -300},
        {Name = "colour", Type = "int32", Enum = "Colours", Default = "Green"},
        {Name = "big", Type = "int64"},
        {Name = "u8", Type = "uint8", Flags = "Bits"},
        {Name = "u16", Type = "uint16"},
        {Name = "u32", Type = "uint32", Max = 4000000000},
        {Name = "u64", Type = "uint64", Default = 9},
        {Name = "speed", Type = "float", Min = 0, Max = 10},
        {Name = "label", Type = "string", Optional = true},
        {Name = "size", Type = "vector2", Default = vec2_const(1, 2)},
        {Name = "at", Type = "vector3"},
        {Name = "points", Type = "array", Contents = {Type = "struct", Schema = {Properties = {
            {Name = "w", Type = "int32"}, {Name = "tag", Type = "uint8"}}}}},
        {Name = "inner", Type = "struct", Schema = {Properties = {
            {Name = "a", Type = "int8", Default = 1}, {Name = "s", Type = "string", Default = "in"},
            {Name = "v", Type = "vector3", Default = vec3_const(0, 1, 0)}}}},
        {Name = "shared", Type = "struct", Ref = "Pair"},
        {Name = "target", Type = "entity", Optional = true},
    }})";

// Leaves out flag, i16, u64, size, inner.a and inner.v so that their defaults must be filled in,
// and adds one field the spec does not know. Several numbers sit at or past a limit: i8 equals its
// Min, u16 is the largest 16-bit value, and u32 and big do not fit in a signed 32-bit integer.
const char* const kEverythingValues = R"({
    i8 = -5, colour = "Blue", big = -123456789012, u8 = {"A", "C"}, u16 = 65535, u32 = 3000000000,
    speed = 2.5, label = "hello", at = vec3_const(1, 2, 3),
    points = {{w = 1, tag = 2}, {w = -7, tag = 255}, {w = 9, tag = 0}},
    inner = {s = "given"},
    shared = {x = 4, y = 5},
    target = "/park/gate",
    unknown = "ignored"})";
} // namespace

TEST_F(ComponentSpecs, TableChecks)
{
    struct Case
    {
        const char* table;
        const char* error;
    };
    // Messages count properties from 1, and an error inside a Schema is wrapped in the outer
    // property's message, so both levels appear. The property list ends at its first nil: in the
    // case with a hole, the 'nonsense' type behind it is not looked at and the table passes.
    const Case cases[] = {
        {"{}", "Properties field must be a table."},
        {"{Properties = {}}", ""},
        {"{IsLuaComponent = 1, Properties = {}}", "IsLuaComponent field should be a boolean (or omitted)."},
        {"{Properties = {5}}", "Property #1 should be a table."},
        {"{Properties = {{Name = 'a', Type = 'bool'}, {Type = 'bool'}}}", "Property #2 needs a string 'Name' field."},
        {"{Properties = {{Name = 'a'}}}",
         "Property #1 has an invalid 'Type' field (nil). Valid types are: bool int8 int16 int32 int64 uint8 uint16 "
         "uint32 uint64 float string vector2 vector3 array struct entity."},
        {"{Properties = {{Name = 'a', Type = 3}}}",
         "Property #1 has an invalid 'Type' field (3). Valid types are: bool int8 int16 int32 int64 uint8 uint16 "
         "uint32 uint64 float string vector2 vector3 array struct entity."},
        {"{Properties = {{Name = 'a', Type = 'int8', Max = 300}}}",
         "Property #1 is invalid: Field Max (300) is outside its storage type's allowed range ([-128,127])."},
        {"{Properties = {{Name = 'a', Type = 'int8'}, nil, {Name = 'c', Type = 'nonsense'}}}", ""},
        {"{Properties = {}, Features = 3}", "Features field must be a table (or nil)."},
        {"{Properties = {}, Features = {Required = 'x'}}", "Features subtable 'Required' should be a table (or nil)."},
        {"{Properties = {}, Features = {Provided = {'a', 2}}}", "Provided entry #2 (2) is not a string."},
        {"{Properties = {}, Features = {Provided = {}, RequiredOptional = {'a'}}}", ""},
        {"{Properties = {{Name = 'p', Type = 'struct', Schema = {Properties = {{Name = 'q', Type = 'float', Min = 2, Max = 1}}}}}}",
         "Property #1 is invalid: Error in Schema: Property #1 is invalid: Min (2.00) is greater than Max (1.00)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(CheckTable(c.table), c.error);
    }
}

TEST_F(ComponentSpecs, FeatureListsLongerThanTheirLengthByteAreRefused)
{
    // long is a global so that the tables evaluated below can name it. With 256 entries it is one
    // more than a byte can count.
    ASSERT_EQ(Run("long = {} for i = 1, 256 do long[i] = 'f' .. i end"), "");
    EXPECT_EQ(CheckTable("{Properties = {}, Features = {Required = long}}"),
              "Features subtable 'Required' has more than 255 entries.");
    // Dropping the last entry leaves 255, the largest count that fits, so both sides of the limit
    // are tested.
    ASSERT_EQ(Run("long[256] = nil"), "");
    const ComponentSpec* spec = Compile("{Properties = {}, Features = {Required = long}}");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->featureCounts[ComponentSpec::Required], 255);
    // Script lists start at 1 and the compiled array at 0, so entry 255 is found at index 254.
    EXPECT_STREQ(spec->features[ComponentSpec::Required][254], "f255");
}

TEST_F(ComponentSpecs, EntityReferencesAreLookedForOnlyInTheCheckedProperties)
{
    // The entries behind the hole were never checked: neither may decide the answer.
    const char* const tables[] = {
        "{Properties = {{Name = 'a', Type = 'int8'}, nil, {Name = 'e', Type = 'entity'}}}",
        "{Properties = {{Name = 'a', Type = 'int8'}, nil, {Name = 'e', Type = 'nonsense'}}}",
        "{Properties = {{Name = 'a', Type = 'int8'}, nil, {Name = 'e'}}}",
    };
    for (const char* t : tables)
    {
        SCOPED_TRACE(t);
        const LuaRef table = Eval(t);
        // Makes sure the hole lies inside the reported length. If the length were 1, the third
        // entry would be out of reach anyway and the test would prove nothing.
        ASSERT_EQ(SpecScript::GetField(table, "Properties").Length(), 3u);
        fStringA error;
        ASSERT_TRUE(CheckComponentSpecTable(compilers, table, error)) << error.CStr();
        EXPECT_FALSE(SpecHasEntityReferences(compilers, table));
        const ComponentSpec* spec = Compile(t);
        // The compiled record must stop at the same place as the check, so just 'a' is counted.
        EXPECT_EQ(spec->propertyCount, 1);
        EXPECT_EQ(spec->hasEntityReferences, 0);
    }
    // The opposite case: an entity type nested in an array's Contents does set the flag, although
    // the property itself is an array.
    EXPECT_EQ(Compile("{Properties = {{Name = 'a', Type = 'array', Contents = {Type = 'entity'}}}}")->hasEntityReferences, 1);
}

TEST_F(ComponentSpecs, CompiledRecord)
{
    // Pair has to be registered before kEverything is compiled, because the property "shared"
    // refers to it by name.
    lookup.specs["Pair"] = Compile("{Properties = {{Name = 'x', Type = 'int32'}, {Name = 'y', Type = 'int32'}}}");
    const ComponentSpec* spec = Compile(kEverything);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->propertyCount, 17);
    EXPECT_EQ(spec->isLuaComponent, 0);
    EXPECT_EQ(spec->hasEntityReferences, 1);
    // One count per feature list, compared as four bytes: two Provided entries, one
    // RequiredOnAnotherEntity entry, and zero for the two lists the table leaves out.
    const uint8_t counts[4] = {2, 0, 0, 1};
    EXPECT_EQ(std::memcmp(spec->featureCounts, counts, 4), 0);
    EXPECT_STREQ(spec->features[ComponentSpec::Provided][1], "Shows");
    // A list that was not given is a null pointer, so readers must go by its count before
    // indexing.
    EXPECT_EQ(spec->features[ComponentSpec::Required], nullptr);
    EXPECT_STREQ(spec->features[ComponentSpec::RequiredOnAnotherEntity][0], "Park");
    // Kinds follow the order of the type names in the check's error message, from bool = 0 to
    // entity = 15. An enum or flags property keeps its integer kind, so colour is 3 (int32) and u8
    // is 5 (uint8). 14 appears twice because inner and shared are both structs, whether by Schema
    // or by Ref.
    const int32_t kinds[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 14, 15};
    for (int32_t i = 0; i < 17; ++i)
        EXPECT_EQ(spec->kinds[i], kinds[i]) << spec->names[i];
    EXPECT_STREQ(spec->names[16], "target");
    // Index 15 is "shared". A Ref points at the very record that was registered, not at a copy, so
    // that record must stay alive as long as this one is used.
    EXPECT_EQ(static_cast<const StructFieldData*>(spec->fieldData[15])->spec, lookup.specs["Pair"]);

    const ComponentSpec* lua = Compile("{IsLuaComponent = true, Properties = {}}");
    EXPECT_EQ(lua->isLuaComponent, 1);
    EXPECT_EQ(lua->propertyCount, 0);
}

TEST_F(ComponentSpecs, ParameterBlockReadsBackAsTheNormalisedTable)
{
    lookup.specs["Pair"] = Compile("{Properties = {{Name = 'x', Type = 'int32'}, {Name = 'y', Type = 'int32'}}}");
    const ComponentSpec* spec = Compile(kEverything);
    ASSERT_NE(spec, nullptr);
    const LuaRef values = Eval(kEverythingValues);
    fStringA error;
    ASSERT_EQ(ValidateTableAgainstSpec(types, values, *spec, nullptr, error), SpecValidation::Valid) << error.CStr();

    // The block belongs to the caller and is released with MemFree. It is read back first, and the
    // script compares the resulting table after the block is gone.
    void* block = WriteParameterBlock(types, values, *spec, nullptr);
    SetGlobal("stored", ReadStoredStruct(types, block, *spec, L));
    // This table keeps "Blue" and the flag names, while the one read from the block has 2 and 5.
    // The script therefore checks the names first and then replaces them with the numbers before
    // comparing the tables.
    SetGlobal("normalised", NormaliseTableForSpec(types, values, *spec, nullptr));
    MemFree(block);
    // The normalised table has the defaults, names and flags as their stored numbers aside.
    EXPECT_EQ(Run(R"(
        local n = normalised
        assert(n.unknown == nil and n.flag == true and n.i16 == -300 and n.u64 == 9 and n.size == vec2_const(1, 2))
        assert(n.colour == "Blue" and n.u8[2] == "C" and n.inner.a == 1 and n.inner.s == "given")
        n.colour, n.u8 = 2, 5
        assert(deep_equal(stored, n), "stored table differs")
        assert(stored.points[2].w == -7 and stored.points[2].tag == 255 and stored.big == -123456789012)
        assert(stored.u32 == 3000000000 and stored.target == "/park/gate" and stored.shared.y == 5)
    )"),
              "");
}

TEST_F(ComponentSpecs, ArrayOfStructsUsesOneStride)
{
    // {int32, int8} is 5 bytes aligned to 4: elements sit 8 bytes apart.
    const ComponentSpec* spec = Compile(R"({Properties = {{Name = "list", Type = "array", Contents = {Type = "struct",
        Schema = {Properties = {{Name = "w", Type = "int32"}, {Name = "t", Type = "int8"}}}}}}})");
    void* block = WriteParameterBlock(types, Eval("{list = {{w = 1, t = 2}, {w = 3, t = 4}, {w = 5, t = 6}}}"), *spec, nullptr);
    // An array property is stored as a pointer to its elements followed by a 64-bit count. It is
    // the sole property here, so these are the first two words of the block.
    const auto* elements = *static_cast<const uint8_t* const*>(block);
    const uint64_t count = static_cast<const uint64_t*>(block)[1];
    // Stops the test on a wrong count, since the loop below reads three elements straight from
    // memory.
    ASSERT_EQ(count, 3u);
    for (int i = 0; i < 3; ++i)
    {
        int32_t w;
        // Reads the raw bytes at the expected offsets: for i = 1, w is 3 at byte 8 and t is 4 at
        // byte 12. With a stride of 5, w would be read from the wrong place.
        std::memcpy(&w, elements + 8 * i, 4);
        EXPECT_EQ(w, 2 * i + 1);
        EXPECT_EQ(int(elements[8 * i + 4]), 2 * i + 2);
    }
    SetGlobal("stored", ReadStoredStruct(types, block, *spec, L));
    MemFree(block);
    EXPECT_EQ(Run("assert(deep_equal(stored, {list = {{w = 1, t = 2}, {w = 3, t = 4}, {w = 5, t = 6}}}))"), "");
}

TEST_F(ComponentSpecs, StructWithoutMembersTakesNoSpaceAndNoAlignment)
{
    const ComponentSpec* spec = Compile(R"({Properties = {{Name = "a", Type = "uint8", Default = 7},
        {Name = "e", Type = "struct", Schema = {Properties = {}}}, {Name = "b", Type = "uint8", Default = 9}}})");
    // An empty table makes both bytes come from the defaults, 7 and 9.
    void* block = WriteParameterBlock(types, Eval("{}"), *spec, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(block)[0], 7);
    // b directly follows a. If the empty struct between them took even one byte, b would move to
    // offset 2.
    EXPECT_EQ(static_cast<const uint8_t*>(block)[1], 9);
    MemFree(block);
}

TEST_F(ComponentSpecs, ValidationOfTables)
{
    const ComponentSpec* spec = Compile(R"({Properties = {{Name = "a", Type = "int8"}, {Name = "b", Type = "float"},
        {Name = "c", Type = "string", Default = "c"}}})");
    const ComponentSpec* empty = Compile("{Properties = {}}");
    // One number and one string, so that a __property reference to float b can meet a fitting and
    // an unfitting value.
    TableProperties sources(Eval("{speed = 3, name = 'x'}"));
    struct Case
    {
        const ComponentSpec* spec;
        const char* value;
        SpecValidation result;
        const char* error;
    };
    using V = SpecValidation;
    // Unknown fields are accepted, and c may be left out because it has a default. {} lacks both a
    // and b, and the message names b, the later one. {a = 'x'} lacks b too, but the wrong type
    // decides, giving Invalid and not Missing. A __property reference is judged by the type of the
    // value it leads to; a name that is not text is reported in its printed form, 'true'.
    const Case cases[] = {
        {empty, "{anything = 1}", V::Valid, ""},
        {empty, "5", V::Invalid, "ComponentSpec is not a table."},
        {spec, "{a = 1, b = 2, extra = true}", V::Valid, ""},
        {spec, "{}", V::Missing, "Field b is invalid: Non-optional property missing."},
        {spec, "{a = 'x'}", V::Invalid, "Field a is invalid: Invalid type; expected number, got string."},
        {spec, "{a = 1, b = {__property = 'speed'}}", V::Valid, ""},
        {spec, "{a = 1, b = {__property = 'name'}}", V::Invalid, "Field b is invalid: Invalid type; expected number, got string."},
        {spec, "{a = 1, b = {__property = 'wings'}}", V::Invalid, "Field b refers to missing public property 'wings'."},
        {spec, "{a = 1, b = {__property = true}}", V::Invalid, "Field b refers to missing public property 'true'."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        fStringA error;
        EXPECT_EQ(ValidateTableAgainstSpec(types, Eval(c.value), *c.spec, &sources, error), c.result);
        EXPECT_STREQ(error.CStr(), c.error);
    }
}

TEST_F(ComponentSpecs, NormalisingKeepsAnUnchangedTableAndCopiesOtherwise)
{
    const ComponentSpec* spec = Compile(R"({Properties = {{Name = "a", Type = "int8"}, {Name = "b", Type = "int8", Default = 4},
        {Name = "c", Type = "int8"}}})");
    const LuaRef full = Eval("{a = 1, b = 2, c = 3, extra = 1}");
    // Compares identity, not content: with every property present the same table comes back, and
    // its extra field stays in it.
    EXPECT_EQ(NormaliseTableForSpec(types, full, *spec, nullptr).Impl(), full.Impl());
    const LuaRef partial = Eval("{a = 1, extra = 1}");
    const LuaRef result = NormaliseTableForSpec(types, partial, *spec, nullptr);
    // Filling in a default needs a new table, so the caller's own table is not the one returned.
    EXPECT_NE(result.Impl(), partial.Impl());
    SetGlobal("result", result);
    // In the copy b gets its default 4 and extra is dropped. c has neither a value nor a default
    // and simply stays absent; normalising does not refuse it, that is left to validation.
    EXPECT_EQ(Run("assert(deep_equal(result, {a = 1, b = 4}))"), "");
}
