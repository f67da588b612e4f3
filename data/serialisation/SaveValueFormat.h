// The tagged value format of saves: a lead byte names each value's form and length, most
// significant byte first. Size classes keep the form in the high nibble and the byte count in
// the low nibble; no class other than the eight named here is ever encoded.
#pragma once

#include <cstdint>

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
    if (v == INT32_MIN)
        return kClass32;
    if (v < 0)
        v = -1 - v;
    if (v < 64)
        return kClassSmall;
    if (v < 2048)
        return kClass12;
    if (v < 0x80000)
        return kClass20;
    if (v < 0x8000000)
        return kClass28;
    return kClass32;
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
