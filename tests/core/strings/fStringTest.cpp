/*
 * Checks the byte string fStringA and the 16-bit string fStringW through what a caller can
 * observe: text, length, capacity, reference count and block address. Equal block addresses show
 * that two handles share text, a changed one shows a copy or a move, and a null one stands for the
 * empty string. Two helpers turn results into standard strings, so that comparisons do not rest on
 * the operators of the classes under test. Besides fixed cases there is a random run against
 * std::string and a run that shares one block between threads. The tests share no state and can
 * run in any order.
 */
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/strings/fStringW.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Copies the pieces by way of CStr, so a piece would be cut at an embedded 0 byte.
std::vector<std::string> Texts(const fArray<fStringA>& a)
{
    std::vector<std::string> out;
    for (const fStringA& s : a)
        out.emplace_back(s.CStr());
    return out;
}
// Takes the units by length rather than up to a terminator, so a stray 0 inside the text would
// show up in a comparison.
std::u16string Units(const fStringW& s) { return std::u16string(s.CStr(), s.Length()); }
} // namespace

TEST(fStringA, EmptyTextIsTheNullHandle)
{
    for (const char* t : {static_cast<const char*>(nullptr), ""})
    {
        fStringA s = fStringA::FromCString(t);
        EXPECT_EQ(s.BlockAddress(), nullptr);
        EXPECT_EQ(s.Length(), 0u);
        EXPECT_STREQ(s.CStr(), "");
    }
    // Empty results of formatting and of Substring end as the null handle too, even where the
    // substring starts exactly at the end of the text.
    EXPECT_EQ(String::Format("%s", "").BlockAddress(), nullptr);
    EXPECT_EQ(fStringA("abc").Substring(3, 5).BlockAddress(), nullptr);
}

TEST(fStringA, AppendToASharedStringCopiesOnWrite)
{
    fStringA a;
    a.Reserve(10);
    a.AppendCString("hello");
    // Copying shares the block; the text is not duplicated until one of the two handles changes
    // it.
    fStringA b = a;
    EXPECT_EQ(a.RefCount(), 2u);
    b.AppendCString("abc");
    EXPECT_STREQ(a.CStr(), "hello");
    EXPECT_STREQ(b.CStr(), "helloabc");
    // The new block keeps the reserved capacity of 10, which the 5 + 3 = 8 characters fit into.
    EXPECT_EQ(b.Capacity(), 10u);
    // The append moved b to its own block and gave up its share of the old one, so both counts are
    // back to 1.
    EXPECT_EQ(a.RefCount(), 1u);
    EXPECT_EQ(b.RefCount(), 1u);
}

TEST(fStringA, AppendingOneCharacterAtATimeGrowsByHalf)
{
    fStringA s;
    s.Reserve(10);
    std::vector<uint64_t> caps;
    for (int i = 0; i < 30; ++i)
    {
        s.AppendChars("x", 1);
        // Records a capacity when it differs from the last, which leaves one entry for each
        // growth.
        if (caps.empty() || caps.back() != s.Capacity())
            caps.push_back(s.Capacity());
    }
    // Growth adds half, rounded down: 10 + 5 = 15, 15 + 7 = 22, 22 + 11 = 33, which is enough for
    // 30 characters.
    EXPECT_EQ(caps, (std::vector<uint64_t>{10, 15, 22, 33}));
    // 30 + 30 characters exceed the capacity of 33, so the block grows while it is also the source
    // of the append.
    s.Append(s);
    EXPECT_EQ(s.Length(), 60u);
}

