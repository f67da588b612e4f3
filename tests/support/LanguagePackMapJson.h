// The "Default" language pack map as an archive description block, for tests that write it with
// the archive writer: entries English_US, english_uk and French_FR; English lists UnitedStates
// (42) then UnitedKingdom (41), French lists France (12). Every pointer is a fix-up.
#pragma once

#include <string>

namespace TestSupport
{
inline const char* const kDefaultLanguageMapBlock = R"({"entry": "Default", "alignment": 8, "data": [
    {"pointer": "entries"}, {"u32": [3, 0]}, {"pointer": "languages"}, {"u32": [2, 0]},
    {"label": "entries"},
    {"stringPointer": "English_US"}, {"stringPointer": "English"}, {"stringPointer": "UnitedStates"},
    {"stringPointer": ""}, {"u32": [9, 0]}, {"stringPointer": ""}, {"u32": [1, 0]},
    {"stringPointer": "."}, {"stringPointer": "$"}, {"stringPointer": "-"},
    {"stringPointer": "english_uk"}, {"stringPointer": "English"}, {"stringPointer": "UnitedKingdom"},
    {"pointer": null}, {"u32": [0, 0]}, {"pointer": null}, {"u32": [1, 0]},
    {"pointer": null}, {"pointer": null}, {"pointer": null},
    {"stringPointer": "French_FR"}, {"stringPointer": "French"}, {"stringPointer": "France"},
    {"pointer": null}, {"u32": [0, 0]}, {"pointer": null}, {"u32": [1, 0]},
    {"pointer": null}, {"pointer": null}, {"pointer": null},
    {"label": "languages"},
    {"u16": [0, 2]}, {"zeros": 4}, {"pointer": "english"},
    {"u16": [3, 1]}, {"zeros": 4}, {"pointer": "french"},
    {"label": "english"},
    {"stringPointer": "English_US"}, {"u8": 42}, {"zeros": 7},
    {"stringPointer": "English_UK"}, {"u8": 41}, {"zeros": 7},
    {"label": "french"},
    {"stringPointer": "French_FR"}, {"u8": 12}, {"zeros": 7}
  ]})";

// A whole description holding only the map.
inline std::string DefaultLanguageMapDescription()
{
    return std::string(R"({"types": [{"category": "Kestro", "name": "LanguagePackMap", "extension": "languages",
                        "version": 2}], "entries": [{"name": "Default"}], "parts": [{"name": "main", "blocks": [)") +
           kDefaultLanguageMapBlock + "]}]}";
}
}  // namespace TestSupport
