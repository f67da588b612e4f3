// Writes the seed corpus of fuzz_archive_reader: archive files of the project's archive writer in
// both byte orders, stored and zlib, with parts, fix-ups, references and debug data, and every
// archive of the content the build writes for the program (its start-up and park archives: world
// descriptions, script modules, language pack maps, texts, specifications and prefabs).
// Usage: fuzz_archive_reader_seeds <content folder> <corpus folder>
#include "FuzzArchiveDescription.h"
#include "FuzzSeeds.h"

#include <filesystem>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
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
    // The build's content: a missing folder is a fault of the build, not an empty corpus.
    std::error_code error;
    size_t content = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], error))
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