TEST(fStringA, AppendingPartOfItsOwnTextWhileGrowingCopiesTheOldText)
{
    // A private block at full capacity moves when it grows: within the small-block classes,
    // from them to the heap, and between heap blocks.
    for (uint64_t length : {5u, 30u, 300u})
    {
        std::string expect;
        for (uint64_t i = 0; i < length; ++i)
            expect += char('a' + i % 26);
        fStringA s = fStringA::FromChars(expect.data(), length);
        // The case depends on a full block: with spare room the append would not have to grow it.
        ASSERT_EQ(s.Capacity(), length);
        // The source points into the string's own block, so its text must still be readable once
        // the block has moved. For length 5, "abcde" takes "bcde" and becomes "abcdebcde".
        ASSERT_TRUE(s.AppendChars(s.CStr() + 1, length - 1));
        expect += expect.substr(1);
        EXPECT_EQ(std::string(s.CStr()), expect) << length;
        EXPECT_EQ(s.Length(), expect.size());
    }
}

TEST(fStringA, SelfAssignmentAndToLowerSharing)
{
    fStringA a("Keep");
    fStringA& same = a;
    a = same;
    EXPECT_STREQ(a.CStr(), "Keep");
    EXPECT_EQ(a.RefCount(), 1u);

    fStringA lower("already lower");
    fStringA l = lower.ToLower();
    // With nothing to change, ToLower hands back the same block, hence the count of 2.
    EXPECT_EQ(l.BlockAddress(), lower.BlockAddress());
    EXPECT_EQ(lower.RefCount(), 2u);
    fStringA mixed("abcDef\xC3\x89");
    fStringA m = mixed.ToLower();
    EXPECT_NE(m.BlockAddress(), mixed.BlockAddress());
    // The D is lowered, while the two bytes above 0x7F stay as they were.
    EXPECT_STREQ(m.CStr(), "abcdef\xC3\x89");
}

TEST(fStringA, SplitDropsEmptyPieces)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {{",a,,b,", {"a", "b"}}, {"", {}}, {"abc", {"abc"}}, {",,,", {}}};
    // Separators at the start, at the end or side by side give no piece, so a text made up of
    // separators gives an empty array.
    for (const Case& c : cases)
        EXPECT_EQ(Texts(fStringA(c.text).Split(',')), c.pieces) << c.text;
    EXPECT_EQ(Texts(fStringA("a::b").SplitByString("::")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Texts(fStringA("::a::::b::").SplitByString("::")), (std::vector<std::string>{"a", "b"}));
    // An empty separator used to loop forever; it now matches nowhere.
    EXPECT_EQ(Texts(fStringA("a:b").SplitByString("")), (std::vector<std::string>{"a:b"}));
    EXPECT_TRUE(fStringA().SplitByString("").IsEmpty());
}

TEST(fStringA, SearchAndComparison)
{
    // The result is the index of the dot of the last ".tmp": 6 after "xa.tmp" and 5 after "x.tmp".
    EXPECT_EQ(fStringA("xa.tmp.tmp").FindLastTmp(), 6);
    EXPECT_EQ(fStringA("x.tmp.tmp").FindLastTmp(), 5);
    EXPECT_EQ(fStringA("abc").FindLastTmp(), -1);
    // The numbers after the text are the start and end of the range to search, and the last one is
    // the length of the pattern.
    EXPECT_EQ(fStringFindNoCase("Hello World", 0, 11, "WORLD", 5), 6);
    // The index counts from the start of the text, not from where the search began. Starting at 4
    // leaves one character, too few for "lo".
    EXPECT_EQ(fStringFindNoCase("Hello", 3, 5, "lo", 2), 3);
    EXPECT_EQ(fStringFindNoCase("Hello", 4, 5, "lo", 2), -1);
    EXPECT_TRUE(fStringA::StartsWithNoCase(fStringA("Textures\\a"), "TEXTURES"));
    EXPECT_FALSE(fStringA::StartsWithNoCase(fStringA("Tex"), "TEXTURES"));
    EXPECT_TRUE(fStringA::Less(fStringA(), fStringA("a")));
    // A string that is a prefix of another sorts before it.
    EXPECT_TRUE(fStringA::Less(fStringA("ab"), fStringA("abc")));
    EXPECT_FALSE(fStringA::Less(fStringA("abc"), fStringA("ab")));
    EXPECT_TRUE(fStringA::LessNoCase(fStringA("ABC"), fStringA("abd")));
    EXPECT_TRUE(fStringA::Equals(fStringA(), fStringA("")));
    // The question is whether the second argument is greater than the first: "abd" is greater than
    // "abc", but "abc" is not greater than "abcd".
    EXPECT_TRUE(fStringA::IsGreaterThan("abc", fStringA("abd")));
    EXPECT_FALSE(fStringA::IsGreaterThan("abcd", fStringA("abc")));
}

