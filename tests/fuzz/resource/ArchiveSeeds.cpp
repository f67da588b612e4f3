// Writes the seed corpus of fuzz_archive_reader with the project's archive writer: archive files
// in both byte orders, stored and zlib, with parts, fix-ups, references and debug data.
#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdio>
#include <string>

namespace
{
ArchiveWriter::ArchiveDesc Description(bool swapped, bool zlib, bool debug)
{
    using namespace ArchiveWriter;
    ArchiveDesc s;
    s.swapped = swapped;
    s.zlib = zlib;
    s.partHash = swapped;
    s.partSizes = zlib;
    s.types.push_back({"Test", "Blob", "blob", 1});
    s.entries = {{"alpha", 0}, {"beta", 0}, {"gamma", 0}};
    PartDesc main;
    main.name = "main";
    main.blocks.push_back({std::vector<uint8_t>(24, 'a'), 16, 0, {{0, 0, "items\\a", 1}}});
    main.blocks.push_back({std::vector<uint8_t>(32, 0), 16, 1, {}});
    main.links = {{0, 0, 0}, {1, 1, 0}};
    main.pointerFixups = {{1, 0, 0, 8}};
    main.entryFixups = {{1, 8, 2}};
    main.groups.push_back({0, 0, {{1, std::vector<uint8_t>(5, 'c')}}, 10, 20});
    PartDesc lod;
    lod.name = "LOD1";
    lod.blocks.push_back({std::vector<uint8_t>(16, 'g'), 8, 2, {}});
    lod.links = {{2, 0, 0}};
    lod.directory = true;
    lod.groupRanges = {{2, 0}};
    lod.namedLinks = {{2, 0}};
    lod.groups.push_back({2, 1, {{3, std::vector<uint8_t>(4, 'd')}}, 1, 2});
    s.parts = {main, lod};
    s.crossFixups = {{0, 1, 16, 1, 0, 4, 0}};
    s.references = {{"beta:blob", 0, 1, 24}};
    s.aux = {{0, "tex", 1}};
    if (debug)
    {
        s.debugData = true;
        s.debugRoots = "c:\\root\\;\\m\\";
        s.debugFiles = {"f.txt"};
        s.debugSources = {{"src\\a", "a", 0, 0, 1, 2}};
    }
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    int n = 0;
    for (bool swapped : {false, true})
        for (bool zlib : {false, true})
            for (bool debug : {false, true})
            {
                ArchiveWriter::ArchiveFiles files;
                if (!ArchiveWriter::Build(Description(swapped, zlib, debug), files))
                    return 1;
                // The archive file is the seed; its debug block alone is a seed of its own.
                for (const auto& [suffix, bytes] : files)
                {
                    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
                    FILE* f = std::fopen(path.c_str(), "wb");
                    if (!f)
                        return 1;
                    std::fwrite(bytes.data(), 1, bytes.size(), f);
                    std::fclose(f);
                }
            }
    return 0;
}
