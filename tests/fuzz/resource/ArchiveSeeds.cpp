// Writes the seed corpus of fuzz_archive_reader: archive files of the project's archive writer in
// both byte orders, stored and zlib, with parts, fix-ups, references and debug data, the same
// archive once as each resource type the program registers (so that every type's loader meets
// its chunks), well-formed data of each type read through pointers, and every archive of the content the build writes for the program (its start-up
// and park archives: world descriptions, script modules, language pack maps, texts,
// specifications and prefabs).
// Usage: fuzz_archive_reader_seeds <content folder> <corpus folder>
#include "FuzzArchiveDescription.h"
#include "FuzzSeeds.h"
#include "Src/Game/Application/GameResourceTypes.h"
#include "application/EngineResourceTypes.h"
#include "tests/application/ResourceLayoutArchives.h"

#include <filesystem>
#include <fstream>
#include <iterator>

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    std::vector<std::vector<uint8_t>> seeds;
    for (bool swapped : {false, true})
        for (bool zlib : {false, true})
            for (bool debug : {false, true})
            {
                ArchiveWriter::ArchiveFiles files;
                if (!ArchiveWriter::Build(FuzzArchiveDescription(swapped, zlib, debug), files))
                    return 1;
                // The archive file is the seed; its debug block alone is a seed of its own.
                for (const auto& file : files)
                    seeds.push_back(file.second);
            }
    std::vector<ArchiveWriter::TypeDesc> types;
    for (uint32_t i = 0; i < EngineResourceTypes::kTableACount; ++i)
    {
        const EngineResourceTypes::Row& r = EngineResourceTypes::TableA(i);
        types.push_back({r.category, r.name, r.extension, uint16_t(r.version)});
    }
    for (uint32_t i = 0; i < EngineResourceTypes::kTableBCount; ++i)
    {
        const EngineResourceTypes::Row& r = EngineResourceTypes::TableB(i);
        types.push_back({r.category, r.name, r.extension, uint16_t(r.version)});
    }
    for (uint32_t i = 0; i < GameResourceTypes::kCount; ++i)
    {
        const GameResourceTypes::Row& r = GameResourceTypes::TableRow(i);
        types.push_back({"Game", r.name, r.extension, uint16_t(r.version)});
    }
    types.push_back({"VELK", "LuaModule", "lua", 6});
    for (const ArchiveWriter::TypeDesc& type : types)
    {
        ArchiveWriter::ArchiveDesc desc = FuzzArchiveDescription(false, false, false);
        desc.types[0] = type;
        desc.references[0].name = "beta:" + type.extension;
        ArchiveWriter::ArchiveFiles files;
        if (!ArchiveWriter::Build(desc, files))
            return 1;
        seeds.push_back(files.at(0).second);
    }
    // Well-formed data of the types read through pointers that the content does not have.
    for (const ArchiveWriter::ArchiveDesc& desc : ResourceLayoutArchives::All())
    {
        ArchiveWriter::ArchiveFiles files;
        if (!ArchiveWriter::Build(desc, files))
            return 1;
        seeds.push_back(files.at(0).second);
    }
    // The build's content (its localised archives in a folder below): a missing folder is a fault
    // of the build, not an empty corpus.
    std::error_code error;
    size_t content = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1], error))
    {
        if (!entry.is_regular_file() || entry.path().extension() != ".ovl")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ++content;
    }
    if (error || content == 0)
        return 1;
    return FuzzWriteSeeds(argv[2], seeds);
}
