// The sixteen value classes: copy and blend rules, change calls only on real changes, clones and
// the text forms.
#include "render/core/fRenderParameterValues.h"

#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// Pairs a plain function with a target pointer, the form in which parameters take their change
// callback. The callback holds this counter's address, so the counter has to stay in place for as
// long as a parameter may report to it.
struct ChangeCounter
{
    int calls = 0;
    static void Count(void* target, fRenderParameter&) { ++static_cast<ChangeCounter*>(target)->calls; }
    fRenderParameterCallback Callback() { return {&Count, this}; }
};

// NaN compares unequal to everything, itself included, which is why storing it over itself still
// looks like a change.
constexpr float kParameterNaN = std::numeric_limits<float>::quiet_NaN();
} // namespace

class RenderParameterValues : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
    // Each test gets its own fixture object, so the count starts at 0 and then adds up across all
    // the parameters of that test.
    ChangeCounter counter;
};

TEST_F(RenderParameterValues, FloatNotifiesOnRealChangesAndEveryNaN)
{
    fRenderParameterFloat p("View.Bloom.RampScale", 5.0f, 0.0f, 20.0f, true);
    p.SetOnChanged(counter.Callback());
    fRenderParameterFloat same("X", 5.0f, 0.0f, 1.0f, true);
    // Neither copying from itself nor from another parameter with an equal value is a change, so
    // no call is made.
    p.CopyFrom(p);
    p.CopyFrom(same);
    EXPECT_EQ(counter.calls, 0);
    fRenderParameterFloat nan("X", kParameterNaN, 0.0f, 1.0f, true);
    p.CopyFrom(nan);
    // The parameter already holds NaN, yet the second copy reports again, which brings the count
    // to 2.
    p.CopyFrom(nan);
    EXPECT_EQ(counter.calls, 2);
    EXPECT_TRUE(std::isnan(p.GetValue()));

    fRenderParameterFloat a("A", 1.0f, 0.0f, 1.0f, true);
    a.SetOnChanged(counter.Callback());
    fRenderParameterFloat target("T", 3.0f, 0.0f, 1.0f, true);
    // At t = 0 the result is 1 + (3 - 1) * 0 = 1, equal to the old value and therefore silent.
    a.BlendFrom(target, 0.0f);
    EXPECT_EQ(a.GetValue(), 1.0f);
    EXPECT_EQ(counter.calls, 2);
    // 1 + (3 - 1) * 0.25 = 1.5. The parameter's maximum is 1, so blending does not clamp to the
    // range.
    a.BlendFrom(target, 0.25f);
    EXPECT_EQ(a.GetValue(), 1.5f);
    EXPECT_EQ(counter.calls, 3);
    // t of 1 stores (target - own) + own, which need not be the target's bits.
    fRenderParameterFloat b("B", 0.1f, 0.0f, 1.0f, true);
    fRenderParameterFloat c("C", 1e8f, 0.0f, 1.0f, true);
    b.BlendFrom(c, 1.0f);
    // The expectation repeats the blend formula, rounding included, instead of naming the target's
    // value.
    EXPECT_EQ(b.GetValue(), (1e8f - 0.1f) + 0.1f);

    // A source of another class or kind is ignored.
    fRenderParameterInt other("I", 9, 0, 10, true);
    // Were the integer source accepted, the value would turn into 9 and the count would rise.
    a.CopyFrom(other);
    a.BlendFrom(other, 1.0f);
    EXPECT_EQ(a.GetValue(), 1.5f);
    EXPECT_EQ(counter.calls, 3);
}

