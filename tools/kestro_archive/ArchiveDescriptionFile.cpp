// Archive description files to writer descriptions. Names resolve in two passes: every type,
// entry, part, block and label is known before a pointer, link or fix-up that names one is
// resolved, so a slot may point forward and across parts.
#include "tools/kestro_archive/ArchiveDescriptionFile.h"

#include "tools/kestro_archive/ControlsContentWriter.h"
#include "tools/kestro_archive/DatabaseContentWriter.h"
#include "tools/kestro_archive/InterfaceRecordWriter.h"
#include "tools/kestro_archive/MovieContentWriter.h"
#include "tools/kestro_archive/FontContentWriter.h"
#include "tools/kestro_archive/LuaModuleWriter.h"
#include "tools/kestro_archive/MaterialContentWriter.h"
#include "tools/kestro_archive/Model2SetWriter.h"
#include "tools/kestro_archive/ParticleEffectJson.h"
#include "tools/kestro_archive/TextureContentWriter.h"
#include "tools/kestro_archive/WorldDescriptionWriter.h"

#include "tools/kestro_archive/DescriptionJson.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace ArchiveWriter
{
namespace
{
// One piece ("file" or "zeros") stays within this; the whole archive's blocks share 32-bit
// offsets, which the writer checks.
constexpr uint64_t kMaxPieceBytes = uint64_t(1) << 30;

// Names one byte of the archive's block data: the index of a part, the index of a block inside
// that part, and a byte offset from the start of that block. The indices follow the order in which
// parts and blocks are appended to m_out, so a Location stays valid only while nothing is inserted
// before them. Place stores kNoBlock as the block when a null place is allowed.
struct Location
{
    uint32_t part = 0, block = 0, offset = 0;
};

// A pointer slot of block data, resolved once every label of every part is known.
struct PendingPointer
{
    // The eight zero bytes that Piece reserved for the pointer. The slot's part is also the
    // default part for a target text without a "part/" prefix.
    Location slot;
    // The target exactly as the description wrote it, for example "body+16" or "main/body". It is
    // kept as text because the block or label may be defined later in the same part or in a later
    // part.
    std::string target;
    // The JSON path of the piece, kept so that a name which fails to resolve in pass two is still
    // reported at the place where it was written.
    std::string where;
};

// Block ids and labels of one part: name -> (block, offset).
using PlaceMap = std::map<std::string, std::pair<uint32_t, uint32_t>>;

// Turns one parsed JSON tree into one ArchiveDesc. Run drives the whole job; the other methods
// append to m_out and to the lookup maps, and return false after recording a message in error,
// upon which the caller stops at once. The maps are not cleared between runs, so a Parser serves a
// single Run. After a failure m_out is left partly filled.
class Parser : public DescriptionJson
{
public:
    // out is held by reference and written to during the whole run, so it must outlive the parser.
    // baseFolder is copied; ReadFile puts it in front of relative names.
    Parser(const std::string& baseFolder, ArchiveDesc& out) : m_base(baseFolder), m_out(out) {}
    bool Run(yajl_val root);

private:
    bool Options(yajl_val root);
    bool Types(yajl_val types);
    bool Entries(yajl_val entries);
    // The three index lookups turn a JSON value into a position in m_out.types, m_out.entries or
    // m_out.parts. An integer is treated as a raw index and a text as a name, so an id made of
    // digits must be written as a string.
    bool TypeIndex(yajl_val v, uint32_t& out, const std::string& where);
    bool EntryIndex(yajl_val v, uint32_t& out, const std::string& where);
    bool PartIndex(yajl_val v, uint32_t& out, const std::string& where);

    bool PartBlocks(yajl_val part, uint32_t index, const std::string& where);
    bool Block(yajl_val block, uint32_t part, const std::string& where);
    // Names a place of the part (a block id or a label); a name used twice is refused.
    bool NamePlace(uint32_t part, const std::string& name, uint32_t block, uint32_t offset, const std::string& where);
    // block tells where the bytes will end up, and is null for the data of a group's chunk, which
    // has no block that a fix-up or label could refer to. With a block given, bytes must start
    // empty, because slot and label offsets are taken from bytes.size().
    bool Data(yajl_val data, std::vector<uint8_t>& bytes, const Location* block, const std::string& where);
    bool Piece(yajl_val piece, std::vector<uint8_t>& bytes, const Location* block,
               std::vector<std::pair<std::string, uint32_t>>& strings, const std::string& where);
    bool Numbers(const char* kind, yajl_val v, std::vector<uint8_t>& bytes, const std::string& where);
    void Put(std::vector<uint8_t>& bytes, const void* value, size_t size) const;
    bool ReadFile(const std::string& name, std::vector<uint8_t>& bytes, const std::string& where);
    // "movies": movie sources packed as "UIMovieFile" resources of the main part.
    bool Movies(yajl_val list);
    // "controls": controls XML compiled into "InputDevice" and "LogicalControls" resources of the
    // main part.
    bool Controls(yajl_val list);
    // "movieDefinitions" and "fontGroups": the interface's "UIMovieDefinition" and
    // "UIFontGroupData" records of the main part.
    bool MovieDefinitions(yajl_val list);
    bool FontGroups(yajl_val list);
    // "icons": "UserInterfaceIconData" records {name, image, texture (optional)} of the main part.
    bool Icons(yajl_val list);
    bool LuaModule(yajl_val v, bool record, std::vector<uint8_t>& bytes, const std::string& where);

    bool PartRecords(yajl_val part, uint32_t index, const std::string& where);
    // An {"entry", "at"} item of the part's links and entry fix-ups.
    bool EntryAt(yajl_val item, uint32_t part, bool allowNone, uint32_t& entry, Location& place,
                 const std::string& where);
    // Checks the alignment of the block as well as the offset inside it, since both decide where
    // the linked byte ends up.
    bool Linkable(const BlockDesc& block, uint32_t offset, const std::string& where);
    bool Target(const std::string& text, uint32_t defaultPart, Location& out, const std::string& where);
    bool Place(yajl_val v, uint32_t defaultPart, bool global, bool allowNone, Location& out,
               const std::string& where);
    bool ArchiveRecords(yajl_val root);
    // Database resources of the main part: an image made from an SQL script, or a statement,
    // statement collection or merge description compiled from its XML.
    bool Databases(yajl_val list);
    // The texture items under key, each parsed by parse (false names the item and form).
    bool TextureItems(yajl_val root, const char* key, bool (*parse)(const std::string&, TextureContentWriter::Texture&),
                      const char* form, std::vector<TextureContentWriter::Texture>& out);
    bool Debug(yajl_val debug);

    // Folder that relative file names of the description are resolved against.
    std::string m_base;
    ArchiveDesc& m_out;
    // Ids to positions for types and entries, and names to positions for parts. Ids are a matter
    // of the description alone: they are used for lookups here and are not stored in the type or
    // entry records.
    std::map<std::string, uint32_t> m_typeIds, m_entryIds, m_partIds;
    // Entry names need not be unique, so this is a multimap. EntryIndex counts the matches to tell
    // a clear name from an ambiguous one.
    std::multimap<std::string, uint32_t> m_entryNames;
    // One map per part, indexed by part number. Block ids and labels share the map, so a label may
    // not repeat a block id of its part, while two parts may use the same name.
    std::vector<PlaceMap> m_places;
    // Links made by the "entry" key of blocks, one list per part. They are gathered in pass one
    // and become the start of the part's links in PartRecords.
    std::vector<std::vector<LinkDesc>> m_blockLinks;
    // Filled by the "pointer" pieces of block data in pass one and resolved by Run, in the order
    // they were read, once all blocks have their bytes.
    std::vector<PendingPointer> m_pointers;
};

// Reads the texts under key and hands each one to parse, which knows the short form of that kind
// of texture. parse only reports success or failure, so form supplies the message that tells the
// user what was expected. Parsing stops at the first bad item, and the callers then add nothing
// from the list.
bool Parser::TextureItems(yajl_val root, const char* key,
                          bool (*parse)(const std::string&, TextureContentWriter::Texture&), const char* form,
                          std::vector<TextureContentWriter::Texture>& out)
{
    const yajl_val items = Get(root, key);
    for (size_t i = 0; i < Count(items); ++i)
    {
        std::string text;
        TextureContentWriter::Texture t;
        const std::string where = Index("", key, i);
        if (!Text(At(items, i), text, where))
            return false;
        if (!parse(text, t))
            return Fail(where, form);
        out.push_back(std::move(t));
    }
    return true;
}

bool Parser::Run(yajl_val root)
{
    // The full list of top-level keys. A new section has to be added here as well as being read
    // further down.
    if (!Keys(root,
              {"version", "byteOrder", "compression", "compressionKind", "streamed", "perPartFiles", "partHashIndex",
               "partSizes", "auxLongNames", "bindOwnNames", "entryWords1", "noEntryWord", "extraWords", "mainPart",
               "types", "entries", "parts", "linkedArchives", "references", "crossFixups", "aux", "debug", "worlds",
               "databases", "textures", "residentTextures", "spriteSheets", "fonts", "fragmentMaterials", "models2", "movies",
               "particles", "controls", "movieDefinitions", "fontGroups", "icons"},
              ""))
        return false;
    // This order is needed. Options sets m_out.swapped, which Put consults while block data is
    // read; Types must be filled before Entries can resolve each entry's type; and both must be
    // known before blocks and groups name entries.
    if (!Options(root) || !Types(Get(root, "types")) || !Entries(Get(root, "entries")))
        return false;
    const yajl_val parts = Get(root, "parts");
    if (!Count(parts))
        return Fail("parts", "at least one part is expected");
    // Pass one: part names, blocks, their bytes and labels.
    for (size_t i = 0; i < Count(parts); ++i)
    {
        std::string name;
        const std::string where = Index("", "parts", i);
        if (!Text(Get(At(parts, i), "name"), name, Member(where, "name")))
            return false;
        // emplace leaves the map alone when the name is already there and reports that through
        // second, so a repeated part name is refused instead of replacing the first part.
        if (!m_partIds.emplace(name, uint32_t(i)).second)
            return Fail(where, "two parts named \"" + name + "\"");
        m_out.parts.emplace_back();
        m_out.parts.back().name = name;
    }
    // The number of parts is final for pass one. PartBlocks and Block keep references into
    // m_out.parts while they read data, and those would dangle if the list grew in between.
    m_places.resize(m_out.parts.size());
    m_blockLinks.resize(m_out.parts.size());
    for (size_t i = 0; i < Count(parts); ++i)
        if (!PartBlocks(At(parts, i), uint32_t(i), Index("", "parts", i)))
            return false;
    // Pass two: everything that names a block, label, entry or part.
    for (const PendingPointer& p : m_pointers)
    {
        // Sorts each pending pointer by where its target lies. A slot in part 0 that names a block
        // of part 0 becomes a pointer fix-up of that part; if it names a block of part 2, it
        // becomes an archive-wide cross fix-up that carries both part numbers and an addend of 0.
        Location target;
        if (!Target(p.target, p.slot.part, target, p.where))
            return false;
        if (target.part == p.slot.part)
            m_out.parts[p.slot.part].pointerFixups.push_back({p.slot.block, p.slot.offset, target.block, target.offset});
        else
            m_out.crossFixups.push_back(
                {p.slot.part, p.slot.block, p.slot.offset, target.part, target.block, target.offset, 0});
    }
    // Part records can name places in any part, so they wait until every part's blocks and labels
    // have been read.
    for (size_t i = 0; i < Count(parts); ++i)
        if (!PartRecords(At(parts, i), uint32_t(i), Index("", "parts", i)))
            return false;
    // Without a "mainPart" key the part named "main" is used, or else the first part. The count
    // comes first because operator[] on a map would insert the missing name. The main part must be
    // settled before ArchiveRecords, where it is the default part of places, and before the
    // sections below, which add their resources to it.
    m_out.mainPart = m_partIds.count("main") ? m_partIds["main"] : 0;
    if (const yajl_val main = Get(root, "mainPart"))
        if (!PartIndex(main, m_out.mainPart, "mainPart"))
            return false;
    if (!ArchiveRecords(root) || !Debug(Get(root, "debug")))
        return false;
    // World descriptions come last: their entries and blocks follow everything named above.
    std::vector<WorldDescriptionWriter::World> worlds;
    std::string worldError;
    if (!WorldDescriptionWriter::ReadWorlds(Get(root, "worlds"), worlds, worldError))
    {
        // ReadWorlds is not a member and reports through its own string, so its message is copied
        // to error, where ParseDescription picks it up.
        error = worldError;
        return false;
    }
    WorldDescriptionWriter::AddWorlds(m_out, m_out.mainPart, worlds);
    // The sections from here on are handled in this fixed order, whatever order their keys have in
    // the JSON, so the order of the calls decides the order in which they add to the archive.
    if (!Databases(Get(root, "databases")) || !Movies(Get(root, "movies")) || !Controls(Get(root, "controls")) ||
        !MovieDefinitions(Get(root, "movieDefinitions")) || !FontGroups(Get(root, "fontGroups")) ||
        !Icons(Get(root, "icons")))
        return false;
    // Streamed textures, in the command line's form; their level parts make the set streamed.
    std::vector<TextureContentWriter::Texture> list;
    if (!TextureItems(root, "textures", &TextureContentWriter::ParseTexture,
                      "expected NAME=FORMAT[cube]:WxH:MIPS[,WxH:MIPS...][@STREAM]", list))
        return false;
    // With no textures in the description the call is left out, so that this step leaves the set
    // as it is.
    if (!list.empty())
        TextureContentWriter::AddTextures(m_out, list);
    // Patterned surface textures that load with the main part.
    std::vector<TextureContentWriter::Texture> residentList;
    if (!TextureItems(root, "residentTextures", &TextureContentWriter::ParsePatternedTexture,
                      "expected NAME=AARRGGBB:EDGE:VARIATION", residentList))
        return false;
    // The main part is looked up by its index for each call. A reference kept from before the
    // textures were added could be left dangling if the list of parts grew.
    if (!TextureContentWriter::AddResidentTextures(m_out, m_out.parts[m_out.mainPart], residentList))
        return Fail("residentTextures", "a texture cannot be written");
    // Sprite sheets of soft round cells, which particle effects draw with, resident likewise.
    std::vector<TextureContentWriter::Texture> sheets;
    if (!TextureItems(root, "spriteSheets", &TextureContentWriter::ParseSpriteSheet, "expected NAME=EDGE:CELLS", sheets))
        return false;
    if (!TextureContentWriter::AddResidentTextures(m_out, m_out.parts[m_out.mainPart], sheets))
        return Fail("spriteSheets", "a texture cannot be written");
    // Particle effects, one JSON file each.
    const yajl_val particles = Get(root, "particles");
    for (size_t i = 0; i < Count(particles); ++i)
    {
        std::string file;
        const std::string where = Index("", "particles", i);
        std::vector<uint8_t> bytes;
        if (!Text(At(particles, i), file, where) || !ReadFile(file, bytes, where))
            return false;
        // A fresh description for each file, so no value carries over from one effect to the next.
        // The message names the file as well as the list item, since the fault lies inside that
        // file.
        ParticleEffectDesc effect;
        std::string effectError;
        if (!ParticleEffectJson::Parse(std::string(bytes.begin(), bytes.end()), effect, effectError))
            return Fail(where, file + ": " + effectError);
        ParticleEffectJson::AddEffect(m_out, m_out.parts[m_out.mainPart], effect);
    }
    // Fragment materials in their text form.
    const yajl_val materials = Get(root, "fragmentMaterials");
    std::vector<MaterialContentWriter::NamedMaterial> materialList;
    for (size_t i = 0; i < Count(materials); ++i)
    {
        std::string text;
        const std::string where = Index("", "fragmentMaterials", i);
        // The slot is made first so that ParseMaterial can fill it in place. If the text is bad,
        // the whole run fails and the half-filled item is never used.
        materialList.emplace_back();
        if (!Text(At(materials, i), text, where))
            return false;
        if (!MaterialContentWriter::ParseMaterial(text, materialList.back()))
            return Fail(where, "expected NAME=EFFECT[/TAG][;PARAMETER=#AARRGGBB|@TEXTURE|i:N|f:X[,Y,Z,W]...]");
    }
    // Materials are added in one call after all the texts have parsed, so a bad text stops the run
    // before any material is added.
    MaterialContentWriter::AddMaterials(m_out, materialList);
    // The renderers' model sets of models files (the models command's form), into the main part.
    const yajl_val models = Get(root, "models2");
    for (size_t i = 0; i < Count(models); ++i)
    {
        std::string file;
        const std::string where = Index("", "models2", i);
        std::vector<uint8_t> bytes;
        if (!Text(At(models, i), file, where) || !ReadFile(file, bytes, where))
            return false;
        std::string modelError;
        if (!Model2SetWriter::AddModelsFromJson(m_out, m_out.parts[m_out.mainPart],
                                                std::string(bytes.begin(), bytes.end()), modelError))
            return Fail(where, modelError);
    }
    // Debug fonts by name, each with the engine's debug font glyphs.
    const yajl_val fonts = Get(root, "fonts");
    std::vector<std::string> fontNames;
    for (size_t i = 0; i < Count(fonts); ++i)
    {
        std::string name;
        if (!Text(At(fonts, i), name, Index("", "fonts", i)))
            return false;
        fontNames.push_back(name);
    }
    FontContentWriter::AddFonts(m_out, fontNames);
    return true;
}

// Reads each movie source file and packs it before adding it under its entry name. The packer gets
// the base folder as well as the text, and its reason is reported against the "file" member,
// because that is the key the user has to look at.
bool Parser::Movies(yajl_val list)
{
    return Each(list, "", "movies", [&](yajl_val item, const std::string& where, size_t) {
        std::string entry, file;
        if (!Keys(item, {"entry", "file"}, where) || !Text(Get(item, "entry"), entry, Member(where, "entry")) ||
            !Text(Get(item, "file"), file, Member(where, "file")))
            return false;
        std::vector<uint8_t> text, movie;
        if (!ReadFile(file, text, Member(where, "file")))
            return false;
        std::string reason;
        if (!ArchiveWriter::PackMovieSource(std::string(text.begin(), text.end()), m_base, movie, reason))
            return Fail(Member(where, "file"), reason);
        ArchiveWriter::AddMovieFile(m_out, m_out.parts[m_out.mainPart], entry, movie);
        return true;
    });
}

// Builds one definition record per item from plain values in the JSON; no other file is read.
// Optional keys keep the defaults of MovieDefinitionSpec, except depth, which becomes 0 when the
// key is absent.
bool Parser::MovieDefinitions(yajl_val list)
{
    return Each(list, "", "movieDefinitions", [&](yajl_val item, const std::string& where, size_t) {
        MovieDefinitionSpec d;
        int64_t depth = 0;
        if (!Keys(item, {"name", "group", "prefix", "options", "depth", "scale", "tolerance", "lists", "layers", "bridges",
                         "inputKinds", "services"},
                  where) ||
            !Text(Get(item, "name"), d.name, Member(where, "name")) || !OptionalText(item, "group", d.group, where) ||
            !OptionalText(item, "prefix", d.prefix, where) || !OptionalUnsigned(item, "options", d.options, where) ||
            (Get(item, "depth") && !Signed(Get(item, "depth"), -32768, 32767, depth, Member(where, "depth"))) ||
            !Texts(Get(item, "services"), d.services, Member(where, "services")))
            return false;
        // The limits given to Signed above are those of a 16-bit signed number, so this cast
        // cannot change the value.
        d.depth = int16_t(depth);
        const yajl_val lists = Get(item, "lists");
        // Checked before the loop because i indexes d.lists directly: with at most five lists, i
        // runs from 0 to 4. Fewer lists leave the remaining ones as they were.
        if (Count(lists) > 5)
            return Fail(Member(where, "lists"), "at most 5 name lists");
        for (size_t i = 0; i < Count(lists); ++i)
            if (!Texts(At(lists, i), d.lists[i], Index(where, "lists", i)))
                return false;
        // The three keys share one form, an array of numbers from 0 to 255, and differ only in the
        // list they fill. Layers are stored as unsigned words, bridges and input kinds as signed
        // ones.
        for (const char* key : {"layers", "bridges", "inputKinds"})
        {
            const yajl_val values = Get(item, key);
            for (size_t i = 0; i < Count(values); ++i)
            {
                int64_t v = 0;
                if (!Signed(At(values, i), 0, 255, v, Index(where, key, i)))
                    return false;
                if (std::strcmp(key, "layers") == 0)
                    d.layers.push_back(uint32_t(v));
                else
                    (std::strcmp(key, "bridges") == 0 ? d.bridges : d.inputKinds).push_back(int32_t(v));
            }
        }
        AddMovieDefinition(m_out, m_out.parts[m_out.mainPart], d);
        return true;
    });
}

bool Parser::FontGroups(yajl_val list)
{
    return Each(list, "", "fontGroups", [&](yajl_val item, const std::string& where, size_t) {
        FontGroupSpec g;
        if (!Keys(item, {"name", "libraries", "mappings"}, where) || !Text(Get(item, "name"), g.name, Member(where, "name")) ||
            !Texts(Get(item, "libraries"), g.libraries, Member(where, "libraries")))
            return false;
        const yajl_val mappings = Get(item, "mappings");
        for (size_t i = 0; i < Count(mappings); ++i)
        {
            std::vector<std::string> pair;
            // A mapping that is not a list of texts and one with the wrong number of texts get the
            // same message. The size check also guards the two element accesses below.
            if (!Texts(At(mappings, i), pair, Index(where, "mappings", i)) || pair.size() != 2)
                return Fail(Index(where, "mappings", i), "expected [font name, target font name]");
            g.mappings.push_back({pair[0], pair[1]});
        }
        AddFontGroup(m_out, m_out.parts[m_out.mainPart], g);
        return true;
    });
}

bool Parser::Icons(yajl_val list)
{
    return Each(list, "", "icons", [&](yajl_val item, const std::string& where, size_t) {
        std::string name, image, texture;
        if (!Keys(item, {"name", "image", "texture"}, where) || !Text(Get(item, "name"), name, Member(where, "name")) ||
            !Text(Get(item, "image"), image, Member(where, "image")))
            return false;
        if (Get(item, "texture") && !Text(Get(item, "texture"), texture, Member(where, "texture")))
            return false;
        AddIcon(m_out, m_out.parts[m_out.mainPart], name, image, texture);
        return true;
    });
}

// Works like Movies, except that compiling and adding are one call. Fail is evaluated only when
// that call returns false, and then gives the item's result.
bool Parser::Controls(yajl_val list)
{
    return Each(list, "", "controls", [&](yajl_val item, const std::string& where, size_t) {
        std::string entry, file;
        if (!Keys(item, {"entry", "file"}, where) || !Text(Get(item, "entry"), entry, Member(where, "entry")) ||
            !Text(Get(item, "file"), file, Member(where, "file")))
            return false;
        std::vector<uint8_t> text;
        if (!ReadFile(file, text, Member(where, "file")))
            return false;
        std::string reason;
        return ArchiveWriter::AddControlsXml(m_out, m_out.parts[m_out.mainPart], entry,
                                             std::string(text.begin(), text.end()), &reason) ||
               Fail(Member(where, "file"), reason);
    });
}

// Takes two kinds of source. With "sql" the script is run into an image first and the image is
// then added; with "xml" the text is compiled and added in one step. The optional "name" plays a
// part only in the SQL form.
bool Parser::Databases(yajl_val list)
{
    return Each(list, "", "databases", [&](yajl_val item, const std::string& where, size_t) {
        std::string entry, name, sql, xml;
        if (!Keys(item, {"entry", "name", "sql", "xml"}, where) || !Text(Get(item, "entry"), entry, Member(where, "entry")) ||
            !OptionalText(item, "name", name, where) || !OptionalText(item, "sql", sql, where) ||
            !OptionalText(item, "xml", xml, where))
            return false;
        // The two flags are equal when both keys are empty and when both are given, so this single
        // test refuses both cases. Past this line exactly one of the texts is non-empty, which the
        // choices below rely on.
        if (sql.empty() == xml.empty())
            return Fail(where, "one of \"sql\" and \"xml\" is expected");
        std::vector<uint8_t> text;
        if (!ReadFile(sql.empty() ? xml : sql, text, Member(where, sql.empty() ? "xml" : "sql")))
            return false;
        const std::string source(text.begin(), text.end());
        std::string reason;
        PartDesc& main = m_out.parts[m_out.mainPart];
        if (!xml.empty())
            return ArchiveWriter::AddDatabaseXml(m_out, main, entry, source, &reason) || Fail(Member(where, "xml"), reason);
        std::vector<uint8_t> image;
        if (!ArchiveWriter::ImageFromSql(source, image, &reason))
            return Fail(Member(where, "sql"), reason);
        // The database takes the name of its entry when the description gives no name of its own.
        ArchiveWriter::AddDatabase(m_out, main, entry, name.empty() ? entry : name, image);
        return true;
    });
}

// Fills the archive-wide settings and copies "extraWords" and "linkedArchives" in the order
// written. Only the form of the values is checked here; whether the settings suit each other is
// not judged.
bool Parser::Options(yajl_val root)
{
    if (!OptionalUnsigned(root, "version", m_out.version, "") || !Flag(root, "streamed", m_out.streamed, "") ||
        !Flag(root, "perPartFiles", m_out.perPartFiles, "") || !Flag(root, "partHashIndex", m_out.partHash, "") ||
        !Flag(root, "partSizes", m_out.partSizes, "") || !Flag(root, "auxLongNames", m_out.auxLongNames, "") ||
        !Flag(root, "bindOwnNames", m_out.bindOwnNames, "") || !Flag(root, "entryWords1", m_out.entryWords1, "") ||
        !Flag(root, "noEntryWord", m_out.noEntryWord, "") ||
        !OptionalUnsigned(root, "compressionKind", m_out.compressionKind, ""))
        return false;
    if (!Choice(root, "byteOrder", "native", "swapped", m_out.swapped) ||
        !Choice(root, "compression", "stored", "zlib", m_out.zlib))
        return false;
    if (!Each(Get(root, "extraWords"), "", "extraWords", [&](yajl_val w, const std::string& at, size_t) {
            uint64_t v = 0;
            if (!Unsigned(w, 0xFFFFFFFFu, v, at))
                return false;
            m_out.extraWords.push_back(uint32_t(v));
            return true;
        }))
        return false;
    return Texts(Get(root, "linkedArchives"), m_out.linkedArchives, "linkedArchives");
}

// Each item appends exactly one type, and a failure ends the run, so the index i recorded for the
// id is also the type's position in m_out.types.
bool Parser::Types(yajl_val types)
{
    return Each(types, "", "types", [&](yajl_val t, const std::string& where, size_t i) {
        TypeDesc type;
        if (!Keys(t, {"id", "category", "name", "extension", "version", "keyFromName"}, where) ||
            !Text(Get(t, "category"), type.category, Member(where, "category")) ||
            !Text(Get(t, "name"), type.name, Member(where, "name")) ||
            !Text(Get(t, "extension"), type.extension, Member(where, "extension")) ||
            !OptionalUnsigned(t, "version", type.version, where) || !Flag(t, "keyFromName", type.keyFromName, where))
            return false;
        if (!Id(t, m_typeIds, uint32_t(i), where))
            return false;
        m_out.types.push_back(std::move(type));
        return true;
    });
}

// An entry may be used by name, by id or by both, so the name goes into the multimap in addition
// to the id lookup. Both record i, which equals the entry's position in m_out.entries because one
// record is appended per item.
bool Parser::Entries(yajl_val entries)
{
    return Each(entries, "", "entries", [&](yajl_val e, const std::string& where, size_t i) {
        EntryDesc entry;
        if (!Keys(e, {"id", "name", "type"}, where) || !Text(Get(e, "name"), entry.name, Member(where, "name")) ||
            !TypeIndex(Get(e, "type"), entry.type, Member(where, "type")))
            return false;
        if (!Id(e, m_entryIds, uint32_t(i), where))
            return false;
        m_entryNames.emplace(entry.name, uint32_t(i));
        m_out.entries.push_back(std::move(entry));
        return true;
    });
}

// A type by its id, its name or its extension (the one type that has it), or its index.
bool Parser::TypeIndex(yajl_val v, uint32_t& out, const std::string& where)
{
    // A description with a single type may leave "type" out of its entries. The comma expression
    // here and below stores the index and then returns true.
    if (!v && m_out.types.size() == 1)
        return out = 0, true;
    if (!v)
        return Fail(where, "a type is expected");
    if (YAJL_IS_INTEGER(v))
        return RawIndex(v, m_out.types.size(), out, where);
    std::string text;
    if (!Text(v, text, where))
        return false;
    // Ids are tried first, so an id hides a type whose name or extension is the same text.
    if (auto it = m_typeIds.find(text); it != m_typeIds.end())
        return out = it->second, true;
    uint32_t found = 0, matches = 0;
    // Counts types, not matching fields: a type whose name and extension both equal the text
    // counts once. If two types have the extension "dat", the text "dat" gives two matches and is
    // refused, and an id or index must be used.
    for (uint32_t i = 0; i < m_out.types.size(); ++i)
        if (m_out.types[i].name == text || m_out.types[i].extension == text)
            found = i, ++matches;
    if (matches != 1)
        return Fail(where, (matches ? "more than one type is \"" : "no type is \"") + text + "\"");
    out = found;
    return true;
}

// An entry by its id, its name (when one entry has it), "name:extension", or its raw index.
bool Parser::EntryIndex(yajl_val v, uint32_t& out, const std::string& where)
{
    // The limit is the 32-bit range and not the current number of entries, so a raw index is not
    // compared with the entries read so far.
    if (YAJL_IS_INTEGER(v))
        return RawIndex(v, uint64_t(1) << 32, out, where);
    std::string text;
    if (!Text(v, text, where))
        return false;
    if (auto it = m_entryIds.find(text); it != m_entryIds.end())
        return out = it->second, true;
    // The whole text is tried as a name before any colon is looked at, so an entry whose own name
    // contains a colon can still be named plainly.
    if (m_entryNames.count(text) == 1)
        return out = m_entryNames.find(text)->second, true;
    if (m_entryNames.count(text) > 1)
        return Fail(where, "more than one entry is named \"" + text + "\"; use name:extension or an id");
    // Splits at the last colon, so "ui:menu:tex" means the entry "ui:menu" whose type has the
    // extension "tex". Among entries that share both name and extension, the one listed first is
    // taken, since a multimap keeps equal keys in the order they were inserted.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos)
    {
        const auto range = m_entryNames.equal_range(text.substr(0, colon));
        for (auto it = range.first; it != range.second; ++it)
            if (m_out.types[m_out.entries[it->second].type].extension == text.substr(colon + 1))
                return out = it->second, true;
    }
    return Fail(where, "no entry \"" + text + "\"");
}

bool Parser::PartIndex(yajl_val v, uint32_t& out, const std::string& where)
{
    if (YAJL_IS_INTEGER(v))
        return RawIndex(v, m_out.parts.size(), out, where);
    std::string text;
    if (!Text(v, text, where))
        return false;
    auto it = m_partIds.find(text);
    if (it == m_partIds.end())
        return Fail(where, "no part \"" + text + "\"");
    out = it->second;
    return true;
}

// Pass one for a single part: its own settings and its blocks. The keys for links, fix-ups, groups
// and the directory are accepted here but read only by PartRecords in pass two.
bool Parser::PartBlocks(yajl_val part, uint32_t index, const std::string& where)
{
    PartDesc& p = m_out.parts[index];
    if (!Keys(part,
              {"name", "stored", "cpuBytes", "gpuBytes", "blocks", "links", "entryFixups", "pointerFixups", "groups",
               "directory"},
              where) ||
        !Flag(part, "stored", p.stored, where) || !OptionalUnsigned(part, "cpuBytes", p.cpuBytes, where) ||
        !OptionalUnsigned(part, "gpuBytes", p.gpuBytes, where))
        return false;
    const yajl_val blocks = Get(part, "blocks");
    if (!Array(blocks, Member(where, "blocks")))
        return false;
    for (size_t i = 0; i < Count(blocks); ++i)
        if (!Block(At(blocks, i), index, Index(where, "blocks", i)))
            return false;
    return true;
}

// Appends one block and reads its data. The steps depend on each other: the block's index is fixed
// first, its id and links refer to that index, the record is appended, and only then are the bytes
// read and stored.
bool Parser::Block(yajl_val object, uint32_t part, const std::string& where)
{
    PartDesc& p = m_out.parts[part];
    // The index the block will get once it is appended. It stays right because nothing else is
    // appended to this part's blocks before the push_back below.
    const Location self{part, uint32_t(p.blocks.size()), 0};
    BlockDesc block;
    if (!Keys(object, {"id", "entry", "owner", "alignment", "data", "debugSpans"}, where) ||
        !OptionalUnsigned(object, "alignment", block.alignment, where))
        return false;
    if (block.alignment == 0)
        return Fail(Member(where, "alignment"), "must not be 0");
    std::string id;
    if (!OptionalText(object, "id", id, where))
        return false;
    // A block id names offset 0 of its block, so it works just like a label at the very start of
    // the data.
    if (Get(object, "id") && !NamePlace(part, id, self.block, 0, where))
        return false;
    if (const yajl_val entry = Get(object, "entry"))
    {
        uint32_t e;
        if (!EntryIndex(entry, e, Member(where, "entry")))
            return false;
        // "entry" makes the entry the owner of the block and also links it to offset 0. An "owner"
        // key further down replaces the owner but leaves this link in place, so a block may hold
        // one entry's data and belong to another.
        block.owner = e;
        // Offset 0 always fits, so this is really a test of the block's alignment: 4, 8 or 16
        // pass, while 1, 2 or 6 are refused. It must come after the alignment has been read.
        if (!Linkable(block, 0, Member(where, "entry")))
            return false;
        m_blockLinks[part].push_back({e, self.block, 0});
    }
    if (const yajl_val owner = Get(object, "owner"))
        if (!EntryIndex(owner, block.owner, Member(where, "owner")))
            return false;
    const yajl_val spans = Get(object, "debugSpans");
    // Spans are collected in the local block, so this has to happen before the block is moved into
    // the part.
    if (!Each(spans, where, "debugSpans", [&](yajl_val s, const std::string& at, size_t) {
        DebugSpanDesc span;
        if (!Keys(s, {"start", "source", "item", "word"}, at) || !OptionalUnsigned(s, "start", span.start, at) ||
            !OptionalUnsigned(s, "source", span.source, at) || !OptionalUnsigned(s, "word", span.word, at) ||
            !OptionalText(s, "item", span.itemPath, at))
            return false;
        block.spans.push_back(std::move(span));
        return true;
    }))
        return false;
    // The block is in place before its data is read so that labels and slots can name it.
    p.blocks.push_back(std::move(block));
    std::vector<uint8_t> bytes;
    if (!Data(Get(object, "data"), bytes, &self, Member(where, "data")))
        return false;
    // The bytes are stored only once they are complete. Until then the block in m_out has no
    // bytes, which is why Target, which checks offsets against the block's size, must not be
    // called during pass one.
    m_out.parts[part].blocks[self.block].bytes = std::move(bytes);
    return true;
}

bool Parser::NamePlace(uint32_t part, const std::string& name, uint32_t block, uint32_t offset,
                   const std::string& where)
{
    return m_places[part].emplace(name, std::make_pair(block, offset)).second ||
           Fail(where, "the name \"" + name + "\" is used twice in the part");
}

// Accepts no data at all, a single string, or an array of pieces that are appended one after
// another. Pieces that need the block's position add fix-ups, labels or pending pointers as a side
// effect while the bytes grow.
bool Parser::Data(yajl_val data, std::vector<uint8_t>& bytes, const Location* block, const std::string& where)
{
    if (!data)
        return true;
    if (YAJL_IS_STRING(data))
    {
        const char* s = YAJL_GET_STRING(data);
        bytes.insert(bytes.end(), s, s + std::strlen(s));
        return true;
    }
    if (!Array(data, where))
        return false;
    // Texts of "stringPointer" pieces go after the block's other bytes, each once.
    std::vector<std::pair<std::string, uint32_t>> strings;
    for (size_t i = 0; i < Count(data); ++i)
        if (!Piece(At(data, i), bytes, block, strings, where + "[" + std::to_string(i) + "]"))
            return false;
    // Maps each text to the offset where it was placed. For a block of 16 bytes with slots at 0
    // and 8 that both point to "ab", the text and its ending zero go to offset 16 once, and both
    // fix-ups lead there.
    std::map<std::string, uint32_t> placed;
    for (const auto& [text, slot] : strings)
    {
        auto it = placed.find(text);
        if (it == placed.end())
        {
            it = placed.emplace(text, uint32_t(bytes.size())).first;
            bytes.insert(bytes.end(), text.begin(), text.end());
            bytes.push_back(0);
        }
        // block is not null here: Piece refuses "stringPointer" when there is no block, so the
        // list is empty for chunk data. The target lies in the same block as the slot, so the
        // fix-up can be recorded at once and need not wait for pass two.
        m_out.parts[block->part].pointerFixups.push_back({block->block, slot, block->block, it->second});
    }
    return true;
}

// Appends one value in the archive's byte order. Only the bytes just added are reversed: the
// 32-bit value 0x11223344 is appended as 44 33 22 11 and becomes 11 22 33 44 when swapped. It must
// be called once per value, since reversing several values together would also reverse their
// order. Raw pieces such as "bytes", "hex" and "file" do not pass through here and keep their
// order.
void Parser::Put(std::vector<uint8_t>& bytes, const void* value, size_t size) const
{
    const auto* b = static_cast<const uint8_t*>(value);
    const size_t at = bytes.size();
    bytes.insert(bytes.end(), b, b + size);
    // Block bytes are in the byte order of the archive's fields, like every multi-byte value
    // the writing machine stores.
    if (m_out.swapped)
        std::reverse(bytes.begin() + long(at), bytes.end());
}

// Writes one number or an array of numbers of the same kind. The kind's first letter gives the
// class and the digits after it the width in bits, so "u16" is an unsigned value of two bytes. No
// padding is added between values or before the first one.
bool Parser::Numbers(const char* kind, yajl_val v, std::vector<uint8_t>& bytes, const std::string& where)
{
    const size_t n = YAJL_IS_ARRAY(v) ? Count(v) : 1;
    for (size_t i = 0; i < n; ++i)
    {
        const yajl_val x = YAJL_IS_ARRAY(v) ? At(v, i) : v;
        const std::string at = YAJL_IS_ARRAY(v) ? where + "[" + std::to_string(i) + "]" : where;
        const char type = kind[0];
        const int bits = std::atoi(kind + 1);
        if (type == 'f')
        {
            if (!YAJL_IS_NUMBER(x))
                return Fail(at, "a number is expected");
            const double d = YAJL_GET_DOUBLE(x);
            if (bits == 32)
            {
                const float f = float(d);
                Put(bytes, &f, 4);
            }
            else
                Put(bytes, &d, 8);
            continue;
        }
        uint64_t u = 0;
        if (type == 'u')
        {
            // For 16 bits the limit is 65535. The 64-bit case is separate because shifting a
            // 64-bit value by 64 is undefined.
            if (!Unsigned(x, bits == 64 ? ~0ull : (1ull << bits) - 1, u, at))
                return false;
        }
        else
        {
            int64_t s = 0;
            // For 8 bits max is 127 and the lower limit -max - 1 is -128. INT64_MAX is used
            // directly for 64 bits, since the shift would leave the range of a signed value.
            const int64_t max = bits == 64 ? INT64_MAX : (int64_t(1) << (bits - 1)) - 1;
            if (!Signed(x, -max - 1, max, s, at))
                return false;
            // The conversion keeps the two's complement bits, so the low bytes are right at any
            // width: -2 as "i16" ends in 0xFFFE and is written as FE FF before any swapping.
            u = uint64_t(s);
        }
        // The low bytes of the value on this little-endian machine.
        Put(bytes, &u, size_t(bits / 8));
    }
    return true;
}

bool Parser::ReadFile(const std::string& name, std::vector<uint8_t>& bytes, const std::string& where)
{
    // With the base folder "data", "a.bin" becomes "data/a.bin", while "/tmp/a.bin" is used as it
    // stands. An empty name is not joined, so it does not turn into the folder itself.
    const std::string path = name.empty() || name[0] == '/' || m_base.empty() ? name : m_base + "/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return Fail(where, "cannot open \"" + path + "\"");
    uint8_t buffer[65536];
    size_t n, read = 0;
    // The size is added up before the buffer is appended, so the buffer that crosses the limit is
    // dropped and the loop ends. A file of exactly kMaxPieceBytes still passes. The count covers
    // this file alone, not bytes that were there before.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && (read += n) <= kMaxPieceBytes)
        bytes.insert(bytes.end(), buffer, buffer + n);
    // The error state has to be read before fclose, after which the stream may no longer be used.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (read > kMaxPieceBytes)
        return Fail(where, "\"" + path + "\" is larger than a block may be");
    return ok || Fail(where, "cannot read \"" + path + "\"");
}

// Appends one piece of data. The single key of the object names its kind. Kinds that only produce
// bytes come first and work in blocks and chunks alike; those after the test of block also need to
// know where the bytes lie.
bool Parser::Piece(yajl_val piece, std::vector<uint8_t>& bytes, const Location* block,
                   std::vector<std::pair<std::string, uint32_t>>& strings, const std::string& where)
{
    if (YAJL_IS_STRING(piece))
    {
        const char* s = YAJL_GET_STRING(piece);
        bytes.insert(bytes.end(), s, s + std::strlen(s));
        return true;
    }
    // With exactly one key there is no doubt about which kind is meant or in which order things
    // are written.
    if (!YAJL_IS_OBJECT(piece) || piece->u.object.len != 1)
        return Fail(where, "a string or an object with one key is expected");
    const std::string kind = piece->u.object.keys[0];
    const yajl_val v = piece->u.object.values[0];
    const std::string at = Member(where, kind.c_str());
    static const char* const kNumbers[] = {"u8", "u16", "u32", "u64", "i8", "i16", "i32", "i64", "f32", "f64"};
    for (const char* n : kNumbers)
        if (kind == n)
            return Numbers(n, v, bytes, at);
    std::string text;
    uint64_t n = 0;
    if (kind == "bytes" || kind == "cstring")
    {
        if (!Text(v, text, at))
            return false;
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (kind == "cstring")
            bytes.push_back(0);
        return true;
    }
    if (kind == "hex")
    {
        if (!Text(v, text, at))
            return false;
        // Blanks, tabs and newlines are dropped before the check, so "DE AD" and "D EAD" give the
        // same two bytes. The check on the remaining digits comes before conversion, so strtoul is
        // handed two valid digits each time.
        std::string digits;
        for (char c : text)
            if (c != ' ' && c != '\n' && c != '\t')
                digits += c;
        if (digits.size() % 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return Fail(at, "pairs of hexadecimal digits are expected");
        for (size_t i = 0; i < digits.size(); i += 2)
            bytes.push_back(uint8_t(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
        return true;
    }
    if (kind == "file")
        return Text(v, text, at) && ReadFile(text, bytes, at);
    if (kind == "zeros")
    {
        if (!Unsigned(v, kMaxPieceBytes, n, at))
            return false;
        bytes.resize(bytes.size() + n, 0);
        return true;
    }
    if (kind == "align")
    {
        if (!Unsigned(v, 1u << 16, n, at))
            return false;
        // Zero would make the remainder below a division by zero.
        if (n == 0)
            return Fail(at, "must not be 0");
        // Pads relative to the start of this data, not to an address. With 5 bytes present, an
        // alignment of 16 adds 11 zeros; with 16 present it adds none. For the result to be
        // aligned in the archive too, the block's own alignment must be at least as strict.
        while (bytes.size() % n)
            bytes.push_back(0);
        return true;
    }
    if (kind == "luaModuleRecord" || kind == "luaModuleContents")
        return LuaModule(v, kind == "luaModuleRecord", bytes, at);
    if (!block)
        return Fail(at, "\"" + kind + "\" belongs in block data, not in chunks");
    // Taken before the slot is added, so it marks the slot's first byte. A label uses the same
    // offset without adding anything, and therefore names whatever piece follows it.
    const Location slot{block->part, block->block, uint32_t(bytes.size())};
    if (kind == "label")
    {
        return Text(v, text, at) && NamePlace(slot.part, text, slot.block, slot.offset, at);
    }
    if (kind != "pointer" && kind != "stringPointer" && kind != "entryPointer" && kind != "reference")
        return Fail(where, "unknown piece \"" + kind + "\"");
    // Each kind of slot is eight zero bytes, and the fix-up records say what belongs there. No
    // padding is put in front, so a description that needs an aligned slot has to place an "align"
    // piece before it.
    bytes.resize(bytes.size() + 8, 0);
    if (YAJL_IS_NULL(v) && kind != "entryPointer" && kind != "reference")
        return true;  // a null pointer
    if (kind == "pointer")
    {
        if (!Text(v, text, at))
            return false;
        m_pointers.push_back({slot, text, at});
        return true;
    }
    if (kind == "stringPointer")
    {
        if (!Text(v, text, at))
            return false;
        // Only noted here, because the text itself goes after all other bytes of the block, and
        // their number is not known yet.
        strings.emplace_back(text, slot.offset);
        return true;
    }
    if (kind == "entryPointer")
    {
        uint32_t e;
        if (!EntryIndex(v, e, at))
            return false;
        // Entries are known before any block is read, so this fix-up can be made at once, unlike a
        // pointer to a block or label.
        m_out.parts[slot.part].entryFixups.push_back({slot.block, slot.offset, e});
        return true;
    }
    if (!Text(v, text, at))
        return false;
    // The slot is recorded under a name that is not looked up here. References found in block data
    // come before those of the top-level "references" list, which ArchiveRecords appends later.
    m_out.references.push_back({text, slot.part, slot.block, slot.offset});
    return true;
}

// {"chunk": text, "chunkFile": path, "name": text, "third": text, "words": [a, b],
// "requireOnLoad": bool}: a script module's fixed record or its stream contents.
bool Parser::LuaModule(yajl_val v, bool record, std::vector<uint8_t>& bytes, const std::string& where)
{
    LuaModuleDesc module;
    std::string chunk, chunkFile, third;
    if (!Keys(v, {"chunk", "chunkFile", "name", "third", "words", "requireOnLoad"}, where) ||
        !OptionalText(v, "chunk", chunk, where) || !OptionalText(v, "chunkFile", chunkFile, where) ||
        !Text(Get(v, "name"), module.name, Member(where, "name")) || !OptionalText(v, "third", third, where) ||
        !Flag(v, "requireOnLoad", module.requireOnLoad, where))
        return false;
    // "chunkFile" and "chunk" may be given together: the file's bytes come first and the inline
    // text follows them.
    if (!chunkFile.empty() && !ReadFile(chunkFile, module.chunk, Member(where, "chunkFile")))
        return false;
    module.chunk.insert(module.chunk.end(), chunk.begin(), chunk.end());
    module.third.assign(third.begin(), third.end());
    const yajl_val words = Get(v, "words");
    if (words)
    {
        // module.words takes exactly two values, and the loop reads both without a further check.
        // If the key is absent, the words keep their defaults.
        if (Count(words) != 2)
            return Fail(Member(where, "words"), "two numbers are expected");
        for (size_t i = 0; i < 2; ++i)
        {
            uint64_t w = 0;
            if (!Unsigned(At(words, i), 0xFFFFFFFFu, w, Index(where, "words", i)))
                return false;
            module.words[i] = uint32_t(w);
        }
    }
    const std::vector<uint8_t> out = record ? LuaModuleRecordBytes(module) : LuaModuleContentsBytes(module);
    bytes.insert(bytes.end(), out.begin(), out.end());
    return true;
}

// "[part/]name[+offset]": a block id or label of the part (the default part without a prefix).
bool Parser::Target(const std::string& text, uint32_t defaultPart, Location& out, const std::string& where)
{
    std::string name = text;
    out.part = defaultPart;
    const size_t slash = name.find('/');
    if (slash != std::string::npos)
    {
        auto it = m_partIds.find(name.substr(0, slash));
        if (it == m_partIds.end())
            return Fail(where, "no part \"" + name.substr(0, slash) + "\"");
        out.part = it->second;
        name = name.substr(slash + 1);
    }
    uint64_t offset = 0;
    const size_t plus = name.rfind('+');
    if (plus != std::string::npos)
    {
        const std::string digits = name.substr(plus + 1);
        char* end = nullptr;
        // Base 0 accepts decimal and 0x forms, so "+16" and "+0x10" are the same, while a leading
        // zero means octal. Characters after the number are refused through end, and a value too
        // large for 64 bits comes back as the largest one and fails the range test.
        offset = std::strtoull(digits.c_str(), &end, 0);
        if (digits.empty() || *end || offset > 0xFFFFFFFFu)
            return Fail(where, "bad offset in \"" + text + "\"");
        name = name.substr(0, plus);
    }
    const PlaceMap& places = m_places[out.part];
    auto it = places.find(name);
    if (it == places.end())
        return Fail(where, "no block or label \"" + name + "\" in part \"" + m_out.parts[out.part].name + "\"");
    out.block = it->second.first;
    // A label has an offset of its own, to which the written one is added: "body+8" with the label
    // "body" at 16 gives 24. Both are at most 32 bits wide, so their sum cannot wrap in 64 bits.
    offset += it->second.second;
    // The position just past the last byte is allowed, so a label after the last piece can be a
    // target. In a block of 24 bytes, offset 24 passes and 25 is refused.
    if (offset > m_out.parts[out.part].blocks[out.block].bytes.size())
        return Fail(where, "\"" + text + "\" lies past the end of its block");
    out.offset = uint32_t(offset);
    return true;
}

// A place: a target text, null (no block, where allowed) or the raw numbers [block, offset]
// ([part, block, offset] where global).
bool Parser::Place(yajl_val v, uint32_t defaultPart, bool global, bool allowNone, Location& out,
                   const std::string& where)
{
    if (!v)
        return Fail(where, "a place is expected");
    if (YAJL_IS_NULL(v))
    {
        if (!allowNone)
            return Fail(where, "a place is expected");
        // The place has no block, and kNoBlock must not be used as an index into the part's
        // blocks.
        out = {defaultPart, kNoBlock, 0};
        return true;
    }
    if (YAJL_IS_STRING(v))
        return Target(YAJL_GET_STRING(v), defaultPart, out, where);
    // The block and offset are the last two numbers in either form. [1, 4, 16] means part 1, block
    // 4, offset 16 where global; [4, 16] means the same block and offset in the default part.
    const size_t n = global ? 3 : 2;
    if (!YAJL_IS_ARRAY(v) || Count(v) != n)
        return Fail(where, global ? "a target text or [part, block, offset] is expected"
                                  : "a target text or [block, offset] is expected");
    uint64_t block = 0, offset = 0;
    out.part = defaultPart;
    if (global && !PartIndex(At(v, 0), out.part, where))
        return false;
    if (!Unsigned(At(v, n - 2), 0xFFFFFFFFu, block, where) || !Unsigned(At(v, n - 1), 0xFFFFFFFFu, offset, where))
        return false;
    out.block = uint32_t(block);
    out.offset = uint32_t(offset);
    return true;
}

// An entry's data word keeps two flag bits below its address: linked data must sit on a
// 4-byte boundary, or the entry would read as flagged and its address would lose those bits.
bool Parser::Linkable(const BlockDesc& block, uint32_t offset, const std::string& where)
{
    if (block.alignment % 4 || offset % 4)
        return Fail(where, "linked data must lie on a 4-byte boundary (block alignment and offset)");
    return true;
}

bool Parser::EntryAt(yajl_val item, uint32_t part, bool allowNone, uint32_t& entry, Location& place,
                     const std::string& where)
{
    return Keys(item, {"entry", "at"}, where) && EntryIndex(Get(item, "entry"), entry, Member(where, "entry")) &&
           Place(Get(item, "at"), part, false, allowNone, place, Member(where, "at"));
}

// Pass two for one part. It adds the records that name places or entries to those already gathered
// from the block data, and then reads the groups and the optional directory.
bool Parser::PartRecords(yajl_val part, uint32_t index, const std::string& where)
{
    PartDesc& p = m_out.parts[index];
    // This replaces the list, so it has to run before the explicit links are added. Links from
    // blocks' "entry" keys come first, in block order, and the items of "links" follow.
    p.links = m_blockLinks[index];
    if (!Each(Get(part, "links"), where, "links", [&](yajl_val l, const std::string& at, size_t) {
        uint32_t entry = 0;
        Location place;
        if (!EntryAt(l, index, true, entry, place, at))
            return false;
        // The check needs an existing block, so it runs only for a text target. A null place has
        // no block to look at, and raw numbers are passed on as written.
        if (YAJL_IS_STRING(Get(l, "at")) && !Linkable(p.blocks[place.block], place.offset, Member(at, "at")))
            return false;
        p.links.push_back({entry, place.block, place.offset});
        return true;
    }))
        return false;
    if (!Each(Get(part, "entryFixups"), where, "entryFixups", [&](yajl_val f, const std::string& at, size_t) {
        uint32_t entry = 0;
        Location place;
        if (!EntryAt(f, index, false, entry, place, at))
            return false;
        p.entryFixups.push_back({place.block, place.offset, entry});
        return true;
    }))
        return false;
    if (!Each(Get(part, "pointerFixups"), where, "pointerFixups", [&](yajl_val f, const std::string& at, size_t) {
        Location slot, target;
        if (!Keys(f, {"slot", "target"}, at) || !Place(Get(f, "slot"), index, false, false, slot, Member(at, "slot")) ||
            !Place(Get(f, "target"), index, false, false, target, Member(at, "target")))
            return false;
        // A text may carry a "part/" prefix that leads elsewhere. This record has no room for a
        // part number, so such a place would silently be taken as a block of this part.
        if (slot.part != index || target.part != index)
            return Fail(at, "pointer fix-ups stay inside their part; use crossFixups");
        p.pointerFixups.push_back({slot.block, slot.offset, target.block, target.offset});
        return true;
    }))
        return false;
    if (!Each(Get(part, "groups"), where, "groups", [&](yajl_val g, const std::string& at, size_t) {
        GroupDesc group;
        if (!Keys(g, {"entry", "directoryGroup", "cpuBytes", "gpuBytes", "chunks"}, at) ||
            !EntryIndex(Get(g, "entry"), group.entry, Member(at, "entry")) ||
            !OptionalUnsigned(g, "directoryGroup", group.directoryGroup, at) ||
            !OptionalUnsigned(g, "cpuBytes", group.cpuBytes, at) || !OptionalUnsigned(g, "gpuBytes", group.gpuBytes, at))
            return false;
        // Chunk data uses the same pieces as block data but is read with a null block, so labels,
        // pointers and references are refused in it.
        if (!Each(Get(g, "chunks"), at, "chunks", [&](yajl_val c, const std::string& ck, size_t) {
                ChunkDesc chunk;
                if (!Keys(c, {"parameter", "data"}, ck) || !OptionalUnsigned(c, "parameter", chunk.parameter, ck) ||
                    !Data(Get(c, "data"), chunk.bytes, nullptr, Member(ck, "data")))
                    return false;
                group.chunks.push_back(std::move(chunk));
                return true;
            }))
            return false;
        p.groups.push_back(std::move(group));
        return true;
    }))
        return false;
    const yajl_val directory = Get(part, "directory");
    if (!directory)
        return true;
    const std::string dw = Member(where, "directory");
    if (!Keys(directory, {"groupRanges", "namedLinks"}, dw))
        return false;
    // The presence of the key is what turns the directory on; an empty object gives a directory
    // without ranges or named links.
    p.directory = true;
    if (!Each(Get(directory, "groupRanges"), dw, "groupRanges", [&](yajl_val r, const std::string& at, size_t) {
        GroupRangeDesc range{0, 0};
        if (!Keys(r, {"entry", "firstNamedLink"}, at) || !EntryIndex(Get(r, "entry"), range.entry, Member(at, "entry")) ||
            !OptionalUnsigned(r, "firstNamedLink", range.firstNamedLink, at))
            return false;
        p.groupRanges.push_back(range);
        return true;
    }))
        return false;
    return Each(Get(directory, "namedLinks"), dw, "namedLinks", [&](yajl_val l, const std::string& at, size_t) {
        NamedLinkDesc link{0, 0};
        if (!Keys(l, {"entry", "link"}, at) || !EntryIndex(Get(l, "entry"), link.entry, Member(at, "entry")) ||
            !OptionalUnsigned(l, "link", link.linkIndex, at))
            return false;
        p.namedLinks.push_back(link);
        return true;
    });
}

// Reads the records that belong to the archive as a whole. Their places are global: raw numbers
// start with a part, and a text without a prefix is looked up in the main part, which is why Run
// settles mainPart before this call.
bool Parser::ArchiveRecords(yajl_val root)
{
    if (!Each(Get(root, "references"), "", "references", [&](yajl_val r, const std::string& at, size_t) {
        ReferenceDesc reference;
        Location slot;
        if (!Keys(r, {"name", "slot"}, at) || !Text(Get(r, "name"), reference.name, Member(at, "name")) ||
            !Place(Get(r, "slot"), m_out.mainPart, true, false, slot, Member(at, "slot")))
            return false;
        reference.part = slot.part;
        reference.block = slot.block;
        reference.offset = slot.offset;
        m_out.references.push_back(std::move(reference));
        return true;
    }))
        return false;
    if (!Each(Get(root, "crossFixups"), "", "crossFixups", [&](yajl_val x, const std::string& at, size_t) {
        Location slot, target;
        CrossFixupDesc fixup{};
        if (!Keys(x, {"slot", "target", "addend"}, at) ||
            !Place(Get(x, "slot"), m_out.mainPart, true, false, slot, Member(at, "slot")) ||
            !Place(Get(x, "target"), m_out.mainPart, true, false, target, Member(at, "target")) ||
            !OptionalUnsigned(x, "addend", fixup.addend, at))
            return false;
        fixup.slotPart = slot.part;
        fixup.slotBlock = slot.block;
        fixup.slotOffset = slot.offset;
        fixup.targetPart = target.part;
        fixup.targetBlock = target.block;
        fixup.targetOffset = target.offset;
        // These follow the cross fix-ups that Run made from "pointer" pieces. Only those written
        // out here can carry an addend.
        m_out.crossFixups.push_back(fixup);
        return true;
    }))
        return false;
    return Each(Get(root, "aux"), "", "aux", [&](yajl_val a, const std::string& at, size_t) {
        AuxDesc record{0, {}, 0};
        if (!Keys(a, {"entry", "suffix", "value"}, at) || !EntryIndex(Get(a, "entry"), record.entry, Member(at, "entry")) ||
            !Text(Get(a, "suffix"), record.suffix, Member(at, "suffix")) || !OptionalUnsigned(a, "value", record.value, at))
            return false;
        m_out.aux.push_back(std::move(record));
        return true;
    });
}

// Debug data is switched on by the key's presence, even if the object is empty. Without the key
// nothing is changed.
bool Parser::Debug(yajl_val debug)
{
    if (!debug)
        return true;
    if (!Keys(debug, {"roots", "files", "sources"}, "debug"))
        return false;
    m_out.debugData = true;
    if (!OptionalText(debug, "roots", m_out.debugRoots, "debug") ||
        !Texts(Get(debug, "files"), m_out.debugFiles, "debug.files"))
        return false;
    return Each(Get(debug, "sources"), "debug", "sources", [&](yajl_val s, const std::string& at, size_t) {
        DebugSourceDesc source;
        if (!Keys(s, {"path", "item", "file", "entry", "wordA", "wordB"}, at) ||
            !OptionalUnsigned(s, "file", source.fileWord, at) || !OptionalUnsigned(s, "wordA", source.wordA, at) ||
            !OptionalUnsigned(s, "wordB", source.wordB, at))
            return false;
        if (!OptionalText(s, "path", source.sourcePath, at) || !OptionalText(s, "item", source.itemName, at))
            return false;
        if (const yajl_val entry = Get(s, "entry"))
            if (!EntryIndex(entry, source.entry, Member(at, "entry")))
                return false;
        m_out.debugSources.push_back(std::move(source));
        return true;
    });
}
} // namespace

bool ParseDescription(const std::string& json, const std::string& baseFolder, ArchiveDesc& out, std::string* error)
{
    // Starts from a clean description, so nothing from an earlier use of out is mixed in. On
    // failure the caller gets a partly filled one and should use only the error text.
    out = ArchiveDesc();
    char message[512] = {};
    const yajl_val root = yajl_tree_parse(json.c_str(), message, sizeof message);
    if (!root)
    {
        if (error)
            *error = std::string("not JSON: ") + message;
        return false;
    }
    Parser parser(baseFolder, out);
    const bool ok = parser.Run(root);
    // The tree is freed on success and failure alike. The parser keeps copies of the texts and no
    // pointers into the tree, so its error can still be read afterwards.
    yajl_tree_free(root);
    if (!ok && error)
        *error = parser.error;
    return ok;
}

// Reads the whole file into memory and parses it with the file's own folder as the base, so a
// description can name its data files relative to itself and does not depend on the working
// directory of the caller.
bool LoadDescriptionFile(const std::string& path, ArchiveDesc& out, std::string* error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    const bool readOk = !std::ferror(f);
    std::fclose(f);
    if (!readOk)
    {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    const size_t slash = path.find_last_of('/');
    // "data/park.json" gives the base folder "data"; a bare "park.json" gives ".", the current
    // folder.
    return ParseDescription(text, slash == std::string::npos ? std::string(".") : path.substr(0, slash), out, error);
}
} // namespace ArchiveWriter