TEST(fStringA, EraseAndReplace)
{
    fStringA s("abcdef");
    fStringA shared = s;
    // Removes "bc". The block is shared at this point, so the erase has to work on a copy, and the
    // other handle keeps its text.
    s.Erase(1, 2);
    EXPECT_STREQ(s.CStr(), "adef");
    EXPECT_STREQ(shared.CStr(), "abcdef");
    // A start past the end changes nothing.
    s.Erase(10, 2);
    EXPECT_STREQ(s.CStr(), "adef");
    // The count is cut to what is left, so "ef" goes and "ad" stays.
    s.Erase(2, 100);
    EXPECT_STREQ(s.CStr(), "ad");
    fStringA r("a.b.c");
    // The replacement contains the pattern. The search must go on behind the inserted text, or it
    // would find its own dots again and not end.
    r.ReplaceAll(".", "..");
    EXPECT_STREQ(r.CStr(), "a..b..c");
    r.ReplaceAll("..", "");
    EXPECT_STREQ(r.CStr(), "abc");
}

TEST(fStringA, FormattingNumbersAndScanning)
{
    EXPECT_STREQ(fStringA::FromUInt(4000000000u).CStr(), "4000000000");
    EXPECT_STREQ(fStringA::FromInt(-5).CStr(), "-5");
    EXPECT_STREQ(fStringA::FromUInt64(1ull << 40).CStr(), "1099511627776");
    fStringA f;
    // Negative zero comes out without a sign, where printf's %f would write "-0.000000".
    f.AppendFloat(-0.0f);
    EXPECT_STREQ(f.CStr(), "0.000000");
    fStringA p;
    String::Printf(p, "%s-%03d", "id", 7);
    EXPECT_STREQ(p.CStr(), "id-007");
    int a = 0, b = 0;
    EXPECT_EQ(fStringA("12 34").Scan("%d %d", &a, &b), 2);
    EXPECT_EQ(a + b, 46);
    std::string many(26 * 2, ' ');
    for (int i = 0; i < 26; ++i)
        many[i * 2] = '%', many[i * 2 + 1] = 'd';
    // The format has 26 conversions. A plain sscanf would store the 1 and return 1; Scan returns 0
    // for this many.
    EXPECT_EQ(fStringA("1").Scan(many.c_str(), &a), 0);
}

// Formatting writes into the string's own block, so text far larger than a fiber's stack
// comes out whole.
TEST(fStringA, FormatOfLongTextNeedsNoStackBuffer)
{
    std::string big(200000, 'q');
    fStringA s = String::Format("<%s>", big.c_str());
    // The two extra characters are the angle brackets.
    ASSERT_EQ(s.Length(), big.size() + 2);
    EXPECT_EQ(std::string(s.CStr()), "<" + big + ">");
}

