// Dispatches arbitrary object messages: byte 0 is the message type, the rest its payload. The
// dispatch must take exactly the object types, and every block it delivers must lie within the
// payload. Built with KESTRO_FUZZ_SEED_WRITER it writes one well-formed message of each type.
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "network/fNetMessage.h"
#include "network/fNetObjectReceiver.h"

#include <cstdint>
#include <cstdlib>

#ifndef KESTRO_FUZZ_SEED_WRITER
namespace
{
// Turns one input into a message, dispatches it to a receiver and checks both the verdict and the
// blocks delivered. Callbacks that get a block pass it to a shared check, which needs the limit
// set to the payload length before dispatch. Ownership follows the verdict: a refused message is
// still the caller's to free.
class FuzzNetReceiver : public fNetObjectReceiver
{
public:
    bool Lookup(uint16_t*, uint32_t, uint16_t) override { return false; }
    // A posted message ends here, so nothing sent during dispatch is leaked.
    void Post(fNetMessage* message, const fNetPostOptions&) override { fNetMessage::Free(message); }
    void ConnectionClosed(uint32_t) override {}
    void ReceiveKeyedBlock(uint32_t, const fNetObjectKey& key, const fNetByteBlock& block) override
    {
        sum += key.words[4];
        Touch(block);
    }
    void ReceiveIndexedBlock(uint32_t, uint16_t a, const fNetByteBlock& block, uint16_t b) override
    {
        sum += a + b;
        Touch(block);
    }
    void ReceiveReset(uint32_t) override { ++sum; }
    void ReceiveBlock(uint32_t, uint16_t index, const fNetByteBlock& block) override
    {
        sum += index;
        Touch(block);
    }
    void ReceiveIndexedByte(uint32_t, uint16_t index, uint8_t value) override { sum += index + value; }
    void ReceiveIndex(uint32_t, uint16_t index) override { sum += index; }

    // A null block is accepted as nothing to read. Otherwise the count is checked first, then each
    // byte is read, so that a block pointing at bad memory shows up under a memory checker.
    void Touch(const fNetByteBlock& block)
    {
        if (!block)
            return;
        if (block->Count() > limit)
            std::abort();
        for (uint8_t b : *block)
            sum += b;
    }
    uint64_t sum = 0;
    uint64_t limit = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The length is 16 bits wide, so it is capped before the cast: 65537 payload bytes become
    // 65535, where a bare cast would give 1.
    const uint16_t length = static_cast<uint16_t>(size - 1 > 0xFFFF ? 0xFFFF : size - 1);
    fNetMessage* message = fNetMessage::Make(data[0], data + 1, length);
    if (!message)
        return 0;
    FuzzNetReceiver receiver;
    receiver.limit = length;
    const uint8_t type = data[0];
    // True for 10 to 13, 15 and 16. The comparison below fails both when an object type is refused
    // and when another type is taken.
    const bool objectType = type >= 10 && type <= 16 && type != 14;
    if (receiver.Dispatch(3, message) != objectType)
        std::abort();
    if (!objectType)
        fNetMessage::Free(message);
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::vector<std::vector<uint8_t>> seeds;
    std::vector<uint8_t> keyed{10};
    // The type byte and 20 key bytes make 21, followed by a four-byte count of 3 and the three
    // bytes it covers.
    keyed.resize(21, 0x11);
    keyed.insert(keyed.end(), {3, 0, 0, 0, 'a', 'b', 'c'});
    seeds.push_back(keyed);
    seeds.push_back({11, 1, 0, 2, 0, 2, 0, 0, 0, 9, 8});
    seeds.push_back({12});
    seeds.push_back({13, 5, 0, 1, 0, 0, 0, 7});
    // Type 14 is the one seed that dispatch must refuse, which leads to the free in the fuzz entry
    // point.
    seeds.push_back({14, 1, 2, 3});
    seeds.push_back({15, 4, 0, 200});
    seeds.push_back({16, 4, 0});
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
