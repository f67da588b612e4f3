// Data values to script values and back: random acyclic trees against a model of the rules
// (arrays become tables keyed "1", "2" ..., integers come back as floats, nulls vanish from
// tables), the rules' own cases, and tables that hold themselves or nest 100,000 deep.
#include "../../script/host/LuaManagerFixture.h"
#include "interface/movies/UIDataValue.h"
#include "interface/ui/UIValueConversion.h"

#include <random>
#include <string>

using namespace Kestro::UserInterface;
using namespace Kestro::Lua;

namespace
{
class ValueConversion : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        ASSERT_TRUE(UIDataValue::CreatePool());
    }
};

// Every child is made fresh for its parent, so no value can contain itself and the tree is acyclic
// by construction.
UIDataValueRef RandomValue(std::mt19937& random, int depth)
{
    // Kinds 7 and 8, the array and the object, are drawn only at depths 0 to 3. At depth 4 only
    // plain values are left, which ends the recursion.
    const int kind = int(random() % (depth < 4 ? 9 : 7));
    switch (kind)
    {
    case 0:
        return UIDataValue::CreateString(("t" + std::to_string(random() % 100)).c_str());
    case 1:
        // Eighths from -125 to 124.875 are exact in a float, so the round trip has no rounding to
        // allow for.
        return UIDataValue::CreateFloat(float(int(random() % 2000) - 1000) / 8.0f);
    case 2:
        // Integers come back as floats, and all values in this range fit a float exactly. Larger
        // ones could be rounded on the way.
        return UIDataValue::CreateInt(int32_t(random() % 20000) - 10000);
    case 3:
        return UIDataValue::CreateUInt(uint32_t(random() % 20000));
    case 4:
        return UIDataValue::CreateNumber(float(random() % 64));
    case 5:
        return UIDataValue::CreateBool(random() % 2 == 0);
    case 6:
        return UIDataValue::CreateNull();
    case 7:
    {
        UIDataValueRef array = UIDataValue::CreateArray(4);
        // The count is drawn once, before the loop, and gives 0 to 4 elements, so empty arrays are
        // covered as well.
        for (uint32_t i = 0, n = random() % 5; i < n; ++i)
            UIDataValue::ArrayAppend(array, RandomValue(random, depth + 1));
        return array;
    }
    default:
    {
        UIDataValueRef object = UIDataValue::CreateObject();
        // With only eight names a name can be drawn twice. The model walks the finished object, so
        // it needs no rule of its own for that.
        for (uint32_t i = 0, n = random() % 5; i < n; ++i)
            UIDataValue::SetMember(object, ("m" + std::to_string(random() % 8)).c_str(), RandomValue(random, depth + 1));
        return object;
    }
    }
}

// What the round trip gives, written the model's way: a text form that lists members sorted.
std::string Model(const UIDataValue* v, bool inTable);

struct ModelMembers
{
    std::map<std::string, std::string> members;
};

// Called by ForEachMember for each member, with the ModelMembers of the object being written as
// its context. An empty text stands for a null, which a script table cannot hold, so no member is
// added.
void ModelMember(void* context, const SymbolHandle& name, UIDataValue* value)
{
    const std::string text = Model(value, true);
    if (!text.empty())
        static_cast<ModelMembers*>(context)->members[name.GetText()] = text;
}

// Writes members in the map's key order, so two values compare equal whatever order their members
// were stored in.
std::string Joined(const std::map<std::string, std::string>& members)
{
    std::string s = "{";
    for (const auto& [k, v] : members)
        s += k + "=" + v + ",";
    return s + "}";
}

// Arrays and objects share one form, since both become script tables. An array of 10, null and 20
// is written as "{1=f:10.000000,3=f:20.000000,}", the same as the object that comes back for it.
std::string Model(const UIDataValue* v, bool inTable)
{
    // A nil in a table is no member at all; at the top it reads back as null.
    if (!v)
        return inTable ? "" : "null";
    switch (v->GetKind())
    {
    case UIDataValue::kString:
        return "s:" + std::string(v->GetString().CStr() ? v->GetString().CStr() : "");
    case UIDataValue::kFloat:
    // Both kinds come back from the script as a float, so they are written alike.
    case UIDataValue::kNumber:
        return "f:" + std::to_string(v->GetFloat());
    case UIDataValue::kInt:
        return "f:" + std::to_string(float(v->GetInt()));
    case UIDataValue::kUInt:
        return "f:" + std::to_string(float(v->GetUInt()));
    case UIDataValue::kBool:
        return v->GetBool() ? "b:1" : "b:0";
    case UIDataValue::kArray:
    {
        std::map<std::string, std::string> members;
        for (uint32_t i = 0; i < v->Count(); ++i)
        {
            // A null leaves a gap in the keys; the elements after it keep their own position and
            // do not move down.
            const std::string text = Model(v->At(i), true);
            if (!text.empty())
                members[std::to_string(i + 1)] = text;
        }
        return Joined(members);
    }
    case UIDataValue::kObject:
    {
        ModelMembers members;
        v->ForEachMember(&ModelMember, &members);
        return Joined(members.members);
    }
    default:
        return inTable ? "" : "null";
    }
}

