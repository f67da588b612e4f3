// Archive descriptions from arbitrary text: parsing never fails other than with a reason, and a
// description it accepts is always laid out by the writer or refused with a reason.
#include "tools/kestro_archive/ArchiveDescriptionFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Files are read from disk by name, and "zeros" may ask for a gigabyte: keep the fuzzer to
    // what the text itself holds.
    if (text.find("file") != std::string::npos || text.find("zeros") != std::string::npos || size > 65536)
        return 0;
    ArchiveWriter::ArchiveDesc desc;
    std::string error;
    if (!ArchiveWriter::ParseDescription(text, "", desc, &error))
    {
        if (error.empty())
            std::abort();
        return 0;
    }
    ArchiveWriter::ArchiveFiles files;
    error.clear();
    if (!ArchiveWriter::Build(desc, files, nullptr, &error) && error.empty())
        std::abort();
    return 0;
}
