// kestro_archive: writes archive sets.
//   kestro_archive build <description.json> <out base>
//     the whole archive from a description file (README.md beside this file);
//   kestro_archive pack [--swap] [--zlib] <out base> <category:name:ext:version> <file>...
//     every file becomes one entry (named after the file without folder and extension) whose
//     data is one block of the main part; with the type VELK:Database:fDB:1 each file is a
//     database image (named after the file), and with the XML-described database types each
//     file is XML that is compiled into the type's record;
//   kestro_archive contentpack <out base> NAME=CPU:GPU...
//     a content pack: the always-resident part "STATIC" and streamed parts with their sizes;
//   kestro_archive packdecl <out base> [--settle S] [--group GROUP=CPU[,MIN:GPU...]]... NAME=PATH[:global]...
//     content pack declarations, with the stream manager specification "Default" when a group or
//     a settle threshold is given;
//   kestro_archive world <worlds.json> <out base>
//     one "WorldDesc" resource per world of the file's "worlds" list.
//   kestro_archive models <models.json> <out base>
//     the renderers' model sets (meshes, materials, levels) and model streams of the file.
//   kestro_archive textures <out base> NAME=FORMAT[cube]:WxH:MIPS[,WxH:MIPS...][@STREAM]...
//     streamed "Texture" resources, one part per level ("Textures_L0" the most detailed), with
//     generated level data, and a "TextureStream" of each texture that names one.
//   kestro_archive specs [--swap] [--zlib] <out base> specdef:NAME=FILE... prefab:NAME[@MODULE]=FILE...
//     enum:NAME=FILE... model:NAME=FILE... (a mesh text, packed as a "ModelPhysics" description)
//     skirt:NAME=FILE... (a skirt text, packed as a "voxelskirt" resource, with the textures its
//     materials are drawn with, "NAME_MaterialMask" and "NAME_Normals", loaded with the archive)
//     model-set:NAME=MODEL[,MODEL...] (a "model-set" of those models and their "model" entries)
//     models2:FILE (the renderers' "modelSet2" sets with their "model2" entries and "model2stream"
//     streams of a models file, as the models command reads it)
//     crowdlocomotion:NAME... (the game's crowd locomotion settings and guest group templates,
//     a "crowdlocomotionmanagersettings" resource)
//     guestai:NAME... guestdemographics:NAME... guestthoughts:NAME... guestonrideanim:NAME... (the
//     guests' AI settings, demographic ranges, thought definitions and riders' reaction sets)
//     shopinteraction:NAME... (the shops' counter animations)
//     tree:NAME=FILE... (a species text, packed as a "SpeedTree" tree resource named NAME)
//     lodprofile:NAME=D0,D1,D2,D3... (a tree LOD profile: 3D start and end, billboard start and end)
//     particles:FILE... (a particle effect described in JSON, a "Particle" resource named after it)
//     spritesheet:NAME=EDGE:CELLS... (a resident texture of CELLS x CELLS soft round sprites)
//     SpecDefs and prefabs compiled from script sources, each prefab with its script module.
#include "tools/kestro_archive/ArchiveDescriptionFile.h"
#include "tools/kestro_archive/DatabaseContentWriter.h"
#include "tools/kestro_archive/GuestContentWriter.h"
#include "tools/kestro_archive/ModelSetWriter.h"
#include "tools/kestro_archive/Model2SetWriter.h"
#include "tools/kestro_archive/ParticleEffectJson.h"
#include "tools/kestro_archive/ArchiveWriter.h"
#include "tools/kestro_archive/ContentPackWriter.h"
#include "tools/kestro_archive/TextureContentWriter.h"
#include "tools/kestro_archive/SupportSetContentWriter.h"
#include "tools/kestro_archive/TrackContentWriter.h"
#include "tools/kestro_archive/TreeContentWriter.h"
#include "tools/kestro_archive/VoxelSkirtTextures.h"
#include "tools/kestro_archive/VoxelSkirtWriter.h"
#include "tools/kestro_archive/WorldDescriptionWriter.h"
#include "Src/Game/Crowd/CrowdLocomotionSettingsFormat.h"
#ifdef KESTRO_ARCHIVE_SPECS
#include "script/host/LuaManager.h"
#include "tools/kestro_archive/ModelWriter.h"
#include "tools/kestro_archive/SpecBlobPacking.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

