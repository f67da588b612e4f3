// UIDataValue: its kinds and readings, building, deep copies, and conversion from and to kit
// values of a movie's script state, including tables that hold themselves or nest very deep.
#include "interface/movies/UIDataValue.h"

#include "interface/kit/KitScriptState.h"
#include "interface/kit/KitValue.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Runs value trees through building, copying and conversion, checking them by kind, by reference
// count and with a recursive compare. Each test starts with a fresh global symbol table and the
// value pool, and ends with a count of live values that has to be zero. A test body therefore
// keeps its references in locals, which are gone before that count is taken. The random trees feed
// both the copy and script round trips and the threaded test.
class UIDataValueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        // A fatal failure here makes gtest skip the test body, so no test builds values without
        // the pool. TearDown still runs.
        ASSERT_TRUE(UIDataValue::CreatePool());
    }
    void TearDown() override
    {
        // Counted while the symbol table still exists, because object members are named by symbol
        // handles.
        EXPECT_EQ(UIDataValue::LiveCount(), 0);
        SymbolTable::ReleaseGlobal();
    }
};

// Call it only for kinds that IsNumeric accepts, since every other kind falls into the float
// reading. The integers used in these trees stay below 100000, which a float holds exactly, so
// comparing the results with == is sound.
float NumericOf(const UIDataValue* v)
{
    switch (v->GetKind())
    {
    case UIDataValue::kInt:
        return float(v->GetInt());
    case UIDataValue::kUInt:
        return float(v->GetUInt());
    default:
        return v->GetFloat();
    }
}

bool IsNumeric(const UIDataValue* v)
{
    const UIDataValue::Kind k = v->GetKind();
    return k == UIDataValue::kFloat || k == UIDataValue::kInt || k == UIDataValue::kUInt || k == UIDataValue::kNumber;
}

// A member-by-member, element-by-element compare. After a trip through the script state numbers
// are one kind, and null members are absent (the script holds no member of no value).
bool SameValue(const UIDataValue* a, const UIDataValue* b, bool throughScript, std::string& where)
{
    // An empty reference equals only another empty one; it is not the same as a value of kind
    // kNull. The comma expression appends the reason and yields false.
    if (!a || !b)
        return (a == nullptr && b == nullptr) || (where += " empty", false);
    // A kUInt 5 that comes back from the script as another numeric kind still matches, because
    // only the amounts are compared here.
    if (throughScript && IsNumeric(a))
        return (IsNumeric(b) && NumericOf(a) == NumericOf(b)) || (where += " number", false);
    // Copying turns kNumber into kFloat, so that one pairing passes, and only in the direction
    // from original to copy.
    const bool numberToFloat = a->GetKind() == UIDataValue::kNumber && b->GetKind() == UIDataValue::kFloat;
    if (a->GetKind() != b->GetKind() && !numberToFloat)
        return where += " kind", false;
    switch (a->GetKind())
    {
    case UIDataValue::kString:
        return (a->GetString() == b->GetString()) || (where += " string", false);
    case UIDataValue::kFloat:
    case UIDataValue::kNumber:
    case UIDataValue::kInt:
    case UIDataValue::kUInt:
        return NumericOf(a) == NumericOf(b) || (where += " number", false);
    case UIDataValue::kBool:
        return a->GetBool() == b->GetBool() || (where += " bool", false);
    case UIDataValue::kArray:
        if (a->Count() != b->Count())
            return where += " count", false;
        // The path grows with each element visited and is not cut back after a match. If element 0
        // matches and element 1 differs in text, it reads "[0][1] string", so the end of the path
        // names the failure.
        for (uint32_t i = 0; i < a->Count(); ++i)
            if (!SameValue(a->At(i), b->At(i), throughScript, where += "[" + std::to_string(i) + "]"))
                return false;
        return true;
    case UIDataValue::kObject:
    {
        // The member callback captures nothing and gets its state through the void pointer, so the
        // other side, the mode and the running result travel in this struct.
        struct Walk
        {
            const UIDataValue* other;
            bool throughScript;
            std::string* where;
            bool same = true;
            uint32_t compared = 0;
        } walk{b, throughScript, &where};
        a->ForEachMember(
            [](void* p, const SymbolHandle& name, UIDataValue* value) {
                auto* w = static_cast<Walk*>(p);
                // The walk goes on after a mismatch, so later members return at once and leave the
                // path ending at the first failure. Null members skipped here are also left out of
                // the count.
                if (!w->same || (w->throughScript && value && value->IsNull()))
                    return;
                ++w->compared;
                w->same = SameValue(value, w->other->Member(name), w->throughScript, *w->where += std::string(".") + name.GetText());
            },
            &walk);
        // Each name of a was looked up in b, so equal counts prove that b has no extra members.
        // Through the script, {a: 1, b: null} compares one member and b must hold exactly one.
        return walk.same && (walk.compared == b->MemberCount() || (where += " members", false));
    }
    default:
        return true;
    }
}

