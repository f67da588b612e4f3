// Writes the seed corpus of fuzz_platform_reply: each reply body after its selector byte and a
// block size of 5.
#include "FuzzSeeds.h"
#include "ReplySeeds.h"

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& [selector, body] : ReplySeeds::Bodies())
    {
        seeds.push_back({selector, 5});
        seeds.back().insert(seeds.back().end(), body.begin(), body.end());
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
