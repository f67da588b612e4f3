// Feeds arbitrary bytes to fZlibStream::Read as raw deflate data: reading must end (no hang, no
// overrun) whatever the input. Built with KESTRO_FUZZ_SEED_WRITER it writes the seed corpus.
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>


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

#ifdef KESTRO_FUZZ_SEED_WRITER
int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const char* samples[] = {"", "a", "kestro park kestro park kestro park", "0123456789abcdefghij"};
    int n = 0;
    for (const char* s : samples)
    {
        fMemoryStream sink;
        fZlibStream w(&sink, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 6);
        w.Write(s, strlen(s));
        w.Finish();
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return 1;
        fwrite(sink.GetConstData(), 1, static_cast<size_t>(sink.GetSize()), f);
        fclose(f);
    }
    return 0;
}
#endif
