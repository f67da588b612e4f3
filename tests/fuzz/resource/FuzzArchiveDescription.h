// The archive description the archive fuzz targets' seeds are written from.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

// An archive of the blob type with two parts, fix-ups, references, auxiliary records and, when
// asked, debug data; `streamed` puts the part other than main in a ".ovs.<part>" file of its own.
inline ArchiveWriter::ArchiveDesc FuzzArchiveDescription(bool swapped, bool zlib, bool debug, bool streamed = false)
{
    using namespace ArchiveWriter;
    ArchiveDesc s;
    s.swapped = swapped;
    s.zlib = zlib;
    s.partHash = swapped;
    s.partSizes = zlib;
    s.streamed = streamed;
    s.perPartFiles = streamed;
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
