/*
 * Adds one font entry per name to an archive description, creating a main part and the font type
 * when they are missing. Each entry gets a 40-byte record block, a link to it and a group with the
 * glyph data, all tied together by the entry's index.
 */
#include "tools/kestro_archive/FontContentWriter.h"

#include "tools/effect_writer/FontWriter.h"

#include <cstring>

namespace FontContentWriter
{
void AddFonts(ArchiveWriter::ArchiveDesc& desc, const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    if (desc.parts.empty())
    {
        ArchiveWriter::PartDesc main;
        main.name = "main";
        desc.parts.push_back(main);
        desc.mainPart = 0;
    }
    // An index equal to the number of types means "not found", so the type is appended exactly at
    // that index.
    uint32_t type = uint32_t(desc.types.size());
    for (uint32_t i = 0; i < desc.types.size(); ++i)
        if (desc.types[i].name == "Font" && desc.types[i].extension == "fct")
            type = i;
    if (type == desc.types.size())
        desc.types.push_back({"VELK", "Font", "fct", 3});
    const std::vector<uint8_t> data = FontWriter::WriteFontData(FontWriter::DebugFontGlyphs());
    for (const std::string& name : names)
    {
        const uint32_t entry = uint32_t(desc.entries.size());
        desc.entries.push_back({name, type});
        std::vector<uint8_t> record(40, 0);
        const float values[3] = {1.0f, 8.0f, 8.0f};
        std::memcpy(record.data(), values, sizeof values);
        ArchiveWriter::PartDesc& main = desc.parts[desc.mainPart];
        // The index is taken before the push, so the link refers to the block added next.
        const uint32_t block = uint32_t(main.blocks.size());
        main.blocks.push_back({record, 16, entry, {}});
        main.links.push_back({entry, block, 0});
        main.groups.push_back({entry, 0, {{0, data}}, data.size(), 0});
    }
}
} // namespace FontContentWriter
