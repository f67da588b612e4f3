// Archives of the engine's resource types read in place through pointers whose data the build's
// content does not hold: one well-formed datum of each ("Default"), its records and texts in blocks
// of one part joined by pointer fix-ups. The layout tests load them; the archive fuzz targets
// start from them.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"
#include "tools/kestro_archive/ControlsContentWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace ResourceLayoutArchives
{
// One part's blocks under construction; block 0 is the datum's record.
class Blocks
{
public:
    // Returns an index, not a reference, since the vector may move its blocks as it grows. Bytes
    // start at zero, so fields a builder leaves alone read as 0. The first call makes block 0, so
    // a builder adds its record before anything else.
    uint32_t Add(size_t bytes)
    {
        m_blocks.push_back({std::vector<uint8_t>(bytes, 0), 16, 0, {}});
        return uint32_t(m_blocks.size() - 1);
    }
    uint32_t Text(const std::string& text)
    {
        // The extra byte stays zero and terminates the text; an empty text still gets a block of
        // one byte.
        const uint32_t b = Add(text.size() + 1);
        std::memcpy(m_blocks[b].bytes.data(), text.data(), text.size());
        return b;
    }
    // The argument's type sets the field's width, which is why callers cast: uint8_t(1) writes one
    // byte, a plain 1 would write four and spill into the next fields. The caller keeps offset
    // plus size within the block.
    template <typename T>
    void Put(uint32_t block, size_t offset, T value)
    {
        std::memcpy(m_blocks[block].bytes.data() + offset, &value, sizeof(T));
    }
    // Only notes the link; the slot's own bytes stay zero in the block. Order matters to the
    // layout test, which takes the last fix-up noted and puts raw bytes in its slot.
    void Point(uint32_t block, size_t offset, uint32_t target, uint32_t targetOffset = 0)
    {
        m_fixups.push_back({block, uint32_t(offset), target, targetOffset});
    }
    // The slot points at a new text.
    void PointText(uint32_t block, size_t offset, const std::string& text) { Point(block, offset, Text(text)); }
    // The slot points at a new array of count text slots.
    uint32_t PointTexts(uint32_t block, size_t offset, const std::vector<std::string>& texts)
    {
        // Two texts make a 16-byte list with slots at 0 and 8, each pointing at a text block of
        // its own.
        const uint32_t list = Add(texts.size() * 8);
        for (size_t i = 0; i < texts.size(); ++i)
            PointText(list, i * 8, texts[i]);
        Point(block, offset, list);
        return list;
    }

    ArchiveWriter::ArchiveDesc Archive(const ArchiveWriter::TypeDesc& type) const
    {
        ArchiveWriter::ArchiveDesc desc;
        desc.types.push_back(type);
        desc.entries = {{"Default", 0}};
        ArchiveWriter::PartDesc main;
        main.name = "main";
        // Copied rather than moved, so the builder is left unchanged.
        main.blocks = m_blocks;
        main.pointerFixups = m_fixups;
        main.links = {{0, 0, 0}};
        desc.parts.push_back(main);
        return desc;
    }

private:
    std::vector<ArchiveWriter::BlockDesc> m_blocks;
    std::vector<ArchiveWriter::PointerFixupDesc> m_fixups;
};

inline ArchiveWriter::ArchiveDesc Spline(bool packed)
{
    Blocks b;
    const uint32_t record = b.Add(16);
    const uint16_t nodes = 3;
    // For three nodes this gives 16 * 4 = 64 bytes packed, one element more than the node count,
    // or 36 * 3 = 108 unpacked.
    const size_t bytes = packed ? 16 * (nodes + 1) : 36 * nodes;
    const uint32_t data = b.Add(bytes);
    // Fills the whole array with floats that cycle from 0 to 6: 16 of them packed, 27 unpacked.
    for (size_t i = 0; i < bytes / 4; ++i)
        b.Put(data, i * 4, float(i % 7));
    b.Point(record, 0, data);
    b.Put(record, 8, nodes);
    // Must agree with the size chosen above, as the node count is the same for both forms.
    b.Put(record, 11, uint8_t(packed ? 1 : 0));
    b.Put(record, 12, 10.0f);
    return b.Archive({"Kestro", "SplineRes", "spl", 1});
}

inline ArchiveWriter::ArchiveDesc AssetPackage()
{
    Blocks b;
    const uint32_t record = b.Add(16);
    b.PointText(record, 0, "packs\\scenery");
    b.Put(record, 8, uint8_t(1));
    return b.Archive({"Kestro", "AssetPackageRes", "assetPkg", 2});
}

inline ArchiveWriter::ArchiveDesc StreamManagerSpec()
{
    Blocks b;
    const uint32_t record = b.Add(16);
    // One block holds both 32-byte groups side by side, so group 1 starts at 32 and its fields are
    // at g * 32 plus their offset.
    const uint32_t groups = b.Add(2 * 32);
    for (uint32_t g = 0; g < 2; ++g)
    {
        b.PointText(groups, g * 32, g ? "Scenery" : "Default");
        // Gives 64 for the first group and 128 for the second.
        b.Put(groups, g * 32 + 8, uint32_t(64 << g));
        const uint32_t table = b.Add(2 * 8);
        b.Put(table, 0, uint32_t(512));
        b.Put(table, 4, uint32_t(128));
        b.Put(table, 8, uint32_t(0));
        b.Put(table, 12, uint32_t(32));
        b.Point(groups, g * 32 + 16, table);
        // Counts the table's 8-byte rows, here (512, 128) and (0, 32), not its bytes or numbers.
        b.Put(groups, g * 32 + 24, uint32_t(2));
    }
    b.Point(record, 0, groups);
    // Matches the two groups above; the layout test raises this byte to 3 to get a count past the
    // array.
    b.Put(record, 8, uint32_t(2));
    b.Put(record, 12, 0.25f);
    return b.Archive({"Kestro", "StreamManagerSpec", "stmspec", 1});
}

// A statement record at offset of block: one named text parameter with a default.
inline void Statement(Blocks& b, uint32_t block, size_t offset, const std::string& name)
{
    // Fills 32 bytes from offset: parameter pointer at 0, parameter count at 8, name at 16,
    // statement text at 24. The caller has already added a block with that much room.
    const uint32_t parameter = b.Add(24);
    b.Put(parameter, 0, uint8_t(1));
    b.Put(parameter, 1, uint8_t(3));
    b.Put(parameter, 2, uint16_t(1));
    // Spelled with its colon, exactly as the placeholder appears in the statement text below.
    b.PointText(parameter, 8, ":name");
    const uint32_t value = b.Add(24);
    b.PointText(value, 16, "guest");
    b.Point(parameter, 16, value);
    b.Point(block, offset, parameter);
    b.Put(block, offset + 8, uint32_t(1));
    b.PointText(block, offset + 16, name);
    b.PointText(block, offset + 24, "SELECT id FROM Guests WHERE name = :name");
}

inline ArchiveWriter::ArchiveDesc PreparedStatement()
{
    Blocks b;
    // The argument is evaluated before the call, so the record becomes block 0 ahead of the blocks
    // Statement adds.
    Statement(b, b.Add(32), 0, "GuestByName");
    return b.Archive({"Kestro", "PreparedStatement", "preparedstatement", 1});
}

inline ArchiveWriter::ArchiveDesc StatementCollection()
{
    Blocks b;
    const uint32_t record = b.Add(16);
    // The records lie in one array, not behind a list of pointers, so the second begins at byte
    // 32.
    const uint32_t statements = b.Add(2 * 32);
    Statement(b, statements, 0, "First");
    Statement(b, statements, 32, "Second");
    b.Point(record, 0, statements);
    b.Put(record, 8, uint32_t(2));
    return b.Archive({"Kestro", "PreparedStatementCollection", "pscollection", 1});
}

inline ArchiveWriter::ArchiveDesc MergeDetails()
{
    Blocks b;
    const uint32_t record = b.Add(40);
    b.PointTexts(record, 0, {"Guests", "Rides"});
    b.PointTexts(record, 8, {"GuestView"});
    b.PointTexts(record, 16, {"First", "Second", "Third"});
    b.PointText(record, 24, "Park");
    // The three counts follow the order of the lists above: 2, 1 and 3. They differ in value, and
    // the first is two bytes wide where the others are one.
    b.Put(record, 32, uint16_t(2));
    b.Put(record, 34, uint8_t(1));
    b.Put(record, 35, uint8_t(3));
    return b.Archive({"Kestro", "MergeDetails", "mergedetails", 1});
}

inline ArchiveWriter::ArchiveDesc EnumNamer()
{
    Blocks b;
    const uint32_t record = b.Add(16);
    // Must equal the number of names in the list below.
    b.Put(record, 0, uint32_t(3));
    b.PointTexts(record, 8, {"Default", "Small", "Large"});
    return b.Archive({"Kestro", "EnumNamer", "enumnamer", 1});
}

// A controls resource as the content tool compiles it: one block, its pointers fix-ups within it.
inline ArchiveWriter::ArchiveDesc Controls(const char* source)
{
    ArchiveWriter::ArchiveDesc desc;
    // The part has to exist before the call, which takes a reference to it along with the
    // description that owns it.
    desc.parts.emplace_back();
    desc.parts[0].name = "main";
    ArchiveWriter::AddControlsXml(desc, desc.parts[0], "Default", source);
    return desc;
}

inline std::vector<ArchiveWriter::ArchiveDesc> All()
{
    // The spline appears twice to cover both node forms. An archive added here needs a type and at
    // least one pointer fix-up in its first part, since the layout test reads types[0] and takes
    // the last fix-up of parts[0].
    return {Spline(false), Spline(true), AssetPackage(), StreamManagerSpec(), PreparedStatement(),
            StatementCollection(), MergeDetails(), EnumNamer(),
            Controls("<InputDevice ID=\"Pad\" Type=\"XB360Pad\"><AlternateID>Spare</AlternateID>"
                     "<LogicalControl Name=\"Pad_A\">But_A</LogicalControl></InputDevice>"),
            Controls("<LogicalControls><LogicalButton Name=\"Go\"><Chord><Binding>KB_Key_G</Binding></Chord>"
                     "</LogicalButton><LogicalValue Name=\"Zoom\"><Binding>Mouse_ZAxis</Binding></LogicalValue>"
                     "<LogicalAxis Name=\"ZoomAxis\"><LogicalValue Name=\"Zoom\"/></LogicalAxis>"
                     "<LogicalPosition Name=\"Stick\"><LogicalAxisX Name=\"ZoomAxis\"/></LogicalPosition>"
                     "</LogicalControls>")};
}
} // namespace ResourceLayoutArchives
