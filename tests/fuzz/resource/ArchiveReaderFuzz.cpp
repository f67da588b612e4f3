// Loads arbitrary bytes as an archive set (".ovl", with the same bytes as its ".ovs" and ".ovd")
// through the resource loader, then its parts and debug data, then unloads it: every input must
// end loaded or failed, with nothing read or written out of bounds and nothing leaked. The
// program's own resource types are registered beside the blob type, so archives of the game's
// content reach their type loaders.
#include "FuzzArchiveLoad.h"
#include "FuzzEngineTypes.h"

#include <cstdint>

namespace
{
FuzzInputFile* g_archive;  // the ".ovl"; the ".ovs" and ".ovd" are links to it
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzArchive::Start();
    FuzzRegisterEngineTypes();
    g_archive = FuzzArchive::OpenArchiveSetInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_archive->Write(data, size);
    FuzzArchive::LoadAndUnload(FuzzArchive::kArchiveSetInputPath);
    return 0;
}
