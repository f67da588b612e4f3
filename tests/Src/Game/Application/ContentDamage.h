// The damage the build's content is held to, shared by the loaders' in-process checks of every
// case and the program runs that prove a damaged file ends the run: each archive missing, empty,
// truncated at ten offsets, with twenty single bytes flipped, or with each header count at its
// maximum; the park's data files missing, empty, cut short or with single bytes flipped.
#pragma once

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ContentDamage
{
// The content's archives below its "gamemain" folder.
inline const char* const kArchives[] = {"main", "localised/sku", "park"};

enum class Kind
{
    Missing,
    Empty,
    Truncated,
    Flipped,
    Count,
};

struct Case
{
    std::string name;
    std::string archive;                             // one of kArchives
    Kind kind;
    std::function<void(std::vector<char>&)> damage;  // null: the archive is removed
    // Whether the archive can tell: a flipped byte inside a reserved word or a block's own
    // contents may leave an archive that loads, and the three debug counts describe the debug
    // data file, which a load does not read.
    bool detectable = true;
};

// One read of the whole file: a character at a time through the stream's iterators costs a call
// per byte, which the sanitizer builds multiply by twenty over the cases' archives.
inline std::vector<char> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<char> bytes(size_t(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// The path of an archive of the content below the run folder `content`.
inline std::filesystem::path ArchivePath(const std::filesystem::path& content, const std::string& archive)
{
    return content / "win64/ovldata/gamemain" / (archive + ".ovl");
}

// The archive as the engine names it below its content folder: "gamemain\localised\sku".
inline std::string EngineName(const std::string& archive)
{
    std::string name = "gamemain\\" + archive;
    for (char& c : name)
        if (c == '/')
            c = '\\';
    return name;
}

// Every case for the archives of the run folder `content` (their sizes place the damage).
inline std::vector<Case> AllCases(const std::filesystem::path& content)
{
    std::vector<Case> cases;
    // Header counts (offset, width): name pool, extra words, aux, linked, types, entries,
    // references, parts, blocks, cross fix-ups, debug pool, debug spans, debug file words.
    const std::array<std::pair<size_t, size_t>, 13> counts = {{{16, 4}, {20, 4}, {24, 4}, {28, 2}, {30, 2}, {36, 4},
                                                               {40, 4}, {44, 4}, {52, 4}, {64, 4}, {68, 4}, {72, 4},
                                                               {76, 4}}};
    for (const char* archive : kArchives)
    {
        const std::string a = archive;
        const size_t size = ReadFile(ArchivePath(content, a)).size();
        cases.push_back({a + " missing", a, Kind::Missing, nullptr});
        cases.push_back({a + " empty", a, Kind::Empty, [](std::vector<char>& b) { b.clear(); }});
        for (size_t i = 0; i < 10; ++i)
        {
            const size_t at = size * i / 10 + (i == 0 ? 7 : 0);
            cases.push_back({a + " truncated at " + std::to_string(at), a, Kind::Truncated,
                             [at](std::vector<char>& b) { b.resize(at); }});
        }
        for (size_t i = 0; i < 20; ++i)
        {
            // Spread over the header, the tables and the part data.
            const size_t at = i < 6 ? 8 + i * 12 : 80 + (size - 81) * (i - 6) / 14;
            cases.push_back({a + " byte " + std::to_string(at) + " flipped", a, Kind::Flipped,
                             [at](std::vector<char>& b) { b[at] = char(~b[at]); }, false});
        }
        for (const auto& [offset, width] : counts)
            cases.push_back({a + " count at " + std::to_string(offset) + " at its maximum", a, Kind::Count,
                             [offset = offset, width = width](std::vector<char>& b) {
                                 std::memset(b.data() + offset, 0xFF, width);
                             },
                             offset < 68});
    }
    return cases;
}

// One damaged file of the content per case: the run ends with `expected` (-1: 0 or 1), never a
// crash, and a run that ends with 1 has a line naming the file that was refused.
struct DataCase
{
    std::string name;
    std::string file;                                // below the run folder
    std::function<void(std::vector<char>&)> damage;  // null: removed
    int expected;
};

// Missing, empty, cut short at four points, and three bytes flipped (the second a header's).
inline void AddDamagedFileCases(std::vector<DataCase>& cases, const std::string& file, size_t size, bool flipsAreDetected)
{
    cases.push_back({file + " missing", file, nullptr, 1});
    cases.push_back({file + " empty", file, [](std::vector<char>& b) { b.clear(); }, 1});
    for (size_t at : {size_t(3), size_t(12), size / 3, size - 1})
        cases.push_back({file + " cut at " + std::to_string(at), file, [at](std::vector<char>& b) { b.resize(at); }, 1});
    for (size_t at : {size_t(1), size / 2, size - 2})
        cases.push_back({file + " byte " + std::to_string(at) + " flipped", file,
                         [at](std::vector<char>& b) { b[at] = char(~b[at]); }, at == 1 || flipsAreDetected ? 1 : -1});
}

// The height map's cases: every damage of AddDamagedFileCases (its samples are any bytes, so a
// flipped sample may load), and the map as 16-bit grey, its samples the 8-bit ones scaled up: a
// height map like any other.
inline void AddDamagedHeightMapCases(std::vector<DataCase>& cases, const std::filesystem::path& content)
{
    const std::string map = "HeightMaps/ParkTerrain.pgm";
    AddDamagedFileCases(cases, map, ReadFile(content / map).size(), false);
    cases.push_back({"16-bit height map", map,
                     [](std::vector<char>& b) {
                         const std::string header = "P5\n512 512\n255\n";
                         std::string deep = "P5\n512 512\n65535\n";
                         for (size_t i = header.size(); i < b.size(); ++i)
                         {
                             deep.push_back(b[i]);
                             deep.push_back(b[i]);
                         }
                         b.assign(deep.begin(), deep.end());
                     },
                     0});
}

// The world files' own cases: every damage of AddDamagedFileCases to the placed pieces, the byte
// that once listed a piece twice and dropped the statue, and one flipped byte of the ride's and
// the coaster's files. A world file ends in a check over its bytes, so each is refused.
inline void AddDamagedWorldFileCases(std::vector<DataCase>& cases, const std::filesystem::path& content)
{
    const std::string pieces = "ParkPieces.sav";
    AddDamagedFileCases(cases, pieces, ReadFile(content / pieces).size(), true);
    cases.push_back({pieces + " byte 200 flipped", pieces, [](std::vector<char>& b) { b[200] = char(~b[200]); }, 1});
    for (const std::string file : {"ParkRides.sav", "ParkCoaster.sav"})
    {
        const size_t at = ReadFile(content / file).size() / 2;
        cases.push_back({file + " byte flipped", file, [at](std::vector<char>& b) { b[at] = char(~b[at]); }, 1});
    }
}
} // namespace ContentDamage
