// Parameter banks: private values per slot, the shared fallback, and the value-pack interpreter.
#include "render/views/ShaderGlobalParams.h"
#include "render/views/f3dxFillProgram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Packs a bank number and a byte offset into one handle. The offsets used here are multiples of 4,
// which leaves the two low bits for the bank: bank 1 at offset 16 gives 17.
constexpr uint16_t Handle(uint32_t bank, uint32_t offset) { return uint16_t(bank | offset); }
// Builds one program word: opcode in bits 0 to 7, operand in bits 8 to 15, handle in the upper
// half. Opcode 2 with operand 8 and handle 0 gives 0x0802. An operand above 255 would run into the
// handle bits.
constexpr uint32_t Command(uint32_t opcode, uint32_t operand, uint16_t handle)
{
    return opcode | (operand << 8) | (uint32_t(handle) << 16);
}
} // namespace

TEST(ShaderGlobalParams, AValueWrittenBySlotWithAMaskIsSeenByThatSlotOnly)
{
    ShaderGlobalParams bank(/*shared*/ 0, /*first*/ 0, 256);
    // Slot 3 alone gets private values; slots 0 and 7 are left without them on purpose.
    ASSERT_TRUE(bank.AddSlot(3));
    EXPECT_EQ(bank.MaskSize(), 32u);
    // Only index 1 is filled, so a handle resolved to another bank could not return the expected
    // values.
    ShaderGlobalParams* banks[3] = {nullptr, &bank, nullptr};
    // The handle's bank bits select the bank of the array.
    const uint16_t h = Handle(1, 16);
    const float shared[2] = {1.0f, 2.0f}, mine[2] = {5.0f, 6.0f};
    // Slot 0 was not added, so this write lands in the shared values. The next one, through slot
    // 3, stays private to it.
    ShaderGlobalParams::WriteValues(banks, h, 0, shared, 2);
    ShaderGlobalParams::WriteValues(banks, h, 3, mine, 2);
    for (uint32_t slot : {0u, 3u, 7u})
    {
        const float* v = static_cast<const float*>(ShaderGlobalParams::GetValueAddress(banks, h, slot));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v[0], slot == 3 ? 5.0f : 1.0f) << slot;
    }
    // A slot without a mask writes the shared value.
    const float other = 9.0f;
    ShaderGlobalParams::WriteValues(banks, Handle(1, 32), 7, &other, 1);
    // Written through slot 7 and read through slot 0: both fall back to the same shared storage.
    EXPECT_EQ(*static_cast<float*>(ShaderGlobalParams::GetValueAddress(banks, Handle(1, 32), 0)), 9.0f);
    // Bank number 3 lies past the three entries of the array and yields null.
    EXPECT_EQ(ShaderGlobalParams::GetValueAddress(banks, Handle(3, 16), 0), nullptr);
}

TEST(ShaderGlobalParams, PackValuesRunsEachOpcode)
{
    ShaderGlobalParams bank(0, 0, 64);
    ShaderGlobalParams* banks[3] = {&bank, nullptr, nullptr};
    // Chosen for the cases below: both signs, zero, and 300, whose low byte is 44.
    const int32_t ints[4] = {7, -3, 0, 300};
    const float floats[4] = {1.75f, -2.5f, 3.0f, 4.0f};
    // The data sits at offsets 0 (integers), 16 (floats) and 32 (extreme floats), which are the
    // handles the programs use.
    ShaderGlobalParams::WriteValues(banks, Handle(0, 0), 0, ints, 4);
    ShaderGlobalParams::WriteValues(banks, Handle(0, 16), 0, floats, 4);
    // Values no integer holds (an effect file's data is not trusted): the processor's answer.
    const float wild[3] = {std::numeric_limits<float>::quiet_NaN(), 3.0e9f, -2147483648.0f};
    ShaderGlobalParams::WriteValues(banks, Handle(0, 32), 0, wild, 3);

    // One program with its expected output. The advance is checked separately from the bytes
    // because a program can move the output pointer without writing.
    struct Case
    {
        const char* name;
        std::vector<uint32_t> program;
        std::vector<uint8_t> expected;
        ptrdiff_t advance;
    };
    auto bytes = [](std::initializer_list<int32_t> words) {
        std::vector<uint8_t> b(words.size() * 4);
        std::memcpy(b.data(), words.begin(), b.size());
        return b;
    };
    auto fbytes = [](std::initializer_list<float> words) {
        std::vector<uint8_t> b(words.size() * 4);
        std::memcpy(b.data(), words.begin(), b.size());
        return b;
    };
    // Operands of the copies and conversions count source bytes, so 16 in the low-byte case reads
    // four words and writes four bytes. The comparisons are strict: 7 exceeds 6 and gives 1.0, but
    // 7 against 7 gives 0.0. The unknown opcode adds nothing for its operand 40, leaving the
    // advance at 4 from the copy before it.
    const std::vector<Case> cases = {
        {"end advances by its operand", {Command(0, 12, 0)}, {}, 12},
        {"copy of words", {Command(2, 8, Handle(0, 0)), Command(0, 0, 0)}, bytes({7, -3}), 8},
        {"copy below one word does nothing", {Command(2, 3, Handle(0, 0)), Command(0, 0, 0)}, {}, 0},
        {"copy of 16 bytes", {Command(3, 0, Handle(0, 16)), Command(0, 0, 0)}, fbytes({1.75f, -2.5f, 3.0f, 4.0f}), 16},
        {"greater-than as integer", {Command(4, 0, Handle(0, 0)), Command(4, 0, Handle(0, 4)), Command(4, 0, Handle(0, 8)), Command(0, 0, 0)},
         bytes({1, 0, 0}), 12},
        {"greater-than as float", {Command(5, 6, Handle(0, 0)), Command(5, 7, Handle(0, 0)), Command(0, 0, 0)}, fbytes({1.0f, 0.0f}), 8},
        {"low bytes", {Command(6, 16, Handle(0, 0)), Command(0, 0, 0)}, {7, 0xFD, 0, 44}, 4},
        {"integers to floats", {Command(7, 8, Handle(0, 0)), Command(0, 0, 0)}, fbytes({7.0f, -3.0f}), 8},
        {"floats to integers truncate", {Command(8, 8, Handle(0, 16)), Command(0, 0, 0)}, bytes({1, -2}), 8},
        {"floats out of range become the integer minimum", {Command(8, 12, Handle(0, 32)), Command(0, 0, 0)},
         bytes({INT32_MIN, INT32_MIN, INT32_MIN}), 12},
        {"skip then copy", {Command(1, 4, 0), Command(2, 4, Handle(0, 12)), Command(0, 0, 0)}, bytes({0, 300}), 8},
        {"unknown opcode stops where it is", {Command(2, 4, Handle(0, 0)), Command(9, 40, 0)}, bytes({7}), 4},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so the four bytes skipped in the skip case compare as zero. The
        // largest advance in the table is 16, well within the buffer.
        uint8_t out[64] = {};
        uint8_t* end = f3dxExecuteFillProgram(out, c.program.data(), banks, 0);
        EXPECT_EQ(end - out, c.advance) << c.name;
        // An empty vector may have a null data pointer, so memcmp is not called for it.
        const size_t n = c.expected.size();
        EXPECT_TRUE(n == 0 || std::memcmp(out, c.expected.data(), n) == 0) << c.name;
    }
}
