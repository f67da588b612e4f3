// The movies' number format of a locale: what the application hands the movie manager once it
// knows which language pack the player's language and locale chose.
#pragma once

#include "interface/movies/UINumberFormatter.h"

struct LanguagePackEntry;

namespace Kestro::UserInterface
{
// The locale's texts widened byte by byte, its digit-group size, and bit 5 of its flags as the
// currency-after-number flag. No locale (no language data loaded) gives the null locale: ".",
// no group separator, groups of 1, "$" before the number and "-".
movies::UINumberFormat MakeLocaleFormat(const LanguagePackEntry* locale);
}  // namespace Kestro::UserInterface
