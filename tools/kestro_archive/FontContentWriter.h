// Writer of debug font resources: a "Font" record (VELK, version 3, "fct"; 40 bytes: scale 1.0,
// two metrics) in the main part and the font's data, the engine's debug font glyphs of
// tools/effect_writer/FontWriter, as the record's chunk of part 0.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <string>
#include <vector>

namespace FontContentWriter
{
void AddFonts(ArchiveWriter::ArchiveDesc& desc, const std::vector<std::string>& names);
} // namespace FontContentWriter
