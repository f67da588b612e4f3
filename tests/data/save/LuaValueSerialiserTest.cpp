// Script table blobs: golden bytes, round trips of every saved kind, what is left out, and the
// reader's failures on damaged or crafted blobs.
#include "SaveTestSupport.h"

#include "data/save/LuaValueSerialiser.h"
#include "data/serialisation/SaveStringTable.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <gtest/gtest.h>

using namespace Kestro::Lua;

namespace
{
// Checks script table blobs from both ends. Blob writes a Lua table to bytes and ReadInto reads
// bytes into a new global table, so a round trip can be compared inside Lua with the helpers of
// the prelude. Run returns an empty string when every assert in its script held. Crafted byte
// lists take the place of Blob where the reader has to meet input the writer would not give it.
class LuaValueSerialiserTest : public ScriptTableTest
{
protected:
    void SetUp() override
    {
        ScriptTableTest::SetUp();
        ASSERT_EQ(Run(kPrelude), "");
    }
    Bytes Blob(const LuaRef& table, Serialisation::StringTable* strings = nullptr)
    {
        fMemoryStream stream(true);
        LuaValueSerialiser::Write(table, stream, strings);
        // Copies the bytes out, because the stream and its buffer end with this function.
        return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
    }
    // Reads the bytes into a new global table `name`; the read's result.
    bool ReadInto(const char* name, const Bytes& bytes, const fArray<fStringA>* strings = nullptr)
    {
        // Each read gets a new table, so entries left by an earlier case under the same name
        // cannot be mistaken for its result.
        LuaRef table = NewGlobalTable(name);
        fMemoryStream stream(bytes.data(), bytes.size(), true);
        LuaValueSerialiser::Context context;
        context.tokenManager = &tokens;
        context.owner = owner;
        return LuaValueSerialiser::Read(context, L, table, stream, strings);
    }
    // Stays null except where a test needs a source for the token parameter. It is not owned and
    // must outlive the reads.
    const Serialisation::SaveOwner* owner = nullptr;

    // same compares deeply and in both directions: the first loop finds values that differ or are
    // missing from b, the second finds keys that b alone has. count walks with pairs because the
    // length operator is reliable only for sequences.
    static constexpr const char* kPrelude = R"lua(
        Quaternion = require 'Quaternion'
        TransformQ = require 'TransformQ'
        function same(a, b)
            if type(a) ~= type(b) then return false end
            if type(a) ~= 'table' then return a == b end
            for k, v in pairs(a) do if not same(v, b[k]) then return false end end
            for k in pairs(b) do if a[k] == nil then return false end end
            return true
        end
        function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
    )lua";
};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct TestOwner final : Serialisation::SaveOwner
{
    // Differs from the 5 saved with the token, so a test can tell which of the two sources
    // supplied the parameter.
    uint32_t GetStringTokenParameter() const override { return 77; }
};
} // namespace

