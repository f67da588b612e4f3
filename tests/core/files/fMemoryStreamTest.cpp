/*
 * Checks memory streams by comparing the exact bytes they hold and by reading back what was
 * written. Reads and writes share one cursor, so a test rewinds with SetPosition before it reads
 * its own output. Streams that own their block grow as needed, while those over a caller's block
 * or a derived class's array cut writes at its end. Size, capacity and cursor are separate: the
 * cursor may lie beyond the size, and the size may be far below the capacity. Plain reads return
 * short or zero results, while the Try forms report failure.
 */
#include "kestro/src/core/files/fMemoryStream.h"

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/strings/fStringW.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Takes GetSize() bytes from the start, wherever the cursor stands, and so leaves out unused
// capacity.
std::vector<uint8_t> Bytes(fMemoryStream& s) { return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize()); }

// A stream without memory: every byte goes through the virtual calls.
class VirtualOnlyStream : public fBinaryStream
{
public:
    explicit VirtualOnlyStream(bool swap) : fBinaryStream(swap) {}
    uint64_t Write(const void* bytes, uint64_t n) override
    {
        data.insert(data.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
        ++writeCalls;
        return n;
    }
    uint64_t Read(void* buffer, uint64_t n) override
    {
        // readPos grows by at most what is left, so this subtraction cannot wrap. Writes append to
        // data and do not move readPos.
        uint64_t left = data.size() - readPos;
        if (n > left)
            n = left;
        std::memcpy(buffer, data.data() + readPos, n);
        readPos += n;
        return n;
    }
    bool AtEnd() override { return readPos >= data.size(); }

    std::vector<uint8_t> data;
    size_t readPos = 0;
    int writeCalls = 0;
};
} // namespace

TEST(fMemoryStream, GrowableStreamReservesOnFirstWriteThenWritesInPlace)
{
    fMemoryStream s;
    EXPECT_EQ(s.GetCapacity(), 0u);
    // This value starts at 1 and follows the widest typed write so far: 4 after WriteU32, 8 after
    // WriteU64. Clear sets it back to 1.
    EXPECT_EQ(s.GetLargestItemSize(), 1u);
    s.WriteU8(0xAB);
    EXPECT_EQ(s.GetCapacity(), 64u);
    for (int i = 0; i < 100; ++i)
        s.WriteU32(uint32_t(i));
    // One byte plus 100 values of 4 bytes make 401. In steps of 64 the capacity must then be at
    // least 448.
    EXPECT_EQ(s.GetSize(), 401u);
    EXPECT_EQ(s.GetCapacity() % 64, 0u);
    EXPECT_EQ(s.GetLargestItemSize(), 4u);
    s.WriteU64(1);
    EXPECT_EQ(s.GetLargestItemSize(), 8u);

    s.SetPosition(0);
    EXPECT_EQ(s.ReadU8(), 0xAB);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(s.ReadU32(), uint32_t(i));
    EXPECT_TRUE(s.Clear());
    EXPECT_EQ(s.GetSize(), 0u);
    EXPECT_EQ(s.GetLargestItemSize(), 1u);
    // Clear empties the stream but keeps its block, so later writes need not allocate again.
    EXPECT_GE(s.GetCapacity(), 401u);
}