TEST_F(RenderParameterValues, IntegerBlendsTruncateTowardZero)
{
    // 64-bit fields let one struct hold the full range of both the signed and the unsigned cases.
    struct Case
    {
        int64_t own, target;
        float t;
        int64_t expected;
        bool notified;
    };
    // The amount added is what gets truncated, not the result. From 3 to 0 at 0.5 the amount is
    // -1.5, cut to -1, which leaves 2; from -5 to 5 at 0.55 it is 5.5, cut to 5, which gives 0.
    // INT32_MIN to INT32_MAX spans 4294967295, more than an int32_t can hold, and must still land
    // on the target. A NaN weight leaves the value alone.
    const Case intCases[] = {{3, 0, 0.5f, 2, true}, {0, 1, 0.9f, 0, false}, {-5, 5, 0.55f, 0, true},
                             {INT32_MIN, INT32_MAX, 1.0f, INT32_MAX, true}, {7, 2, kParameterNaN, 7, false}};
    for (const Case& c : intCases)
    {
        // A fresh counter for each case, so the expected count is simply 0 or 1.
        ChangeCounter count;
        fRenderParameterInt p("I", int32_t(c.own), 0, 0, true);
        p.SetOnChanged(count.Callback());
        fRenderParameterInt target("T", int32_t(c.target), 0, 0, true);
        p.BlendFrom(target, c.t);
        EXPECT_EQ(p.GetValue(), int32_t(c.expected)) << c.own << " -> " << c.target;
        EXPECT_EQ(count.calls, c.notified ? 1 : 0) << c.own << " -> " << c.target;
    }
    // Falling unsigned values need a signed difference: from 4 to 1 at 0.5 the amount is -1.5, cut
    // to -1, which leaves 3. From 0 to 1 at 0.9 the amount is cut to 0, so nothing changes and no
    // call is made.
    const Case uintCases[] = {{3, 0, 0.5f, 2, true}, {4, 1, 1.0f, 1, true}, {4, 1, 0.5f, 3, true},
                              {0, 1, 0.9f, 0, false}, {10, 20, 0.5f, 15, true}};
    for (const Case& c : uintCases)
    {
        ChangeCounter count;
        fRenderParameterUInt p("U", uint32_t(c.own), 0, 0, true);
        p.SetOnChanged(count.Callback());
        fRenderParameterUInt target("T", uint32_t(c.target), 0, 0, true);
        p.BlendFrom(target, c.t);
        EXPECT_EQ(p.GetValue(), uint32_t(c.expected)) << c.own << " -> " << c.target;
        EXPECT_EQ(count.calls, c.notified ? 1 : 0) << c.own << " -> " << c.target;
    }
}

TEST_F(RenderParameterValues, StepBlendsTakeTheTargetFromOneHalf)
{
    fRenderParameterBool b("B", 0, 0, 1, true);
    b.SetOnChanged(counter.Callback());
    fRenderParameterBool on("On", 1, 0, 1, true);
    // Values that cannot be mixed switch over at t = 0.5: just below it the old value stays, from
    // it on the target's is taken.
    b.BlendFrom(on, 0.49f);
    EXPECT_EQ(b.GetValue(), 0);
    b.BlendFrom(on, 0.5f);
    EXPECT_EQ(b.GetValue(), 1);
    EXPECT_EQ(counter.calls, 1);

    fRenderParameterString s("S", fStringA("a"), fStringA(), fStringA(), true);
    s.SetOnChanged(counter.Callback());
    fRenderParameterString equal("E", fStringA("a"), fStringA(), fStringA(), true);
    // The source is a separately built string with the same text, which does not count as a
    // change.
    s.CopyFrom(equal);
    EXPECT_EQ(counter.calls, 1);
    fRenderParameterString other("O", fStringA("b"), fStringA(), fStringA(), true);
    s.BlendFrom(other, 0.5f);
    EXPECT_STREQ(s.GetValue().CStr(), "b");
    EXPECT_EQ(s.GetValue().BlockAddress(), other.GetValue().BlockAddress());  // shared, not copied
    EXPECT_EQ(counter.calls, 2);
}

TEST_F(RenderParameterValues, EntityBlendsLetGoOfTheEntity)
{
    fRenderParameterEntity e("E", 42, 0, 0, true);
    e.SetOnChanged(counter.Callback());
    fRenderParameterEntity target("T", 7, 0, 0, true);
    // Any blend stores 0 in place of the entity, even at t = 0, where other kinds would keep their
    // own value.
    e.BlendFrom(target, 0.0f);
    EXPECT_EQ(e.GetValue(), 0u);
    // The value is already 0, so the second blend changes nothing and the count stays at 1.
    e.BlendFrom(target, 1.0f);
    EXPECT_EQ(counter.calls, 1);
    e.CopyFrom(target);
    EXPECT_EQ(e.GetValue(), 7u);
    EXPECT_EQ(counter.calls, 2);
    // The text form leaves the value blank even though the parameter holds 7.
    EXPECT_STREQ(e.ToString().CStr(), "E = ");
}

