// String references through the save string tables, and the entity id section.
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Serialisation;
using Bytes = std::vector<uint8_t>;

namespace
{
Bytes Contents(fMemoryStream& s) { return Bytes(s.GetData(), s.GetData() + s.GetSize()); }

class CountingEntities : public EntityIDSource
{
public:
    EntityID CreateEntity() override { return next++; }
    void BeginCreate() override { ++locks; }
    void EndCreate() override { --locks; }
    EntityID next = 1000;
    int locks = 0;
};
} // namespace

TEST(SaveStringTable, LongStringsTravelAsIndicesAndShortOnesInline)
{
    StringTable table;
    fMemoryStream stream;
    BinaryWriter w(&stream);
    w.SetStringTable(&table);
    w.WriteStringRef("abcd", 4);
    w.WriteStringRef("abcde", 5);
    w.WriteStringRef("other text", 10);
    w.WriteStringRef("abcde", 5);
    w.PushInline();
    w.WriteStringRef("abcde", 5);
    w.PopInline();
    const char16_t wide[] = u"wide entry";
    w.WriteWStringRef(wide, 10);
    w.WriteWStringRef(u"four", 4);
    EXPECT_EQ(Contents(stream), (Bytes{0xF3, 'a', 'b', 'c', 'd', 0, 0x00, 0x01, 0x00, 0xF3, 'a', 'b', 'c', 'd', 'e',
                                       0, 0x00, 0xF4, 4, 0, 'f', 0, 'o', 0, 'u', 0, 'r'}));
    ASSERT_EQ(table.NarrowStrings().Count(), 2u);
    EXPECT_STREQ(table.NarrowStrings()[1].CStr(), "other text");
    EXPECT_EQ(table.AddString(fStringA("abcde")), 0u);
    EXPECT_EQ(table.AddWString(fStringW::FromWideCString(wide)), 0u);

    // The tables go into a block of their own; the reader resolves indices against them.
    fMemoryStream tableStream;
    BinaryWriter tw(&tableStream);
    tw.WriteStringTable(table.NarrowStrings());
    tw.WriteWStringTable(table.WideStrings());

    fArray<fStringA> narrow;
    fArray<fStringW> wideStrings;
    BinaryReader tr(tableStream.GetData(), tableStream.GetSize());
    tr.ReadStringTable(narrow);
    tr.ReadWStringTable(wideStrings);
    EXPECT_TRUE(tr.AtEnd());
    EXPECT_FALSE(tr.HasFailed());
    LoadedStringTables loaded{&narrow, &wideStrings};

    BinaryReader r(stream.GetData(), stream.GetSize());
    r.SetStringTables(&loaded);
    const char* expected[] = {"abcd", "abcde", "other text", "abcde", "abcde"};
    for (const char* e : expected)
    {
        fStringA s;
        r.ReadStringRef(s);
        EXPECT_STREQ(s.CStr(), e);
    }
    fStringW ws;
    r.ReadWStringRef(ws);
    EXPECT_TRUE(ws == fStringW::FromWideCString(wide));
    r.ReadWStringRef(ws);
    EXPECT_TRUE(ws == fStringW::FromCString("four"));
    EXPECT_TRUE(r.AtEnd());
}

