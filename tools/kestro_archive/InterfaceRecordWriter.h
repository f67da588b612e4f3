// The interface's data records for archives: "UIMovieDefinition" (a movie's file, group, options,
// depth, scale, name lists, layers, bridges, input kinds and services), "UIFontGroupData" (a
// font group's library movies and font mappings) and "UserInterfaceIconData" (an icon's image and
// the texture it waits for), each one block whose texts and arrays follow the record and are
// reached through pointer fixups, and "Text" (a packed text, as text templates name them); the
// layouts are the engine's records.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ArchiveWriter
{
struct MovieDefinitionSpec
{
    std::string name;
    std::string group;
    std::string prefix;  // empty: none
    uint32_t options = 0;
    int16_t depth = 0;
    int16_t uiValue = 0;
    float scaleNumerator = 1.0f, scaleDenominator = 1.0f;
    float tolerance = 1.0f;
    std::vector<std::string> lists[5];
    std::vector<uint32_t> layers;
    std::vector<int32_t> bridges;
    std::vector<int32_t> inputKinds;
    std::vector<std::string> services;
};

struct FontGroupSpec
{
    std::string name;
    std::vector<std::string> libraries;
    std::vector<std::pair<std::string, std::string>> mappings;  // font name, target
};

// The engine's types of the two records.
extern const TypeDesc kMovieDefinitionType;  // "Kestro:UIMovieDefinition:uimoviedefinition:1"
extern const TypeDesc kFontGroupType;        // "Kestro:UIFontGroupData:uifontgroupdata:3"
extern const TypeDesc kTextType;             // "VELK:Text:txt:1"
extern const TypeDesc kIconType;             // "Kestro:UserInterfaceIconData:UserInterfaceIconData:1"

// Each adds the entry of its type (tests may name their own) to the part; the entry's index.
uint32_t AddMovieDefinition(ArchiveDesc& desc, PartDesc& part, const MovieDefinitionSpec& spec,
                            const TypeDesc& type = kMovieDefinitionType);
uint32_t AddFontGroup(ArchiveDesc& desc, PartDesc& part, const FontGroupSpec& spec, const TypeDesc& type = kFontGroupType);
// The icon's image (a texture name) and the texture resource it waits for (none when empty).
uint32_t AddIcon(ArchiveDesc& desc, PartDesc& part, const std::string& name, const std::string& image,
                 const std::string& texture, const TypeDesc& type = kIconType);
// A 16-bit header (bit 15: 16-bit characters; the low 15 bits the length) and the characters.
uint32_t AddText(ArchiveDesc& desc, PartDesc& part, const std::string& name, const std::u16string& text,
                 const TypeDesc& type = kTextType);
}  // namespace ArchiveWriter
