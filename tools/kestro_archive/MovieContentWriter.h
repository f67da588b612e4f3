// Interface movie files for archives: a "UIMovieFile" resource is a 32-byte record block (filled
// at run time) and one group whose single chunk is the movie file's bytes. Movie sources name
// their font faces by file ('font "NAME" file PATH'; "@dejavu/" is the DejaVu package's folder);
// packing puts each face's bytes into the movie ('font "NAME" bytes N', the bytes, a line end),
// so the program never opens a font file.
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
// The movie file of a movie source: font files read and embedded. False with a reason when a
// font file cannot be read; relative paths are taken from baseFolder.
bool PackMovieSource(const std::string& source, const std::string& baseFolder, std::vector<uint8_t>& out,
                     std::string& error);
}  // namespace ArchiveWriter
