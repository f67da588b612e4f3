// Tree resources for archives, written with the kit's own writer.
#include "tools/kestro_archive/TreeContentWriter.h"

#include "render/trees/manager/SpeedTreeResourceData.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace TreeContentWriter
{
std::string BarkTextureFile(const std::string& tree) { return tree + "Bark.tex"; }
std::string LeafTextureFile(const std::string& tree) { return tree + "Leaves.tex"; }
// Cuts at the last dot: "OakBark.tex" gives "OakBark". Without a dot rfind returns npos and the
// whole name comes back.
std::string TextureResourceName(const std::string& file) { return file.substr(0, file.rfind('.')); }

// The species is not reset, so keys missing from the text keep the values the caller put in out.
// The colours, if asked for, are zeroed first. After a failure, out keeps the values from the
// lines already read.
bool ParseSpecies(const std::string& text, TreeKit::Species& out, std::string& error, uint32_t colours[2])
{
    if (colours)
        colours[0] = colours[1] = 0;
    std::istringstream lines(text);
    std::string line;
    for (uint32_t number = 1; std::getline(lines, line); ++number)
    {
        // Cuts the line at the first '#', so a comment may follow a value. A line that is all
        // comment then has no key and is skipped, though still counted.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string key;
        if (!(in >> key))
            continue;
        struct FloatKey
        {
            const char* key;
            float* value;
        };
        // Ties each key to the member it fills; a new numeric key needs just a row in the table of
        // its type.
        const FloatKey floats[] = {{"height", &out.height},           {"trunkRadius", &out.trunkRadius},
                                   {"crownBase", &out.crownBase},     {"crownRadius", &out.crownRadius},
                                   {"crownTaper", &out.crownTaper},   {"leafCardSize", &out.leafCardSize},
                                   {"windFrequency", &out.windFrequency}, {"windAmplitude", &out.windAmplitude}};
        struct CountKey
        {
            const char* key;
            uint32_t* value;
        };
        const CountKey counts[] = {{"branches", &out.branchCount}, {"leafCards", &out.leafCardsPerBranch},
                                   {"seed", &out.seed}, {"levels", &out.levelCount}};
        bool read = false, known = false;
        if (key == "bark" || key == "leaves")
        {
            std::string hex;
            unsigned long value = 0;
            char* end = nullptr;
            known = true;
            // The length test demands all eight digits, so "336699" without its alpha fails. The
            // comma runs strtoul before end is examined, and && keeps end from being dereferenced
            // while still null.
            read = bool(in >> hex) && hex.size() == 8 && (value = std::strtoul(hex.c_str(), &end, 16), *end == 0);
            // A colour is checked even when the caller passes no array; it is then simply not
            // stored.
            if (read && colours)
                colours[key == "bark" ? 0 : 1] = uint32_t(value);
        }
        for (const FloatKey& f : floats)
            if (key == f.key)
            {
                known = true;
                read = bool(in >> *f.value);
            }
        for (const CountKey& c : counts)
            if (key == c.key)
            {
                known = true;
                read = bool(in >> *c.value);
            }
        // An unknown key and an unreadable value end the parse with the same message.
        if (!known || !read)
        {
            error = "line " + std::to_string(number) + ": cannot read \"" + key + "\"";
            return false;
        }
    }
    return true;
}

// Works in two steps: the kit compiles the species into a temporary file, then that file is
// wrapped together with the name. When the kit fails, out has not been touched.
bool WriteTree(const TreeKit::Species& species, const std::string& name, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> file;
    if (!TreeKit::TreeKitWriter::Write(species, file))
        return false;
    SpeedTreeResourceData::Write(file.data(), uint32_t(file.size()), 1.0f, 0, name.c_str(), out);
    return true;
}

void AddTree(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
             const std::vector<uint8_t>& bytes)
{
    ArchiveWriter::AddRelocatedBlock(desc, part, {"VELK", "SpeedTree", "srt", 3}, name, bytes, {});
}

void AddLodProfile(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                   const float distances[4])
{
    // The first eight bytes of the 24-byte record stay zero. The four distances follow in the
    // caller's order, at 8, 12, 16 and 20.
    std::vector<uint8_t> bytes(24, 0);
    std::memcpy(bytes.data() + 8, distances, 16);
    ArchiveWriter::AddRelocatedBlock(desc, part, {"Kestro", "SpeedTreeLODProfile", "stlodprofile", 1}, name, bytes, {});
}
} // namespace TreeContentWriter
