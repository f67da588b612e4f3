// Reads arbitrary bytes as a relocatable block: byte 0 bit 0 picks the byte order, the rest is the
// stream. A block that comes back must be whole (every byte of its rounded size readable) and be
// freed again. Built with KESTRO_FUZZ_SEED_WRITER it writes blocks of the block layout as seeds.
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/archive/ResourceRelocatableBlock.h"

#include <cstdint>
#include <cstring>

#ifndef KESTRO_FUZZ_SEED_WRITER
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool swap = (data[0] & 1) != 0;
    fMemoryStream stream(data + 1, size - 1, swap);
    auto* block = static_cast<volatile uint8_t*>(ReadRelocatableBlock(stream));
    if (!block)
        return 0;
    uint32_t declared = 0;
    std::memcpy(&declared, data + 1 + 8, 4);  // a block came back, so its header was there
    if (swap)
        declared = __builtin_bswap32(declared);
    const uint64_t rounded = (uint64_t(declared) + 7) & ~uint64_t(7);
    for (uint64_t i = 0; i < rounded; ++i)
        (void)block[i];
    MemFree(const_cast<uint8_t*>(block));
    return 0;
}
#else
namespace
{
// One block in the layout the reader takes: reserved word, size, fix-up count, the bytes rounded
// up to 8, the offsets padded to 8 bytes.
std::vector<uint8_t> Block(bool swap, const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& offsets)
{
    fMemoryStream out(swap);
    out.WriteU64(0);
    out.WriteU32(uint32_t(bytes.size()));
    out.WriteU32(uint32_t(offsets.size()));
    std::vector<uint8_t> body = bytes;
    body.resize((body.size() + 7) & ~size_t(7));
    if (!body.empty())
        out.WriteBytes(body.data(), body.size());
    for (uint32_t offset : offsets)
        out.WriteU32(offset);
    if (offsets.size() & 1)
        out.WriteU32(0);
    std::vector<uint8_t> seed{uint8_t(swap)};
    seed.insert(seed.end(), out.GetConstData(), out.GetConstData() + out.GetSize());
    return seed;
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    FuzzStartEngineMemory();
    std::vector<std::vector<uint8_t>> seeds;
    for (bool swap : {false, true})
    {
        seeds.push_back(Block(swap, {}, {}));
        seeds.push_back(Block(swap, std::vector<uint8_t>(13, 0x5A), {}));
        std::vector<uint8_t> pointers(40, 0);
        pointers[0] = 16;  // a word that points 16 bytes into the block once relocated
        pointers[24] = 8;
        seeds.push_back(Block(swap, pointers, {0, 24, 32}));
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
