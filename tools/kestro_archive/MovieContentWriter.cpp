// The archive layout of interface movie files.
#include "tools/kestro_archive/MovieContentWriter.h"

namespace ArchiveWriter
{
namespace
{
const TypeDesc kMovieFileType{"VELK", "UIMovieFile", "uimovie", 3};
}  // namespace

bool IsMovieFileType(const TypeDesc& type)
{
    return type.category == kMovieFileType.category && type.name == kMovieFileType.name &&
           type.extension == kMovieFileType.extension && type.version == kMovieFileType.version;
}

uint32_t AddMovieFile(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::vector<uint8_t>& file)
{
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({entryName, FindOrAddType(desc, kMovieFileType)});
    const uint32_t block = uint32_t(part.blocks.size());
    BlockDesc record;
    record.bytes.assign(32, 0);
    record.alignment = 16;
    record.owner = entry;
    part.blocks.push_back(std::move(record));
    part.links.push_back({entry, block, 0});
    GroupDesc group;
    group.entry = entry;
    group.chunks.push_back({0, file});
    part.groups.push_back(std::move(group));
    return entry;
}
}  // namespace ArchiveWriter
