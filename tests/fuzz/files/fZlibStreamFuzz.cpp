// Feeds arbitrary bytes to fZlibStream::Read as raw deflate data: reading must end (no hang, no
// overrun) whatever the input. Built with KESTRO_FUZZ_SEED_WRITER it writes the seed corpus.
#include "kestro/src/core/files/fZlibStream.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Source : fByteStream
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    Source(const uint8_t* d, size_t n) : data(d), size(n) {}
    bool CanRead() const override { return true; }
    uint64_t Read(void* out, uint64_t n) override
    {
        const uint64_t take = n < size - at ? n : size - at;
        memcpy(out, data + at, take);
        at += take;
        return take;
    }
    bool AtEnd() override { return at >= size; }
};

struct Sink : fByteStream
{
    std::vector<uint8_t> bytes;
    bool CanWrite() const override { return true; }
    uint64_t Write(const void* d, uint64_t n) override
    {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
        return n;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks a decompressed limit, so both limited and unlimited reads run.
    const uint64_t limit = size && (data[0] & 1) ? (data[0] * 997u) : fZlibStream::kUnlimited;
    Source src(data, size);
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
        Sink sink;
        fZlibStream w(&sink, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 6);
        w.Write(s, strlen(s));
        w.Finish();
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return 1;
        fwrite(sink.bytes.data(), 1, sink.bytes.size(), f);
        fclose(f);
    }
    return 0;
}
#endif
