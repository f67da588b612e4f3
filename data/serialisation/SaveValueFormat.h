// The tagged value format of saves: a lead byte names each value's form and length, most
// significant byte first. Size classes keep the form in the high nibble and the byte count in
// the low nibble; no class other than the eight named here is ever encoded.
#pragma once

#include <cstdint>
#include <cstring>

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

inline uint8_t IntSizeClass(int32_t v)
{
    // Magnitude as -1 - v for negatives (INT32_MIN becomes INT32_MAX: 32 bits), then the class
    // by counting the limits reached, without a branch per limit.
    const uint32_t u = uint32_t(v ^ (v >> 31));
    static constexpr uint8_t kClasses[5] = {kClassSmall, kClass12, kClass20, kClass28, kClass32};
    return kClasses[(u >= 64) + (u >= 2048) + (u >= 0x80000) + (u >= 0x8000000)];
}

inline uint8_t UIntSizeClass(uint32_t v)
{
    if (v < 64)
        return kClassSmall;
    if (v < 2048)
        return kClass12;
    if (v < 0x80000)
        return kClass20;
    if (v < 0x8000000)
        return kClass28;
    return (v & 0x80000000u) ? kClassUnsignedTop : kClass32;
}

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
    // The truncating conversion is only taken for floats inside the int32 range (outside it, and
    // for NaN, the C++ conversion is undefined); the selects keep the common paths branch-free.
    const bool inRange = f >= -2147483648.0f && f < 2147483648.0f;
    const int32_t i = int32_t(inRange ? f : 0.0f);
    const uint8_t intClass = IntSizeClass(i);
    const uint32_t useInt = 0u - uint32_t(inRange & (float(i) == f) & ((intClass & 0x0F) < 4));
    word = (uint32_t(i) & useInt) | (word & ~useInt);
    sizeClass = uint8_t((intClass & useInt) | (sizeClass & ~useInt));
}

// Bytes a class encodes to.
inline uint32_t EncodedLength(uint8_t sizeClass) { return sizeClass & 0x0F; }

// The n bytes of one class in memory order in the low bytes of a little-endian word: the lead
// byte (the class's base plus the value's top bits) and then the value's low n - 1 bytes, most
// significant first; the same bytes as EncodeValue.
inline uint64_t EncodedWord(uint32_t v, uint8_t sizeClass, uint32_t n)
{
    static constexpr uint8_t kBase[9] = {0, 0x00, 0xC0, 0xD0, 0xE0, kLeadInt32, kLeadUInt32Top, 0x80, kLeadFloat};
    static constexpr uint8_t kMask[9] = {0, 0x7F, 0x0F, 0x0F, 0x0F, 0, 0, 0x3F, 0};
    const uint32_t form = sizeClass >> 4;
    const uint32_t trailingBits = 8 * (n - 1);
    const uint64_t trailing = uint64_t(v) & ((uint64_t(1) << trailingBits) - 1);
    const uint64_t lead = kBase[form] + ((uint64_t(v) >> trailingBits) & kMask[form]);
    return __builtin_bswap64(((lead << trailingBits) | trailing) << (64 - 8 * n));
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
