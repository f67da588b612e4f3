// Console argument holders: kinds, cloning, assignment and equality by kind.
#include "kestro/src/core/debug/ArgValue.h"
#include "kestro/src/core/startup/TypeIdCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Kestro::Shell;

// Checks the linked list of argument kinds and the holders made from them. Kinds are walked with
// First and Next, and each id must equal the hash of its type name; joining the names into one
// string tests spelling and order together. Later tests create, clone, assign and compare holders
// through handles, casting back to the concrete holder to reach its value.
TEST(ArgValueKind, FifteenKindsInTheirOrderWithDjb2Ids)
{
    std::string names;
    uint32_t n = 0;
    for (const ArgValueKind* k = ArgValueKind::First(); k; k = k->Next(), ++n)
    {
        names += k->TypeName();
        names += ';';
        EXPECT_EQ(k->TypeId(), fTypeNameHash(k->TypeName()));
    }
    EXPECT_EQ(n, 15u);
    EXPECT_EQ(names, "bool;uint16;uint32;uint64;int32;int64;float;fVector1;fVector2;fVector3;fVector4;fStringA;"
                     "Kestro::Shell::ParsedCommand;Kestro::Shell::CommandBase*;"
                     "fArray< Kestro::Shell::NamedArg, 0, fAllocator >;");
}

TEST(ArgValue, FactoriesMakeEmptyHoldersTaggedWithTheirKind)
{
    ArgValueHandle b(ArgValue<bool>::Kind().Create());
    ASSERT_TRUE(b);
    // The handle takes over the reference that Create returns, so the count is one and not two.
    EXPECT_EQ(b->RefCount(), 1u);
    // A kind is identified by the address of its single object, which makes tags comparable as
    // pointers.
    EXPECT_EQ(b->TypeTag(), &ArgValue<bool>::Kind());
    EXPECT_FALSE(static_cast<ArgValue<bool>*>(b.Get())->value);
    ArgValueHandle s(ArgValue<fStringA>::Kind().Create());
    EXPECT_EQ(static_cast<ArgValue<fStringA>*>(s.Get())->value.BlockAddress(), nullptr);
    EXPECT_NE(b->TypeTag(), s->TypeTag());
}

TEST(ArgValue, CloningAStringHolderSharesTheText)
{
    ArgValueHandle a(ArgValue<fStringA>::Make());
    auto* holder = static_cast<ArgValue<fStringA>*>(a.Get());
    holder->value = fStringA("speed");
    // The count is read as a baseline after the assignment, so the checks measure just what the
    // clone adds and gives back.
    const uint32_t before = holder->value.RefCount();
    ArgValueHandle copy = a->Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->RefCount(), 1u);
    auto* c = static_cast<ArgValue<fStringA>*>(copy.Get());
    EXPECT_EQ(c->value.BlockAddress(), holder->value.BlockAddress());
    EXPECT_EQ(holder->value.RefCount(), before + 1);
    copy = ArgValueHandle();  // the last handle releases the string
    EXPECT_EQ(holder->value.RefCount(), before);
}

TEST(ArgValue, EqualityFollowsEachKind)
{
    auto vec = [](float x) {
        auto* h = ArgValue<fVector1>::Make();
        h->value = fVector1(x);
        return ArgValueHandle(h);
    };
    // Floats compare by value and not by bits: NaN differs even from NaN, while 0.0 and -0.0 are
    // equal despite different sign bits.
    EXPECT_FALSE(vec(NAN)->Equals(*vec(NAN).Get()));
    EXPECT_TRUE(vec(0.0f)->Equals(*vec(-0.0f).Get()));
    EXPECT_FALSE(vec(1.0f)->Equals(*vec(2.0f).Get()));

    auto str = [](const char* text) {
        auto* h = ArgValue<fStringA>::Make();
        if (text)
            h->value = fStringA(text);
        return ArgValueHandle(h);
    };
    EXPECT_TRUE(str("abc")->Equals(*str("abc").Get()));  // different blocks, same text
    EXPECT_FALSE(str("abc")->Equals(*str("abd").Get()));
    // A string that was never set has no block, yet equals an empty one.
    EXPECT_TRUE(str(nullptr)->Equals(*str("").Get()));

    ArgValueHandle u(ArgValue<uint32_t>::Make());
    ArgValueHandle w(ArgValue<uint32_t>::Make());
    static_cast<ArgValue<uint32_t>*>(w.Get())->value = 9;
    EXPECT_FALSE(u->Equals(*w.Get()));
    // Assign copies the value 9 into the existing holder, after which the two separate holders
    // compare equal.
    u->Assign(*w.Get());
    EXPECT_TRUE(u->Equals(*w.Get()));
}
