/*
 * Turns a material's text form into a NamedMaterial and adds such materials to an archive
 * description. ParseMaterial fills the constants and textures and collects the texture names in
 * slot order. AddMaterials has FragmentMaterialWriter build each material's block, strings and
 * pointers, then uses that slot order to point each slot at its texture.
 */
#include "tools/kestro_archive/MaterialContentWriter.h"

#include <cstdlib>
#include <sstream>

namespace MaterialContentWriter
{
// Returns false at the first malformed piece. From the reset of out onwards a failure leaves it
// partly filled, so use it only after true.
bool ParseMaterial(const std::string& text, NamedMaterial& out)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    out = {};
    out.name = text.substr(0, equals);
    std::stringstream rest(text.substr(equals + 1));
    std::string head;
    std::getline(rest, head, ';');
    const size_t slash = head.find('/');
    out.material.effect = head.substr(0, slash);
    if (slash != std::string::npos)
        out.material.tag = head.substr(slash + 1);
    if (out.material.effect.empty())
        return false;
    std::string item;
    while (std::getline(rest, item, ';'))
    {
        const size_t at = item.find('=');
        // An empty value is refused here, which is what lets value[0] be read below. A doubled ';'
        // gives an empty item and fails; one trailing ';' gives no item and passes.
        if (at == std::string::npos || at == 0 || at + 1 >= item.size())
            return false;
        const std::string name = item.substr(0, at), value = item.substr(at + 1);
        char* end = nullptr;
        if (value[0] == '#')
        {
            const unsigned long colour = std::strtoul(value.c_str() + 1, &end, 16);
            // Nine characters are the '#' and eight hex digits, so a colour without its alpha
            // digits is refused.
            if (*end || value.size() != 9)
                return false;
            out.material.textures.push_back({name, 7, uint32_t(colour), 0});
        }
        else if (value[0] == '@')
        {
            if (value.size() == 1)
                return false;
            // The slot number is the count before the push: the first texture gets slot 0 and
            // textureSlots then becomes 1.
            out.material.textures.push_back({name, 8, uint32_t(out.slotTextures.size()), 0});
            out.slotTextures.push_back(value.substr(1));
            out.material.textureSlots = uint32_t(out.slotTextures.size());
        }
        else if (value.rfind("i:", 0) == 0)
        {
            const long v = std::strtol(value.c_str() + 2, &end, 10);
            if (*end || value.size() == 2)
                return false;
            out.material.constants.push_back({name, 5, FragmentMaterialWriter::IntBytes(int32_t(v))});
        }
        else if (value.rfind("f:", 0) == 0)
        {
            std::vector<uint8_t> bytes;
            std::stringstream floats(value.substr(2));
            std::string f;
            while (std::getline(floats, f, ','))
            {
                const float v = std::strtof(f.c_str(), &end);
                if (*end || f.empty())
                    return false;
                const std::vector<uint8_t> b = FragmentMaterialWriter::FloatBytes({v});
                bytes.insert(bytes.end(), b.begin(), b.end());
            }
            if (bytes.empty() || bytes.size() > 16)
                return false;
            // The kind is the float count less one: "f:1,2,3" gives 12 bytes and kind 2.
            out.material.constants.push_back({name, uint32_t(bytes.size() / 4 - 1), bytes});
        }
        else
            return false;
    }
    return true;
}

void AddMaterials(ArchiveWriter::ArchiveDesc& desc, const std::vector<NamedMaterial>& materials)
{
    if (materials.empty())
        return;
    const ArchiveWriter::TypeDesc type{"VELK", "FragmentMaterial", "fgm", 5, false};
    ArchiveWriter::FindOrAddType(desc, type);
    if (desc.parts.empty())
        desc.parts.push_back({});
    for (const NamedMaterial& m : materials)
    {
        FragmentMaterialWriter::Written w = FragmentMaterialWriter::Write(m.material);
        ArchiveWriter::PartDesc& main = desc.parts[desc.mainPart];
        // Both indices are the counts before AddRelocatedBlock runs, because they stand for the
        // entry and block it is to add. Read after the call, they would point past them. Slots are
        // 8 bytes apart, so the third slot's reference lies at target + 16.
        const uint32_t entry = uint32_t(desc.entries.size());
        const uint32_t block = uint32_t(main.blocks.size());
        // The slots' pointer sits at offset 32 of the record.
        for (const auto& [slot, target] : w.pointers)
            if (slot == 32)
                for (uint32_t i = 0; i < m.slotTextures.size(); ++i)
                    desc.references.push_back({m.slotTextures[i] + ":tex", desc.mainPart, block, target + 8 * i});
        ArchiveWriter::AddRelocatedBlock(desc, main, type, m.name, w.block, w.pointers);
        main.groups.push_back({entry, 0, {{0, std::move(w.strings)}}, 0, 0});
    }
}
} // namespace MaterialContentWriter