TEST(fMemoryStream, TypedValuesFollowTheSwapFlagOnBothPaths)
{
    for (bool swap : {false, true})
    {
        fMemoryStream mem(swap);
        VirtualOnlyStream virt(swap);
        // The same typed calls go to both streams through the base class. One stores into its
        // block, the other has to pass through the virtual Write, and the bytes must be equal.
        for (fBinaryStream* s : {static_cast<fBinaryStream*>(&mem), static_cast<fBinaryStream*>(&virt)})
        {
            s->WriteU16(0x1122);
            s->WriteU32(0x11223344);
            s->WriteU64(0x1122334455667788ull);
        }
        std::vector<uint8_t> expected =
            swap ? std::vector<uint8_t>{0x11, 0x22, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}
                 : std::vector<uint8_t>{0x22, 0x11, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
        EXPECT_EQ(Bytes(mem), expected) << swap;
        EXPECT_EQ(virt.data, expected) << swap;
        // The memory stream has to be rewound. The other one reads from its own readPos, which is
        // still 0.
        mem.SetPosition(0);
        EXPECT_EQ(mem.ReadU16(), 0x1122);
        EXPECT_EQ(virt.ReadU16(), 0x1122);
        EXPECT_EQ(mem.ReadU32(), 0x11223344u);
        EXPECT_EQ(virt.ReadU32(), 0x11223344u);
        uint64_t v = 0;
        EXPECT_TRUE(mem.TryReadU64(v));
        EXPECT_EQ(v, 0x1122334455667788ull);
        // The 2, 4 and 8 bytes written are used up, so a further read has to fail.
        EXPECT_FALSE(mem.TryReadU64(v));
    }
}

TEST(fMemoryStream, FixedStreamCutsWritesAtItsCapacity)
{
    uint8_t block[8] = {};
    fMemoryStream s(block, sizeof(block));
    // A stream over a caller's block starts with the whole block as its content. Setting the size
    // to 0 first means that the 8 seen below comes from the write.
    s.SetSize(0, false);
    uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The result is the number of bytes stored, not the number asked for, so callers can notice a
    // cut write.
    EXPECT_EQ(s.Write(twelve, 12), 8u);
    EXPECT_EQ(s.GetCapacity(), 8u);
    EXPECT_EQ(std::memcmp(block, twelve, 8), 0);
    s.WriteU32(0xFFFFFFFF);  // no room: dropped
    EXPECT_EQ(s.GetSize(), 8u);
    EXPECT_EQ(std::memcmp(block, twelve, 8), 0);
}

TEST(fMemoryStream, ReadsStopAtTheSizeAndAfterAMovedCursor)
{
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    fMemoryStream s(data, sizeof(data));
    uint8_t out[8] = {};
    EXPECT_EQ(s.Read(out, 8), 5u);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(s.Read(out, 1), 0u);
    s.SetPosition(100);  // unchecked: later reads deliver nothing
    EXPECT_EQ(s.Read(out, 1), 0u);
    EXPECT_EQ(s.ReadU32(), 0u);
    // Adding the 4 bytes of a U32 to this position would wrap to 2, which looks like a valid
    // offset in a 5-byte stream.
    s.SetPosition(UINT64_MAX - 1);  // no wrap in the room test
    EXPECT_EQ(s.ReadU32(), 0u);
    s.SetPosition(3);
    EXPECT_EQ(s.ReadU8(), 4);
}

TEST(fMemoryStream, SetSizeZeroFillsGrowthAndPullsTheCursorBack)
{
    fMemoryStream s;
    s.WriteU32(0xFFFFFFFF);
    s.SetSize(10, true);
    EXPECT_EQ(s.GetSize(), 10u);
    std::vector<uint8_t> expected{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(s), expected);
    s.SetPosition(9);
    s.SetSize(2, false);
    // Shrinking to 2 bytes moves the cursor from 9 to the new end, so it does not point at dropped
    // data.
    EXPECT_EQ(s.GetPosition(), 2u);
}

TEST(fMemoryStream, WritingPastTheEndLeavesAZeroGap)
{
    fMemoryStream s;
    s.WriteU8(7);
    // With 256 bytes reserved, the fill below stays inside the block, and the later writes up to
    // byte 60 need no new one.
    s.Reserve(256);
    // Old heap bytes under the gap must not become readable data.
    std::memset(s.GetData() + 1, 0xCD, 100);
    s.SetPosition(20);
    s.WriteU32(0x01020304);
    // The gaps are bytes 1 to 19 before the typed write and 24 to 59 before the raw one, so both
    // ways of writing have to clear them.
    s.SetPosition(60);
    uint8_t b = 9;
    s.Write(&b, 1);
    ASSERT_EQ(s.GetSize(), 61u);
    for (uint64_t i = 1; i < 20; ++i)
        EXPECT_EQ(s.GetData()[i], 0) << i;
    for (uint64_t i = 24; i < 60; ++i)
        EXPECT_EQ(s.GetData()[i], 0) << i;
}

TEST(fMemoryStream, StringLengthFieldsSwitchToTheLongFormAt65535)
{
    for (uint64_t n : {0ull, 3ull, 65534ull, 65535ull, 70000ull})
    {
        std::string text(n, 'q');
        fMemoryStream s;
        s.WriteString(fStringA(text.c_str()));
        // 0xFFFF in the 2-byte field marks the long form, so 65534 is the longest length that fits
        // there. From 65535 on, the marker is followed by a 4-byte length, which makes 6 bytes.
        uint64_t header = n < 65535 ? 2 : 6;
        ASSERT_EQ(s.GetSize(), header + n) << n;
        if (n >= 65535)
        {
            EXPECT_EQ(s.GetData()[0], 0xFF);
            EXPECT_EQ(s.GetData()[1], 0xFF);
            uint32_t stored;
            // The long length starts at offset 2, which is not aligned for a uint32_t, so it is
            // copied out instead of read through a cast pointer.
            std::memcpy(&stored, s.GetData() + 2, 4);
            EXPECT_EQ(stored, n);
        }
        s.SetPosition(0);
        fStringA back;
        s.ReadString(back);
        EXPECT_EQ(back.Length(), n);
        EXPECT_EQ(std::string(back.CStr()), text);
        s.SetPosition(0);
        fStringA tried("old");
        EXPECT_TRUE(s.TryReadString(tried));
        EXPECT_EQ(std::string(tried.CStr()), text);
    }
}

TEST(fMemoryStream, WideStringUnitsStayInMemoryOrderWhateverTheSwapFlag)
{
    const char16_t units[] = {0x0102, 0x0A0B, 0};
    fStringW w = fStringW::FromWideCString(units);
    fMemoryStream s(true);
    s.WriteWString(w);
    // The swap flag reaches the length alone: 2 is stored as 00 02, while the unit 0x0102 stays 02
    // 01. The length counts units, not bytes.
    std::vector<uint8_t> expected{0x00, 0x02, 0x02, 0x01, 0x0B, 0x0A};
    EXPECT_EQ(Bytes(s), expected);
    s.SetPosition(0);
    fStringW back;
    EXPECT_TRUE(s.TryReadWString(back));
    EXPECT_TRUE(back == w);
}

TEST(fMemoryStream, ShortTryReadsFailAndKeepTheirOutput)
{
    fMemoryStream s;
    s.WriteString(fStringA("hello"));
    // The string takes 2 length bytes and 5 characters. Four bytes keep the full length but just
    // "he".
    s.SetSize(4, false);  // ends inside the characters
    s.SetPosition(0);
    fStringA out("kept");
    EXPECT_FALSE(s.TryReadString(out));
    EXPECT_STREQ(out.CStr(), "kept");

    // A long length that claims four gigabytes asks for no such block.
    const uint8_t bogus[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    fMemoryStream b(bogus, sizeof(bogus));
    EXPECT_FALSE(b.TryReadString(out));
    EXPECT_STREQ(out.CStr(), "kept");
    fStringW wout = fStringW::FromCString("w");
    b.SetPosition(0);
    EXPECT_FALSE(b.TryReadWString(wout));
    EXPECT_EQ(wout.Length(), 1u);
    b.SetPosition(0);
    // The plain read accepts the same broken input and delivers the one character that is there,
    // where the Try form refuses and keeps its output.
    b.ReadString(out);
    EXPECT_STREQ(out.CStr(), "a");
}

TEST(fMemoryStream, AppendFromCopiesWhatTheSourceHasLeft)
{
    std::vector<uint8_t> data(3000);
    // 13 is odd, so the pattern runs through all 256 byte values before it repeats, and a copy
    // from a slightly wrong offset shows up.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13);
    fMemoryStream source(data.data(), data.size());
    source.SetPosition(100);
    fMemoryStream target;
    target.AppendFrom(source);
    ASSERT_EQ(target.GetSize(), 2900u);
    EXPECT_EQ(std::memcmp(target.GetData(), data.data() + 100, 2900), 0);
    // The first call moved the source's cursor to its end, so a second one finds nothing to copy.
    target.AppendFrom(source);  // already at its end
    EXPECT_EQ(target.GetSize(), 2900u);
}

TEST(fMemoryStream, EmptyWriteOfNullBytesChangesNothing)
{
    // The undefined-behaviour sanitizer of the asan build checks that nothing copies from null.
    fMemoryStream fresh;  // no block yet
    fresh.WriteBytes(nullptr, 0);
    EXPECT_EQ(fresh.GetSize(), 0u);
    EXPECT_EQ(fresh.GetPosition(), 0u);
    fMemoryStream s;
    s.WriteU32(7);
    s.WriteBytes(nullptr, 0);
    EXPECT_EQ(s.GetSize(), 4u);
    EXPECT_EQ(s.GetPosition(), 4u);
}

TEST(fMemoryStream, DerivedBlockIsNeitherGrownNorFreed)
{
    struct PacketStream : fMemoryStream
    {
        uint8_t packet[16];
        // The array is a member of the derived class, so the base is built before it and destroyed
        // after it. The block is therefore handed over in the constructor body, and the base must
        // not free it.
        PacketStream() { UseExternalBlock(packet, sizeof(packet)); }
    } s;
    s.WriteU32(0xFF10BB13);
    s.WriteU16(0);
    s.WriteU8(3);
    s.WriteU32(42);
    // 4 + 2 + 1 + 4 bytes. One more U32 reaches 15, and the next has a single byte of room.
    EXPECT_EQ(s.GetPosition(), 11u);
    EXPECT_EQ(s.GetData(), s.packet);
    for (int i = 0; i < 10; ++i)
        s.WriteU32(1);
    EXPECT_EQ(s.GetSize(), 16u);  // the last value is cut to the one byte left
    EXPECT_EQ(s.GetCapacity(), 16u);
}
