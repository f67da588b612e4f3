// One block of a compiled record being laid out: records first, texts after them, every pointer
// slot a fix-up within the block. Offsets stay valid while the block grows; addresses do not.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ArchiveWriter
{
class RecordBlock
{
public:
    // n zero bytes at the next multiple of alignment; their offset.
    size_t Reserve(size_t n, size_t alignment = 8);
    template <typename T>
    void Put(size_t at, T value)
    {
        std::memcpy(m_bytes.data() + at, &value, sizeof(T));
    }
    void Pointer(size_t slot, size_t target) { m_pointers.push_back({slot, target}); }
    // The slot points at a zero-terminated copy of text placed after the records.
    void Text(size_t slot, const std::string& text) { m_texts.push_back({slot, text}); }

    // The block, linked to entry, as a new block of part with its pointer fix-ups.
    void AddTo(PartDesc& part, uint32_t entry);
    // The block laid out in `memory` with its pointers written as addresses into it, as an archive
    // that loaded it would leave it.
    void Relocate(std::vector<uint8_t>& memory);

private:
    void PlaceTexts();

    std::vector<uint8_t> m_bytes;
    std::vector<std::pair<size_t, size_t>> m_pointers;
    std::vector<std::pair<size_t, std::string>> m_texts;
};

// Lays one source out in `block` and names its record's type; false with a reason.
using RecordCompiler = bool (*)(const std::string& source, RecordBlock& block, const TypeDesc*& type,
                                std::string& reason);
// The compiled record as a block of `part` linked to a new entry of its type; false (nothing
// added) with the entry's name and the reason in `error`.
bool AddCompiledRecord(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::string& source,
                       RecordCompiler compile, std::string* error);
// The compiled record laid out in `memory` as a loaded archive holds it; its type in `type`.
bool CompiledRecordInMemory(const std::string& source, RecordCompiler compile, std::vector<uint8_t>& memory,
                            const TypeDesc*& type, std::string* error);
} // namespace ArchiveWriter
