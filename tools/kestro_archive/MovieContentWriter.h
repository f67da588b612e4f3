// Interface movie files for archives: a "UIMovieFile" resource is a 32-byte record block (filled
// at run time) and one group whose single chunk is the movie file's bytes.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ArchiveWriter
{
// Adds the entry `entryName` of type "VELK:UIMovieFile:uimovie:3" to `part`; its entry index.
uint32_t AddMovieFile(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::vector<uint8_t>& file);
bool IsMovieFileType(const TypeDesc& type);
}  // namespace ArchiveWriter
