// Compiled specification data as archive blocks.
#include "tools/kestro_archive/SpecBlobPacking.h"

#include "data/spec/SpecBlobBuilder.h"

namespace ArchiveWriter
{
uint32_t FindOrAddType(ArchiveDesc& desc, const TypeDesc& type)
{
    for (uint32_t i = 0; i < desc.types.size(); ++i)
    {
        const TypeDesc& t = desc.types[i];
        if (t.category == type.category && t.name == type.name && t.extension == type.extension && t.version == type.version)
            return i;
    }
    desc.types.push_back(type);
    return uint32_t(desc.types.size() - 1);
}

uint32_t AddSpecBlob(ArchiveDesc& desc, PartDesc& part, const TypeDesc& type, const std::string& name,
                     const SpecBlobBuilder& builder)
{
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({name, FindOrAddType(desc, type)});
    const uint32_t first = uint32_t(part.blocks.size());
    for (const SpecBlobChunk* chunk : builder.chunks)
    {
        BlockDesc block;
        block.bytes.assign(chunk->buffer, chunk->buffer + chunk->length);
        block.alignment = uint16_t(chunk->alignment < 16 ? chunk->alignment : 16);
        block.owner = entry;
        part.blocks.push_back(std::move(block));
    }
    part.links.push_back({entry, first, 0});
    for (const SpecBlobFixup& f : builder.fixups)
        part.pointerFixups.push_back({uint32_t(first + f.sourceChunk), uint32_t(f.sourceOffset),
                                      uint32_t(first + f.targetChunk), uint32_t(f.targetOffset)});
    return entry;
}

uint32_t AddSpecDef(ArchiveDesc& desc, PartDesc& part, const std::string& name, const SpecBlobBuilder& builder)
{
    return AddSpecBlob(desc, part, {"Kestro", "SpecDef", "specdef", 5}, name, builder);
}

uint32_t AddPrefab(ArchiveDesc& desc, PartDesc& part, const std::string& name, const SpecBlobBuilder& builder)
{
    return AddSpecBlob(desc, part, {"Kestro", "Prefab", "prefab", 9}, name, builder);
}
} // namespace ArchiveWriter
