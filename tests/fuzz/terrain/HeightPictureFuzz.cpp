// Reads arbitrary bytes as a height-map picture: the decoder checks the header and bounds the size
// before decoding, and every pixel it hands back is read. Built with
// KESTRO_FUZZ_SEED_WRITER it writes grey pictures of 8 and 16 bits, a colour one and an
// 8-bit one with alpha.
#include "kestro/src/platform/PlatformImageDecode.h"

#include <cstdint>
#include <string>
#include <vector>

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    std::string grey8 = "P5\n12 9\n255\n", grey16 = "P5\n12 9\n65535\n", colour = "P6\n4 3\n255\n";
    for (int i = 0; i < 12 * 9; ++i)
    {
        grey8.push_back(char(i * 7));
        grey16.push_back(char(i * 5));
        grey16.push_back(char(i * 11));
    }
    for (int i = 0; i < 4 * 3 * 3; ++i)
        colour.push_back(char(i * 19));
    std::string ascii = "P2\n3 2\n15\n0 3 6\n9 12 15\n";
    for (const std::string* s : {&grey8, &grey16, &colour, &ascii})
        seeds.push_back(FuzzBytes(*s));
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlatformBitmap bitmap;
    if (!PlatformDecodeBitmap(data, size, bitmap))
        return 0;
    // The whole buffer the header promised: AddressSanitizer sees a read past it.
    uint32_t mix = 0;
    for (uint64_t i = 0, n = uint64_t(bitmap.width) * bitmap.height; i < n; ++i)
        mix ^= bitmap.argb[i];
    volatile uint32_t sink = mix;
    (void)sink;
    PlatformFreeBitmap(bitmap);
    return 0;
}
#endif