TEST_F(RenderParameterValues, VectorsCountOnlyTheirUsedComponents)
{
    fRenderParameterVector2 v("V", {1, 2, 3, 4}, {}, {}, true);
    v.SetOnChanged(counter.Callback());
    fRenderParameterVector2 zw("ZW", {1, 2, 9, 9}, {}, {}, true);
    // All four stored components are copied, but only x and y are compared for a two-component
    // vector. z and w therefore change to 9 without a call.
    v.CopyFrom(zw);
    EXPECT_EQ(v.GetValue().z, 9.0f);
    EXPECT_EQ(v.GetValue().w, 9.0f);
    EXPECT_EQ(counter.calls, 0);
    fRenderParameterVector2 y("Y", {1, 5, 9, 9}, {}, {}, true);
    v.CopyFrom(y);
    EXPECT_EQ(counter.calls, 1);

    fRenderParameterVector3 v3("V3", {0, 0, 0, 0}, {}, {}, true);
    v3.SetOnChanged(counter.Callback());
    fRenderParameterVector3 t3("T3", {0, 0, 2, 8}, {}, {}, true);
    // The unused w is blended along with the rest: z becomes 2 * 0.5 = 1 and w becomes 8 * 0.5 =
    // 4. The change in z is what triggers the call.
    v3.BlendFrom(t3, 0.5f);
    EXPECT_EQ(v3.GetValue().z, 1.0f);
    EXPECT_EQ(v3.GetValue().w, 4.0f);
    EXPECT_EQ(counter.calls, 2);
    fRenderParameterVector4 v4("V4", {0, 0, 0, 0}, {}, {}, true);
    v4.SetOnChanged(counter.Callback());
    // With four components w does count, so a NaN there reports on each of the two copies.
    fRenderParameterVector4 t4("T4", {0, 0, 0, kParameterNaN}, {}, {}, true);
    v4.CopyFrom(t4);
    v4.CopyFrom(t4);
    EXPECT_EQ(counter.calls, 4);
}

TEST_F(RenderParameterValues, ColourBlendsChannelByChannel)
{
    // Equal colours come back unchanged in every channel value.
    for (uint32_t c = 0; c < 256; ++c)
    {
        // Each of the four bytes runs through all 256 values over the loop, since inverting or
        // XORing with a constant only reorders them. Every channel value is thus shown to survive
        // the trip through the blend.
        const uint32_t packed = (c << 24) | ((255 - c) << 16) | (c << 8) | (c ^ 0x5A);
        fRenderParameterColour own("C", packed, 0, 0, true);
        own.SetOnChanged(counter.Callback());
        fRenderParameterColour same("S", packed, 0, 0, true);
        own.BlendFrom(same, 0.37f);
        ASSERT_EQ(own.GetValue(), packed) << c;
    }
    EXPECT_EQ(counter.calls, 0);
    fRenderParameterColour own("C", 0xFF000000u, 0, 0, true);
    fRenderParameterColour white("W", 0xFFFFFFFFu, 0, 0, true);
    // In the three lower bytes 255 * 0.5 = 127.5 is cut to 127, or 0x7F. The top byte is 0xFF on
    // both sides and stays so.
    own.BlendFrom(white, 0.5f);
    EXPECT_EQ(own.GetValue(), 0xFF7F7F7Fu);
}