// A random tree of every plain kind, arrays and objects with named members.
UIDataValueRef RandomValue(std::mt19937& rng, int depth, std::vector<std::string>& names)
{
    // Beyond depth 4 only picks 0 to 5 remain, which are all leaves, so the recursion ends at
    // depth 5 at the latest.
    const uint32_t pick = rng() % (depth > 4 ? 6 : 8);
    switch (pick)
    {
    case 0:
        return UIDataValue::CreateString(("text" + std::to_string(rng() % 1000)).c_str());
    case 1:
        // Gives eighths from -1250 to 1249.875, which a float holds exactly, so a round trip can
        // be checked for equality.
        return UIDataValue::CreateFloat(float(int(rng() % 20000) - 10000) / 8.0f);
    case 2:
        return UIDataValue::CreateUInt(rng() % 100000);
    case 3:
        return UIDataValue::CreateBool(rng() % 2 != 0);
    case 4:
        return UIDataValue::CreateNull();
    case 5:
        return UIDataValue::CreateString("");
    case 6:
    {
        UIDataValueRef a = UIDataValue::CreateArray(0);
        // The length, 0 to 4, is drawn once in the initialiser, so empty arrays occur too.
        for (uint32_t i = 0, n = rng() % 5; i < n; ++i)
            UIDataValue::ArrayAppend(a, RandomValue(rng, depth + 1, names));
        return a;
    }
    default:
    {
        UIDataValueRef o = UIDataValue::CreateObject();
        // Names are drawn with repeats and a repeated name replaces the earlier member, so the
        // object can end up with fewer than n members.
        for (uint32_t i = 0, n = rng() % 5; i < n; ++i)
            UIDataValue::SetMember(o, names[rng() % names.size()].c_str(), RandomValue(rng, depth + 1, names));
        return o;
    }
    }
}
}  // namespace

TEST_F(UIDataValueTest, NumbersReadAsTheirKindsSay)
{
    // Integer readings cut toward zero, and a negative one wraps when read as unsigned: -2.5 reads
    // as -2, and as 4294967296 - 2 = 4294967294.
    struct Case
    {
        float number;
        int32_t asInt;
        uint32_t asUInt;
    } cases[] = {{3.7f, 3, 3}, {-2.5f, -2, 4294967294u}, {-1.0f, -1, 4294967295u}, {0.0f, 0, 0}};
    for (const Case& c : cases)
    {
        uikit::Value kit;
        kit.SetNumber(double(c.number));
        UIDataValueRef v = UIDataValue::FromKitValue(kit);
        ASSERT_EQ(v->GetKind(), UIDataValue::kNumber);
        EXPECT_FLOAT_EQ(v->GetFloat(), c.number);
        EXPECT_EQ(v->GetInt(), c.asInt);
        EXPECT_EQ(v->GetUInt(), c.asUInt);
        UIDataValueRef copy = UIDataValue::Copy(v);
        // The copy is a plain float, and that kind reads as 0 through the integer getters even
        // when it holds 3.7; only kNumber converts.
        EXPECT_EQ(copy->GetKind(), UIDataValue::kFloat);
        EXPECT_EQ(copy->GetInt(), 0);
        EXPECT_EQ(copy->GetUInt(), 0u);
        // A kNumber accepts an unsigned value and reads it back, while the kFloat copy refuses it.
        EXPECT_TRUE(v->SetUInt(7));
        EXPECT_EQ(v->GetInt(), 7);
        EXPECT_FALSE(copy->SetUInt(7));
    }
    struct KitCase
    {
        uint32_t type;
        UIDataValue::Kind kind;
    } kits[] = {{uikit::kValueUndefined, UIDataValue::kNull}, {uikit::kValueNull, UIDataValue::kNull},
                {uikit::kValueBoolean, UIDataValue::kBool}, {uikit::kValueInt, UIDataValue::kInt},
                {uikit::kValueUInt, UIDataValue::kUInt}};
    for (const KitCase& c : kits)
    {
        uikit::Value kit;
        // kValueUndefined takes none of these branches, because a newly made kit value already has
        // that type.
        if (c.type == uikit::kValueNull)
            kit.SetNull();
        else if (c.type == uikit::kValueBoolean)
            kit.SetBoolean(true);
        else if (c.type == uikit::kValueInt)
            kit.SetInt(-5);
        else if (c.type == uikit::kValueUInt)
            kit.SetUInt(5);
        EXPECT_EQ(UIDataValue::FromKitValue(kit)->GetKind(), c.kind) << c.type;
    }
}

