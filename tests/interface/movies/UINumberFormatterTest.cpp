// Number text: the locale's decimals, padding, grouping, money and signs, options as scripts
// write them, and grouping checked against a separate formatter over random integers.
#include "interface/movies/UINumberFormatter.h"

#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
// The view is built from pointer and length, not from a terminator, so a comparison covers every
// UTF-16 unit the formatter wrote, stray trailing ones included.
std::u16string Units(const fStringW& s) { return std::u16string(s.CStr(), size_t(s.Length())); }

// Widens byte by byte, which is right for ASCII alone; the callers pass digits and a plain minus.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class UINumberFormatterTest : public ::testing::Test
{
protected:
    // The global table has to exist before a SymbolHandle is made, and Format makes one from the
    // kind on each call.
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }

    // The negative sign is U+2212 rather than the ASCII hyphen, so an expected string also shows
    // which sign a kind uses: the separated kinds and currency take the locale's, while "int" and
    // "float" write a plain "-".
    static movies::UINumberFormat English()
    {
        movies::UINumberFormat f;
        f.decimalSeparator = fStringW::FromCString(".");
        f.groupSeparator = fStringW::FromCString(",");
        f.groupSize = 3;
        f.currencySymbol = fStringW::FromCString("$");
        f.negativeSign = fStringW::FromWideCString(u"\u2212");
        return f;
    }
    // Starts from an empty string on each call, so no text from an earlier case can leak into the
    // next comparison.
    static std::u16string Format(const movies::UINumberFormatter& f, float value, const char* kind, const char* options)
    {
        fStringW out;
        f.FormatNumber(value, SymbolHandle(kind), fStringW::FromCString(options), out);
        return Units(out);
    }
};

TEST_F(UINumberFormatterTest, KindsOptionsAndSignsFormatAsTheLocaleWrites)
{
    const movies::UINumberFormatter f(English());
    struct Case
    {
        float value;
        const char* kind;
        const char* options;
        std::u16string expected;
    };
    const Case cases[] = {
        {1234567.0f, "separatedInt", "", u"1,234,567"},
        {999.0f, "separatedInt", "", u"999"},
        {-1234.0f, "separatedInt", "", u"\u22121,234"},
        {-12.0f, "separatedInt", "", u"\u221212"},  // the locale's sign without grouping too
        {0.996f, "float", "", u"1.00"},
        {9.999f, "float", "", u"10.00"},  // the carry reaches the integer part
        {-0.25f, "float", "", u"-0.25"},
        {2.9f, "float", "decimalPlaces=0", u"2"},
        {2.5f, "float", "DECIMALPLACES=1", u"2.5"},
        {-1234567.5f, "separatedFloat", "decimalPlaces=1", u"\u22121,234,567.5"},
        {5.0f, "int", "minDigits=3", u"005"},
        {5.0f, "int", "MinDigits=3", u"005"},
        {5.0f, "int", " minDigits=3", u"5"},          // a key not at the piece's start
        {5.0f, "int", "minDigits=", u"5"},            // no digits: 0
        {5.0f, "int", "x=1,,minDigits= \t4,minDigits=9", u"0005"},  // the first match counts
        {-7.9f, "int", "minDigits=3", u"-07"},
        {12345.0f, "int", "", u"12345"},
        {12.9f, "currency", "", u"$12"},
        {-12345.9f, "currency", "", u"$\u221212,345"},
        {1.5f, "percent", "", u"1.500000"},
        {3.0e9f, "int", "", u"-2147483648"},  // outside 32 bits: the 32-bit minimum
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(f, c.value, c.kind, c.options), c.expected) << c.value << " " << c.kind << " " << c.options;

    // A symbol placed after the number brings its own leading space; the formatter adds none. The
    // no-break space shows that the group separator is taken from the format as given.
    movies::UINumberFormat after = English();
    after.currencyAfter = true;
    after.currencySymbol = fStringW::FromWideCString(u" \u20AC");
    after.groupSeparator = fStringW::FromWideCString(u"\u00A0");
    EXPECT_EQ(Format(movies::UINumberFormatter(after), 1234.9f, "currency", ""), u"1\u00A0234 \u20AC");
}

// Script-given digit counts stop at 32: no option asks for billions of digits or padding.
TEST_F(UINumberFormatterTest, HugeDigitOptionsStopAt32)
{
    // ReadOption itself does not cap at 32: 4000000000 fits 32 bits and comes back whole. The cap
    // shows up in the formatted text checked further down.
    const movies::UINumberFormatter f(English());
    EXPECT_EQ(movies::UINumberFormatter::ReadOption(fStringW::FromCString("decimalPlaces=4000000000"), "decimalPlaces=", 2),
              4000000000u);
    // Digits stop before the value would pass 4294967295.
    EXPECT_EQ(movies::UINumberFormatter::ReadOption(fStringW::FromCString("minDigits=99999999999"), "minDigits=", 0),
              999999999u);
    const std::u16string places = Format(f, 1.0f, "float", "decimalPlaces=4000000000");
    EXPECT_EQ(places, u"1." + std::u16string(32, u'0'));
    // The cap is on the whole padded width, not on the zeros added: 30 zeros and the two digits of
    // 42 make 32.
    const std::u16string padded = Format(f, 42.0f, "int", "minDigits=4000000000");
    EXPECT_EQ(padded, std::u16string(30, u'0') + u"42");
}

