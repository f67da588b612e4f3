// The interface records' byte layouts.
#include "tools/kestro_archive/InterfaceRecordWriter.h"

#include "tools/kestro_archive/RecordBlock.h"

#include <cstring>

namespace ArchiveWriter
{
// Lays out four kinds of data record as raw bytes and adds each to an archive part as one named
// entry. The three pointer-bearing kinds reserve a fixed-size head first, fill numbers and counts
// at fixed offsets, then reserve texts and arrays behind it and tie them to their slots. They all
// finish in AddInterfaceRecord, which finds the type, appends the entry and hands over the block.
// The packed text has no pointers, so it fills a plain byte vector and appends its link and block
// directly.
const TypeDesc kMovieDefinitionType{"Kestro", "UIMovieDefinition", "uimoviedefinition", 1};
const TypeDesc kFontGroupType{"Kestro", "UIFontGroupData", "uifontgroupdata", 3};
const TypeDesc kTextType{"VELK", "Text", "txt", 1};
const TypeDesc kIconType{"Kestro", "UserInterfaceIconData", "UserInterfaceIconData", 1};

namespace
{

// An array of text pointers at `slot` (left null when empty).
void PutInterfaceTexts(RecordBlock& block, size_t slot, const std::vector<std::string>& texts)
{
    if (texts.empty())
        return;
    // The whole table is reserved before the first text is placed, which keeps its 8-byte slots
    // contiguous: the slot of the third text lies 16 bytes into the table.
    const size_t table = block.Reserve(8 * texts.size());
    block.Pointer(slot, table);
    for (size_t i = 0; i < texts.size(); ++i)
        block.Text(table + 8 * i, texts[i]);
}

// T sets both the stride and the stored width, so the vector's element type is part of the
// record's layout: three 32-bit values take 12 bytes, at 0, 4 and 8. An empty vector reserves
// nothing and leaves its slot unwritten.
template <typename T>
void PutInterfaceValues(RecordBlock& block, size_t slot, const std::vector<T>& values)
{
    if (values.empty())
        return;
    const size_t at = block.Reserve(sizeof(T) * values.size());
    block.Pointer(slot, at);
    for (size_t i = 0; i < values.size(); ++i)
        block.Put<T>(at + sizeof(T) * i, values[i]);
}

uint32_t AddInterfaceRecord(ArchiveDesc& desc, PartDesc& part, const TypeDesc& typeDesc, const std::string& name,
                            RecordBlock& block)
{
    const uint32_t type = FindOrAddType(desc, typeDesc);
    // The index is taken before the entry is appended, so it is the new entry's own position and
    // the block is added under it.
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, type});
    block.AddTo(part, entry);
    return entry;
}
}  // namespace

uint32_t AddMovieDefinition(ArchiveDesc& desc, PartDesc& part, const MovieDefinitionSpec& spec, const TypeDesc& type)
{
    RecordBlock r;
    // The head must be the first reservation because the offsets below count from the block's
    // start. Its 136 bytes end right after the last pointer slot, at 128.
    r.Reserve(136, 16);
    r.Put<uint32_t>(32, spec.options);
    r.Put<int16_t>(36, spec.depth);
    r.Put<int16_t>(38, spec.uiValue);
    r.Put<float>(40, spec.scaleNumerator);
    r.Put<float>(44, spec.scaleDenominator);
    r.Put<float>(48, spec.tolerance);
    // The counts are one byte each, in the same order as the pointer slots further down, so
    // callers must keep every list to 255 items or fewer.
    for (size_t i = 0; i < 5; ++i)
        r.Put<uint8_t>(52 + i, uint8_t(spec.lists[i].size()));
    r.Put<uint8_t>(57, uint8_t(spec.layers.size()));
    r.Put<uint8_t>(58, uint8_t(spec.bridges.size()));
    r.Put<uint8_t>(59, uint8_t(spec.inputKinds.size()));
    r.Put<uint8_t>(60, uint8_t(spec.services.size()));
    r.Text(0, spec.name);
    r.Text(16, spec.group);
    if (!spec.prefix.empty())
        r.Text(24, spec.prefix);
    // The five slots run from 64 to 96, which puts the next one, for the layers, at 104.
    for (size_t i = 0; i < 5; ++i)
        PutInterfaceTexts(r, 64 + 8 * i, spec.lists[i]);
    PutInterfaceValues(r, 104, spec.layers);
    PutInterfaceValues(r, 112, spec.bridges);
    PutInterfaceValues(r, 120, spec.inputKinds);
    PutInterfaceTexts(r, 128, spec.services);
    return AddInterfaceRecord(desc, part, type, spec.name, r);
}

uint32_t AddFontGroup(ArchiveDesc& desc, PartDesc& part, const FontGroupSpec& spec, const TypeDesc& type)
{
    RecordBlock r;
    r.Reserve(32, 16);
    r.Put<uint32_t>(8, uint32_t(spec.libraries.size()));
    r.Put<uint32_t>(24, uint32_t(spec.mappings.size()));
    PutInterfaceTexts(r, 0, spec.libraries);
    if (!spec.mappings.empty())
    {
        // Entries of 24 bytes: font name, target name, 16-bit style (1, 2, ... in order).
        const size_t entries = r.Reserve(24 * spec.mappings.size());
        r.Pointer(16, entries);
        // For the second mapping, i is 1: its name slots are at 24 and 32 from the start of the
        // entries, and its style, 2, is at 40.
        for (size_t i = 0; i < spec.mappings.size(); ++i)
        {
            r.Put<uint16_t>(entries + 24 * i + 16, uint16_t(i + 1));
            r.Text(entries + 24 * i, spec.mappings[i].first);
            r.Text(entries + 24 * i + 8, spec.mappings[i].second);
        }
    }
    return AddInterfaceRecord(desc, part, type, spec.name, r);
}

uint32_t AddIcon(ArchiveDesc& desc, PartDesc& part, const std::string& name, const std::string& image,
                 const std::string& texture, const TypeDesc& type)
{
    RecordBlock r;
    r.Reserve(16, 16);
    r.Text(0, image);
    if (!texture.empty())
        r.Text(8, texture);
    return AddInterfaceRecord(desc, part, type, name, r);
}

uint32_t AddText(ArchiveDesc& desc, PartDesc& part, const std::string& name, const std::u16string& text,
                 const TypeDesc& typeDesc)
{
    // Three characters give an 8-byte record: the header 0x8003, then six bytes of text. An empty
    // text is the header 0x8000 alone.
    std::vector<uint8_t> record(2 + text.size() * 2);
    const uint16_t header = uint16_t(0x8000 | (text.size() & 0x7FFF));
    std::memcpy(record.data(), &header, 2);
    if (!text.empty())
        std::memcpy(record.data() + 2, text.data(), text.size() * 2);
    const uint32_t type = FindOrAddType(desc, typeDesc);
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, type});
    // The link takes the block count before the block is appended, so it names the block pushed on
    // the next line; the two pushes must keep this order.
    part.links.push_back({entry, uint32_t(part.blocks.size()), 0});
    part.blocks.push_back({record, 2, entry, {}});
    return entry;
}
}  // namespace ArchiveWriter
