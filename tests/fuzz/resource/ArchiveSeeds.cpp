// Writes the seed corpus of fuzz_archive_reader with the project's archive writer: archive files
// in both byte orders, stored and zlib, with parts, fix-ups, references and debug data.
#include "FuzzArchiveDescription.h"
#include "FuzzSeeds.h"

int main(int argc, char** argv)
{
    if (argc < 2)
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
    return FuzzWriteSeeds(argv[1], seeds);
}
