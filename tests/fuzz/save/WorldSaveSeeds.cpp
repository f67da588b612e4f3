// Writes the seed corpus of fuzz_world_save: the world of WorldSaveClients.h as a compressed
// file's bytes, as a plain stream, as raw deflate, and an empty world.
// Usage: fuzz_world_save_seeds <folder>
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "WorldSaveClients.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"

namespace
{
std::vector<uint8_t> Plain(Serialisation::WorldSerialisation& world)
{
    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    world.WriteWorld(writer);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& plain)
{
    fMemoryStream out;
    {
        fZlibStream z(&out, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 1);
        z.Write(plain.data(), plain.size());
        z.Flush();
    }
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FuzzStartEngineMemory();
    FuzzWorld w;
    const std::vector<uint8_t> plain = Plain(w.world);
    std::vector<uint8_t> compressed = FuzzBytes("QuMrCompWoSa");
    const std::vector<uint8_t> deflated = Deflated(plain);
    compressed.insert(compressed.end(), deflated.begin(), deflated.end());
    Serialisation::WorldSerialisation empty;
    empty.Initialise(nullptr, nullptr, "Empty");
    return FuzzWriteSeeds(argv[1], {plain, compressed, deflated, Plain(empty)});
}
