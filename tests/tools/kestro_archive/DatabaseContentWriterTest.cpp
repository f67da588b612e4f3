// The archive tool's database types: XML statements, collections and merge details packed by
// the kestro_archive command load as the records the database code reads.
#include "core/resource/archive/ArchiveTestSupport.h"
#include "tests/support/TestPaths.h"

#include "data/database/DatabaseRecords.h"
#include "kestro/src/core/resource/frXMLTypeDesc.h"

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

namespace
{
// Adds packing through the real command, and lookup of the packed records, to the archive fixture.
// Inputs, archives and err.txt share the fixture's native paths, so a later Pack with the same
// names overwrites the earlier files.
class DatabasePackTest : public ArchiveTest
{
protected:
    // Packs each (file name, XML) pair with the type through the command; its exit status.
    int Pack(const char* type, const std::vector<std::pair<std::string, std::string>>& files, const char* base)
    {
        // The command takes the archive's path without its extension, then the type, then the
        // input files. The base "bad", for example, would give bad.ovl.
        std::string command = std::string(KESTRO_ARCHIVE_TOOL) + " pack '" + Native(base) + "' " + type;
        for (const auto& [name, xml] : files)
        {
            // The stream is a temporary, destroyed at the end of this statement, so the file is
            // flushed and closed before the command reads it.
            std::ofstream(Native(name), std::ios::binary) << xml;
            command += " '" + Native(name) + "'";
        }
        // The redirection truncates err.txt on each run, so a test reads the messages of its
        // latest Pack only.
        command += " > /dev/null 2> '" + Native("err.txt") + "'";
        const int status = std::system(command.c_str());
        // Exit codes lie in 0 to 255, so -1 can't be mistaken for one; it marks a command that did
        // not end by a normal exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Gives null when the archive has no such entry, which the tests assert on before the cast
    // record is read. The lock covers the lookup only, and the data is used while the archive is
    // still loaded.
    void* Record(ResourceArchiveHandle* h, const char* name)
    {
        ResourceLockScope lock;
        ResourceEntry* e = LookupInProvider(h, fStringA(name), SymbolHash(fStringA(name)));
        return e ? e->Data() : nullptr;
    }
};
} // namespace

TEST_F(DatabasePackTest, StatementsCollectionsAndMergeDetailsCompileToTheirRecords)
{
    // Category, name, version and extension here must agree with the type string given to Pack,
    // which orders them category:name:extension:version.
    frXMLTypeDesc statementType(fStringA("Kestro"), fStringA("PreparedStatement"), 1, fStringA("preparedstatement"), false);
    frXMLTypeDesc collectionType(fStringA("Kestro"), fStringA("PreparedStatementCollection"), 1,
                                 fStringA("pscollection"), false);
    frXMLTypeDesc detailsType(fStringA("Kestro"), fStringA("MergeDetails"), 1, fStringA("mergedetails"), false);
    ASSERT_EQ(Pack("Kestro:PreparedStatement:preparedstatement:1",
                   {{"Speed.xml", R"(<PreparedStatement name="SpeedById"><SQL>SELECT speed FROM Rides WHERE id = ?1 AND name = :n;</SQL>
                      <Parameter number="1" kind="int64" default="-5"/>
                      <Parameter name=":n" kind="text" optional="1" default="Loop"/></PreparedStatement>)"}},
                   "statements"),
              0);
    ASSERT_EQ(Pack("Kestro:PreparedStatementCollection:pscollection:1",
                   {{"Queries.xml", R"(<PreparedStatementCollection>
                      <PreparedStatement name="A"><SQL>SELECT 1;</SQL></PreparedStatement>
                      <PreparedStatement name="B"><SQL>SELECT @x;</SQL><Parameter name="@x" kind="double" default="2.5"/></PreparedStatement>
                      </PreparedStatementCollection>)"}},
                   "collections"),
              0);
    ASSERT_EQ(Pack("Kestro:MergeDetails:mergedetails:1",
                   {{"Merge.xml", R"(<MergeDetails alias="Child"><Table name="Rides"/><Table name="my table"/>
                      <View name="Names"/><Statement>UPDATE Rides SET tier = 1;</Statement></MergeDetails>)"}},
                   "details"),
              0);

    ResourceArchiveHandle* statements = Load("statements");
    // The entry is named after the file, Speed.xml, while the record's own name, SpeedById, comes
    // from the XML attribute. The two are independent.
    auto* s = static_cast<const PreparedStatementDesc*>(Record(statements, "Speed:preparedstatement"));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "SpeedById");
    EXPECT_STREQ(s->sql, "SELECT speed FROM Rides WHERE id = ?1 AND name = :n;");
    ASSERT_EQ(s->parameterCount, 2u);
    // A parameter is bound either by number or by name. The first has number="1", so byName is 0
    // and its default text "-5" is parsed by its kind into the integer field.
    EXPECT_EQ(s->parameters[0].byName, 0);
    EXPECT_EQ(s->parameters[0].number, 1);
    EXPECT_EQ(s->parameters[0].kind, StatementValue_Int64);
    EXPECT_EQ(s->parameters[0].defaultValue->integer, -5);
    EXPECT_STREQ(s->parameters[1].name, ":n");
    EXPECT_EQ(s->parameters[1].optional, 1);
    // The default's field follows the kind: text here, integer for int64 above and real for the
    // double below.
    EXPECT_STREQ(s->parameters[1].defaultValue->text, "Loop");

    ResourceArchiveHandle* collections = Load("collections");
    auto* c = static_cast<const PreparedStatementCollectionDesc*>(Record(collections, "Queries:pscollection"));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->count, 2u);
    // Statements keep their order in the XML, so index 1 is B.
    EXPECT_STREQ(c->statements[1].name, "B");
    // A has no Parameter element; that is valid and gives a count of 0.
    EXPECT_EQ(c->statements[0].parameterCount, 0u);
    EXPECT_DOUBLE_EQ(c->statements[1].parameters[0].defaultValue->real, 2.5);

    ResourceArchiveHandle* details = Load("details");
    auto* d = static_cast<const MergeDetailsDesc*>(Record(details, "Merge:mergedetails"));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->tableCount, 2);
    // The space in the table name is kept as it stands, with no quoting added.
    EXPECT_STREQ(d->tables[1], "my table");
    ASSERT_EQ(d->viewCount, 1);
    EXPECT_STREQ(d->views[0], "Names");
    ASSERT_EQ(d->statementCount, 1);
    EXPECT_STREQ(d->statements[0], "UPDATE Rides SET tier = 1;");
    EXPECT_STREQ(d->alias, "Child");
    // Unloading waits until the last check because s, c and d point into these three archives.
    for (ResourceArchiveHandle* h : {statements, collections, details})
        Unload(h);
}

TEST_F(DatabasePackTest, FaultyXmlFailsTheCommandWithItsReason)
{
    // Pairs a faulty input with a fragment of the message it must produce; matching a fragment
    // leaves the rest of the wording free.
    struct Case
    {
        const char* xml;
        const char* reason;
    } const cases[] = {
        {"<PreparedStatement><SQL>SELECT 1;</SQL></PreparedStatement>", "needs a name and an SQL element"},
        {R"(<PreparedStatement name="x"><SQL>x</SQL><Parameter kind="int"/></PreparedStatement>)",
         "either a name or a number"},
        {R"(<PreparedStatement name="x"><SQL>x</SQL><Parameter number="1" kind="float"/></PreparedStatement>)",
         "kind of int, int64, double or text"},
        {"<Statement/>", "unknown root element Statement"},
        {"<PreparedStatement name=", "XML line 1"},
    };
    for (const Case& c : cases)
    {
        // Exactly 1 is expected, so a crash or a shell that can't find the tool (127) does not
        // pass as a refusal. The XML is printed on failure to tell the cases apart.
        EXPECT_EQ(Pack("Kestro:PreparedStatement:preparedstatement:1", {{"Bad.xml", c.xml}}, "bad"), 1) << c.xml;
        std::ifstream err(Native("err.txt"));
        std::string line;
        // Only the first line is read, so the reason must stand there and not after other output.
        std::getline(err, line);
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        // A refused pack must leave no archive behind. The cases share one base name, so a file
        // left by one would also fail those after it.
        EXPECT_FALSE(std::ifstream(Native("bad.ovl")).good());
    }
}