TEST(fStringA, RandomOperationsMatchStdString)
{
    // The fixed seed repeats the sequence from run to run, so the step number in a failure message
    // can be reached again.
    std::mt19937 rng(99);
    fStringA s;
    std::string model;
    std::vector<fStringA> snapshots;
    std::vector<std::string> snapshotModels;
    for (int step = 0; step < 20000; ++step)
    {
        int op = int(rng() % 7);
        std::string piece(rng() % 6, char('a' + rng() % 26));
        if (op < 3)
        {
            s.AppendCString(piece.c_str());
            model += piece;
        }
        else if (op == 3)
        {
            // The position may be one past the end, where Erase must do nothing. The model is
            // guarded below because std::string::erase throws for a position beyond its size.
            uint64_t pos = rng() % (model.size() + 2), n = rng() % 5;
            s.Erase(pos, n);
            if (pos < model.size())
                model.erase(pos, n);
        }
        else if (op == 4)
        {
            // A snapshot shares the block with s, so the edits that follow have to copy before
            // they write. Up to 16 snapshots are kept.
            snapshots.push_back(s);
            snapshotModels.push_back(model);
            if (snapshots.size() > 16)
            {
                snapshots.erase(snapshots.begin());
                snapshotModels.erase(snapshotModels.begin());
            }
        }
        else if (op == 5)
        {
            // The position goes up to the size but not past it, since substr throws beyond that. A
            // piece has at most 7 characters, so this step also shortens the text.
            uint64_t pos = rng() % (model.size() + 1), n = rng() % 8;
            s = s.Substring(pos, n);
            model = model.substr(pos, n);
        }
        else if (model.size() > 200)
        {
            // Starts again from the null handle once the text has grown past 200 characters.
            s = fStringA();
            model.clear();
        }
        ASSERT_EQ(s.Length(), model.size());
        ASSERT_EQ(std::string(s.CStr()), model) << "step " << step;
        // Comparing the snapshots after each step exposes a write into shared text at the step
        // that made it.
        for (size_t i = 0; i < snapshots.size(); ++i)
            ASSERT_EQ(std::string(snapshots[i].CStr()), snapshotModels[i]);
    }
}

TEST(fStringW, FromUtf8ConvertsAndRejectsInvalidInput)
{
    const char text[] = "caf\xC3\xA9 \xF0\x9F\x8E\xA2";
    fStringW w = fStringW::FromUtf8(text, sizeof text - 1);
    // The bytes become 7 units: the two-byte sequence gives one unit and the four-byte one a
    // surrogate pair.
    EXPECT_EQ(Units(w), u"caf\u00E9 \U0001F3A2");
    // A final 0 byte is part of the count: the text comes out without it.
    fStringW z = fStringW::FromUtf8(text, sizeof text);
    EXPECT_EQ(Units(z), u"caf\u00E9 \U0001F3A2");
    EXPECT_EQ(fStringW::FromUtf8("", 0).Length(), 0u);
    // Malformed sequences are conversion errors, not text.
    for (const char* bad : {"ab\xC3", "\xFF\xFE", "a\xE2\x28\xA1"})
        EXPECT_EQ(fStringW::FromUtf8(bad, strlen(bad)).Length(), 0u) << bad;
}

TEST(fStringW, CompareNoCaseSplitAndInsert)
{
    fStringW abc = fStringW::FromCString("ABC");
    fStringW abd = fStringW::FromCString("abd");
    // The last argument limits how many units are compared: 3 reaches C against d, 2 stops after
    // the equal "ab", and 0 compares nothing.
    EXPECT_LT(fStringW::CompareNoCase(abc, abd, 3), 0);
    EXPECT_EQ(fStringW::CompareNoCase(abc, abd, 2), 0);
    EXPECT_EQ(fStringW::CompareNoCase(abc, abd, 0), 0);
    fArray<fStringW> parts = fStringW::FromCString(";x;;yz;").Split(u';');
    ASSERT_EQ(parts.Count(), 2u);
    EXPECT_EQ(Units(parts[1]), u"yz");
    fStringW s = fStringW::FromCString("held");
    fStringW shared = s;
    // Inserts before unit 2. The block is shared, so the change goes into a copy and the other
    // handle still reads "held".
    s.InsertString(2, fStringW::FromCString("LO"));
    EXPECT_EQ(Units(s), u"heLOld");
    EXPECT_EQ(Units(shared), u"held");
    // A position past the end means the end, and here the inserted string is the target itself.
    s.InsertString(99, s);
    EXPECT_EQ(Units(s), u"heLOldheLOld");
    // The source is the "LO" at unit 2 of the same text, which the insertion shifts or moves, so
    // those units must be taken as they were before the change.
    s.Insert(0, s.CStr() + 2, 2);
    EXPECT_EQ(Units(s), u"LOheLOldheLOld");
}

