// Script module resource bytes in this machine's byte order.
#include "tools/kestro_archive/LuaModuleWriter.h"

#include <cstring>

namespace ArchiveWriter
{
namespace
{
// Copies the value's own memory: on a little-endian host 0x01020304 is appended as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}
} // namespace

std::vector<uint8_t> LuaModuleRecordBytes(const LuaModuleDesc& module)
{
    std::vector<uint8_t> out;
    PutU32(out, uint32_t(module.chunk.size()));
    // The + 1 counts the zero that LuaModuleContentsBytes puts after the name, so "main" is
    // recorded as 5.
    PutU32(out, uint32_t(module.name.size() + 1));
    PutU32(out, uint32_t(module.third.size()));
    PutU32(out, 0);
    out.resize(32, 0);
    return out;
}

std::vector<uint8_t> LuaModuleContentsBytes(const LuaModuleDesc& module)
{
    std::vector<uint8_t> out;
    PutU32(out, module.words[0]);
    PutU32(out, module.words[1]);
    out.insert(out.end(), module.chunk.begin(), module.chunk.end());
    out.insert(out.end(), module.name.begin(), module.name.end());
    out.push_back(0);
    out.insert(out.end(), module.third.begin(), module.third.end());
    // None of the record's sizes count this byte or the two leading words, so the contents are
    // chunk + name + third + 10 bytes long.
    out.push_back(module.requireOnLoad ? 1 : 0);
    return out;
}
} // namespace ArchiveWriter