TEST_F(RenderParameterValues, ArraysIgnoreShorterOrForeignSources)
{
    const float weights[4] = {0.25f, 0.6f, 0.7f, 0.7f};
    fRenderParameterFloatArray a("View.Bloom.BlendWeights", weights, 4, 0.0f, 5.0f, true);
    a.SetOnChanged(counter.Callback());
    const float three[3] = {1, 1, 1};
    fRenderParameterFloatArray shorter("S", three, 3, 0.0f, 5.0f, true);
    // A source with fewer elements is ignored as a whole; its three values are not applied to the
    // first three elements.
    a.CopyFrom(shorter);
    a.BlendFrom(shorter, 1.0f);
    const int32_t ints[4] = {1, 2, 3, 4};
    // Same length but another element type, so the length check alone would not keep it out.
    fRenderParameterIntArray foreign("F", ints, 4, 0, 5, true);
    a.CopyFrom(foreign);
    a.BlendFrom(foreign, 1.0f);
    fRenderParameterFloat single("X", 1.0f, 0.0f, 1.0f, true);
    a.CopyFrom(single);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(a.Get(i), weights[i]);
    EXPECT_EQ(counter.calls, 0);

    const float five[5] = {1, 2, 3, 4, 5};
    fRenderParameterFloatArray longer("L", five, 5, 0.0f, 5.0f, true);
    // Only the first four of the five values are taken. Several elements change, yet the array
    // reports once for the whole copy.
    a.CopyFrom(longer);
    EXPECT_EQ(a.Get(3), 4.0f);
    EXPECT_EQ(counter.calls, 1);

    fRenderParameterIntArray i("I", ints, 4, 0, 5, true);
    i.SetOnChanged(counter.Callback());
    const int32_t targets[4] = {1, 2, 3, 5};
    fRenderParameterIntArray t("T", targets, 4, 0, 5, true);
    i.BlendFrom(t, 0.9f);  // every added amount truncates to 0
    EXPECT_EQ(counter.calls, 1);
    // Only the last element differs: 4 + (5 - 4) * 1 = 5.
    i.BlendFrom(t, 1.0f);
    EXPECT_EQ(i.Get(3), 5);
    EXPECT_EQ(counter.calls, 2);

    const uint64_t ids[2] = {0, 9};
    fRenderParameterEntityArray e("E", ids, 2, 0, 0, true);
    e.SetOnChanged(counter.Callback());
    // Entity arrays let go of their entities too, even when blended from themselves: 9 becomes 0
    // with one call. The repeat finds only zeros and is silent.
    e.BlendFrom(e, 0.0f);
    EXPECT_EQ(e.Get(1), 0u);
    e.BlendFrom(e, 0.0f);
    EXPECT_EQ(counter.calls, 3);
}

TEST_F(RenderParameterValues, ClonesCarryEverything)
{
    const fStringA texts[2] = {fStringA("a"), fStringA("b")};
    fRenderParameterStringArray s("View.Names", texts, 2, fStringA("lo"), fStringA("hi"), false);
    s.SetOnChanged(counter.Callback());
    std::unique_ptr<fRenderParameter> clone(s.Clone());
    auto* copy = static_cast<fRenderParameterStringArray*>(clone.get());
    EXPECT_EQ(copy->GetName(), s.GetName());
    EXPECT_FALSE(copy->IsBlendable());
    EXPECT_EQ(copy->GetCount(), 2u);
    EXPECT_STREQ(copy->Get(1).CStr(), "b");
    EXPECT_STREQ(copy->GetMaximum().CStr(), "hi");
    // The clone has element storage of its own, so changing it below must not show in the
    // original.
    EXPECT_NE(copy->GetElements(), s.GetElements());
    const fStringA changed[2] = {fStringA("a"), fStringA("c")};
    // The count rises although the callback was set on the original alone: a clone carries the
    // callback along and reports to the same target. Code that edits a clone must expect those
    // calls.
    copy->SetElements(changed);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_STREQ(s.Get(1).CStr(), "b");

    fRenderParameterUInt u("View.Bloom.DownSamples", 4, 1, 4, true);
    std::unique_ptr<fRenderParameter> uc(u.Clone());
    EXPECT_EQ(static_cast<fRenderParameterUInt*>(uc.get())->GetMinimum(), 1u);
    EXPECT_EQ(uc->GetKind(), uint32_t(kRenderParameterValue));
    EXPECT_EQ(clone->GetKind(), uint32_t(kRenderParameterArray));
}