// The converted value, written the same way (it holds no arrays and no integers).
std::string Written(const UIDataValue* v)
{
    return Model(v, false);
}
}  // namespace

TEST_F(ValueConversion, RandomAcyclicTreesRoundTripAsTheRulesSay)
{
    // A fixed seed gives the same draws on every run, so the round number printed with a failure
    // can be found again.
    std::mt19937 random(121);
    for (int i = 0; i < 300; ++i)
    {
        UIDataValueRef value = RandomValue(random, 0);
        // Pushing leaves one value on the stack and reading it back does not remove it, so each
        // round has to pop it.
        PushScriptValue(L, value.Get());
        UIDataValueRef back = FromScriptValue(L, -1);
        lua_pop(L, 1);
        ASSERT_TRUE(back);
        EXPECT_EQ(Written(back.Get()), Model(value.Get(), false)) << i;
    }
    // A round that left a value behind would show here as a stack that is no longer empty.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ValueConversion, TheRulesOwnCases)
{
    // Two integers reach the script under the string keys "1" and "2".
    UIDataValueRef array = UIDataValue::CreateArray(2);
    UIDataValue::ArrayAppend(array, UIDataValue::CreateInt(10));
    UIDataValue::ArrayAppend(array, UIDataValue::CreateInt(20));
    PushScriptValue(L, array.Get());
    lua_setglobal(L, "a");
    UIDataValueRef unsignedValue = UIDataValue::CreateUInt(7);
    PushScriptValue(L, unsignedValue.Get());
    lua_setglobal(L, "u");
    // The type survives on the way into the script: both signed and unsigned integers are script
    // integers there, and only the way back turns them into floats.
    ASSERT_EQ(Run("assert(a[1] == nil and a['1'] == 10 and a['2'] == 20 and math.type(a['1']) == 'integer')\n"
                  "assert(math.type(u) == 'integer' and u == 7)"),
              "");
    // A table whose only key is the number 1; a script integer becomes a float; functions and
    // userdata become nulls; keys of other types are skipped.
    ASSERT_EQ(Run("t = {[1] = 5, [true] = 1, f = print, n = 3}"), "");
    lua_getglobal(L, "t");
    UIDataValueRef t = FromScriptValue(L, -1);
    lua_pop(L, 1);
    ASSERT_EQ(t->GetKind(), UIDataValue::kObject);
    // Of the four entries the one keyed by true is dropped. The function keeps its member, with a
    // null as its value.
    EXPECT_EQ(t->MemberCount(), 3u);
    ASSERT_NE(t->Member(SymbolHandle("1")), nullptr);
    EXPECT_EQ(t->Member(SymbolHandle("1"))->GetKind(), UIDataValue::kFloat);
    EXPECT_EQ(t->Member(SymbolHandle("1"))->GetFloat(), 5.0f);
    EXPECT_EQ(t->Member(SymbolHandle("f"))->GetKind(), UIDataValue::kNull);
    // The stack is empty again by now, so index 1 names no value at all; that gives a null value,
    // not a null reference.
    EXPECT_EQ(FromScriptValue(L, 1)->GetKind(), UIDataValue::kNull) << "no value";
}

TEST_F(ValueConversion, TablesThatHoldThemselvesOrNestTooDeepGiveNulls)
{
    // The table holds itself both directly, as me, and through a second table, as the first
    // element of list. The chain in deep is much longer than the nesting limit.
    ASSERT_EQ(Run("self = {name = 'loop'}; self.me = self; self.list = {self, 2}\n"
                  "deep = {}; local t = deep; for i = 1, 100000 do local n = {}; t.next = n; t = n end"),
              "");
    lua_getglobal(L, "self");
    UIDataValueRef loop = FromScriptValue(L, -1);
    lua_pop(L, 1);
    ASSERT_TRUE(loop);
    // Meeting a table that is still being converted gives a null in that one place, which ends the
    // recursion.
    EXPECT_EQ(loop->Member(SymbolHandle("me"))->GetKind(), UIDataValue::kNull);
    const UIDataValue* list = loop->Member(SymbolHandle("list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Member(SymbolHandle("1"))->GetKind(), UIDataValue::kNull);
    // The rest of the list is converted as usual after the null, so a loop costs only the member
    // that closes it.
    EXPECT_EQ(list->Member(SymbolHandle("2"))->GetFloat(), 2.0f);
    EXPECT_EQ(loop->Member(SymbolHandle("name"))->GetString(), fStringA("loop"));

    lua_getglobal(L, "deep");
    UIDataValueRef deep = FromScriptValue(L, -1);
    lua_pop(L, 1);
    // Counts the objects along the chain, the outermost table included, until a member is missing
    // or is no object.
    uint32_t depth = 0;
    const UIDataValue* at = deep.Get();
    while (at && at->GetKind() == UIDataValue::kObject)
    {
        ++depth;
        at = at->Member(SymbolHandle("next"));
    }
    EXPECT_EQ(depth, kMaxScriptNesting);
    // The chain ends in a null value that is present under its key, so the cut can be told from a
    // table that simply has no next.
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->GetKind(), UIDataValue::kNull) << "past the limit";
}