TEST(SaveStringTable, IndicesOutsideTheTableReadAsEmpty)
{
    Bytes bytes{0x05, 0x00, 0xC1, 0x00};
    fArray<fStringA> narrow;
    narrow.PushBack(fStringA("only"));
    LoadedStringTables loaded{&narrow, nullptr};
    BinaryReader r(bytes.data(), bytes.size());
    r.SetStringTables(&loaded);
    fStringA s("x");
    r.ReadStringRef(s);
    EXPECT_TRUE(s.IsEmpty());
    r.ReadStringRef(s);
    EXPECT_STREQ(s.CStr(), "only");
    fStringW w = fStringW::FromCString("x");
    r.ReadWStringRef(w);  // no wide table
    EXPECT_TRUE(w.IsEmpty());
    EXPECT_FALSE(r.HasFailed());

    // A count larger than the data could hold is refused before anything is sized.
    Bytes huge{0xF1, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    BinaryReader h(huge.data(), huge.size());
    fArray<fStringA> out;
    h.ReadStringTable(out);
    EXPECT_TRUE(h.HasFailed());
    EXPECT_EQ(out.Count(), 0u);
}

TEST(SaveEntityIDs, SaveIndicesFollowFirstUseAndTheSectionIsInIdOrder)
{
    EntityIDTable table;
    EXPECT_EQ(table.SaveEntityID(0), 0u);
    EXPECT_EQ(table.SaveEntityID(500), 1u);
    EXPECT_EQ(table.SaveEntityID(20), 2u);
    EXPECT_EQ(table.SaveEntityID(500), 1u);
    EXPECT_EQ(table.SaveEntityID(90), 3u);
    EXPECT_EQ(table.Count(), 3u);

    fMemoryStream stream;
    BinaryWriter w(&stream);
    table.Write(w);
    // Ids 20, 90, 500 in that order carry the indices 2, 3, 1.
    EXPECT_EQ(Contents(stream), (Bytes{3, 2, 3, 1}));

    LoadedEntityIDs loaded;
    CountingEntities entities;
    BinaryReader r(stream.GetData(), stream.GetSize());
    r.SetEntityIDs(&loaded);
    r.ReadEntityIDTable(entities);
    EXPECT_FALSE(r.HasFailed());
    EXPECT_EQ(entities.locks, 0);
    EXPECT_EQ(loaded.SavedCount(), 3u);
    // New ids keep the relative order of the ids they replace.
    EXPECT_EQ(loaded.LoadEntityID(2), 1000u);
    EXPECT_EQ(loaded.LoadEntityID(3), 1001u);
    EXPECT_EQ(loaded.LoadEntityID(1), 1002u);
    EXPECT_EQ(loaded.LoadEntityID(0), 0u);
    EXPECT_EQ(loaded.LoadEntityID(4), 0u);
    EXPECT_EQ(loaded.LoadEntityID(0xFFFFFFFF), 0u);

    // Count 2, then (standing for the client blocks) the two references to the entities.
    Bytes v1{2, 1, 2};
    BinaryReader r1(v1.data(), v1.size());
    LoadedEntityIDs loadedV1;
    r1.SetEntityIDs(&loadedV1);
    r1.ReadEntityIDTableV1(entities);
    EXPECT_EQ(loadedV1.LoadEntityID(1), 1003u);
    EXPECT_EQ(loadedV1.LoadEntityID(2), 1004u);
    EXPECT_EQ(loadedV1.LoadEntityID(3), 0u);
}

TEST(SaveEntityIDs, IndicesOutOfRangeAreRefusedWithoutWritingOutOfBounds)
{
    // Count 3; indices 7 (beyond), 0 (the "none" slot), 2, 2 (given twice).
    Bytes bytes{4, 7, 0, 2, 2};
    LoadedEntityIDs loaded;
    CountingEntities entities;
    BinaryReader r(bytes.data(), bytes.size());
    r.SetEntityIDs(&loaded);
    r.ReadEntityIDTable(entities);
    EXPECT_FALSE(r.HasFailed());
    ASSERT_EQ(loaded.Table().Count(), 5u);
    EXPECT_EQ(loaded.LoadEntityID(0), 0u);
    EXPECT_EQ(loaded.LoadEntityID(2), 1000u);
    EXPECT_EQ(loaded.LoadEntityID(1), 0u);
    EXPECT_EQ(entities.next, 1001u);  // one entity made, for the one valid index

    // A count that the bytes cannot hold fails before any table is sized.
    Bytes huge{0xF0, 0x7F, 0xFF, 0xFF, 0xFF, 1};
    BinaryReader h(huge.data(), huge.size());
    h.SetEntityIDs(&loaded);
    h.ReadEntityIDTable(entities);
    EXPECT_TRUE(h.HasFailed());

    BinaryReader noTable(bytes.data(), bytes.size());
    noTable.ReadEntityIDTable(entities);
    EXPECT_TRUE(noTable.HasFailed());
}

TEST(SaveEntityIDs, CountsTheBytesOrTheEntityLimitCannotHoldFailBeforeAnyEntityIsMade)
{
    using ReadSection = void (Reader::*)(EntityIDSource&);
    const ReadSection forms[] = {&Reader::ReadEntityIDTable, &Reader::ReadEntityIDTableV1};
    // Five corrupt bytes that ask for 2^32 - 1 entities; a count one above the bytes left;
    // a count above the entity limit with a byte for every entity.
    Bytes corrupt{0xF1, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes oneShort{3, 1, 2};
    const uint32_t over = kMaxLoadedEntities + 1;
    Bytes overLimit{0xE0 | uint8_t(over >> 24), uint8_t(over >> 16), uint8_t(over >> 8), uint8_t(over)};
    overLimit.resize(overLimit.size() + over, 1);
    for (ReadSection form : forms)
        for (const Bytes* bytes : {&oneShort, &overLimit, &corrupt})
        {
            LoadedEntityIDs loaded;
            CountingEntities entities;
            BinaryReader r(bytes->data(), bytes->size());
            r.SetEntityIDs(&loaded);
            (r.*form)(entities);
            EXPECT_TRUE(r.HasFailed()) << bytes->size();
            EXPECT_EQ(entities.next, 1000u);
            EXPECT_EQ(entities.locks, 0);
            EXPECT_EQ(loaded.Table().Count(), 0u);
        }
}
