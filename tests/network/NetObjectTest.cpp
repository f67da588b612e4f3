// Object messages: which types the dispatch takes, what a short payload delivers, and the ids of
// the object registries.
#include "network/fNetCore.h"
#include "network/fNetMessage.h"
#include "network/fNetObject.h"
#include "network/fNetObjectReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records each call as one line; a block is written as "-" (no array) or its bytes in hex.
class RecordingReceiver : public fNetObjectReceiver
{
public:
    // Finding no index does not hinder the dispatch: the tests below get their calls although this
    // returns false.
    bool Lookup(uint16_t*, uint32_t, uint16_t) override { return false; }
    void Post(fNetMessage* message, const fNetPostOptions&) override { fNetMessage::Free(message); }
    void ConnectionClosed(uint32_t) override {}
    // Writes the connection, the five key words in decimal and then the block.
    void ReceiveKeyedBlock(uint32_t c, const fNetObjectKey& key, const fNetByteBlock& block) override
    {
        std::string line = "keyed " + std::to_string(c);
        for (uint32_t w : key.words)
            line += " " + std::to_string(w);
        calls.push_back(line + " " + Bytes(block));
        // Takes a second reference to the array, which lets a test look at the bytes after the
        // dispatch has finished with the message.
        kept = block;
    }
    // The block comes between the two indexes in the parameters but last in the line, so "indexed
    // 7 5 6 [11]" reads first 5, second 6, then the bytes.
    void ReceiveIndexedBlock(uint32_t c, uint16_t first, const fNetByteBlock& block, uint16_t second) override
    {
        calls.push_back("indexed " + std::to_string(c) + " " + std::to_string(first) + " " + std::to_string(second) +
                        " " + Bytes(block));
    }
    void ReceiveReset(uint32_t c) override { calls.push_back("reset " + std::to_string(c)); }
    void ReceiveBlock(uint32_t c, uint16_t index, const fNetByteBlock& block) override
    {
        calls.push_back("block " + std::to_string(c) + " " + std::to_string(index) + " " + Bytes(block));
    }
    void ReceiveIndexedByte(uint32_t c, uint16_t index, uint8_t value) override
    {
        calls.push_back("byte " + std::to_string(c) + " " + std::to_string(index) + " " + std::to_string(value));
    }
    void ReceiveIndex(uint32_t c, uint16_t index) override
    {
        calls.push_back("index " + std::to_string(c) + " " + std::to_string(index));
    }

    // Keeps a missing array apart from an empty one: "-" means no array was delivered, "[]" an
    // array without bytes. The short-payload rows depend on the difference.
    static std::string Bytes(const fNetByteBlock& block)
    {
        if (!block)
            return "-";
        std::string text = "[";
        static const char* hex = "0123456789abcdef";
        // Appends the high and then the low half of each byte as a digit, so 0xab becomes "ab".
        for (uint8_t b : *block)
            text += {hex[b >> 4], hex[b & 15]};
        return text + "]";
    }

    std::vector<std::string> calls;
    fNetByteBlock kept;
};

// One payload and its outcome. Taken and call are separate matters: a malformed message of a known
// type is taken, and so consumed, without any call.
struct DispatchCase
{
    uint8_t type;
    std::vector<uint8_t> payload;
    bool taken;
    const char* call;  // null: no call
};
} // namespace

