// Golden bytes of every tagged value form, round trips and the reader's failure rules.
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Serialisation;
using Bytes = std::vector<uint8_t>;

namespace
{
// The bytes are copied out before the local stream goes out of scope, so a test can keep and
// compare them after the writer is gone. The callable is handed the stream writer itself, which it
// may take as the plain Writer base, so one lambda can serve this helper and other writers.
template <typename F>
Bytes Written(F write)
{
    fMemoryStream stream;
    BinaryWriter writer(&stream);
    write(writer);
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Copying the bits gives exact control over sign, exponent and mantissa, which the cases at the
// edges of the packed range need. FloatFromBits(0x00000001) is the smallest denormal, where
// converting the number 1 would give 1.0f.
float FloatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Comparing bit patterns is stricter than comparing floats: 0.0f == -0.0f holds, but their
// patterns 00000000 and 80000000 differ, so a lost or added sign shows up.
uint32_t BitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
} // namespace

// The lead byte tells the size class and carries the top bits of the value. Up to 7F it is a whole
// 7-bit two's complement number, C0 to CF start a 12-bit one, D0 to DF 20 bits, E0 to EF 28 bits,
// and F0 is followed by all 32. For example -65 is below the 7-bit minimum of -64, so its 12-bit
// form FBF is laid over C000 and gives CF BF.
TEST(SerialisationFormat, IntegersTakeTheSmallestLeadClass)
{
    struct Case
    {
        int32_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {63, {0x3F}},
        {64, {0xC0, 0x40}},
        {-1, {0x7F}},
        {-64, {0x40}},
        {-65, {0xCF, 0xBF}},
        {2047, {0xC7, 0xFF}},
        {2048, {0xD0, 0x08, 0x00}},
        {-2048, {0xC8, 0x00}},
        {-2049, {0xDF, 0xF7, 0xFF}},
        {524287, {0xD7, 0xFF, 0xFF}},
        {524288, {0xE0, 0x08, 0x00, 0x00}},
        {-524288, {0xD8, 0x00, 0x00}},
        {-524289, {0xEF, 0xF7, 0xFF, 0xFF}},
        {134217727, {0xE7, 0xFF, 0xFF, 0xFF}},
        {134217728, {0xF0, 0x08, 0x00, 0x00, 0x00}},
        {-134217728, {0xE8, 0x00, 0x00, 0x00}},
        {-134217729, {0xF0, 0xF7, 0xFF, 0xFF, 0xFF}},
        {INT32_MAX, {0xF0, 0x7F, 0xFF, 0xFF, 0xFF}},
        {INT32_MIN, {0xF0, 0x80, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Written([&](Writer& w) { w.WriteInt(c.value); }), c.bytes) << c.value;
        BinaryReader r(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(r.ReadInt(), c.value);
        // Landing exactly on the end shows that the reader took its length from the lead byte. A
        // reader that took too few or too many bytes would throw every later value in a stream out
        // of step.
        EXPECT_TRUE(r.AtEnd());
        EXPECT_FALSE(r.HasFailed()) << c.value;
    }
}

// Up to 0x7FFFFFFF the bytes are the same as for a signed value. From 0x80000000 on a lead of its
// own is needed, because F0 80 00 00 00 already means INT32_MIN.
TEST(SerialisationFormat, UnsignedIntegersUseF1ForTheTopBit)
{
    struct Case
    {
        uint32_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {63, {0x3F}},
        {64, {0xC0, 0x40}},
        {2047, {0xC7, 0xFF}},
        {2048, {0xD0, 0x08, 0x00}},
        {0x7FFFF, {0xD7, 0xFF, 0xFF}},
        {0x80000, {0xE0, 0x08, 0x00, 0x00}},
        {0x7FFFFFF, {0xE7, 0xFF, 0xFF, 0xFF}},
        {0x8000000, {0xF0, 0x08, 0x00, 0x00, 0x00}},
        {0x7FFFFFFF, {0xF0, 0x7F, 0xFF, 0xFF, 0xFF}},
        {0x80000000u, {0xF1, 0x80, 0x00, 0x00, 0x00}},
        {0xFFFFFFFFu, {0xF1, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases)
    {
        // The second argument does not narrow what is written: with 8 passed here, 0xFFFFFFFF must
        // still come out as F1 and four full bytes.
        EXPECT_EQ(Written([&](Writer& w) { w.WriteUInt(c.value, 8); }), c.bytes) << c.value;
        BinaryReader r(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(r.ReadUInt(32), c.value);
        EXPECT_FALSE(r.HasFailed()) << c.value;
    }
}

// Whole numbers that fit 20 bits use the integer forms. Other floats with a biased exponent from
// 96 to 159 fit four bytes: the bits 10, the sign, six bits of exponent minus 96, then the 23
// mantissa bits. For 1.5f the exponent is 127, stored as 31 (011111), so the first byte is
// 10001111, or 8F, and the second takes the last exponent bit and the mantissa's top, C0. Whatever
// is left goes out raw behind F2.
TEST(SerialisationFormat, FloatsPackByExponent)
{
    struct Case
    {
        float value;
        Bytes bytes;
    } cases[] = {
        {0.0f, {0x00}},
        {-0.0f, {0x00}},
        {2.0f, {0x02}},
        {-3.0f, {0x7D}},
        {63.0f, {0x3F}},
        {-64.0f, {0x40}},
        {100000.0f, {0xD1, 0x86, 0xA0}},
        {524287.0f, {0xD7, 0xFF, 0xFF}},
        {-524288.0f, {0xD8, 0x00, 0x00}},
        {524288.0f, {0x99, 0x00, 0x00, 0x00}},
        {1.5f, {0x8F, 0xC0, 0x00, 0x00}},
        {-2.5f, {0xB0, 0x20, 0x00, 0x00}},
        // Lowest packed exponent (96) and the one below it.
        {FloatFromBits(0x30000000), {0x80, 0x00, 0x00, 0x00}},
        {FloatFromBits(0xB07FFFFF), {0xA0, 0x7F, 0xFF, 0xFF}},
        {FloatFromBits(0x2FFFFFFF), {0xF2, 0x2F, 0xFF, 0xFF, 0xFF}},
        // Highest packed exponent (159) and the one above it.
        {FloatFromBits(0x4F800001), {0x9F, 0x80, 0x00, 0x01}},
        {FloatFromBits(0xCFFFFFFF), {0xBF, 0xFF, 0xFF, 0xFF}},
        {FloatFromBits(0x50000000), {0xF2, 0x50, 0x00, 0x00, 0x00}},
        {1.0e10f, {0xF2, 0x50, 0x15, 0x02, 0xF9}},
        {std::numeric_limits<float>::infinity(), {0xF2, 0x7F, 0x80, 0x00, 0x00}},
        {-std::numeric_limits<float>::infinity(), {0xF2, 0xFF, 0x80, 0x00, 0x00}},
        {FloatFromBits(0x00000001), {0xF2, 0x00, 0x00, 0x00, 0x01}},
        // 2^31 is integral but beyond int32: never converted to an integer.
        {2147483648.0f, {0x9F, 0x00, 0x00, 0x00}},
        {-2147483648.0f, {0xBF, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Written([&](Writer& w) { w.WriteFloat(c.value); }), c.bytes) << c.value;
        BinaryReader r(c.bytes.data(), c.bytes.size());
        float back = r.ReadFloat();
        EXPECT_FALSE(r.HasFailed());
        // Negative zero is written as the integer 0 and so comes back as positive zero. The
        // expected value is changed to match, and it is the one case here whose bits do not
        // survive the trip.
        EXPECT_EQ(BitsOf(back), BitsOf(c.value == 0.0f ? 0.0f : c.value)) << c.value;
    }
    // NaN is kept out of the table because it equals nothing, itself included. Only its length,
    // lead byte and NaN nature are checked, not its payload bits.
    Bytes nan = Written([](Writer& w) { w.WriteFloat(std::numeric_limits<float>::quiet_NaN()); });
    ASSERT_EQ(nan.size(), 5u);
    EXPECT_EQ(nan[0], 0xF2);
    BinaryReader r(nan.data(), nan.size());
    EXPECT_TRUE(std::isnan(r.ReadFloat()));
}

TEST(SerialisationFormat, StringsEndWithAZeroAndWideStringsAreHighByteFirst)
{
    EXPECT_EQ(Written([](Writer& w) { w.WriteString("", 0); }), (Bytes{0xF3, 0x00}));
    // A null pointer counts as an empty string even with a length of 5, so the writer must test
    // the pointer before it trusts the size.
    EXPECT_EQ(Written([](Writer& w) { w.WriteString(nullptr, 5); }), (Bytes{0xF3, 0x00}));
    EXPECT_EQ(Written([](Writer& w) { w.WriteString("abc", 3); }), (Bytes{0xF3, 'a', 'b', 'c', 0x00}));
    const char16_t units[] = {0x0041, 0x20AC};
    EXPECT_EQ(Written([&](Writer& w) { w.WriteWString(units, 2); }), (Bytes{0xF4, 0x02, 0x00, 0x41, 0x20, 0xAC}));
    EXPECT_EQ(Written([](Writer& w) { w.WriteEnd(); }), (Bytes{0xFF}));
    // The magic goes out as eight bare characters with no lead byte or terminator. The version
    // after it is an ordinary unsigned value, so 70 takes the two-byte form C0 46.
    EXPECT_EQ(Written([](Writer& w) { w.BeginFile("MAGICxyz", 70); }),
              (Bytes{'M', 'A', 'G', 'I', 'C', 'x', 'y', 'z', 0xC0, 70}));
}

// The terminator is what tells the reader where a narrow string ends, so the writer has to add one
// itself and stop at a zero inside the span. From "xy\0zw" only "xy" is kept. If all five
// characters were written, the reader would stop at the inner zero and take 'z' as the lead byte
// of the next value.
TEST(SerialisationFormat, SpansWithoutTerminatorStayInStep)
{
    // A span cut out of a longer text, and one holding a 0: the value after must still read.
    const char text[] = "abcdefgh";
    const char withZero[] = {'x', 'y', 0, 'z', 'w'};
    Bytes bytes = Written([&](Writer& w) {
        w.WriteString(text, 3);
        w.WriteString(withZero, 5);
        w.WriteInt(-7);
    });
    EXPECT_EQ(bytes, (Bytes{0xF3, 'a', 'b', 'c', 0, 0xF3, 'x', 'y', 0, 0x79}));
    BinaryReader r(bytes.data(), bytes.size());
    uint64_t n;
    const char* s = r.ReadString(n);
    EXPECT_EQ(std::string(s, n), "abc");
    s = r.ReadString(n);
    EXPECT_EQ(std::string(s, n), "xy");
    EXPECT_EQ(r.ReadInt(), -7);
    EXPECT_TRUE(r.AtEnd());
}

TEST(SerialisationFormat, MixedValuesRoundTrip)
{
    const char16_t wide[] = u"Wide text \u00e9\u20ac";
    fTransformQ t;
    t.orientation = fQuaternion(0.1f, -0.2f, 0.3f, 0.9f);
    // The fourth lane is set to 7 on purpose. It is not part of the saved position, so the copy
    // read back must hold 0 there.
    t.position = fVector3(fLaneValue(1024.5f, -3.0f, 1.0e-9f, 7.0f));
    fMemoryStream stream;
    BinaryWriter w(&stream);
    w.BeginFile("SAVEFILE", 3);
    w.WriteTag("SECTION1");
    std::vector<int32_t> ints;
    // Steps of 997 up to 70000 cross the limits of the 7-bit and 12-bit classes and reach into the
    // 20-bit one. The two extremes added below bring in the full 32-bit form.
    for (int64_t v = -70000; v <= 70000; v += 997)
        ints.push_back(int32_t(v));
    ints.push_back(INT32_MIN);
    ints.push_back(INT32_MAX);
    for (int32_t v : ints)
        w.WriteInt(v);
    for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xDEADBEEFu})
        w.WriteUInt(v, 32);
    // The list mixes the float forms: -7 is a one-byte integer, 0.25 and 12345.678 are packed, and
    // the very small and very large values need the raw form.
    std::vector<float> floats{0.25f, -1.0e-20f, 3.4e38f, 1.17549435e-38f, 12345.678f, -7.0f};
    for (float f : floats)
        w.WriteFloat(f);
    w.WriteString("hello world", 11);
    // Half the byte size is the number of units, and one is taken off because the array's closing
    // zero is not part of the text.
    w.WriteWString(wide, sizeof(wide) / 2 - 1);
    w.WriteTransformQ(t);
    w.WriteEnd();

    BinaryReader r(stream.GetData(), stream.GetSize());
    EXPECT_EQ(r.BeginFile("SAVEFILE"), 3u);
    EXPECT_EQ(r.GetVersion(), 3u);
    r.ExpectTag("SECTION1");
    for (int32_t v : ints)
        ASSERT_EQ(r.ReadInt(), v);
    for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xDEADBEEFu})
        EXPECT_EQ(r.ReadUInt(32), v);
    for (float f : floats)
        EXPECT_EQ(BitsOf(r.ReadFloat()), BitsOf(f));
    EXPECT_TRUE(r.IsString());
    uint64_t n = 0;
    const char* s = r.ReadString(n);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s, n), "hello world");
    EXPECT_GE(s, reinterpret_cast<const char*>(stream.GetData()));  // points into the data
    EXPECT_TRUE(r.IsWString());
    fStringW ws;
    r.ReadWString(ws);
    EXPECT_TRUE(ws == fStringW::FromWideCString(wide));
    fTransformQ back;
    r.ReadTransformQ(back);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back.orientation[i], t.orientation[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.position[i], t.position[i]);
    EXPECT_EQ(back.position[3], 0.0f);
    r.ExpectEnd();
    EXPECT_FALSE(r.HasFailed());
    EXPECT_TRUE(r.AtEnd());

    // The counting writer must arrive at the sizes the real encoding has: 100000 needs the
    // three-byte integer form, and "abc" takes a lead byte, three letters and a terminator.
    SizeCountingWriter counter;
    counter.WriteInt(100000);
    counter.WriteString("abc", 3);
    EXPECT_EQ(counter.GetByteCount(), 3u + 5u);
}

// A value of the wrong kind, or one cut short, is refused and not converted. Each refusal has the
// same three effects: the result is 0, the reader is marked as failed, and it stands at the end of
// its data.
TEST(SerialisationFormat, ReadsRefuseFormsOfAnotherKind)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        int op;  // 0 ReadInt, 1 ReadUInt, 2 ReadFloat
    } cases[] = {
        {"uint of -1", {0x7F}, 1},
        {"uint of 12-bit negative", {0xCF, 0xBF}, 1},
        {"int of F1", {0xF1, 0x80, 0, 0, 0}, 0},
        {"uint of F0 with top bit", {0xF0, 0x80, 0, 0, 0}, 1},
        {"int of packed float", {0x8F, 0xC0, 0, 0}, 0},
        {"int of F2", {0xF2, 0, 0, 0, 0}, 0},
        {"float of F0", {0xF0, 0, 0, 0, 1}, 2},
        {"float of F1", {0xF1, 0x80, 0, 0, 0}, 2},
        {"int of string", {0xF3, 0}, 0},
        {"int of reserved lead", {0xF5}, 0},
        {"int of end", {0xFF}, 0},
        {"int cut short", {0xE0, 0x08, 0x00}, 0},
        {"uint cut short", {0xF1, 0x80}, 1},
        {"float cut short", {0x8F, 0xC0, 0}, 2},
        {"empty", {}, 0},
    };
    for (const Case& c : cases)
    {
        BinaryReader r(c.bytes.data(), c.bytes.size());
        double v = c.op == 0 ? r.ReadInt() : c.op == 1 ? r.ReadUInt(32) : r.ReadFloat();
        EXPECT_EQ(v, 0.0) << c.what;
        EXPECT_TRUE(r.HasFailed()) << c.what;
        // Moving to the end on failure means that a loop which runs until the end of the data
        // stops too, even if it does not ask for failure.
        EXPECT_TRUE(r.AtEnd()) << c.what;
    }
    // The reverse case is legal: 3F is how the float writer itself stores 63.0f, so reading a
    // small integer form as a float must work.
    Bytes small{0x3F};
    BinaryReader r(small.data(), small.size());
    EXPECT_EQ(r.ReadFloat(), 63.0f);
}

