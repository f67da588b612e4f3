// The movies' number format taken from a locale's language pack entry.
#include "interface/ui/UILocaleFormat.h"
#include "interface/movies/UINumberFormatter.h"
#include "kestro/src/core/content/LanguagePackMap.h"

#include <gtest/gtest.h>

#include <string>

using Kestro::UserInterface::MakeLocaleFormat;

namespace
{
// Zero length gives an empty string without touching CStr(). Otherwise the stored length decides
// what is copied, not a terminator.
std::u16string Text(const fStringW& s) { return s.Length() ? std::u16string(s.CStr(), s.Length()) : std::u16string(); }

// One locale entry and the format expected from it; after is the expected currencyAfter.
struct Case
{
    const char* what;
    const LanguagePackEntry* locale;
    std::u16string decimal, group;
    uint32_t groupSize;
    std::u16string currency;
    bool after;
    std::u16string negative;
};
}  // namespace

TEST(UILocaleFormat, TakesTheLocaleTextsByteByByteTheGroupSizeAndTheCurrencyFlagOfBitFive)
{
    // "\xA3" and "\xA0" are single bytes: each widens to the unit of the same value, never
    // decoded as UTF-8.
    const LanguagePackEntry french = {"French_France", "French", "France", "", 0x21, 0, "\xA0", 3, 0,
                                      ",", "\xA3", "-"};
    // Bit 5 is 0x20, the one bit that 0xFFFFFFDF lacks. The French entry's 0x21 has it along with
    // bit 0, so together the two show that no other bit moves the currency sign.
    const LanguagePackEntry otherBits = {"English_UK", "English", "UnitedKingdom", "", 0xFFFFFFDFu, 0, ",", 3, 0,
                                         ".", "$", "(-)"};
    // An entry with empty texts is not the same as no entry: its empty texts and group size 0 are
    // taken as they are, while a null locale gives ".", a group size of 1, "$" and "-".
    const LanguagePackEntry empty = {"Empty", "", "", "", 0, 0, "", 0, 0, "", "", ""};
    const Case cases[] = {
        {"no language data: the null locale", nullptr, u".", u"", 1, u"$", false, u"-"},
        {"bit 5 set, high bytes", &french, u",", u"\u00A0", 3, u"\u00A3", true, u"-"},
        {"every bit but 5", &otherBits, u".", u",", 3, u"$", false, u"(-)"},
        {"empty texts stay empty", &empty, u"", u"", 0, u"", false, u""},
    };
    for (const Case& c : cases)
    {
        // Adds the case's description to any failure below, since all cases share the same checks.
        SCOPED_TRACE(c.what);
        const movies::UINumberFormat format = MakeLocaleFormat(c.locale);
        EXPECT_EQ(Text(format.decimalSeparator), c.decimal);
        EXPECT_EQ(Text(format.groupSeparator), c.group);
        EXPECT_EQ(format.groupSize, c.groupSize);
        EXPECT_EQ(Text(format.currencySymbol), c.currency);
        EXPECT_EQ(format.currencyAfter, c.after);
        EXPECT_EQ(Text(format.negativeSign), c.negative);
    }
}