TEST_F(RenderParameterValues, EveryClassPrintsItsTextForm)
{
    const float fs[2] = {1.0f, 2.5f};
    const int32_t is[2] = {-1, 2};
    const uint32_t us[2] = {3, 4};
    const uint8_t bs[2] = {1, 0};
    const fStringA ss[2] = {fStringA("a"), fStringA("b")};
    const uint64_t es[1] = {5};
    // Each entry is matched by index with the expected text below. The "P." prefix checks that
    // only the short name is printed, and FE is an array of length 0.
    std::unique_ptr<fRenderParameter> params[] = {
        std::make_unique<fRenderParameterFloat>("P.F", 7.0f, 0.0f, 1.0f, true),
        std::make_unique<fRenderParameterInt>("P.I", -3, 0, 1, true),
        std::make_unique<fRenderParameterUInt>("P.U", 4u, 0u, 1u, true),
        std::make_unique<fRenderParameterBool>("P.B", uint8_t(1), uint8_t(0), uint8_t(1), true),
        std::make_unique<fRenderParameterString>("P.S", fStringA("txt"), fStringA(), fStringA(), true),
        std::make_unique<fRenderParameterEntity>("P.E", uint64_t(3), uint64_t(0), uint64_t(0), true),
        std::make_unique<fRenderParameterVector2>("P.V2", fRenderParameterVec4{1, 2, 3, 4}, fRenderParameterVec4{},
                                                  fRenderParameterVec4{}, true),
        std::make_unique<fRenderParameterVector3>("P.V3", fRenderParameterVec4{1, 2, 3, 4}, fRenderParameterVec4{},
                                                  fRenderParameterVec4{}, true),
        std::make_unique<fRenderParameterVector4>("P.V4", fRenderParameterVec4{1, 2, 3, 4}, fRenderParameterVec4{},
                                                  fRenderParameterVec4{}, true),
        std::make_unique<fRenderParameterColour>("P.C", 0xFFFF8000u, 0u, 0u, true),
        std::make_unique<fRenderParameterFloatArray>("P.FA", fs, 2, 0.0f, 1.0f, true),
        std::make_unique<fRenderParameterFloatArray>("P.FE", fs, 0, 0.0f, 1.0f, true),
        std::make_unique<fRenderParameterIntArray>("P.IA", is, 2, 0, 1, true),
        std::make_unique<fRenderParameterUIntArray>("P.UA", us, 2, 0u, 1u, true),
        std::make_unique<fRenderParameterBoolArray>("P.BA", bs, 2, uint8_t(0), uint8_t(1), true),
        std::make_unique<fRenderParameterStringArray>("P.SA", ss, 2, fStringA(), fStringA(), true),
        std::make_unique<fRenderParameterEntityArray>("P.EA", es, 1, uint64_t(0), uint64_t(0), true),
    };
    // Floats, booleans and strings print as bare values, while the integer, vector and colour
    // kinds are wrapped with a type name. Vectors print just the components they use. In the
    // colour 0xFFFF8000 the byte 0x80 becomes 128 / 255 = 0.501961, and the byte 0x00 becomes 0.
    // Entities print nothing after the equals sign.
    const char* expected[] = {
        "F = 7.000000",
        "I = { type = \"int\" value = -3 }",
        "U = { type = \"uint\" value = 4 }",
        "B = true",
        "S = \"txt\"",
        "E = ",
        "V2 = { type = \"vector2\" value = { 1.000000, 2.000000 } }",
        "V3 = { type = \"vector3\" value = { 1.000000, 2.000000, 3.000000 } }",
        "V4 = { type = \"vector4\" value = { 1.000000, 2.000000, 3.000000, 4.000000 } }",
        "C = { type = \"colour\" value = { 1.000000, 0.501961, 0.000000, 1.000000 } }",
        "FA = { 1.000000, 2.500000 }",
        "FE = {  }",
        "IA = { type = \"int\" value = { -1, 2 } }",
        "UA = { type = \"uint\" value = { 3, 4 } }",
        "BA = { true, false }",
        "SA = {\n\t\"a\",\n\t\"b\"\n}",
        "EA = ",
    };
    // An entry added to one list alone stops the build, so the loop cannot pair the wrong texts or
    // run past the shorter list.
    static_assert(std::size(params) == std::size(expected));
    for (size_t i = 0; i < std::size(params); ++i)
        EXPECT_STREQ(params[i]->ToString().CStr(), expected[i]) << i;
}
