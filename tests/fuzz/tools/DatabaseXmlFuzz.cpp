// Statement, collection and merge-detail XML from arbitrary text: compiled into a record that the
// writer lays out, or refused with a reason. Built with KESTRO_FUZZ_SEED_WRITER it writes the
// three forms as seeds.
#include "FuzzSeeds.h"
#include "tools/kestro_archive/DatabaseContentWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#ifndef KESTRO_FUZZ_SEED_WRITER
// A refusal has to carry a message. Accepted text is held to more: Build must then succeed, so a
// description it cannot lay out counts as a failure of the XML step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs over 64 KiB are dropped unparsed, which bounds the work of one run.
    if (size > 65536)
        return 0;
    ArchiveWriter::ArchiveDesc desc;
    ArchiveWriter::PartDesc main;
    main.name = "main";
    std::string error;
    if (!ArchiveWriter::AddDatabaseXml(desc, main, "Fuzz", std::string(reinterpret_cast<const char*>(data), size),
                                       &error))
    {
        if (error.empty())
            std::abort();
        return 0;
    }
    // push_back stores a copy, so whatever AddDatabaseXml puts into main reaches Build only
    // because the push follows that call.
    desc.parts.push_back(main);
    ArchiveWriter::ArchiveFiles files;
    // Aborts with or without a message, unlike the refusal above, where a reason is enough.
    if (!ArchiveWriter::Build(desc, files, nullptr, &error))
        std::abort();
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    // One seed per root element; the first mixes a named and a numbered parameter. The line breaks
    // inside the raw strings are part of the seed bytes.
    const std::vector<std::vector<uint8_t>> seeds = {
        FuzzBytes(R"(<PreparedStatement name="RideByName"><SQL>SELECT id FROM Rides WHERE name = :name AND tier >= ?2;</SQL>
<Parameter name=":name" kind="text"/><Parameter number="2" kind="int" optional="1" default="0"/></PreparedStatement>)"),
        FuzzBytes(R"(<PreparedStatementCollection><PreparedStatement name="A"><SQL>SELECT 1;</SQL></PreparedStatement>
<PreparedStatement name="B"><SQL>SELECT @x;</SQL><Parameter name="@x" kind="double" default="2.5"/></PreparedStatement>
</PreparedStatementCollection>)"),
        FuzzBytes(R"(<MergeDetails alias="Child"><Table name="Rides"/><View name="Names"/>
<Statement>UPDATE Rides SET tier = 1;</Statement></MergeDetails>)"),
    };
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