namespace
{
// Turns a command line into an archive description and writes the archive set it describes. The
// entry point picks a command by its first argument; each command fills a description from its
// arguments or input files and ends in Write, which builds the set in memory before storing it
// under the base name. The specs command first gathers its items into one list per kind, then
// compiles the scripts and adds the resources kind by kind to a single part. Usage returns 2 for a
// command line that does not fit, while failed reads and conversions return 1 before Write is
// reached.
int Usage()
{
    std::fprintf(stderr, "usage: kestro_archive build <description.json> <out base>\n"
                         "       kestro_archive pack [--swap] [--zlib] <out base> <category:name:ext:version> <file>...\n"
                         "       kestro_archive contentpack <out base> NAME=CPU:GPU...\n"
                         "       kestro_archive packdecl <out base> [--settle S] [--group GROUP=CPU[,MIN:GPU...]]... "
                         "NAME=PATH[:global]...\n"
                         "       kestro_archive world <worlds.json> <out base>\n"
                         "       kestro_archive models <models.json> <out base>\n"
                         "       kestro_archive textures <out base> NAME=FORMAT[cube]:WxH:MIPS[,WxH:MIPS...][@STREAM]...\n"

                         "       kestro_archive specs [--swap] [--zlib] <out base> specdef:NAME=FILE... "
                         "prefab:NAME[@MODULE]=FILE... enum:NAME=FILE... model:NAME=FILE... skirt:NAME=FILE... model-set:NAME=MODEL,...\n"
                         "          trackedridetrain:NAME=FILE... trackmesh:NAME=FILE... trackelement:NAME=SET[:FLAGS]... xtrkspl:NAME=FILE... spl:NAME=FILE...\n"
                         "          supportset:NAME...\n"
                         "          crowdlocomotion:NAME... guestai:NAME... guestdemographics:NAME... guestthoughts:NAME...\n"
                         "          guestonrideanim:NAME... shopinteraction:NAME...\n");
    return 2;
}

// Writes the set and lists its files with their sizes.
int Write(const ArchiveWriter::ArchiveDesc& desc, const std::string& base)
{
    ArchiveWriter::ArchiveFiles files;
    std::string error;
    // The order matters: files are stored only after Build has succeeded. Only Build is given the
    // error text, so a failure while storing leaves it empty and the general message is printed
    // instead.
    if (!ArchiveWriter::Build(desc, files, nullptr, &error) || !ArchiveWriter::WriteFiles(files, base))
    {
        std::fprintf(stderr, "kestro_archive: %s\n", error.empty() ? "cannot write the archive" : error.c_str());
        return 1;
    }
    // The listing appears only after everything is stored: one line per file, with the base and
    // suffix joined, a tab, and the size in bytes.
    for (const auto& [suffix, bytes] : files)
        std::printf("%s%s\t%zu\n", base.c_str(), suffix.c_str(), bytes.size());
    return 0;
}

// Appends the file's bytes to out without clearing it, so callers pass an empty vector. An empty
// file counts as success with no bytes. After a failed read, out may hold the part that was read,
// so the result has to be checked before the bytes are used.
bool ReadFile(const char* path, std::vector<uint8_t>& out)
{
    // Binary mode keeps the bytes as they are on platforms that translate line ends in text mode.
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    // fread returns 0 both at the end of the file and on an error, so the stream's error flag
    // tells them apart. It has to be asked before fclose, after which the stream may not be used.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The base name is argv[2] and the parts start at argv[3]. One malformed part ends the run before
// anything is written, and with no parts at all the archive of an empty pack is still written.
int ContentPack(int argc, char** argv)
{
    ContentPackWriter::Pack pack;
    for (int i = 3; i < argc; ++i)
    {
        ContentPackWriter::Part part;
        if (!ContentPackWriter::ParsePart(argv[i], part))
            return Usage();
        pack.parts.push_back(part);
    }
    return Write(ContentPackWriter::PackArchive(pack), argv[2]);
}

// Options and declarations may be mixed in any order, because each argument is tested for an
// option first and is otherwise read as a declaration. Groups and declarations keep their
// command-line order.
int PackDeclarations(int argc, char** argv)
{
    std::vector<ContentPackWriter::Declaration> declarations;
    ContentPackWriter::StreamSpec spec;
    bool withSpec = false;
    for (int i = 3; i < argc; ++i)
    {
        // The bound check makes sure a value follows the option. An option given last fails it and
        // goes to the declaration parser like any other argument.
        if (std::strcmp(argv[i], "--settle") == 0 && i + 1 < argc)
        {
            // The increment consumes the value as well, so the loop does not go on to read it as a
            // declaration.
            spec.settleThreshold = std::strtof(argv[++i], nullptr);
            withSpec = true;
        }
        else if (std::strcmp(argv[i], "--group") == 0 && i + 1 < argc)
        {
            ContentPackWriter::GroupBudget group;
            if (!ContentPackWriter::ParseGroupBudget(argv[++i], group))
                return Usage();
            spec.groups.push_back(group);
            withSpec = true;
        }
        else
        {
            ContentPackWriter::Declaration d;
            if (!ContentPackWriter::ParseDeclaration(argv[i], d))
                return Usage();
            declarations.push_back(d);
        }
    }
    // A null specification tells the archive writer that neither a settle threshold nor a group
    // was given; default values alone do not count as a specification.
    return Write(ContentPackWriter::DeclarationArchive(declarations, withSpec ? &spec : nullptr), argv[2]);
}

// The block of the game's default crowd locomotion settings, its pointer slots as fix-ups.
void AddCrowdLocomotionSettings(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name)
{
    using namespace Game::Crowd;
    // Every name receives the same default content; only the resource's name differs between
    // calls.
    const CrowdLocomotionResourceBlock block = CrowdLocomotionWriter::Write(CrowdLocomotionWriter::DefaultResource());
    ArchiveWriter::AddRelocatedBlock(desc, part,
                                     {"Game", CrowdLocomotionFormat::kTypeName, CrowdLocomotionFormat::kExtension,
                                      uint16_t(CrowdLocomotionFormat::kTypeVersion)},
                                     name, block.bytes, block.pointers);
}

#ifdef KESTRO_ARCHIVE_SPECS
// specdef:NAME=FILE, prefab:NAME[@MODULE]=FILE or enum:NAME=FILE.
bool ParseSpecSource(const char* item, ArchiveWriter::SpecSource& out, std::string& file)
{
    const std::string text = item;
    // The first colon and the first equals sign split the item, so the file path may itself
    // contain either character.
    const size_t colon = text.find(':'), equals = text.find('=');
    // The name needs at least one character, hence the distance of 2: in "enum:A=f" the colon is
    // at 4 and the equals sign at 6, which passes, while "enum:=f" has it at 5 and fails. This
    // also turns down an equals sign that comes before the colon, and an empty file name.
    if (colon == std::string::npos || equals == std::string::npos || equals < colon + 2 || equals + 1 == text.size())
        return false;
    const std::string kind = text.substr(0, colon);
    if (kind == "specdef")
        out.kind = ArchiveWriter::SpecSource::SpecDef;
    else if (kind == "prefab")
        out.kind = ArchiveWriter::SpecSource::Prefab;
    else if (kind == "enum")
        out.kind = ArchiveWriter::SpecSource::EnumNamer;
    else
        return false;
    out.name = text.substr(colon + 1, equals - colon - 1);
    const size_t at = out.name.find('@');
    if (at != std::string::npos)
    {
        // Only a prefab may carry a module, and neither side of the sign may be empty. A specdef
        // or enum name containing the sign is therefore refused instead of being taken whole.
        if (out.kind != ArchiveWriter::SpecSource::Prefab || at == 0 || at + 1 == out.name.size())
            return false;
        // The module is copied out before the name is cut, since the cut discards it: "Door@Shop"
        // gives the module "Shop" and leaves the name "Door".
        out.module = out.name.substr(at + 1);
        out.name.resize(at);
    }
    file = text.substr(equals + 1);
    return true;
}

// Works in two stages. The loop over the items parses arguments and reads files into the lists
// below, and only then are the resources added to the part. A bad item therefore ends the run
// before the scripts are compiled or any output is written.
int Specs(int argc, char** argv)
{
    ArchiveWriter::ArchiveDesc desc;
    // A content pack's archive refers to its own entries (an effect to its sprite sheet) as well
    // as to the start-up content's: the names it holds bind to its own handle, the rest to the
    // context it loads into, which does not search the pack itself.
    desc.bindOwnNames = true;
    int i = 2;
    // Options are accepted only ahead of the base name; the first argument without a leading dash
    // ends them, and an unknown one prints the usage.
    for (; i < argc && argv[i][0] == '-'; ++i)
    {
        if (std::strcmp(argv[i], "--swap") == 0)
            desc.swapped = true;
        else if (std::strcmp(argv[i], "--zlib") == 0)
            desc.zlib = true;
        else
            return Usage();
    }
    // The base name and at least one item must remain.
    if (argc - i < 2)
        return Usage();
    const std::string base = argv[i++];
    // One list per kind: resources of a kind keep their command-line order, while the order
    // between kinds is set by the loops at the end of this function.
    std::vector<ArchiveWriter::SpecSource> sources;
    std::vector<std::pair<std::string, ModelWriter::Mesh>> models;
    std::vector<std::pair<std::string, VoxelSkirtImage>> skirts;
    // Textures that load with the archive: each skirt's mask and normals, the sprite sheets.
    std::vector<TextureContentWriter::Texture> residentTextures;
    std::vector<ParticleEffectDesc> particleEffects;
    std::vector<std::pair<std::string, ModelSetDescription>> modelSets;
    std::vector<std::pair<std::string, std::string>> renderModels;  // file, its text
    std::vector<std::string> crowdSettings;
    std::vector<std::pair<GuestContentWriter::Kind, std::string>> guestContent;
    std::vector<std::tuple<TrackContentWriter::Kind, std::string, TrackContentWriter::Image>> track;
    std::vector<std::string> supportSets;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> trees;
    std::vector<std::pair<std::string, std::vector<float>>> lodProfiles;
    for (; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "tree:", 5) == 0 || std::strncmp(argv[i], "lodprofile:", 11) == 0)
        {
            // Only the two prefixes tested above get here, so the first letter is enough to tell
            // them apart and to choose how many characters to skip.
            const bool tree = argv[i][0] == 't';
            const std::string item = argv[i] + (tree ? 5 : 11);
            const size_t equals = item.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == item.size())
                return Usage();
            const std::string name = item.substr(0, equals), value = item.substr(equals + 1);
            if (!tree)
            {
                std::vector<float> d(4);
                // All four distances are required; "10,20,30" converts only three and prints the
                // usage.
                if (std::sscanf(value.c_str(), "%f,%f,%f,%f", &d[0], &d[1], &d[2], &d[3]) != 4)
                    return Usage();
                lodProfiles.emplace_back(name, d);
                continue;
            }
            std::vector<uint8_t> bytes, image;
            std::string error;
            TreeKit::Species species;
            // The first colour belongs to the bark and the second to the leaves. Zero means the
            // species gave none, and that texture reference stays as the parser left it.
            uint32_t colours[2] = {0, 0};
            const bool parsed = ReadFile(value.c_str(), bytes) &&
                                TreeContentWriter::ParseSpecies(std::string(bytes.begin(), bytes.end()), species, error, colours);
            // A species with colours names textures of its own, which the archive holds.
            const std::string barkFile = TreeContentWriter::BarkTextureFile(name);
            // Both file names live until the end of this pass, so the character pointers handed to
            // the species below are still valid when the tree is written.
            const std::string leafFile = TreeContentWriter::LeafTextureFile(name);
            for (int c = 0; parsed && c < 2; ++c)
                if (colours[c])
                {
                    const std::string& file = c == 0 ? barkFile : leafFile;
                    (c == 0 ? species.barkTexture : species.leafTexture) = file.c_str();
                    // The texture's resource name is derived from the same file name the species
                    // now refers to, which keeps the reference and the stored texture in step.
                    residentTextures.push_back(TextureContentWriter::PatternedTexture(
                        TreeContentWriter::TextureResourceName(file), colours[c], 16, c == 0 ? 28 : 20));
                }
            // The tree is written only from a species that parsed. The error text is filled by the
            // parser alone, so the general message covers the other failures.
            if (!parsed || !TreeContentWriter::WriteTree(species, name, image))
            {
                std::fprintf(stderr, "kestro_archive: %s: %s\n", value.c_str(), error.empty() ? "cannot write the tree" : error.c_str());
                return 1;
            }
            trees.emplace_back(name, std::move(image));
            continue;
        }
        // supportset:NAME: the park's support set under that name.
        if (std::strncmp(argv[i], "supportset:", 11) == 0)
        {
            // The character right behind the prefix is the terminator when no name was given. The
            // crowd settings below use the same test.
            if (!argv[i][11])
                return Usage();
            supportSets.emplace_back(argv[i] + 11);
            continue;
        }
        if (std::strncmp(argv[i], "crowdlocomotion:", 16) == 0)
        {
            if (!argv[i][16])
                return Usage();
            crowdSettings.emplace_back(argv[i] + 16);
            continue;
        }
        // The text before the first colon is offered to the guest kinds. If it is not one of them,
        // the item goes on to the tests below, and the kind variable, which is only set on a
        // match, is not read.
        if (const char* colon = std::strchr(argv[i], ':'))
        {
            GuestContentWriter::Kind kind;
            if (GuestContentWriter::ParseKind(std::string(argv[i], size_t(colon - argv[i])), kind))
            {
                if (!colon[1])
                    return Usage();
                guestContent.emplace_back(kind, colon + 1);
                continue;
            }
        }
        // Track resources: "trackmesh:", "xtrkspl:" and "spl:" name a text file, "trackelement:"
        // gives its spline set inline (NAME=SET or NAME=SET:FLAGS).
        struct TrackPrefix
        {
            const char* prefix;
            TrackContentWriter::Kind kind;
        };
        // The order of the table does not matter: each prefix is compared from the item's first
        // character, so "spl:" does not match an item that starts with "xtrkspl:".
        const TrackPrefix trackPrefixes[] = {{"trackedridetrain:", TrackContentWriter::Kind::TrainType},
                                             {"trackmesh:", TrackContentWriter::Kind::TrackMesh},
                                             {"trackelement:", TrackContentWriter::Kind::TrackElement},
                                             {"xtrkspl:", TrackContentWriter::Kind::SplineSet},
                                             {"spl:", TrackContentWriter::Kind::Spline}};
        // Points into the table above, which is rebuilt for each item, so it must not be kept
        // beyond this pass.
        const TrackPrefix* trackItem = nullptr;
        for (const TrackPrefix& p : trackPrefixes)
            if (std::strncmp(argv[i], p.prefix, std::strlen(p.prefix)) == 0)
                trackItem = &p;
        if (trackItem)
        {
            const std::string item = argv[i] + std::strlen(trackItem->prefix);
            const size_t equals = item.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == item.size())
                return Usage();
            const std::string name = item.substr(0, equals), value = item.substr(equals + 1);
            std::string error;
            TrackContentWriter::Image image;
            // Turns false when the file cannot be read or parsed. A track element reads no file,
            // so for that kind it stays true.
            bool made = true;
            if (trackItem->kind == TrackContentWriter::Kind::TrackElement)
            {
                const size_t colon = value.find(':');
                // Base 0 lets the flags be decimal, octal or hexadecimal: "SetA:0x10" gives the
                // set "SetA" and flags of 16. Without a colon the flags are 0 and the substring
                // below takes the whole value.
                const uint32_t flags = colon == std::string::npos ? 0u : uint32_t(std::strtoul(value.c_str() + colon + 1, nullptr, 0));
                image = TrackContentWriter::WriteElement(value.substr(0, colon), flags);
            }
            else
            {
                std::vector<uint8_t> bytes;
                // The remaining kinds all name a text file. It is read once here, and the kind
                // then selects the parser and the matching writer.
                made = ReadFile(value.c_str(), bytes);
                const std::string text(bytes.begin(), bytes.end());
                if (made && trackItem->kind == TrackContentWriter::Kind::TrackMesh)
                {
                    TrackContentWriter::Mesh mesh;
                    made = TrackContentWriter::ParseMesh(text, mesh, error);
                    image = TrackContentWriter::WriteMesh(mesh);
                }
                else if (made && trackItem->kind == TrackContentWriter::Kind::TrainType)
                {
                    TrackContentWriter::TrainType type;
                    made = TrackContentWriter::ParseTrainType(text, type, error);
                    image = TrackContentWriter::WriteTrainType(type);
                }
                else if (made && trackItem->kind == TrackContentWriter::Kind::SplineSet)
                {
                    std::vector<float> points;
                    made = TrackContentWriter::ParseSplineSet(text, points, error);
                    image = TrackContentWriter::WriteSplineSet(points);
                }
                else if (made)
                {
                    std::vector<TrackContentWriter::SplineNode> nodes;
                    made = TrackContentWriter::ParseSpline(text, nodes, error);
                    image = TrackContentWriter::WriteSpline(nodes);
                }
            }
            // A failed read leaves the error text empty, while a failed parse can supply its own
            // reason; the message falls back accordingly.
            if (!made)
            {
                std::fprintf(stderr, "kestro_archive: %s: %s\n", value.c_str(), error.empty() ? "cannot read" : error.c_str());
                return 1;
            }
            track.emplace_back(trackItem->kind, name, std::move(image));
            continue;
        }
        if (std::strncmp(argv[i], "models2:", 8) == 0)
        {
            std::vector<uint8_t> bytes;
            if (!ReadFile(argv[i] + 8, bytes))
            {
                std::fprintf(stderr, "kestro_archive: cannot read %s\n", argv[i] + 8);
                return 1;
            }
            // Only the reading is done here. The text is parsed after the loop, because that step
            // adds straight to the description and the part; the file name is kept for its error
            // message.
            renderModels.emplace_back(argv[i] + 8, std::string(bytes.begin(), bytes.end()));
            continue;
        }
        if (std::strncmp(argv[i], "particles:", 10) == 0)
        {
            std::vector<uint8_t> bytes;
            std::string error;
            ParticleEffectDesc effect;
            // Parsing is skipped when the read fails. Unlike the other items this one takes no
            // name in front of the file.
            if (!ReadFile(argv[i] + 10, bytes) ||
                !ParticleEffectJson::Parse(std::string(bytes.begin(), bytes.end()), effect, error))
            {
                std::fprintf(stderr, "kestro_archive: %s: %s\n", argv[i] + 10, error.empty() ? "cannot read" : error.c_str());
                return 1;
            }
            particleEffects.push_back(std::move(effect));
            continue;
        }
        if (std::strncmp(argv[i], "spritesheet:", 12) == 0)
        {
            TextureContentWriter::Texture sheet;
            // A malformed sheet names the offending item and returns 1, where most malformed items
            // print the usage.
            if (!TextureContentWriter::ParseSpriteSheet(argv[i] + 12, sheet))
            {
                std::fprintf(stderr, "kestro_archive: malformed sprite sheet \"%s\" (NAME=EDGE:CELLS)\n", argv[i] + 12);
                return 1;
            }
            residentTextures.push_back(std::move(sheet));
            continue;
        }
        if (std::strncmp(argv[i], "model-set:", 10) == 0)
        {
            // model-set:NAME=MODEL[,MODEL...]: a set of those models over two streamed buffers.
            const std::string item = argv[i] + 10;
            const size_t equals = item.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == item.size())
                return Usage();
            std::vector<std::string> names;
            // Takes the names between commas and skips empty ones. For "S=a,b", of length 5, the
            // first pass starts at 2, finds the comma at 3 and takes "a"; the second starts at 4,
            // takes "b" and moves to 6, which ends the loop.
            for (size_t at = equals + 1; at <= item.size();)
            {
                // With no further comma the search returns the largest size value, and the minimum
                // turns that into the end of the item.
                const size_t comma = std::min(item.find(',', at), item.size());
                if (comma > at)
                    names.push_back(item.substr(at, comma - at));
                at = comma + 1;
            }
            modelSets.emplace_back(item.substr(0, equals), SampleModelSet(names));
            continue;
        }
        // Both prefixes are six characters long, so the same offset serves either. The colon is
        // part of the comparison, which keeps "model-set:" and "models2:" from matching here.
        const bool model = std::strncmp(argv[i], "model:", 6) == 0;
        if (model || std::strncmp(argv[i], "skirt:", 6) == 0)
        {
            const std::string item = argv[i] + 6;
            const size_t equals = item.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == item.size())
                return Usage();
            const std::string file = item.substr(equals + 1);
            std::vector<uint8_t> bytes;
            std::string error;
            bool read = ReadFile(file.c_str(), bytes);
            const std::string text(bytes.begin(), bytes.end());
            if (model)
            {
                ModelWriter::Mesh mesh;
                read = read && ModelWriter::ParseMesh(text, mesh, error);
                if (read)
                    models.emplace_back(item.substr(0, equals), std::move(mesh));
            }
            else
            {
                VoxelSkirtDescription skirt;
                VoxelSkirtImage image;
                // Each step runs only if the one before it succeeded, so the writer is given only
                // a skirt that was read and parsed.
                read = read && ParseVoxelSkirtText(text, skirt, error) && WriteVoxelSkirt(skirt, image);
                if (read)
                {
                    const std::string name = item.substr(0, equals);
                    // The textures are made from the parsed description and this resource name, so
                    // they have to be made here, while the description still exists; only the
                    // finished image is kept.
                    for (TextureContentWriter::Texture& t : VoxelSkirtTextures::Make(skirt, name))
                        residentTextures.push_back(std::move(t));
                    skirts.emplace_back(name, std::move(image));
                }
            }
            if (!read)
            {
                std::fprintf(stderr, "kestro_archive: %s: %s\n", file.c_str(), error.empty() ? "cannot read" : error.c_str());
                return 1;
            }
            continue;
        }
        ArchiveWriter::SpecSource source;
        std::string file;
        // An item that matched no earlier prefix has to be a script source, so a mistyped prefix
        // ends here with the usage.
        if (!ParseSpecSource(argv[i], source, file))
            return Usage();
        std::vector<uint8_t> bytes;
        if (!ReadFile(file.c_str(), bytes))
        {
            std::fprintf(stderr, "kestro_archive: cannot read %s\n", file.c_str());
            return 1;
        }
        source.source.assign(bytes.begin(), bytes.end());
        sources.push_back(std::move(source));
    }
    ArchiveWriter::PartDesc main;
    main.name = "main";
    LuaManagerSettings settings;
    // The script manager has to be running while the sources are compiled. It is shut down before
    // the result is looked at, so success and failure leave it in the same state, and it is
    // started even when there are no sources.
    Kestro::LuaManager::Start(0x4000000, settings);
    std::string error;
    const bool compiled = ArchiveWriter::AddSpecSources(desc, main, sources, error);
    Kestro::LuaManager::Shutdown();
    if (!compiled)
    {
        std::fprintf(stderr, "kestro_archive: %s\n", error.c_str());
        return 1;
    }
    for (const auto& [name, mesh] : models)
        ModelWriter::AddModel(desc, main, name, mesh);
    for (const auto& [name, image] : skirts)
        AddVoxelSkirt(desc, main, name, image);
    // Runs once for the whole list, which by now holds the textures of the trees and skirts as
    // well as the sprite sheets. It therefore has to come after the item loop.
    if (!TextureContentWriter::AddResidentTextures(desc, main, residentTextures))
    {
        std::fprintf(stderr, "kestro_archive: a resident texture cannot be written\n");
        return 1;
    }
    for (const ParticleEffectDesc& effect : particleEffects)
        ParticleEffectJson::AddEffect(desc, main, effect);
    for (const auto& [name, set] : modelSets)
    {
        ModelSetImage image;
        // The sets were only described while the items were read; the image is made here, and a
        // set that cannot be written stops the run before any file is stored.
        if (!WriteModelSet(set, image))
        {
            std::fprintf(stderr, "kestro_archive: model set %s cannot be written\n", name.c_str());
            return 1;
        }
        AddModelSet(desc, main, name, set, image);
    }
    for (const auto& [file, text] : renderModels)
        if (!Model2SetWriter::AddModelsFromJson(desc, main, text, error))
        {
            std::fprintf(stderr, "kestro_archive: %s: %s\n", file.c_str(), error.c_str());
            return 1;
        }
    for (const std::string& name : crowdSettings)
        AddCrowdLocomotionSettings(desc, main, name);
    for (const auto& [kind, name] : guestContent)
        GuestContentWriter::AddResource(desc, main, kind, name);
    for (const auto& [kind, name, image] : track)
        TrackContentWriter::AddResource(desc, main, kind, name, image);
    // Each name receives its own copy of the same park set, made anew on every pass.
    for (const std::string& name : supportSets)
        SupportSetContentWriter::AddResource(desc, main, name, SupportSetContentWriter::Write(SupportSetContentWriter::ParkSet()));
    for (const auto& [name, bytes] : trees)
        TreeContentWriter::AddTree(desc, main, name, bytes);
    // The list holds exactly four distances per profile, since shorter input was refused when the
    // item was read; the pointer passed here relies on that.
    for (const auto& [name, d] : lodProfiles)
        TreeContentWriter::AddLodProfile(desc, main, name, d.data());
    // The part is moved in last because the calls above add to it separately from the description.
    // Anything added to the local variable after this would not reach the archive.
    desc.parts.push_back(std::move(main));
    return Write(desc, base);
}
#endif

