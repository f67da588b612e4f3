// The tagged value format of saves: a lead byte names each value's form and length, most
// significant byte first. Size classes keep the form in the high nibble and the byte count in
// the low nibble; no class other than the eight named here is ever encoded.
#pragma once

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace Serialisation::Format
{
enum : uint8_t
{
    kClassSmall = 0x11,
    kClass12 = 0x22,
    kClass20 = 0x33,
    kClass28 = 0x44,
    kClass32 = 0x55,
    kClassUnsignedTop = 0x65,
    kClassPackedFloat = 0x74,
    kClassFloat = 0x85,
};

enum : uint8_t
{
    kLeadInt32 = 0xF0,
    kLeadUInt32Top = 0xF1,
    kLeadFloat = 0xF2,
    kLeadString = 0xF3,
    kLeadWString = 0xF4,
    kLeadEnd = 0xFF,
};

// Packed floats keep biased exponents 96 to 159 in a 6-bit field.
constexpr uint32_t kPackedExponentLow = 96;
constexpr uint32_t kPackedExponentHigh = 159;

// Size classes by the index of a value's highest set bit (bit 0 for 0).
constexpr uint8_t kClassByTopBit[32] = {
    kClassSmall, kClassSmall, kClassSmall, kClassSmall, kClassSmall, kClassSmall,      // below 64
    kClass12,    kClass12,    kClass12,    kClass12,    kClass12,                      // below 2048
    kClass20,    kClass20,    kClass20,    kClass20,    kClass20, kClass20, kClass20, kClass20,  // below 2^19
    kClass28,    kClass28,    kClass28,    kClass28,    kClass28, kClass28, kClass28, kClass28,  // below 2^27
    kClass32,    kClass32,    kClass32,    kClass32,                                   // below 2^31
    kClassUnsignedTop};

// As 31 - clz, written so that it compiles to the one bit-scan instruction.
inline uint32_t TopBit(uint32_t u) { return uint32_t(__builtin_clz(u | 1u)) ^ 31u; }

inline uint8_t IntSizeClass(int32_t v)
{
    // Magnitude as -1 - v for negatives (INT32_MIN becomes INT32_MAX: 32 bits), below 2^31.
    return kClassByTopBit[TopBit(uint32_t(v ^ (v >> 31)))];
}

inline uint8_t UIntSizeClass(uint32_t v) { return kClassByTopBit[TopBit(v)]; }

// The word and class a float travels as: integral values that fit three bytes as integers (the
// range test first, as converting a float outside the int32 range or NaN is undefined), exponents
// in the packed range in four bytes, the rest as the raw bits.
inline void FloatWord(float f, uint32_t& word, uint8_t& sizeClass)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const bool packed = exponent >= kPackedExponentLow && exponent <= kPackedExponentHigh;
    const uint32_t packedWord = ((bits >> 31) << 29) | ((exponent - kPackedExponentLow) << 23) | (bits & 0x7FFFFF);
    word = packed ? packedWord : bits;
    sizeClass = packed ? kClassPackedFloat : kClassFloat;
    // The processor's truncating conversion gives INT32_MIN for NaN and for floats outside the
    // int32 range (where the C++ conversion is undefined); INT32_MIN needs five bytes, so such
    // floats never travel as integers. The selects keep the common paths branch-free.
    const int32_t i = _mm_cvtt_ss2si(_mm_set_ss(f));
    const uint8_t intClass = IntSizeClass(i);
    const uint32_t useInt = 0u - uint32_t((float(i) == f) & ((intClass & 0x0F) < 4));
    word = (uint32_t(i) & useInt) | (word & ~useInt);
    sizeClass = uint8_t((intClass & useInt) | (sizeClass & ~useInt));
}

// Bytes a class encodes to.
inline uint32_t EncodedLength(uint8_t sizeClass) { return sizeClass & 0x0F; }

// The n bytes of one class in memory order in the low bytes of a little-endian word: the lead
// byte (the class's base plus the value's top bits) and then the value's low n - 1 bytes, most
// significant first; the same bytes as EncodeValue. Per form, the lead's base already shifted
// over the trailing bytes and the bits of the value the n bytes keep.
inline uint64_t EncodedWord(uint32_t v, uint8_t sizeClass, uint32_t n)
{
    static constexpr uint64_t kHead[9] = {0,
                                          0x00,
                                          uint64_t(0xC0) << 8,
                                          uint64_t(0xD0) << 16,
                                          uint64_t(0xE0) << 24,
                                          uint64_t(kLeadInt32) << 32,
                                          uint64_t(kLeadUInt32Top) << 32,
                                          uint64_t(0x80) << 24,
                                          uint64_t(kLeadFloat) << 32};
    static constexpr uint64_t kKeep[9] = {0, 0x7F, 0xFFF, 0xFFFFF, 0xFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x3FFFFFFF,
                                          0xFFFFFFFF};
    const uint32_t form = sizeClass >> 4;
    return __builtin_bswap64((kHead[form] | (uint64_t(v) & kKeep[form])) << (64 - 8 * n));
}

