// Bytes of script module resources ("LuaModule", extension "lua", version 6): the 32-byte fixed
// record of the archive's data and the contents its loader reads from the stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ArchiveWriter
{
struct LuaModuleDesc
{
    std::vector<uint8_t> chunk;  // source text or a precompiled chunk
    std::string name;            // the name given to require
    std::vector<uint8_t> third;  // carried, not read by the engine
    uint32_t words[2] = {0, 0};
    bool requireOnLoad = false;
};

// chunk size, name size with its zero, third size, 0, then 16 zero bytes of run-time slots.
std::vector<uint8_t> LuaModuleRecordBytes(const LuaModuleDesc& module);
// The two words, the chunk, the name and its zero, the third block and the flag byte.
std::vector<uint8_t> LuaModuleContentsBytes(const LuaModuleDesc& module);
} // namespace ArchiveWriter
