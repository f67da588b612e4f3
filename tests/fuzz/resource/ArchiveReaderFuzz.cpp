// Loads arbitrary bytes as an archive set (".ovl", with the same bytes as its ".ovs" and ".ovd")
// through the resource loader, then its parts and debug data, then unloads it: every input must
// end loaded or failed, with nothing read or written out of bounds and nothing leaked.
#include "FuzzArchiveLoad.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = FuzzArchive::Start();
    for (const char* suffix : {".ovl", ".ovs", ".ovd"})
        FuzzWriteNative(folder + "/f" + suffix, data, size);
    FuzzArchive::LoadAndUnload("\\Fuzz\\f");
    return 0;
}
