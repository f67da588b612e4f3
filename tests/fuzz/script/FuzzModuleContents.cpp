// Fuzzes the script module contents reader: the first 12 bytes are the fixed record's three
// sizes, the rest is the archive stream. Any input must load or fail, freeing all it took.
#include "script/host/ScriptModules.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    ScriptModuleRecord record{};
    std::memcpy(&record.chunkSize, data, 4);
    std::memcpy(&record.nameSize, data + 4, 4);
    std::memcpy(&record.thirdSize, data + 8, 4);
    ScriptModuleMemoryStream stream(data + 12, size - 12);
    if (ScriptModules::LoadContents(&record, stream))
    {
        // A loaded name is one terminated string of the declared size.
        if (std::strlen(record.contents->name) + 1 != record.nameSize)
            __builtin_trap();
        ScriptModules::FreeContents(&record);
    }
    return 0;
}
