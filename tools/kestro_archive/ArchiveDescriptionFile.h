// Archive description files: a JSON text that names everything the archive writer can lay out
// (types, entries, parts with blocks and groups, links, fix-ups, references, linked archives,
// auxiliary records and debug data). tools/kestro_archive/README.md documents the format.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <string>

namespace ArchiveWriter
{
// Turns a description into the writer's form. Files named by "file" pieces are read relative to
// baseFolder (absolute paths as they stand). False with a reason that names the faulty item.
bool ParseDescription(const std::string& json, const std::string& baseFolder, ArchiveDesc& out,
                      std::string* error = nullptr);
// Reads and parses a description file; "file" pieces are relative to the file's folder.
bool LoadDescriptionFile(const std::string& path, ArchiveDesc& out, std::string* error = nullptr);
} // namespace ArchiveWriter
