// Typed value rules of XML texts and attribute values. Ranges are checked against 32 bits
// explicitly: the C library's long is 64-bit here, so its range errors never fire for them.
#include "data/xml/fXMLValue.h"

#include "data/xml/fXMLStore.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace
{
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Accumulates digits of the base from p; stops at the first other character. False when the
// magnitude passes limit (the digits are still consumed).
bool AccumulateDigits(const char*& p, int base, uint64_t limit, uint64_t& value)
{
    bool inRange = true;
    value = 0;
    for (; DigitValue(*p) < base; ++p)
    {
        value = value * uint64_t(base) + uint64_t(DigitValue(*p));
        if (value > limit)
        {
            inRange = false;
            value = limit + 1;
        }
    }
    return inRange;
}
} // namespace

int32_t fXMLValue::ParseInt(const char* text, bool* ok)
{
    if (!text)
        text = "";
    if (!ok)
    {
        // atoi's reading: spaces, a sign, the leading digits; a value beyond 32 bits reads as 0.
        const char* p = text;
        while (IsCSpace(*p))
            ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        uint64_t magnitude;
        if (!AccumulateDigits(p, 10, negative ? 0x80000000ull : 0x7FFFFFFFull, magnitude))
            return 0;
        return negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
    }
    *ok = true;
    const char* p = text;
    bool negative = *p == '-';
    if (negative)
        ++p;
    uint64_t magnitude;
    bool inRange = AccumulateDigits(p, 10, negative ? 0x80000000ull : 0x7FFFFFFFull, magnitude);
    if (*p != 0 || !inRange)
    {
        *ok = false;
        return 0;
    }
    return negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
}

uint32_t fXMLValue::ParseUInt(const char* text, bool* ok)
{
    if (!text)
        text = "";
    if (!ok)
    {
        // strtoul's reading with base 0 (spaces, a sign, 0x hexadecimal, 0 octal), bounded to
        // 32 bits: a value beyond them reads as 0. A minus negates, as strtoul does.
        const char* p = text;
        while (IsCSpace(*p))
            ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        int base = 10;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16)
        {
            base = 16;
            p += 2;
        }
        else if (p[0] == '0')
        {
            base = 8;
        }
        uint64_t value;
        if (!AccumulateDigits(p, base, 0xFFFFFFFFull, value))
            return 0;
        return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
    }
    *ok = true;
    const char* p = text;
    int base = 10;
    if (p[0] == '0' && p[1] == 'x')
    {
        base = 16;
        p += 2;
        if (*p == 0)
        {
            *ok = false;
            return 0;
        }
    }
    else if (p[0] == '0')
    {
        base = 8;
    }
    uint64_t value;
    bool inRange = AccumulateDigits(p, base, 0xFFFFFFFFull, value);
    if (*p != 0 || !inRange)
    {
        *ok = false;
        return 0;
    }
    return uint32_t(value);
}

float fXMLValue::ParseFloat(const char* text)
{
    if (!text || !*text)
        return 0.0f;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (*end != 0)
        return 0.0f;
    return float(v);
}

int32_t fXMLValue::GetInt(bool* ok) const { return ParseInt(m_value.CStr(), ok); }

uint32_t fXMLValue::GetUInt(bool* ok) const { return ParseUInt(m_value.CStr(), ok); }

bool fXMLValue::GetBool(bool* ok) const
{
    if (ok)
        *ok = true;
    const char* text = m_value.CStr();
    if (strcasecmp(text, "true") == 0 || strcmp(text, "1") == 0)
        return true;
    if (strcasecmp(text, "false") != 0 && strcmp(text, "0") != 0 && ok)
        *ok = false;
    return false;
}

bool fXMLValue::SetFloat(float value)
{
    if (value == 0.0f)
        value = 0.0f;
    m_value = String::Format("%f", double(value));
    return true;
}

bool fXMLValue::SetBool(bool value)
{
    m_value.AssignCString(value ? "true" : "false");
    return true;
}

fXMLAttribute* fXMLAttribute::Create(fXMLStore* store)
{
    void* raw = store ? store->AllocAttributeBlock() : MemAllocAligned(16, sizeof(fXMLAttribute));
    return raw ? ::new (raw) fXMLAttribute(store) : nullptr;
}

void fXMLAttribute::Delete(fXMLAttribute* attribute)
{
    if (!attribute)
        return;
    fXMLStore* store = attribute->m_store;
    attribute->~fXMLAttribute();
    if (store)
        store->FreeAttributeBlock(attribute);
    else
        MemFree(attribute);
}
