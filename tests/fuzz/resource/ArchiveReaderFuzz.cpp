// Loads arbitrary bytes as an archive set (".ovl", with the same bytes as its ".ovs" and ".ovd")
// through the resource loader, then its parts and debug data, then unloads it: every input must
// end loaded or failed, with nothing read or written out of bounds and nothing leaked. The
// program's own resource types are registered beside the blob type, so archives of the game's
// content reach their type loaders.
#include "FuzzArchiveLoad.h"
#include "FuzzEngineTypes.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
FuzzInputFile* g_archive;  // the ".ovl"; the ".ovs" and ".ovd" are links to it
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& folder = FuzzArchive::Start();
    FuzzRegisterEngineTypes();
    const std::string archive = folder + "/f.ovl";
    g_archive = new FuzzInputFile(archive);
    // One file under three names: each input is written once, in place.
    for (const char* suffix : {".ovs", ".ovd"})
        if (link(archive.c_str(), (folder + "/f" + suffix).c_str()) != 0)
            std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_archive->Write(data, size);
    FuzzArchive::LoadAndUnload("\\Fuzz\\f");
    return 0;
}
