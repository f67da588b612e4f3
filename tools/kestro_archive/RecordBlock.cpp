// Layout of compiled record blocks and their placement in a part or in memory.
#include "tools/kestro_archive/RecordBlock.h"

namespace ArchiveWriter
{
// Pads with zeros up to alignment, which must not be zero, then grows the block by n zeroed bytes.
// With 13 bytes present and alignment 8, three bytes of padding go in and 16 comes back.
size_t RecordBlock::Reserve(size_t n, size_t alignment)
{
    while (m_bytes.size() % alignment)
        m_bytes.push_back(0);
    const size_t at = m_bytes.size();
    m_bytes.resize(at + n, 0);
    return at;
}

void RecordBlock::AddTo(PartDesc& part, uint32_t entry)
{
    // Texts must be placed first: that appends to both m_bytes and m_pointers, and the bytes are
    // moved out below.
    PlaceTexts();
    const uint32_t block = uint32_t(part.blocks.size());
    BlockDesc b;
    b.bytes = std::move(m_bytes);
    b.alignment = 16;
    b.owner = entry;
    part.blocks.push_back(std::move(b));
    part.links.push_back({entry, block, 0});
    for (const auto& [slot, target] : m_pointers)
        part.pointerFixups.push_back({block, uint32_t(slot), block, uint32_t(target)});
}

void RecordBlock::Relocate(std::vector<uint8_t>& memory)
{
    PlaceTexts();
    memory = std::move(m_bytes);
    for (const auto& [slot, target] : m_pointers)
    {
        // Taken only after the move, so the addresses refer to the buffer memory now owns;
        // anything that reallocates that vector afterwards leaves the stored pointers stale.
        const uintptr_t address = reinterpret_cast<uintptr_t>(memory.data() + target);
        std::memcpy(memory.data() + slot, &address, sizeof address);
    }
}

void RecordBlock::PlaceTexts()
{
    for (const auto& [slot, text] : m_texts)
    {
        const size_t at = m_bytes.size();
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        m_pointers.push_back({slot, at});
    }
    // Emptied so that a second call places nothing twice.
    m_texts.clear();
}

bool AddCompiledRecord(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::string& source,
                       RecordCompiler compile, std::string* error)
{
    std::string reason;
    RecordBlock block;
    const TypeDesc* type = nullptr;
    // Compilation fills only the local block, so a failure returns before desc or part is touched.
    if (!compile(source, block, type, reason))
    {
        if (error)
            *error = entryName + ": " + reason;
        return false;
    }
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({entryName, FindOrAddType(desc, *type)});
    block.AddTo(part, entry);
    return true;
}

bool CompiledRecordInMemory(const std::string& source, RecordCompiler compile, std::vector<uint8_t>& memory,
                            const TypeDesc*& type, std::string* error)
{
    std::string reason;
    RecordBlock block;
    type = nullptr;
    if (!compile(source, block, type, reason))
    {
        if (error)
            *error = reason;
        return false;
    }
    block.Relocate(memory);
    return true;
}
} // namespace ArchiveWriter