TEST_F(LuaValueSerialiserTest, GoldenBytesOfSmallTables)
{
    // The expected bytes are compared whole, so a change to the type marks, field widths or byte
    // order fails here even when the writer and reader still agree with each other.
    struct Case
    {
        const char* code;
        Bytes bytes;
    } cases[] = {
        {"t = {}", {0, 0, 0, 0}},
        {"t = {10, 20}",
         {0, 0, 0, 2, 0x0B, 0, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x0B, 0, 2, 6, 0, 0, 0, 0, 0, 0, 0, 0x14}},
        {"t = {1.5}", {0, 0, 0, 1, 0x0B, 0, 1, 5, 0x3F, 0xC0, 0, 0}},
        {"t = {ab = true}", {0, 0, 0, 1, 8, 0, 2, 'a', 'b', 10, 1}},
        {"t = {[false] = vec2_const(1, 2)}", {0, 0, 0, 1, 10, 0, 12, 0x3F, 0x80, 0, 0, 0x40, 0, 0, 0}},
        {"t = {[2.5] = 'x\\0y'}", {0, 0, 0, 1, 5, 0x40, 0x20, 0, 0, 8, 0, 1, 'x'}},
        {"t = {[-1] = {}}", {0, 0, 0, 1, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Blob(Global("t", c.code)), c.bytes) << c.code;
}

TEST_F(LuaValueSerialiserTest, StringsFromSixCharactersGoToTheStringTable)
{
    Serialisation::StringTable strings;
    const Bytes bytes = Blob(Global("t", "t = {'fivec', 'sixchr'}"), &strings);
    // The five characters of fivec stay in the blob, while sixchr is replaced by its index in the
    // string table.
    EXPECT_EQ(bytes, Concat({{0, 0, 0, 2}, {0x0B, 0, 1, 8, 0, 5, 'f', 'i', 'v', 'e', 'c'}, {0x0B, 0, 2, 9, 0, 0, 0, 0}}));
    ASSERT_EQ(strings.NarrowStrings().Count(), 1u);
    EXPECT_STREQ(strings.NarrowStrings()[0].CStr(), "sixchr");

    ASSERT_TRUE(ReadInto("r", bytes, &strings.NarrowStrings()));
    EXPECT_EQ(Run("assert(r[1] == 'fivec' and r[2] == 'sixchr')"), "");
    // An index beyond the table reads as the empty string.
    ASSERT_TRUE(ReadInto("e", bytes, nullptr));
    EXPECT_EQ(Run("assert(e[2] == '')"), "");
}

TEST_F(LuaValueSerialiserTest, EveryKindRoundTrips)
{
    // The values sit on the format's edges. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so it survives only as an integer. The key 70000 and the string of 70000 characters
    // both exceed 65535, the most that sixteen bits can count. The fractions are exact in single
    // precision, so equality is a fair test.
    const char* code = R"lua(
        t = {1, 2.25, 'three', true, vec2_const(1, 2), vec3_const(3, 4, 5), -7,
             name = 'park', [3.5] = false, [true] = 'yes', [1e10] = 1,
             nested = {deeper = {{1}, {2}, list = {'a', 'b'}}, empty = {}},
             big = 9007199254740993, small = -9007199254740993,
             [70000] = 'sparse', longtext = string.rep('x', 70000)}
    )lua";
    LuaRef table = Global("t", code);
    ASSERT_TRUE(ReadInto("r", Blob(table)));
    EXPECT_EQ(Run("assert(same(t, r))"), "");
    // Lua treats 1 and 1.0 as equal, so same would not notice an integer coming back as a float;
    // the subtype is checked separately.
    EXPECT_EQ(Run("assert(math.type(r[1]) == 'integer' and math.type(r[2]) == 'float')"), "");
}

TEST_F(LuaValueSerialiserTest, EngineObjectsRoundTrip)
{
    // The components are exact binary fractions or whole numbers, so they can be compared without
    // a tolerance.
    LuaRef table = Global("t", R"lua(
        t = {q = Quaternion.Identity:WithX(0.5):WithW(0.25),
             p = TransformQ.FromOrPos(Quaternion.Identity:WithY(2), vec3_const(1, 2, 3))}
    )lua");
    ASSERT_TRUE(ReadInto("r", Blob(table)));
    EXPECT_EQ(Run(R"lua(
        assert(r.q:X() == 0.5 and r.q:Y() == 0 and r.q:W() == 0.25)
        assert(r.p == t.p and r.p:Pos() == vec3_const(1, 2, 3))
    )lua"),
              "");
}

TEST_F(LuaValueSerialiserTest, TokensReadBackAsNewTokensWithTheSavedText)
{
    UIStringToken* token = new UIStringToken(&tokens, fStringW::FromCString("Hello"), 5);
    LuaRef table = NewGlobalTable("t");
    LuaScript::PushObject(L, token);
    lua_setglobal(L, "tok");
    // The same token is stored under two keys, to see whether the reader restores one object or
    // two.
    ASSERT_EQ(Run("t.a = tok; t.b = tok"), "");
    const Bytes bytes = Blob(table);
    const uint64_t savedId = token->GetId();

    // Supplies 77, but this blob carries the token's own parameter, so the 5 has to win over the
    // owner's value.
    TestOwner parameterSource;
    owner = &parameterSource;
    ASSERT_TRUE(ReadInto("r", bytes));
    lua_getglobal(L, "r");
    lua_getfield(L, -1, "a");
    auto* a = static_cast<UIStringToken*>(LuaScript::ToObjectPointer(L, -1));
    // The table r has moved down one place because the first token was pushed above it.
    lua_getfield(L, -2, "b");
    auto* b = static_cast<UIStringToken*>(LuaScript::ToObjectPointer(L, -1));
    ASSERT_TRUE(a && LuaScript::IsType<UIStringToken>(L, -1));
    EXPECT_NE(a->GetId(), savedId);
    EXPECT_EQ(a, b) << "one saved token restores as one token";
    EXPECT_EQ(a->GetText(), fStringW::FromCString("Hello"));
    EXPECT_EQ(a->GetParameter(), 5u);
    // Removes the table and both tokens.
    lua_pop(L, 3);

    // The older form carries no parameter: the owner supplies it.
    Bytes old = {0, 0, 0, 1, 8, 0, 1, 'k', 14, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 2, 'h', 0, 'i', 0};
    ASSERT_TRUE(ReadInto("o", old));
    lua_getglobal(L, "o");
    lua_getfield(L, -1, "k");
    auto* o = static_cast<UIStringToken*>(LuaScript::ToObjectPointer(L, -1));
    ASSERT_NE(o, nullptr);
    // The owner set earlier in the test is still in place and provides the missing parameter.
    EXPECT_EQ(o->GetParameter(), 77u);
    EXPECT_EQ(o->GetText(), fStringW::FromWideCString(u"hi"));
    lua_pop(L, 2);
}

TEST_F(LuaValueSerialiserTest, EntriesThatCannotBeSavedAreLeftOutAndNotCounted)
{
    // A full userdata without a metatable, so nothing identifies it as an engine object that could
    // be saved.
    lua_newuserdata(L, 8);
    lua_setglobal(L, "plain");
    struct Case
    {
        const char* code;
        uint32_t count;
    } cases[] = {
        {"t = {f = function() end, [{}] = 1, n = 2}", 1},
        {"t = {co = coroutine.create(function() end), x = 1}", 1},
        {"t = {u = plain, x = 1}", 1},
        {"t = {1, print, 3}", 2},
    };
    for (const Case& c : cases)
    {
        const Bytes bytes = Blob(Global("t", c.code));
        ASSERT_GE(bytes.size(), 4u);
        // Takes the low sixteen bits of the count at the head of the blob, high byte first, which
        // is enough for these tiny tables. In the last case the function in the second slot is
        // dropped, so 1 and 3 remain and the count is 2.
        EXPECT_EQ((uint32_t(bytes[2]) << 8) | bytes[3], c.count) << c.code;
        // A count larger than the entries that follow makes the read fail, so success shows that
        // the left-out entries were not counted.
        EXPECT_TRUE(ReadInto("r", bytes)) << c.code;
    }
}

TEST_F(LuaValueSerialiserTest, TablesOnTheWritePathAreLeftOutAndSharedOnesWrittenTwice)
{
    // t.self and inner.back lead to a table that is still being written, and following them would
    // never end. The shared table is finished before its second mention, so it is written again
    // and comes back as two separate tables.
    LuaRef table = Global("t", R"lua(
        t = {x = 1}; t.self = t
        local shared = {v = 2}
        t.inner = {back = t, s1 = shared, s2 = shared}
    )lua");
    ASSERT_TRUE(ReadInto("r", Blob(table)));
    EXPECT_EQ(Run(R"lua(
        assert(r.x == 1 and r.self == nil and r.inner.back == nil)
        assert(r.inner.s1.v == 2 and r.inner.s2.v == 2 and r.inner.s1 ~= r.inner.s2)
    )lua"),
              "");
}

TEST_F(LuaValueSerialiserTest, ArrayPositionsPastSixteenBitsKeepTheirSlots)
{
    // Positions above 65535 must not wrap: if they did, slot 65537 would land on slot 1. Checking
    // the length and every value catches both lost and overwritten slots.
    LuaRef table = Global("t", "t = {} for i = 1, 70000 do t[i] = i end");
    ASSERT_TRUE(ReadInto("r", Blob(table)));
    EXPECT_EQ(Run("assert(#r == 70000) for i = 1, 70000 do assert(r[i] == i) end"), "");
}

TEST_F(LuaValueSerialiserTest, NestingIsBoundOnWriteAndRead)
{
    // Written: nesting past the limit is left out, so the blob reads back.
    LuaRef deep = Global("t", "t = {} local c = t for i = 1, 150 do c.n = {} c = c.n end");
    ASSERT_TRUE(ReadInto("r", Blob(deep)));
    // The script nests 150 tables below the root. 99 of them come back, which makes 100 levels
    // with the root included.
    EXPECT_EQ(Run(R"lua(
        local d, c = 0, r
        while c.n do d = d + 1 c = c.n end
        assert(d == 99, d)
    )lua"),
              "");

    // Read: a crafted blob a million tables deep fails instead of exhausting the stack.
    Bytes crafted;
    // Each round appends one entry whose value opens the next table, so every level costs the
    // reader seven bytes of input.
    for (int i = 0; i < 1000000; ++i)
        crafted.insert(crafted.end(), {0, 0, 0, 1, 10, 1, 7});
    EXPECT_FALSE(ReadInto("c", crafted));
}

TEST_F(LuaValueSerialiserTest, DamagedBlobsFailKeepingEntriesBefore)
{
    // Removing the last three bytes cuts into the value of the third entry and leaves the first
    // two whole, hence the 2 stored for that case.
    const Bytes good = Blob(Global("t", "t = {10, 20, 30}"));
    struct Case
    {
        const char* what;
        Bytes bytes;
        // How many entries the target table must hold after the failure: those read before the
        // damage stay. A NaN key has to be refused by the reader itself, because Lua raises an
        // error when a table is indexed with it for storing.
        int stored;
    } cases[] = {
        {"short count", {0, 0, 0}, 0},
        {"cut inside the third entry", Bytes(good.begin(), good.end() - 3), 2},
        {"table type as key", {0, 0, 0, 1, 7, 0, 0, 0, 0, 10, 1}, 0},
        {"position type as value", {0, 0, 0, 1, 10, 1, 11, 0, 1}, 0},
        {"unknown object kind", {0, 0, 0, 1, 10, 1, 14, 9}, 0},
        {"NaN key", {0, 0, 0, 1, 5, 0x7F, 0xC0, 0, 0, 10, 1}, 0},
        {"string longer than the blob", {0, 0, 0, 1, 8, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 'a'}, 0},
        {"count beyond entries", {0, 0, 0, 9, 0x0B, 0, 1, 10, 1}, 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(ReadInto("r", c.bytes)) << c.what;
        lua_getglobal(L, "r");
        lua_getglobal(L, "count");
        // Copies the table above the count function as its argument. The call consumes both and
        // leaves the number above the original table, so two values are popped at the end.
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        EXPECT_EQ(lua_tointeger(L, -1), c.stored) << c.what;
        lua_pop(L, 2);
    }
}

TEST_F(LuaValueSerialiserTest, TableBlocksTravelThroughTheTaggedWriterAndReader)
{
    LuaRef table = Global("t", "t = {title = 'A long title', n = 3, sub = {'abcdefgh'}}");
    Serialisation::StringTable strings;
    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    writer.SetStringTable(&strings);
    writer.WriteLuaTable(table);
    writer.WriteEnd();
    const Bytes bytes(stream.GetData(), stream.GetData() + stream.GetSize());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "LuaTab>>");
    // The long title and abcdefgh go to the string table. The key title has five characters and
    // the other keys fewer, so they stay in the block.
    EXPECT_EQ(strings.NarrowStrings().Count(), 2u);

    fArray<fStringA> narrow;
    narrow.Assign(strings.NarrowStrings());
    // The reader takes pointers to its string tables, so the narrow one must outlive it. There is
    // no wide table in this test.
    Serialisation::LoadedStringTables tables{&narrow, nullptr};
    Serialisation::BinaryReader reader(bytes.data(), bytes.size());
    reader.SetStringTables(&tables);
    LuaRef result = NewGlobalTable("r");
    reader.ReadLuaTable(result);
    reader.ExpectEnd();
    // Checked once after the whole stream has been read, so a failure in the table or at the end
    // mark shows up here.
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(Run("assert(same(t, r))"), "");
}
