// Archive descriptions from arbitrary text: parsing never fails other than with a reason, and a
// description it accepts is always laid out by the writer or refused with a reason. Built with
// KESTRO_FUZZ_SEED_WRITER it writes descriptions made with a JSON writer as seeds.
#include "FuzzJson.h"
#include "FuzzSeeds.h"
#include "tools/kestro_archive/ArchiveDescriptionFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef KESTRO_FUZZ_SEED_WRITER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Files are read from disk by name, and "zeros" may ask for a gigabyte: keep the fuzzer to
    // what the text itself holds.
    if (text.find("file") != std::string::npos || text.find("zeros") != std::string::npos || size > 65536)
        return 0;
    ArchiveWriter::ArchiveDesc desc;
    std::string error;
    if (!ArchiveWriter::ParseDescription(text, "", desc, &error))
    {
        if (error.empty())
            std::abort();
        return 0;
    }
    ArchiveWriter::ArchiveFiles files;
    error.clear();
    if (!ArchiveWriter::Build(desc, files, nullptr, &error) && error.empty())
        std::abort();
    return 0;
}
#else
namespace
{
// One blob type; `streamed` adds a second part in a file of its own that points back into main.
std::string Description(bool zlib, bool streamed, bool swapped)
{
    FuzzJson j;
    j.Open();
    j.Key("compression").Text(zlib ? "zlib" : "stored");
    if (swapped)
        j.Key("byteOrder").Text("swapped");
    if (streamed)
        j.Key("streamed").Bool(true).Key("perPartFiles").Bool(true).Key("partSizes").Bool(true);
    j.Key("types").OpenList().Open().Key("id").Text("blob").Key("category").Text("Test").Key("name").Text("Blob");
    j.Key("extension").Text("blob").Key("version").Number(1).Close().CloseList();
    j.Key("entries").OpenList();
    j.Open().Key("name").Text("alpha").Key("type").Text("blob").Close();
    j.Open().Key("id").Text("b").Key("name").Text("beta").Close();
    j.CloseList();
    j.Key("parts").OpenList();
    j.Open().Key("name").Text("main").Key("blocks").OpenList();
    j.Open().Key("id").Text("a").Key("entry").Text("alpha").Key("data").OpenList();
    j.Text("alpha").Open().Key("align").Number(8).Close().Open().Key("label").Text("data").Close();
    j.Open().Key("u32").Number(7).Close().Open().Key("pointer").Text("data").Close();
    j.Open().Key("stringPointer").Text("hello").Close().Open().Key("pointer").Null().Close();
    j.Open().Key("hex").Text("63 68 75 6e 6b").Close();
    j.CloseList().Close();
    j.CloseList();
    j.Key("links").OpenList().Open().Key("entry").Text("b").Key("at").Text("data").Close().CloseList();
    j.Key("groups").OpenList().Open().Key("entry").Text("beta").Key("chunks").OpenList();
    j.Open().Key("parameter").Number(3).Key("data").OpenList().Text("chunk0").CloseList().Close();
    j.CloseList().Close().CloseList();
    j.Close();
    if (streamed)
    {
        j.Open().Key("name").Text("LOD1").Key("blocks").OpenList();
        j.Open().Key("entry").Text("beta").Key("data").OpenList().Text("LOD1").Open().Key("align").Number(8).Close();
        j.Open().Key("pointer").Text("main/a").Close().CloseList().Close();
        j.CloseList().Close();
    }
    j.CloseList();
    j.Key("aux").OpenList().Open().Key("entry").Text("beta").Key("suffix").Text("Tex").Key("value").Number(42).Close();
    j.CloseList();
    j.Close();
    return j.Done();
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    for (int variant = 0; variant < 8; ++variant)
    {
        const std::string text = Description(variant & 1, variant & 2, variant & 4);
        // Only descriptions the writer takes are seeds: the rest would test the parser's refusal alone.
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::ArchiveFiles files;
        std::string error;
        if (!ArchiveWriter::ParseDescription(text, "", desc, &error) || !ArchiveWriter::Build(desc, files, nullptr, &error))
        {
            std::fprintf(stderr, "seed %d: %s\n", variant, error.c_str());
            return 1;
        }
        seeds.push_back(FuzzBytes(text));
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