// Bytes widen to units 0-255: a byte of 0x80 and above never turns into a unit above 0xFF.
TEST(fStringW, BytesWidenWithoutSignExtension)
{
    struct Case
    {
        const char* bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {"\xE9", u"\u00E9"},
        {"a\x80z", u"a\u0080z"},
        {"\xFF\x7F", u"\u00FF\u007F"},
        {"\xC3\x89", u"\u00C3\u0089"},
    };
    for (const Case& c : cases)
    {
        // Checks both ways in, from a C string and from an fStringA. A signed char would turn 0xE9
        // into 0xFFE9 if it were widened directly.
        EXPECT_EQ(Units(fStringW::FromCString(c.bytes)), c.units) << c.bytes;
        EXPECT_EQ(Units(fStringW::FromStringA(fStringA(c.bytes))), c.units) << c.bytes;
    }
    // Split keeps the low 8 bits of each unit and widens them the same way.
    const char16_t text[] = {0x00E9, u';', 0x1241, 0x0080, 0};
    fArray<fStringW> parts = fStringW::FromWideCString(text).Split(u';');
    ASSERT_EQ(parts.Count(), 2u);
    EXPECT_EQ(Units(parts[0]), u"\u00E9");
    // 0x1241 loses its high byte and becomes 0x41, while 0x0080 already fits in 8 bits and stays.
    EXPECT_EQ(Units(parts[1]), u"\u0041\u0080");
}

// Growing a private block goes through the small-block resize: within one size class the block
// stays in place, across classes it moves with its text.
TEST(fStringA, GrowingWithinASizeClassKeepsTheBlock)
{
    fStringA s("a");  // 26-byte block: the 32-byte class
    const void* block = s.BlockAddress();
    ASSERT_TRUE(s.Reserve(6));  // 31 bytes: same class
    EXPECT_EQ(s.BlockAddress(), block);
    // Reserve gives exactly the capacity asked for, even though the block's size class might hold
    // more.
    EXPECT_EQ(s.Capacity(), 6u);
    ASSERT_TRUE(s.Reserve(7));  // 32 bytes: the 40-byte class
    EXPECT_NE(s.BlockAddress(), block);
    EXPECT_STREQ(s.CStr(), "a");
    for (int i = 0; i < 200; ++i)  // on into heap-sized blocks
        s.AppendChars("0123456789", 10);
    // The first character plus 200 * 10 appended ones.
    EXPECT_EQ(s.Length(), 2001u);
    EXPECT_EQ(std::string(s.CStr()).substr(0, 12), "a0123456789" "0");
    fStringW w = fStringW::FromCString("w");  // 28 bytes
    const void* wblock = w.BlockAddress();
    ASSERT_TRUE(w.Reserve(2));  // 30 bytes
    // The larger capacity fits without the block moving, as in the byte string above.
    EXPECT_EQ(w.BlockAddress(), wblock);
    EXPECT_EQ(Units(w), u"w");
}

TEST(fStringW, WideFormattingTakes16BitText)
{
    fStringW out;
    // In this format %s takes 16-bit text and %S takes bytes. The widths pad 3.14 on the left to
    // five units and Z on the right to three.
    fStringW::Printf(out, u"%s=%d (%S) %5.2f|%-3c|%x%%", u"w\u00E9", -42, "narrow", 3.14159, u'Z', 255);
    EXPECT_EQ(Units(out), u"w\u00E9=-42 (narrow)  3.14|Z  |ff%");
    std::u16string big(100000, u'k');
    fStringW::Printf(out, u"[%s]", big.c_str());
    EXPECT_EQ(out.Length(), big.size() + 2);
    // Printing into a string replaces its old text, so an empty result leaves length 0 rather than
    // the long text from before.
    fStringW::Printf(out, u"%s", u"");
    EXPECT_EQ(out.Length(), 0u);
}

