// Number formatting: digits are made in single precision as the movies' numbers are, then the
// locale's separators and sign go in; every text is 16-bit.
#include "interface/movies/UINumberFormatter.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace movies
{
namespace
{
// A float's integer part as a 32-bit integer; outside that range (or NaN) the 32-bit minimum.
int32_t NumberFormatInt32(float value)
{
    // The bounds are tested before the cast because casting a float outside the integer's range is
    // undefined. The upper test is a strict "less than" 2147483648, as a float cannot hold
    // 2147483647 exactly; NaN fails both tests.
    const float t = std::trunc(value);
    return t >= -2147483648.0f && t < 2147483648.0f ? int32_t(t) : INT32_MIN;
}

void AppendAscii(fStringW& out, const char* text)
{
    for (; *text; ++text)
    {
        // Going through uint8_t keeps a char above 127 from being sign-extended into a wrong
        // 16-bit unit.
        const char16_t unit = char16_t(uint8_t(*text));
        out.AppendChars(&unit, 1);
    }
}

char16_t FoldNumberOptionUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
}  // namespace

UINumberFormatter::UINumberFormatter(const UINumberFormat& format)
    : m_kindFloat("float"),
      m_kindSeparatedFloat("separatedFloat"),
      m_kindCurrency("currency"),
      m_kindInt("int"),
      m_kindSeparatedInt("separatedInt"),
      m_decimalSeparator(format.decimalSeparator),
      m_groupSeparator(format.groupSeparator),
      m_groupSize(format.groupSize),
      m_currencySymbol(format.currencySymbol),
      m_currencyAfter(format.currencyAfter),
      m_negativeSign(format.negativeSign)
{
}

// Walks the comma-separated pieces and compares each one's start with the key, which carries its
// own "=". For "minDigits=4,decimalPlaces=3" and "decimalPlaces=", the first piece fails at its
// first letter and the second gives 3. Blanks before a key are not skipped, so such a piece does
// not match.
uint32_t UINumberFormatter::ReadOption(const fStringW& options, const char* key, uint32_t fallback)
{
    const char16_t* text = options.CStr();
    const uint64_t length = options.Length();
    const size_t keyLength = std::strlen(key);
    uint64_t start = 0;
    while (start <= length)
    {
        uint64_t end = start;
        while (end < length && text[end] != u',')
            ++end;
        // A piece shorter than the key is ruled out first, so the comparison stays inside the
        // piece.
        bool match = end - start >= keyLength;
        for (size_t k = 0; match && k < keyLength; ++k)
            match = FoldNumberOptionUnit(text[start + k]) == FoldNumberOptionUnit(char16_t(uint8_t(key[k])));
        if (match)
        {
            uint64_t at = start + keyLength;
            while (at < end && (text[at] == u' ' || text[at] == u'\t'))
                ++at;
            // A matching key without digits gives 0, not the fallback: "decimalPlaces=" asks for
            // no decimals.
            uint64_t value = 0;
            for (; at < end && text[at] >= u'0' && text[at] <= u'9'; ++at)
            {
                const uint64_t next = value * 10 + uint64_t(text[at] - u'0');
                // Stopping here keeps the digits read so far, so 4294967296 reads as 429496729.
                if (next > UINT32_MAX)
                    break;
                value = next;
            }
            return uint32_t(value);
        }
        start = end + 1;
    }
    return fallback;
}

fStringW UINumberFormatter::Group(const char* digits) const
{
    const bool negative = digits[0] == '-';
    const char* first = digits + (negative ? 1 : 0);
    const size_t count = std::strlen(first);
    fStringW out;
    if (negative)
        out.Append(m_negativeSign);
    // The test for a size above 0 also guards the modulo below. Numbers of up to three digits stay
    // whole even when the group size is 2.
    const bool grouping = count > 3 && m_groupSize > 0;
    for (size_t i = 0; i < count; ++i)
    {
        // A separator goes before a digit that has a multiple of the group size after it.
        const size_t after = count - i;
        // With size 3, "1234567" gets separators at i = 1 (6 digits left) and i = 4 (3 left),
        // giving 1, 234 and 567.
        if (grouping && i > 0 && after % m_groupSize == 0)
            out.Append(m_groupSeparator);
        const char16_t unit = char16_t(first[i]);
        out.AppendChars(&unit, 1);
    }
    return out;
}

// Splits the magnitude into integer and fraction, peels off one decimal digit per place and rounds
// on what remains. 1234.567 with 2 places gives digits 5 and 6 with about 0.7 left, so the
// decimals become 57. The caller must keep places within kMaxDigitOption, the size of the digit
// buffer.
fStringW UINumberFormatter::DecimalText(float value, uint32_t places, bool grouped) const
{
    const bool negative = value < 0.0f;
    const float magnitude = std::fabs(value);
    float integer = std::trunc(magnitude);
    float fraction = magnitude - integer;
    char fractionDigits[kMaxDigitOption + 1] = {};
    for (uint32_t k = 0; k < places; ++k)
    {
        fraction *= 10.0f;
        const float digit = std::floor(fraction);
        fractionDigits[k] = char('0' + int(digit));
        fraction -= digit;
    }
    // Rounding is skipped for 0 places, so 2.9 then shows as 2.
    if (places > 0 && fraction >= 0.5f)
    {
        // The carry runs leftwards through nines. For 9.996 with 2 places the digits 99 both turn
        // to 0, k ends at -1 and the integer part becomes 10, giving 10.00.
        int32_t k = int32_t(places) - 1;
        for (; k >= 0; --k)
        {
            if (fractionDigits[k] != '9')
            {
                ++fractionDigits[k];
                break;
            }
            fractionDigits[k] = '0';
        }
        if (k < 0)
            integer += 1.0f;
    }
    char text[24];
    const int32_t whole = NumberFormatInt32(integer);
    // Printing from the second character leaves room for a minus in front without moving the
    // digits.
    std::snprintf(text + 1, sizeof(text) - 1, "%d", whole);
    // The sign shows for a negative value whose integer part is 0 too.
    const char* integerText = text + 1;
    // whole is below 0 only when the integer part did not fit 32 bits; its text then has a minus
    // already, and a second one must not be added.
    if (negative && whole >= 0)
    {
        text[0] = '-';
        integerText = text;
    }
    fStringW out;
    if (grouped)
        out = Group(integerText);
    else
        AppendAscii(out, integerText);
    if (places > 0)
    {
        out.Append(m_decimalSeparator);
        AppendAscii(out, fractionDigits);
    }
    return out;
}

void UINumberFormatter::FormatNumber(float value, const SymbolHandle& kind, const fStringW& options, fStringW& out) const
{
    char text[64];
    if (kind == m_kindFloat || kind == m_kindSeparatedFloat)
    {
        uint32_t places = ReadOption(options, "decimalPlaces=", 2);
        // The cap is also what keeps DecimalText inside its digit buffer.
        if (places > kMaxDigitOption)
            places = kMaxDigitOption;
        out = DecimalText(value, places, kind == m_kindSeparatedFloat);
    }
    else if (kind == m_kindCurrency)
    {
        // Money is shown in whole units: the fraction is cut, not rounded, so 12.9 gives 12.
        std::snprintf(text, sizeof(text), "%d", NumberFormatInt32(value));
        fStringW amount = Group(text);
        if (m_currencyAfter)
        {
            amount.Append(m_currencySymbol);
            out = amount;
        }
        else
        {
            out = m_currencySymbol;
            out.Append(amount);
        }
    }
    else if (kind == m_kindInt)
    {
        uint32_t digits = ReadOption(options, "minDigits=", 0);
        if (digits > kMaxDigitOption)
            digits = kMaxDigitOption;
        // The pad width counts the minus sign: -5 with minDigits=3 gives "-05". A width of 0 pads
        // nothing.
        std::snprintf(text, sizeof(text), "%0*d", int(digits), NumberFormatInt32(value));
        // AppendAscii only adds to the end, so whatever the caller's string held is cleared first.
        out = fStringW();
        AppendAscii(out, text);
    }
    else if (kind == m_kindSeparatedInt)
    {
        std::snprintf(text, sizeof(text), "%d", NumberFormatInt32(value));
        out = Group(text);
    }
    else
    {
        std::snprintf(text, sizeof(text), "%f", double(value));
        out = fStringW();
        AppendAscii(out, text);
    }
}

void UINumberFormatter::FormatNumberText(const fStringW& text, const SymbolHandle& kind, const fStringW& options,
                                         fStringW& out) const
{
    if (kind.IsNull())
    {
        out = text;
        return;
    }
    const char16_t* at = text.CStr();
    const char16_t* end = at + text.Length();
    while (at < end && (*at == u' ' || *at == u'\t'))
        ++at;
    // A number's characters are all ASCII: the narrow copy stops at the first other unit.
    std::string narrow;
    for (; at < end && *at > 0 && *at < 0x80; ++at)
        narrow.push_back(char(*at));
    // strtod stops at the first character that cannot continue the number, so "12abc" gives 12.
    // The narrowing to float limits whole numbers to about seven digits: 16777217 becomes
    // 16777216.
    FormatNumber(float(std::strtod(narrow.c_str(), nullptr)), kind, options, out);
}
}  // namespace movies
