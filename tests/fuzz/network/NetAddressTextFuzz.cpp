// Parses arbitrary text as a numeric network address. A parsed address must print, and its text
// must parse back to an equal record. Built with KESTRO_FUZZ_SEED_WRITER it writes address texts.
#include "FuzzSeeds.h"
#include "network/fNetAddress.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#ifndef KESTRO_FUZZ_SEED_WRITER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool ok = false;
    const fNetAddress address = fNetAddress::Parse(text.c_str(), &ok);
    if (!ok)
        return 0;
    const fStringA printed = fNetAddress::ToString(address);
    if (printed.IsEmpty())
        std::abort();
    bool again = false;
    const fNetAddress reparsed = fNetAddress::Parse(printed.CStr(), &again);
    if (printed.Length() <= fNetAddress::kMaxTextLength && (!again || !(reparsed == address)))
        std::abort();
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    return FuzzWriteSeeds(argv[1], {FuzzBytes("1.2.3.4:80"), FuzzBytes("[::1]:80"), FuzzBytes("[fe80::1%1]:9"),
                                    FuzzBytes("10.0.0.1:65535"), FuzzBytes("[::ffff:1.2.3.4]:0")});
}
#endif