TEST(fStringW, PackedRecordsAndNarrowing)
{
    uint8_t narrow[] = {3, 0, 'a', 'b', 'c'};
    fStringW w;
    // Returns the bytes consumed, so a reader can step to the next record: two ahead of the text
    // and one for each of 3 characters make 5.
    EXPECT_EQ(fStringW::ReadPacked(narrow, w), 5u);
    EXPECT_EQ(Units(w), u"abc");
    uint8_t wide[] = {2, 0x80, 0x34, 0x12, 0x41, 0x00};
    // Here a unit takes two bytes, low byte first, so 0x34 0x12 reads as 0x1234 and the record is
    // 2 + 2 * 2 = 6 bytes long.
    EXPECT_EQ(fStringW::ReadPacked(wide, w), 6u);
    EXPECT_EQ(Units(w), u"\u1234A");
    // Narrowing keeps the low byte of a unit: 0x0141 becomes 0x41, the letter A.
    EXPECT_STREQ(fStringA::FromWide(u"\u0141b").CStr(), "Ab");
    // The whole wide string, unit by unit: its length and each unit's low byte, no conversion.
    const fStringA narrowed = fStringA::FromStringW(fStringW::FromWideCString(u"x\u0141\u00e9"));
    ASSERT_EQ(narrowed.Length(), 3u);
    EXPECT_EQ(uint8_t(narrowed.CStr()[1]), 0x41);
    EXPECT_EQ(uint8_t(narrowed.CStr()[2]), 0xE9);
    // The byte behind the counted text is the terminator, so CStr can be used as a C string.
    EXPECT_EQ(narrowed.CStr()[3], 0);
    EXPECT_EQ(fStringA::FromStringW(fStringW()).Length(), 0u);
}

#if !defined(KESTRO_ASAN) && !defined(KESTRO_TSAN)
// The sanitizers' allocators stop on impossible sizes instead of returning null.
TEST(fStringA, FailedAllocationLeavesTheTextUnchanged)
{
    constexpr uint64_t kHuge = 1ull << 60;
    fStringA s("abc");
    fStringA shared = s;
    // Failure is reported by the return value, and the string must keep its text, its block and
    // its share with the other handle.
    EXPECT_FALSE(s.Reserve(kHuge));
    EXPECT_FALSE(s.Resize(kHuge));
    EXPECT_STREQ(s.CStr(), "abc");
    EXPECT_EQ(s.BlockAddress(), shared.BlockAddress());
    fStringW w = fStringW::FromCString("wide");
    EXPECT_FALSE(w.Reserve(kHuge));
    EXPECT_EQ(w.Length(), 4u);
}
#endif

TEST(fStringA, CopiesReleasedFromManyThreadsFreeTheTextOnce)
{
    // Threads copy, change their copies (copy on write) and drop their handles to one block at
    // once; the block must be freed exactly once, after the last reader is done with its text.
    const char* text = "entrance_gate_north_0042";
    const uint64_t length = std::strlen(text);
    std::atomic<int> wrong{0};
    for (int round = 0; round < 20; ++round)
    {
        fStringA shared = fStringA::FromCString(text);
        std::vector<fStringA> handles(8, shared);
        // Gives up the main thread's own handle, so the eight in the vector hold the block and its
        // last release happens in one of the threads.
        shared.Release();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                fStringA mine = std::move(handles[size_t(t)]);
                for (int i = 0; i < 50; ++i)
                {
                    fStringA copy = mine;
                    // The comparison adds 1 when it fails; the atomic counter gathers the failures
                    // of all threads for one check at the end.
                    wrong += std::strcmp(copy.CStr(), text) != 0;
                    // The block is shared with mine at least, so the append has to move copy to a
                    // block of its own and leave the common text as other threads read it.
                    copy.AppendChars("x", 1);
                    wrong += copy.Length() != length + 1 || std::strncmp(copy.CStr(), text, length) != 0;
                    wrong += mine.Length() != length;
                }
                // Threads reach this at about the same time, and the one that drops the last
                // reference frees the block.
                mine.Release();
            });
        for (std::thread& th : threads)
            th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}