// The integer forms by the index of the value's highest set bit (as kClassByTopBit): the lead's
// base shifted over the trailing bytes, the value bits kept, the shift that brings the n bytes to
// the top of a word, and n. One lookup gives all an encoding needs.
// floatOk is all ones for the forms below four bytes, the only ones an integral float travels as.
struct IntForm
{
    uint64_t head;
    uint32_t keep;
    uint8_t shift;
    uint8_t n;
    int16_t floatOk;
};
inline constexpr IntForm kIntForm1 = {0x00, 0x7F, 56, 1, -1};
inline constexpr IntForm kIntForm2 = {uint64_t(0xC0) << 8, 0xFFF, 48, 2, -1};
inline constexpr IntForm kIntForm3 = {uint64_t(0xD0) << 16, 0xFFFFF, 40, 3, -1};
inline constexpr IntForm kIntForm4 = {uint64_t(0xE0) << 24, 0xFFFFFFF, 32, 4, 0};
inline constexpr IntForm kIntForm5 = {uint64_t(kLeadInt32) << 32, 0xFFFFFFFF, 24, 5, 0};
inline constexpr IntForm kIntFormTop = {uint64_t(kLeadUInt32Top) << 32, 0xFFFFFFFF, 24, 5, 0};
alignas(64) inline constexpr IntForm kIntFormByTopBit[32] = {
    kIntForm1, kIntForm1, kIntForm1, kIntForm1, kIntForm1, kIntForm1,
    kIntForm2, kIntForm2, kIntForm2, kIntForm2, kIntForm2,
    kIntForm3, kIntForm3, kIntForm3, kIntForm3, kIntForm3, kIntForm3, kIntForm3, kIntForm3,
    kIntForm4, kIntForm4, kIntForm4, kIntForm4, kIntForm4, kIntForm4, kIntForm4, kIntForm4,
    kIntForm5, kIntForm5, kIntForm5, kIntForm5,
    kIntFormTop};

// The n bytes of an integer form in memory order in the low bytes of a little-endian word.
inline uint64_t IntFormWord(const IntForm& form, uint32_t v)
{
    return __builtin_bswap64((form.head | (v & form.keep)) << form.shift);
}

// WriteInt's bytes as such a word, and their count.
inline uint64_t EncodedInt(int32_t v, uint32_t& n)
{
    const IntForm& form = kIntFormByTopBit[TopBit(uint32_t(v ^ (v >> 31)))];
    n = form.n;
    return IntFormWord(form, uint32_t(v));
}

// WriteUInt's bytes as such a word, and their count.
inline uint64_t EncodedUInt(uint32_t v, uint32_t& n)
{
    const IntForm& form = kIntFormByTopBit[TopBit(v)];
    n = form.n;
    return IntFormWord(form, v);
}

// WriteFloat's bytes as such a word, and their count: the same choice as FloatWord, with all three
// encodings formed and the one that applies selected by masks, as the choice between integer and
// float follows the data and would mispredict as a branch.
inline uint64_t EncodedFloat(float f, uint32_t& n)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const __m128 x = _mm_set_ss(f);
    const int32_t i = _mm_cvtt_ss2si(x);
    const IntForm& form = kIntFormByTopBit[TopBit(uint32_t(i ^ (i >> 31)))];
    const uint64_t intWord = IntFormWord(form, uint32_t(i));
    // float(i) == f as a mask from the vector compare (false for NaN), and the form's own mask.
    const int32_t same = _mm_cvtsi128_si32(_mm_castps_si128(_mm_cmpeq_ss(_mm_cvtsi32_ss(x, i), x)));
    const uint64_t isInt = uint64_t(int64_t(same & form.floatOk));
    // Biased exponents 96 to 159 are the magnitudes 0x30000000 to 0x4FFFFFFF; packed, the
    // exponent field loses its bias of 96 and the sign moves to bit 29.
    const uint32_t rebased = (bits & 0x7FFFFFFFu) - 0x30000000u;
    const uint64_t packed = 0 - uint64_t(rebased < 0x20000000u);
    const uint64_t packedWord = __builtin_bswap32(0x80000000u | ((bits >> 2) & 0x20000000u) | rebased);
    const uint64_t rawWord = kLeadFloat | (uint64_t(__builtin_bswap32(bits)) << 8);
    const uint64_t floatWord = (packedWord & packed) | (rawWord & ~packed);
    n = (uint32_t(form.n) & uint32_t(isInt)) | ((5u - uint32_t(packed & 1)) & ~uint32_t(isInt));
    return (intWord & isInt) | (floatWord & ~isInt);
}

// Writes the bytes of one class into out (room for 5) and returns their count.
inline uint32_t EncodeValue(uint32_t v, uint8_t* out, uint8_t sizeClass)
{
    switch (sizeClass)
    {
    case kClassSmall:
        out[0] = uint8_t(v & 0x7F);
        return 1;
    case kClass12:
        out[0] = uint8_t(0xC0 + ((v >> 8) & 0x0F));
        out[1] = uint8_t(v);
        return 2;
    case kClass20:
        out[0] = uint8_t(0xD0 + ((v >> 16) & 0x0F));
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v);
        return 3;
    case kClass28:
        out[0] = uint8_t(0xE0 + ((v >> 24) & 0x0F));
        out[1] = uint8_t(v >> 16);
        out[2] = uint8_t(v >> 8);
        out[3] = uint8_t(v);
        return 4;
    case kClassPackedFloat:
        out[0] = uint8_t(0x80 + ((v >> 24) & 0x3F));
        out[1] = uint8_t(v >> 16);
        out[2] = uint8_t(v >> 8);
        out[3] = uint8_t(v);
        return 4;
    default:
        out[0] = sizeClass == kClassUnsignedTop ? kLeadUInt32Top : sizeClass == kClassFloat ? kLeadFloat : kLeadInt32;
        out[1] = uint8_t(v >> 24);
        out[2] = uint8_t(v >> 16);
        out[3] = uint8_t(v >> 8);
        out[4] = uint8_t(v);
        return 5;
    }
}
} // namespace Serialisation::Format
