// Writes seeds of the module contents fuzzer (record sizes, then the contents) into a folder.
#include "FuzzSeeds.h"
#include "tools/kestro_archive/LuaModuleWriter.h"

#include <cstdio>
#include <string>

// Describes two modules that differ in which parts are filled, turns each into record and contents
// bytes, and writes the pair back to back as module0 and module1.
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 1;
    }
    ArchiveWriter::LuaModuleDesc a;
    a.name = "Game.GameScript";
    const std::string source = "return {}";
    a.chunk.assign(source.begin(), source.end());
    a.requireOnLoad = true;
    ArchiveWriter::LuaModuleDesc b;
    b.name = "A";
    // This module has third-part bytes and no chunk set, the reverse of the first.
    b.third = {1, 2, 3};
    b.words[0] = 7;
    int i = 0;
    for (const ArchiveWriter::LuaModuleDesc* m : {&a, &b})
    {
        const std::vector<uint8_t> record = ArchiveWriter::LuaModuleRecordBytes(*m);
        const std::vector<uint8_t> contents = ArchiveWriter::LuaModuleContentsBytes(*m);
        const std::string path = std::string(argv[1]) + "/module" + std::to_string(i++);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 1;
        // Just the first 12 bytes of the record go out, because the fuzz target takes three 4-byte
        // sizes from there and treats everything after them as the contents stream.
        std::fwrite(record.data(), 1, 12, f);
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
    }
    return 0;
}
