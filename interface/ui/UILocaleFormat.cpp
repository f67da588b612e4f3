/*
 * Fills a number format from a language pack entry field by field, or with fixed defaults when
 * there is no entry.
 */
#include "interface/ui/UILocaleFormat.h"

#include "kestro/src/core/content/LanguagePackMap.h"

namespace Kestro::UserInterface
{
namespace
{
constexpr uint32_t kCurrencyAfterNumber = 1u << 5;
}

movies::UINumberFormat MakeLocaleFormat(const LanguagePackEntry* locale)
{
    movies::UINumberFormat format;
    // The early return keeps the reads below from a null entry; groupSeparator and currencyAfter
    // stay as UINumberFormat constructs them.
    if (!locale)
    {
        format.decimalSeparator = fStringW::FromCString(".");
        format.groupSize = 1;
        format.currencySymbol = fStringW::FromCString("$");
        format.negativeSign = fStringW::FromCString("-");
        return format;
    }
    format.decimalSeparator = fStringW::FromCString(locale->text56);
    format.groupSeparator = fStringW::FromCString(locale->text40);
    format.groupSize = locale->value48;
    format.currencySymbol = fStringW::FromCString(locale->text64);
    // Flags of 0x21 give true here, 0x1F gives false.
    format.currencyAfter = (locale->flags & kCurrencyAfterNumber) != 0;
    format.negativeSign = fStringW::FromCString(locale->text72);
    return format;
}
}  // namespace Kestro::UserInterface
