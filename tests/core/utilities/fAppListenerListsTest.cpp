// Application listener lists and the byte-order writer.
#include "kestro/src/core/utilities/fAppListenerLists.h"
#include "kestro/src/core/utilities/fByteOrderWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Timed final : fTimedListener
{
    std::vector<const void*> seen;
    std::vector<uint32_t> words;  // read during the call: a flag's value lives on the notifier's stack
    void Notify(const void* argument) override
    {
        seen.push_back(argument);
        // Reads a 32-bit word through the pointer, so whatever a test passes as argument must be
        // at least that large.
        words.push_back(*static_cast<const uint32_t*>(argument));
    }
};

// Writes all calls into one string, so a single comparison checks both which calls came and their
// order. A change is logged as new value, then old: 7 after 0 gives "c70".
struct State final : fStateListener
{
    std::string log;
    void OnStateChanged(uint32_t n, uint32_t o) override { log += "c" + std::to_string(n) + std::to_string(o); }
    void OnFlag1On() override { log += "+1"; }
    void OnFlag1Off() override { log += "-1"; }
    void OnFlag4On() override { log += "+4"; }
    void OnFlag4Off() override { log += "-4"; }
    void OnFlag2On() override { log += "+2"; }
    void OnFlag2Off() override { log += "-2"; }
};

struct BufferWriter final : fByteOrderWriter
{
    using fByteOrderWriter::fByteOrderWriter;
    std::vector<uint8_t> bytes;
    // The returned value becomes the next state, so here the state counts the bytes written.
    uint64_t PutByte(uint64_t state, uint8_t byte) override
    {
        bytes.push_back(byte);
        return state + 1;
    }
};
}

TEST(fTimedListenerList, APendingNotificationWaitsForMoreThanASecondOfFrameTime)
{
    fTimedListenerList list;
    Timed a, b;
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    list.Remove(&a);
    // One Remove is enough although a was added twice; only b is left.
    EXPECT_EQ(list.Count(), 1u);
    // With nothing pending, frame time neither notifies nor counts towards a later wait.
    list.Advance(5.0f);
    EXPECT_TRUE(b.seen.empty());
    int argument = 0;
    list.SetPending(&argument);
    // Each frame is judged by the time gathered before it: 0 s, then 0.6 s. The second call
    // therefore stays silent although it brings the total to 1.2 s.
    list.Advance(0.6f);
    list.Advance(0.6f);
    EXPECT_TRUE(b.seen.empty());
    list.Advance(0.1f);  // 1.2 s had accumulated before this frame
    ASSERT_EQ(b.seen.size(), 1u);
    EXPECT_EQ(b.seen[0], &argument);
    EXPECT_FALSE(list.IsPending());
    // A flag goes out at once, without a pending wait, as a pointer to a word holding 1 for true.
    list.NotifyFlag(true);
    EXPECT_EQ(b.words.back(), 1u);
}

TEST(fStateListenerList, ChangesComeFirstThenFlagEdgesInTheOrderOneFourTwo)
{
    fStateListenerList list;
    State s;
    list.Add(&s);
    list.Notify(1 | 4 | 2, 0);
    EXPECT_EQ(s.log, "c70+1+4+2");
    s.log.clear();
    // From 3 to 4, flags 1 and 2 go off and 4 comes on; the fixed order puts 4 between them.
    list.Notify(4, 1 | 2);
    EXPECT_EQ(s.log, "c43-1+4-2");
}

TEST(fByteOrderWriter, ElementsGoOutInTheChosenByteOrderAndOddSizesWriteNothing)
{
    const uint32_t words[2] = {0x11223344u, 0xAABBCCDDu};
    BufferWriter big(true), little(false);
    big.Write(words, sizeof(words), 4);
    // Elements of two bytes give the same output as whole words would, since both the values in
    // memory and the output are little-endian.
    little.Write(words, sizeof(words), 2);
    EXPECT_EQ(big.bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(little.bytes, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(big.State(), 8u);
    BufferWriter odd(true);
    odd.Write(words, sizeof(words), 3);
    EXPECT_TRUE(odd.bytes.empty());
}