TEST_F(UIDataValueTest, WideTextKeepsItsLowBytesNarrowAndCopiesWidenTheNarrowText)
{
    // The middle character has the low byte 0x3A, so the narrow text becomes "A:z" and differs
    // visibly from the wide one.
    const char16_t text[] = {u'A', char16_t(0x263A), u'z', 0};
    uikit::Value kit;
    kit.SetWideString(text);
    UIDataValueRef v = UIDataValue::FromKitValue(kit);
    ASSERT_EQ(v->GetKind(), UIDataValue::kString);
    EXPECT_EQ(std::u16string(v->GetStringW().CStr()), std::u16string(text));
    EXPECT_EQ(std::string(v->GetString().CStr()), std::string("A\x3Az"));
    UIDataValueRef copy = UIDataValue::Copy(v);
    // The copy is widened from the narrow text, so the high byte 0x26 is lost and 0x263A becomes
    // 0x3A.
    EXPECT_EQ(copy->GetStringW()[1], char16_t(0x3A));

    // The kit value shows the value's own wide text; one without wide text shows an empty one.
    uikit::Value out;
    UIDataValue::ToKitValue(v, &out, nullptr);
    EXPECT_EQ(out.Type(), uikit::kValueWideString);
    // Compares addresses, not characters: the kit value borrows the buffer of v, so v has to
    // outlive its use.
    EXPECT_EQ(out.GetWideString(), v->GetStringW().CStr());
    UIDataValue::ToKitValue(UIDataValue::CreateString(""), &out, nullptr);
    EXPECT_EQ(out.GetWideString()[0], u'\0');
}

TEST_F(UIDataValueTest, BuildingTakesOverTheCallersReferences)
{
    UIDataValueRef object = UIDataValue::CreateObject();
    UIDataValueRef member = UIDataValue::CreateUInt(9);
    UIDataValue::SetMember(object, "accent", member);
    // One reference is the local one, the other belongs to the object.
    EXPECT_EQ(member->RefCount(), 2);
    // The same value again: the member keeps its one reference and the caller's goes.
    UIDataValue::SetMember(object, "accent", member);
    EXPECT_EQ(member->RefCount(), 2);
    UIDataValue::SetMember(object, "accent", UIDataValue::CreateUInt(10));
    // Replacing the member releases the old value, leaving only the local reference.
    EXPECT_EQ(member->RefCount(), 1);
    EXPECT_EQ(object->Member(SymbolHandle("accent"))->GetUInt(), 10u);
    EXPECT_EQ(object->MemberCount(), 1u);
    EXPECT_EQ(object->GetObject(), object);
    EXPECT_FALSE(object->GetArray());

    // The 2 is no starting length: after two appends the count is 2, not 4.
    UIDataValueRef array = UIDataValue::CreateArray(2);
    UIDataValue::ArrayAppend(array, UIDataValueRef());
    UIDataValue::ArrayAppend(array, member);
    EXPECT_EQ(array->Count(), 2u);
    EXPECT_EQ(array->At(0), nullptr);
    EXPECT_EQ(array->At(1), member.Get());

    // Kit arguments: a display object is no value, so its element stays empty.
    uikit::Value args[3];
    args[0].SetInt(1);
    args[1].AdoptObject(uikit::kValueDisplayObject, nullptr, 0);
    args[2].SetString("x");
    UIDataValueRef converted = UIDataValue::FromKitValues(3, args);
    ASSERT_EQ(converted->Count(), 3u);
    EXPECT_EQ(converted->At(0)->GetInt(), 1);
    EXPECT_EQ(converted->At(1), nullptr);
    EXPECT_EQ(std::string(converted->At(2)->GetString().CStr()), "x");
}