TEST(NetObjectDispatch, ShortAndFullPayloads)
{
    // A 20-byte key of five 32-bit words followed by a 32-bit block count, which stays zero here.
    std::vector<uint8_t> key24(24, 0);
    // The words are little-endian: byte 0 makes the first word 1, byte 4 the second word 2, and
    // 0x80 in byte 19 is the top byte of the fifth, 0x80000000 or 2147483648. That last value
    // would show a signed conversion.
    for (int i = 0; i < 20; ++i)
        key24[i] = static_cast<uint8_t>(i == 0 ? 1 : i == 4 ? 2 : i == 19 ? 0x80 : 0);
    // Claims five block bytes but carries one.
    std::vector<uint8_t> keyCutShort = key24;
    keyCutShort[20] = 5;
    keyCutShort.push_back(0xee);
    // The count of 2 matches the two bytes that follow.
    std::vector<uint8_t> keyWithBlock = key24;
    keyWithBlock[20] = 2;
    keyWithBlock.insert(keyWithBlock.end(), {0xab, 0xcd});

    // The numbers are little-endian, so 0x34, 0x12 is index 4660 and 1, 2 is 513. For type 11 a
    // second index that is not in the payload is delivered as 65535. Type 14 is refused although
    // its neighbours 13 and 15 are taken.
    const DispatchCase cases[] = {
        // Type 10: key then block; 24 bytes ending in a zero count give the key and no bytes.
        {10, key24, true, "keyed 7 1 2 0 0 2147483648 -"},
        {10, keyWithBlock, true, "keyed 7 1 2 0 0 2147483648 [abcd]"},
        {10, keyCutShort, true, "keyed 7 1 2 0 0 2147483648 []"},  // count past the end: empty array
        {10, {1, 2, 3}, true, nullptr},  // too short for a count: taken, no call
        {10, {0, 0, 0, 0}, true, "keyed 7 0 0 0 0 0 -"},       // below 20: zero key, block from byte 0
        {10, {9, 0, 0, 0, 1, 2}, true, nullptr},               // count past the payload, nothing else read
        {11, {5, 0}, true, "indexed 7 5 65535 -"},
        {11, {}, true, nullptr},
        {11, {5, 0, 6, 0, 1, 0, 0, 0, 0x11}, true, "indexed 7 5 6 [11]"},
        {11, {5, 0, 6, 0, 3, 0, 0, 0, 0x11}, true, "indexed 7 5 6 []"},  // cut short: delivered empty
        {12, {}, true, "reset 7"},
        {12, {1, 2, 3}, true, "reset 7"},
        {13, {}, true, nullptr},
        {13, {0x34, 0x12}, true, "block 7 4660 -"},
        {13, {0x34, 0x12, 2, 0, 0, 0, 1, 2}, true, "block 7 4660 [0102]"},
        {14, {1, 2, 3}, false, nullptr},
        {15, {1, 0}, true, nullptr},
        {15, {1, 2, 0xfe}, true, "byte 7 513 254"},
        {16, {1}, true, nullptr},
        {16, {0xff, 0xff}, true, "index 7 65535"},
        {9, {}, false, nullptr},
        {17, {}, false, nullptr},
        {31, {}, false, nullptr},
    };
    for (const DispatchCase& c : cases)
    {
        // Names the row in failure messages, which otherwise would all point at the same lines of
        // the loop.
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << ", " << c.payload.size() << " bytes");
        // A new receiver for each row keeps the calls of one row out of the next.
        RecordingReceiver receiver;
        fNetMessage* message = fNetMessage::Make(c.type, c.payload.data(), static_cast<uint16_t>(c.payload.size()));
        ASSERT_NE(message, nullptr);
        // True means the dispatch has consumed the message, so the pointer may be used after this
        // line only when the result was false.
        EXPECT_EQ(receiver.Dispatch(7, message), c.taken);
        if (!c.taken)
        {
            // Left to the caller's next route, whole.
            EXPECT_EQ(message->type, c.type);
            EXPECT_EQ(message->payloadLength, c.payload.size());
            // A refused message still belongs to the caller, who has to free it.
            fNetMessage::Free(message);
        }
        if (c.call)
            EXPECT_EQ(receiver.calls, std::vector<std::string>{c.call});
        else
            EXPECT_TRUE(receiver.calls.empty());
    }
}

TEST(NetObjectDispatch, ReceiverKeepsTheBlockPastTheMessage)
{
    RecordingReceiver receiver;
    std::vector<uint8_t> payload(20, 0);
    // The count 3 and the three letters follow an all-zero 20-byte key.
    payload.insert(payload.end(), {3, 0, 0, 0, 'a', 'b', 'c'});
    ASSERT_TRUE(receiver.Dispatch(1, fNetMessage::Make(10, payload.data(), static_cast<uint16_t>(payload.size()))));
    ASSERT_TRUE(receiver.kept);
    EXPECT_EQ(receiver.kept->Count(), 3u);
    // One reference means the receiver is the sole owner. A reference left behind by the dispatch
    // would make this 2 and keep the array alive for good.
    EXPECT_EQ(receiver.kept.Block()->strong.load(), 1u);  // the dispatch's own reference is gone
    EXPECT_EQ((*receiver.kept)[2], 'c');
}

TEST(NetObjectRegistries, IdsCountFromEighteenAndShutdownStopsTheSocketLayer)
{
    // Zero is the failure result, which works because real ids start at 18.
    EXPECT_EQ(fNetObject::RegisterObject(nullptr), 0u);  // no registries yet
    ASSERT_TRUE(fNetCore::Startup());
    // Records that the socket layer was started, so that destroying the registries also stops it.
    // The start count of 0 further down depends on this call.
    fNetObject::RecordNetCoreStarted();
    ASSERT_TRUE(fNetObject::CreateRegistries());
    int a = 0, b = 0;
    EXPECT_EQ(fNetObject::RegisterObject(&a), 18u);
    EXPECT_EQ(fNetObject::RegisterObject(&b), 19u);
    EXPECT_EQ(fNetObject::FindObject(18), &a);
    EXPECT_TRUE(fNetObject::UnregisterObject(18));
    // The second removal finds nothing and reports it.
    EXPECT_FALSE(fNetObject::UnregisterObject(18));
    EXPECT_EQ(fNetObject::FindObject(18), nullptr);
    // The same pointer gets a new id: 18 is free again, but the count goes on from 19.
    EXPECT_EQ(fNetObject::RegisterObject(&a), 20u);  // ids are not reused
    // Objects 19 and 20 remain, and the registries are destroyed below with both still registered.
    EXPECT_EQ(fNetObject::ObjectCount(), 2u);

    fNetObject::DestroyRegistries();
    EXPECT_FALSE(fNetObject::RegistriesExist());
    EXPECT_EQ(fNetCore::StartCount(), 0u);
    fNetObject::DestroyRegistries();  // the record was cleared: no second stop
    EXPECT_EQ(fNetCore::StartCount(), 0u);
}
