// Feeds arbitrary bytes to fZlibStream::Read as raw deflate data: reading must end (no hang, no
// overrun) whatever the input. Built with KESTRO_FUZZ_SEED_WRITER it writes the seed corpus.
#include "FuzzSeeds.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef KESTRO_FUZZ_SEED_WRITER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks a decompressed limit, so both limited and unlimited reads run.
    const uint64_t limit = size && (data[0] & 1) ? (data[0] * 997u) : fZlibStream::kUnlimited;
    fMemoryStream src(data, size);
    fZlibStream z(&src, fZlibStream::kUnlimited, limit, 0);
    static uint8_t out[1 << 16];
    for (int i = 0; i < 100000 && !z.AtEnd(); ++i)
        if (z.Read(out, 1 + (i * 131) % sizeof(out)) == 0 && z.AtEnd())
            break;
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::vector<std::vector<uint8_t>> seeds;
    for (const std::string& text : FuzzSampleTexts())
    {
        fMemoryStream sink;
        fZlibStream w(&sink, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 6);
        w.Write(text.data(), text.size());
        w.Finish();
        seeds.emplace_back(sink.GetConstData(), sink.GetConstData() + sink.GetSize());
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
