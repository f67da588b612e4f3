// The program's own string resources: a table compiled into the program that stands in for the
// module string resources of the original platform. Texts are read-only UTF-16 and live for the
// whole run.
#pragma once

#include <cstdint>

namespace SystemStringResources
{
constexpr uint16_t kLangEnglishUK = 0x0809;
constexpr uint16_t kLangFrench = 0x000C;

// The text of a string id for a language id, from the table of the language whose primary language
// matches, else from the English one. Length 0 and a null text when that table lacks the id.
const char16_t* Load(uint32_t id, uint16_t langId, uint32_t* length);
// The same for the user's language (the platform's locale).
const char16_t* Load(uint32_t id, uint32_t* length);
}  // namespace SystemStringResources