TEST_F(UINumberFormatterTest, NumberTextReadsTheLeadingNumber)
{
    const movies::UINumberFormatter f(English());
    struct Case
    {
        const char16_t* text;
        const char* kind;
        std::u16string expected;
    };
    // Leading blanks are skipped, reading ends at the first character that cannot continue the
    // number, and an exponent counts, so "1e3" is 1000. Text without a number reads as 0 when a
    // kind is given.
    const Case cases[] = {
        {u" \t12.5 apples", "float", u"12.50"},
        {u"1e3", "separatedInt", u"1,000"},
        {u"apples", "float", u"0.00"},
        {u"-3.75\u00A0", "int", u"-3"},
    };
    for (const Case& c : cases)
    {
        fStringW out;
        f.FormatNumberText(fStringW::FromWideCString(c.text), SymbolHandle(c.kind), fStringW(), out);
        EXPECT_EQ(Units(out), c.expected) << c.kind;
    }
    // With an empty kind the text passes through untouched, leading space included, instead of
    // turning into 0.
    fStringW out;
    f.FormatNumberText(fStringW::FromWideCString(u" not a number"), SymbolHandle(), fStringW(), out);
    EXPECT_EQ(Units(out), u" not a number");
}

// Grouping, padding and signs against a formatter built the other way round: groups cut off
// the magnitude by division, then joined from the most significant end.
TEST_F(UINumberFormatterTest, GroupingPaddingAndSignsEqualASeparateFormatterOnRandomIntegers)
{
    // The fixed seed gives the same draws on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (uint32_t groupSize : {0u, 1u, 2u, 3u, 4u})
    {
        movies::UINumberFormat format = English();
        format.groupSize = groupSize;
        // A separator other than the English comma catches a formatter that ignores the one in its
        // format.
        format.groupSeparator = fStringW::FromCString("'");
        const movies::UINumberFormatter f(format);
        for (int i = 0; i < 2000; ++i)
        {
            // Integers a float holds exactly, of every length.
            const int32_t bits = int32_t(random() % 25);
            // The modulus is at most 2^24, so the magnitude stays at or below 16777215, which a
            // float holds exactly. A zero is an integer zero whatever the sign draw, so no
            // negative zero reaches the formatter.
            const int32_t value = int32_t(random() % (1u << bits)) * (random() % 2 ? -1 : 1);
            const int64_t magnitude = value < 0 ? -int64_t(value) : value;
            const std::string digits = std::to_string(magnitude);
            std::u16string grouped;
            // Up to three digits stay ungrouped whatever the group size: with groups of one, 999
            // stays "999" while 1234 becomes 1'2'3'4.
            if (groupSize == 0 || digits.size() <= 3)
                grouped = Widen(digits);
            else
            {
                int64_t divisor = 1;
                for (uint32_t g = 0; g < groupSize; ++g)
                    divisor *= 10;
                std::vector<std::string> groups;
                // Takes groups from the low end: 1234567 with a divisor of 1000 gives 567, then
                // 234, then 1. Zero would produce no group at all, but it has one digit and took
                // the branch above.
                for (int64_t rest = magnitude; rest > 0; rest /= divisor)
                {
                    std::string part = std::to_string(rest % divisor);
                    // A group with more digits above it needs its zeros back, since 1000005 % 1000
                    // prints as "5" but must read "005". The leading group stays unpadded.
                    if (rest >= divisor)
                        part.insert(0, groupSize - part.size(), '0');
                    groups.insert(groups.begin(), part);
                }
                for (size_t g = 0; g < groups.size(); ++g)
                    grouped += (g ? u"'" : u"") + Widen(groups[g]);
            }
            const std::u16string sign = value < 0 ? u"\u2212" : u"";
            ASSERT_EQ(Format(f, float(value), "separatedInt", ""), sign + grouped) << value << " group " << groupSize;
            ASSERT_EQ(Format(f, float(value), "currency", ""), u"$" + sign + grouped) << value;
            const uint32_t width = random() % 12;
            std::string padded = digits;
            // The sign uses one place of the width, and the test before the subtraction keeps the
            // unsigned value from wrapping at width 0. For -7 at width 3 the room is 2, giving
            // "-07".
            const size_t room = width > (value < 0 ? 1u : 0u) ? width - (value < 0 ? 1u : 0u) : 0;
            if (padded.size() < room)
                padded.insert(0, room - padded.size(), '0');
            const std::string options = "minDigits=" + std::to_string(width);
            ASSERT_EQ(Format(f, float(value), "int", options.c_str()), Widen((value < 0 ? "-" : "") + padded)) << value;
        }
    }
}
}  // namespace