// Gives the file name without its folder and last extension, which becomes an entry's name:
// "data/park.v2.xml" gives "park.v2". Both kinds of slash are accepted. The folder is removed
// first, so a dot in a folder's name is not mistaken for an extension.
std::string Stem(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
} // namespace

// The commands with a fixed shape are tested first, each together with its argument count. A known
// command with the wrong count matches none of them, reaches the test for "pack" and prints the
// usage.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "build") == 0)
    {
        ArchiveWriter::ArchiveDesc desc;
        std::string error;
        if (!ArchiveWriter::LoadDescriptionFile(argv[2], desc, &error))
        {
            std::fprintf(stderr, "kestro_archive: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        return Write(desc, argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "world") == 0)
    {
        std::vector<WorldDescriptionWriter::World> worlds;
        std::string error;
        if (!WorldDescriptionWriter::LoadWorldsFile(argv[2], worlds, &error))
        {
            std::fprintf(stderr, "kestro_archive: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        // The loader reports problems through the error text, and the archive is made only from a
        // list that loaded completely.
        return Write(WorldDescriptionWriter::WorldArchive(worlds), argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "models") == 0)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        // The read comes first and the parse is skipped if it fails, which leaves the error text
        // empty and selects the fallback message. The resources go into the local part, so it is
        // moved into the description only after this has succeeded.
        if (!ReadFile(argv[2], bytes) ||
            !Model2SetWriter::AddModelsFromJson(desc, main, std::string(bytes.begin(), bytes.end()), error))
        {
            std::fprintf(stderr, "kestro_archive: %s: %s\n", argv[2], error.empty() ? "cannot read" : error.c_str());
            return 1;
        }
        desc.parts.push_back(std::move(main));
        return Write(desc, argv[3]);
    }
    // At least one texture is required here, whereas the two content pack commands below also
    // accept a base name alone.
    if (argc >= 4 && std::strcmp(argv[1], "textures") == 0)
    {
        std::vector<TextureContentWriter::Texture> textures;
        for (int i = 3; i < argc; ++i)
        {
            TextureContentWriter::Texture t;
            if (!TextureContentWriter::ParseTexture(argv[i], t))
            {
                std::fprintf(stderr, "kestro_archive: malformed texture \"%s\"\n", argv[i]);
                return 1;
            }
            textures.push_back(t);
        }
        return Write(TextureContentWriter::TextureArchive(textures), argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "contentpack") == 0)
        return ContentPack(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "packdecl") == 0)
        return PackDeclarations(argc, argv);
#ifdef KESTRO_ARCHIVE_SPECS
    // In a build without KESTRO_ARCHIVE_SPECS this test is absent, so the command prints the usage
    // like an unknown word.
    if (argc >= 3 && std::strcmp(argv[1], "specs") == 0)
        return Specs(argc, argv);
#endif
    // The count is tested first, so argv[1] is read only when it exists. From here on the command
    // is "pack".
    if (argc < 2 || std::strcmp(argv[1], "pack") != 0)
        return Usage();
    ArchiveWriter::ArchiveDesc desc;
    int i = 2;
    for (; i < argc && argv[i][0] == '-'; ++i)
    {
        if (std::strcmp(argv[i], "--swap") == 0)
            desc.swapped = true;
        else if (std::strcmp(argv[i], "--zlib") == 0)
            desc.zlib = true;
        else
            return Usage();
    }
    // The base name, the type and at least one file must remain after the options.
    if (argc - i < 3)
        return Usage();
    const std::string base = argv[i++];
    const std::string type = argv[i++];
    // In "VELK:Text:txt:1" the colons are at 4, 9 and 13, and the version starts at 14. When a
    // colon is missing, the next search begins again at 0 because the largest size value plus one
    // wraps, and it may find an earlier colon; that is why all three positions are checked and not
    // just the last.
    const size_t a = type.find(':'), b = type.find(':', a + 1), c = type.find(':', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos)
        return Usage();
    // The only type registered here, so its index is 0, the number each plain entry below carries.
    desc.types.push_back({type.substr(0, a), type.substr(a + 1, b - a - 1), type.substr(b + 1, c - b - 1),
                          uint16_t(std::strtoul(type.c_str() + c + 1, nullptr, 10))});
    ArchiveWriter::PartDesc main;
    main.name = "main";
    // Decided once for the run, because all the files share the one type.
    const bool databaseType = ArchiveWriter::IsDatabaseType(desc.types[0]);
    for (; i < argc; ++i)
    {
        ArchiveWriter::BlockDesc block;
        if (!ReadFile(argv[i], block.bytes))
        {
            std::fprintf(stderr, "kestro_archive: cannot read %s\n", argv[i]);
            return 1;
        }
        // Database types add their own entries and data through the calls below, so the local
        // block only serves as the read buffer and is dropped at the end of the pass.
        if (databaseType)
        {
            std::string error;
            // The type name separates ready images from XML. An image uses the file's stem both as
            // the entry name and as the database name, while XML is compiled first and can fail
            // with a message.
            if (desc.types[0].name == "Database")
                ArchiveWriter::AddDatabase(desc, main, Stem(argv[i]), Stem(argv[i]), block.bytes);
            else if (!ArchiveWriter::AddDatabaseXml(desc, main, Stem(argv[i]),
                                                    std::string(block.bytes.begin(), block.bytes.end()), &error))
            {
                std::fprintf(stderr, "kestro_archive: %s\n", error.c_str());
                return 1;
            }
            continue;
        }
        // The entry and block numbers are both taken before the pushes, so they name the items
        // about to be added. With plain files they advance together: the third file becomes entry
        // 2, linked to block 2.
        const uint32_t entry = uint32_t(desc.entries.size());
        desc.entries.push_back({Stem(argv[i]), 0});
        // The owner has to be set before the block is moved into the part, since later changes to
        // the local variable would be lost.
        block.owner = entry;
        main.links.push_back({entry, uint32_t(main.blocks.size()), 0});
        main.blocks.push_back(std::move(block));
    }
    // As in the other commands, the finished part joins the description just before writing, and
    // the exit code is the one Write returns.
    desc.parts.push_back(std::move(main));
    return Write(desc, base);
}
