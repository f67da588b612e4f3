// Path type records: name ownership and both stream forms, old save versions included.
#include "Src/Game/Paths/PathType.h"

#include "PathsTestFixture.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstring>
#include <string>

using namespace Game::PathsLib;
using Serialisation::BinaryReader;
using Serialisation::BinaryWriter;

namespace
{
// Checks that a path type survives saving and loading, that streams of older versions load with
// the right fallbacks, and that copies count their symbol references. The current form is written
// by PathType::Save, while older forms are written by hand, value by value, and then given to
// PathType::Load with the version under test. The shared base fixture is needed because path types
// hold symbol handles.
class PathTypeFixture : public PathsTest::PathsFixture
{
};

std::string NameOf(const SymbolHandle& h)
{
    // A null handle and an empty text both come out as an empty string, so ExpectNames cannot tell
    // them apart; a test that cares must ask IsNull itself.
    return h.IsNull() ? std::string() : std::string(h.GetText());
}

void ExpectNames(const PathType& t, const char* type, const char* material, const char* ground, const char* elevated,
                 const char* support)
{
    EXPECT_EQ(NameOf(t.sTypeName), type);
    EXPECT_EQ(NameOf(t.sMaterialName), material);
    EXPECT_EQ(NameOf(t.sGroundExtrusionName), ground);
    EXPECT_EQ(NameOf(t.sElevatedExtrusionName), elevated);
    EXPECT_EQ(NameOf(t.sPathSupportName), support);
}

void WriteText(BinaryWriter& w, const char* text)
{
    w.WriteStringRef(text, strlen(text));
}
} // namespace

TEST_F(PathTypeFixture, SavedTypesLoadBackWithAndWithoutAStringTable)
{
    // The elevated name is left null on purpose, to show that it loads as a null handle.
    PathType t(true, false, SymbolHandle("Queue"), SymbolHandle("Queue_01"), SymbolHandle("Railing_01"),
               SymbolHandle(), SymbolHandle("PathSupport_01"));
    for (bool withTable : {false, true})
    {
        SCOPED_TRACE(withTable);
        Serialisation::StringTable table;
        fMemoryStream stream;
        BinaryWriter w(&stream);
        if (withTable)
            w.SetStringTable(&table);
        t.Save(w);

        // Hands the strings the writer collected to the reader. In the pass without a table this
        // array stays empty.
        fArray<fStringA> narrow;
        for (const fStringA& s : table.NarrowStrings())
            narrow.PushBack(s);
        Serialisation::LoadedStringTables loaded{&narrow, nullptr};
        BinaryReader r(stream.GetData(), stream.GetSize());
        r.SetStringTables(&loaded);
        const PathType back = PathType::Load(r, 17);
        EXPECT_FALSE(r.HasFailed());
        // Load must consume exactly what Save wrote, or whatever follows a path type in a stream
        // would be misread.
        EXPECT_TRUE(r.AtEnd());
        EXPECT_TRUE(back == t);
        EXPECT_TRUE(back.sElevatedExtrusionName.IsNull());
    }
}

TEST_F(PathTypeFixture, AllEmptyNamesSaveEmptyTextsAndLoadAsZeroHandles)
{
    PathType t;
    // Only one flag is set, so reading the two bits in the wrong order would fail the checks
    // below.
    t.bCanInheritMaterial = true;
    fMemoryStream stream;
    BinaryWriter w(&stream);
    t.Save(w);
    BinaryReader r(stream.GetData(), stream.GetSize());
    const PathType back = PathType::Load(r, 17);
    EXPECT_TRUE(r.AtEnd());
    ExpectNames(back, "", "", "", "", "");
    EXPECT_FALSE(back.bQueue);
    EXPECT_TRUE(back.bCanInheritMaterial);
}