TEST_F(UIDataValueTest, ScriptTablesThatHoldThemselvesOrNestDeepConvertWithTheirInnerParts)
{
    uikit::ScriptState state(nullptr);
    ASSERT_TRUE(state.Valid());
    const char* error = nullptr;
    ASSERT_TRUE(state.Run("self = {name = 'loop', n = 3}; self.me = self\n"
                          "deep = {length = 1}; local t = deep\n"
                          "for i = 1, 10000 do local c = {length = 1, tag = i}; t[1] = c; t = c end\n",
                          "tables", &error))
        << error;
    uikit::Value kit;
    state.GetGlobal("self", &kit);
    UIDataValueRef self = UIDataValue::FromKitValue(kit);
    ASSERT_EQ(self->GetKind(), UIDataValue::kObject);
    // The member that points back to its own table is counted although its value is empty.
    // Member() returns null for it, so only the count shows that the name is there.
    EXPECT_EQ(self->MemberCount(), 3u);
    EXPECT_EQ(std::string(self->Member(SymbolHandle("name"))->GetString().CStr()), "loop");
    EXPECT_EQ(self->Member(SymbolHandle("n"))->GetInt(), 3);
    EXPECT_EQ(self->Member(SymbolHandle("me")), nullptr);

    // A script's chain of 10,000 tables (objects: their keys are numbers, not members) converts.
    state.GetGlobal("deep", &kit);
    UIDataValueRef deep = UIDataValue::FromKitValue(kit);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->GetKind(), UIDataValue::kObject);

    // A kit array nested 10,000 deep, built through the store: the levels up to the limit convert.
    uikit::Value root, at;
    ASSERT_TRUE(state.CreateArray(&root));
    // Both handles refer to the same table, so at can move down the chain while root keeps the
    // top.
    at = root;
    for (int i = 0; i < 10000; ++i)
    {
        uikit::Value child;
        ASSERT_TRUE(state.CreateArray(&child));
        uikit::Value tag;
        tag.SetInt(i);
        // Element 0 carries the tag and element 1 the next level. The child made in round i sits
        // at depth i + 1, so depth 1 holds tag 0.
        child.SetElement(0, tag);
        at.SetElement(1, child);
        at = child;
    }
    // And an array holding itself.
    uikit::Value loop;
    ASSERT_TRUE(state.CreateArray(&loop));
    loop.SetElement(0, loop);
    UIDataValueRef converted = UIDataValue::FromKitValue(root);
    uint32_t depth = 0;
    for (UIDataValue* v = converted.Get(); v && v->GetKind() == UIDataValue::kArray; v = v->At(1))
    {
        // The root was given no tag, so its element 0 is not checked.
        if (depth > 0)
        {
            ASSERT_NE(v->At(0), nullptr);
            EXPECT_EQ(v->At(0)->GetInt(), int32_t(depth) - 1);
        }
        ++depth;
    }
    // The count includes the root, so the limit is the number of array levels, not of steps
    // between them.
    EXPECT_EQ(depth, UIDataValue::kMaxNesting);
    UIDataValueRef looped = UIDataValue::FromKitValue(loop);
    ASSERT_EQ(looped->Count(), 1u);
    // The inner reference to itself is dropped at once instead of being unrolled down to the
    // nesting limit.
    EXPECT_EQ(looped->At(0), nullptr);

    // Values made here refer to the state's tables; every reference goes when they do.
    kit.Clear();
    root.Clear();
    at.Clear();
    loop.Clear();
    converted.Reset();
    EXPECT_TRUE(state.Run("self = nil deep = nil", "drop"));
    // self, deep and looped are still held at this point, so zero also shows that converted values
    // keep no reference into the script state.
    EXPECT_EQ(state.LiveReferences(), 0);
}

TEST_F(UIDataValueTest, CopiesAndScriptRoundTripsMatchTheOriginalDeeply)
{
    uikit::ScriptState state(nullptr);
    ASSERT_TRUE(state.Valid());
    // The fixed seed repeats the same number sequence in each run, so the round printed on failure
    // can be found again.
    std::mt19937 rng(77);
    std::vector<std::string> names = {"a", "b", "style", "scale", "x1", "long_member_name"};
    for (int round = 0; round < 200; ++round)
    {
        UIDataValueRef original = RandomValue(rng, 0, names);
        std::string where;
        UIDataValueRef copy = UIDataValue::Copy(original);
        ASSERT_TRUE(SameValue(original.Get(), copy.Get(), false, where)) << round << where;
        uikit::Value kit;
        // The state is passed because arrays and objects become tables inside it.
        UIDataValue::ToKitValue(original, &kit, &state);
        UIDataValueRef back = UIDataValue::FromKitValue(kit);
        where.clear();
        // Null members may vanish on this trip, but a null array element must keep its slot, as
        // the counts of both arrays have to agree.
        ASSERT_TRUE(SameValue(original.Get(), back.Get(), true, where)) << round << where;
    }
    // The kit values of all rounds are gone by now; the flush has to come before the count.
    state.FlushReleased();
    EXPECT_EQ(state.LiveReferences(), 0);
}

TEST_F(UIDataValueTest, ValuesMadeAndDroppedFromManyThreadsAllGoBack)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Each thread has its own generator, names and list, so the threads share only what
            // lies beneath the values, such as the pool and the symbol table.
            std::mt19937 rng(t);
            std::vector<std::string> names = {"a", "b", "c"};
            std::vector<UIDataValueRef> held;
            for (int i = 0; i < 400; ++i)
            {
                held.push_back(RandomValue(rng, 0, names));
                // Removing a random entry keeps at most 16 values and releases them in an order
                // unlike that of their creation.
                if (held.size() > 16)
                    held.erase(held.begin() + long(rng() % held.size()));
            }
        });
    // Each thread drops its remaining values before it ends, so after the joins the live count in
    // TearDown is final. That count is the check of this test.
    for (std::thread& t : threads)
        t.join();
}
