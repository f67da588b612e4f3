// Number text for the interface movies in the player's locale: decimals, padded and grouped
// integers, money. The locale's separators, group size, currency symbol and sign are fixed at
// creation; formatting reads only them, so one formatter may serve any thread.
#pragma once

#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace movies
{
// The locale's number conventions, as the UI layer passes them.
struct UINumberFormat
{
    fStringW decimalSeparator;
    fStringW groupSeparator;
    uint32_t groupSize = 3;
    fStringW currencySymbol;
    bool currencyAfter = false;
    fStringW negativeSign;
};

class UINumberFormatter
{
public:
    explicit UINumberFormatter(const UINumberFormat& format);
    virtual ~UINumberFormatter() = default;

    // An empty kind copies the text; otherwise the number at the text's start (after spaces and
    // tabs; 0 when there is none) is formatted as FormatNumber does.
    virtual void FormatNumberText(const fStringW& text, const SymbolHandle& kind, const fStringW& options,
                                  fStringW& out) const;
    // Kinds "float", "separatedFloat", "currency", "int", "separatedInt"; any other gives "%f"
    // text. Options: comma-separated "decimalPlaces=N" and "minDigits=N" (key in any case).
    virtual void FormatNumber(float value, const SymbolHandle& kind, const fStringW& options, fStringW& out) const;

    // The number after the first piece of options that starts with key (ASCII case ignored);
    // fallback when no piece does. Digits stop before the value would pass 4294967295.
    static uint32_t ReadOption(const fStringW& options, const char* key, uint32_t fallback);

    // Digit counts and pad widths taken from scripts stop here: a movie's text field needs no
    // more, and a width of billions would ask for gigabytes of padding.
    static constexpr uint32_t kMaxDigitOption = 32;

private:
    fStringW DecimalText(float value, uint32_t places, bool grouped) const;
    // Separators into a decimal integer text (its sign included) and the locale's sign for '-'.
    fStringW Group(const char* digits) const;

    SymbolHandle m_kindFloat;
    SymbolHandle m_kindSeparatedFloat;
    SymbolHandle m_kindCurrency;
    SymbolHandle m_kindInt;
    SymbolHandle m_kindSeparatedInt;
    fStringW m_decimalSeparator;
    fStringW m_groupSeparator;
    uint32_t m_groupSize;
    fStringW m_currencySymbol;
    bool m_currencyAfter;
    fStringW m_negativeSign;
};
}  // namespace movies