// Before version 14 one name picks one of two fixed sets; only the exact text "Queue" is a queue.
TEST_F(PathTypeFixture, Version13NamePicksTheQueueOrStandardSet)
{
    // "QueueWide" catches a match on the start of the name, and the empty name must fall to the
    // standard set.
    struct Case
    {
        const char* name;
        bool queueSet;
    } cases[] = {{"Queue", true}, {"QueueWide", false}, {"Standard", false}, {"", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fMemoryStream stream;
        BinaryWriter w(&stream);
        // The queue bit is 1 in every case, even for "Standard", which shows that the name picks
        // only the set of names.
        w.WriteUInt(1, 1);
        WriteText(w, c.name);
        BinaryReader r(stream.GetData(), stream.GetSize());
        const PathType t = PathType::Load(r, 13);
        EXPECT_TRUE(r.AtEnd());
        EXPECT_TRUE(t.bQueue);  // the bit, not the name
        EXPECT_TRUE(t.bCanInheritMaterial);
        if (c.queueSet)
            ExpectNames(t, "Queue", "Queue_01", "Railing_01", "Railing_01", "PathSupport_01");
        else
            ExpectNames(t, "Standard", "Path_01", "Kerb_01", "Railing_01", "PathSupport_01");
    }
}

// Versions 14 to 16 carry five names and no inherit bit; from 17 the bit follows the names.
TEST_F(PathTypeFixture, InheritBitIsReadFromVersion17Only)
{
    // 14 and 16 are the first and last versions without the inherit bit, and 17 is the first with
    // it.
    for (uint32_t version : {14u, 16u, 17u})
    {
        SCOPED_TRACE(version);
        fMemoryStream stream;
        BinaryWriter w(&stream);
        w.WriteUInt(0, 1);
        for (const char* n : {"Wide", "Gravel_02", "Kerb_01", "", "PathSupport_01"})
            WriteText(w, n);
        // The bit is written as 0 because older versions load as true: a reader that ignored it
        // would give true for 17 and fail.
        if (version >= 17)
            w.WriteUInt(0, 1);
        w.WriteInt(77);  // the next value of the client must stay in step
        BinaryReader r(stream.GetData(), stream.GetSize());
        const PathType t = PathType::Load(r, version);
        ExpectNames(t, "Wide", "Gravel_02", "Kerb_01", "", "PathSupport_01");
        EXPECT_EQ(t.bCanInheritMaterial, version < 17);
        EXPECT_EQ(r.ReadInt(), 77);
    }
}

TEST_F(PathTypeFixture, FailedReaderGivesZeroHandlesAndFalseFlags)
{
    BinaryReader r(nullptr, 0);
    const PathType t = PathType::Load(r, 17);
    ExpectNames(t, "", "", "", "", "");
    EXPECT_FALSE(t.bQueue);
    // A failed read gives false here, unlike the true that versions before 17 get for lacking the
    // bit.
    EXPECT_FALSE(t.bCanInheritMaterial);
}

TEST_F(PathTypeFixture, CopiesAndAssignmentsHoldTheirOwnReferences)
{
    SymbolTable* table = SymbolTable::Global();
    PathType a(false, true, SymbolHandle("Standard"), SymbolHandle("Gravel_07"), SymbolHandle(), SymbolHandle(),
               SymbolHandle());
    // A plain id holds no reference, so the counts below come from the path types alone.
    const uint16_t material = a.sMaterialName.Id();
    EXPECT_EQ(table->RefCount(material), 1);
    {
        PathType b(a);
        PathType c = PathType::QueueDefaults();
        // The assignment must drop the queue names c held and take references to a's. With a and b
        // that makes three for the material, and one again once the block ends.
        c = a;
        EXPECT_EQ(table->RefCount(material), 3);
        EXPECT_TRUE(c == a);
    }
    EXPECT_EQ(table->RefCount(material), 1);
    a = PathType::StandardDefaults();
    // The standard defaults use the material "Standard_01", whereas the standard set for version
    // 13 uses "Path_01"; the two sets are not interchangeable.
    ExpectNames(a, "Standard", "Standard_01", "Kerb_01", "Railing_01", "PathSupport_01");
    EXPECT_FALSE(a.bQueue);
    EXPECT_TRUE(PathType::QueueDefaults().bQueue);
}