// Only the last letter of the tag differs, yet nothing after it may be read, although the bytes
// that follow are well formed. Callers can therefore read a whole section and ask for failure once
// at its end.
TEST(SerialisationFormat, AFailedReaderStaysFailed)
{
    Bytes bytes = Written([](Writer& w) {
        w.WriteTag("ABCDEFGH");
        w.WriteInt(5);
        w.WriteString("text", 4);
        w.WriteEnd();
    });
    BinaryReader r(bytes.data(), bytes.size());
    r.ExpectTag("ABCDEFGX");
    EXPECT_TRUE(r.HasFailed());
    EXPECT_EQ(r.ReadInt(), 0);
    EXPECT_FALSE(r.IsString());
    // The length starts as 99 and the string below as "x", so the checks prove that a failed read
    // clears its outputs and does not just leave them alone.
    uint64_t n = 99;
    EXPECT_EQ(r.ReadString(n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(r.ReadBytes(1), nullptr);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.HasMore());
    fStringA s("x");
    r.ReadStringRef(s);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(SerialisationFormat, SeamChecksFailOnLeftoversAndShortData)
{
    // ExpectEnd wants the end byte and nothing behind it, so a second FF counts as leftover data.
    Bytes twoEnds{0xFF, 0xFF};
    BinaryReader a(twoEnds.data(), twoEnds.size());
    a.ExpectEnd();
    EXPECT_TRUE(a.HasFailed());

    Bytes one{0xFF};
    BinaryReader b(one.data(), one.size());
    b.ExpectEnd();
    EXPECT_FALSE(b.HasFailed());

    Bytes sevenBytes{'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    BinaryReader c(sevenBytes.data(), sevenBytes.size());
    c.ExpectTag("ABCDEFGH");
    EXPECT_TRUE(c.HasFailed());

    Bytes noZero{0xF3, 'a', 'b'};
    BinaryReader d(noZero.data(), noZero.size());
    uint64_t n;
    EXPECT_EQ(d.ReadString(n), nullptr);
    EXPECT_TRUE(d.HasFailed());

    Bytes bytes{1, 2, 3};
    BinaryReader e(bytes.data(), bytes.size());
    const uint8_t* p = e.ReadBytes(2);
    EXPECT_EQ(p, bytes.data());
    // One byte is left when two are asked for. The read fails as a whole and returns null, with no
    // short result.
    EXPECT_EQ(e.ReadBytes(2), nullptr);
    EXPECT_TRUE(e.HasFailed());

    BinaryReader f(bytes.data(), bytes.size());
    // Skipping exactly to the end is allowed. Only a step beyond it fails.
    f.Skip(3);
    EXPECT_TRUE(f.AtEnd());
    EXPECT_FALSE(f.HasFailed());
    f.Skip(1);
    EXPECT_TRUE(f.HasFailed());

    // A wide string whose units run past the end: nothing is read.
    Bytes shortWide{0xF4, 0x03, 0x00, 0x41};
    // The count promises three units, but the data holds one. The old text must go as well, so
    // that a caller cannot take it for the loaded value.
    BinaryReader g(shortWide.data(), shortWide.size());
    fStringW w = fStringW::FromCString("old");
    g.ReadWString(w);
    EXPECT_TRUE(w.IsEmpty());
    EXPECT_TRUE(g.HasFailed());
}

namespace
{
// Every value through the base encoder, byte call by byte call.
class CollectingWriter final : public Writer
{
public:
    // This is the one method the class overrides, so WriteInt, WriteUInt and WriteFloat run as the
    // base class has them. That makes the collected bytes a reference for the stream writer.
    void WriteBytes(const void* data, uint64_t size) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    Bytes bytes;
};
} // namespace

// The lists sit on both sides of the size limits, because that is where two encoders would first
// disagree. Comparing the bytes, and not values read back, lets NaN and -0.0f take part.
TEST(SerialisationFormat, StreamWriterEncodesEveryValueAsTheBaseWriter)
{
    const int32_t ints[] = {0, 63, 64, -64, -65, 2047, 2048, -2048, -2049, 0x7FFFF, 0x80000, -0x80001,
                            0x7FFFFFF, 0x8000000, -0x8000001, INT32_MAX, INT32_MIN, -1};
    const uint32_t uints[] = {0, 63, 64, 2047, 2048, 0x7FFFF, 0x80000, 0x7FFFFFF, 0x8000000, 0x7FFFFFFF,
                              0x80000000u, 0xFFFFFFFFu};
    const float floats[] = {0.0f, -0.0f, 1.0f, -63.0f, 2047.0f, 524287.0f, 524288.0f, 1.5f, -0.125f,
                            3e9f, -3e9f, 2147483648.0f, -2147483648.0f, 1e-30f, 1e30f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(), FloatFromBits(0x2FFFFFFF),
                            FloatFromBits(0x4F800000)};
    CollectingWriter base;
    auto writeAll = [&](Writer& w) {
        for (int32_t v : ints)
            w.WriteInt(v);
        for (uint32_t v : uints)
            w.WriteUInt(v, 32);
        for (float f : floats)
            w.WriteFloat(f);
    };
    writeAll(base);
    EXPECT_EQ(Written(writeAll), base.bytes);
}

// The stream writer forms every encoding at once and selects one; a walk over the float bit
// patterns (every sign and exponent, spread mantissas) and over the integral floats around the
// three-byte limit must choose as the base writer does.
TEST(SerialisationFormat, StreamWriterChoosesEveryFloatFormAsTheBaseWriter)
{
    // The counter has 64 bits because a 32-bit one would wrap before reaching 2^32 and the loop
    // would not end. The odd step visits 65552 patterns, roughly 128 mantissas for each sign and
    // exponent.
    std::vector<float> floats;
    for (uint64_t bits = 0; bits < (uint64_t(1) << 32); bits += 65521)
        floats.push_back(FloatFromBits(uint32_t(bits)));
    for (int32_t v = -530000; v <= 530000; v += 37)
        floats.push_back(float(v));
    // The step of 37 above can jump over the exact limits, so they are added by hand with their
    // neighbours.
    for (int32_t v : {-524289, -524288, -524287, 524287, 524288, -2049, -2048, -2047, 2047, 2048, -65, -64, 63, 64})
        floats.push_back(float(v));
    CollectingWriter base;
    auto writeAll = [&](Writer& w) {
        for (float f : floats)
            w.WriteFloat(f);
    };
    writeAll(base);
    EXPECT_EQ(Written(writeAll), base.bytes);
}

// A writer that stored a fixed-width block and then advanced by the real length would pass every
// append test, yet spoil what lies behind a short value written in the middle. Here the second
// value E7 FF FF FF must become 05 FF FF FF, and the size must stay 32.
TEST(SerialisationFormat, OverwritingInsideAStreamLeavesTheBytesAfterIt)
{
    fMemoryStream stream;
    BinaryWriter writer(&stream);
    for (int i = 0; i < 8; ++i)
        writer.WriteInt(0x7FFFFFF);  // 4 bytes each
    stream.SetPosition(4);
    writer.WriteInt(5);  // one byte over the second value
    const Bytes bytes(stream.GetData(), stream.GetData() + stream.GetSize());
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes[4], 5);
    EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.begin() + 8), Bytes({0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), Bytes({0xE7, 0xFF, 0xFF, 0xFF}));
}
