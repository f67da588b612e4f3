// Loads a well-formed archive set whose second part lives in a ".ovs.<part>" stream file of its
// own, with arbitrary bytes as that stream file: byte 0 picks the archive (bit 0 zlib, bit 1
// byte-swapped), the rest is the stream file. Requesting the part must end loaded or failed.
// Built with KESTRO_FUZZ_SEED_WRITER it writes the writer's own stream files as seeds.
#include "FuzzArchiveDescription.h"
#include "FuzzSeeds.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
ArchiveWriter::ArchiveFiles BuildVariant(uint8_t variant)
{
    ArchiveWriter::ArchiveFiles files;
    if (!ArchiveWriter::Build(FuzzArchiveDescription((variant & 2) != 0, (variant & 1) != 0, false, true), files))
        std::abort();
    return files;
}

bool IsStreamFile(const std::string& suffix) { return suffix.rfind(".ovs.", 0) == 0; }
} // namespace

#ifndef KESTRO_FUZZ_SEED_WRITER
#include "FuzzArchiveLoad.h"
#include "FuzzEngineTypes.h"

namespace
{
FuzzInputFile* g_streamFile[4];  // each archive's stream file
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& folder = FuzzArchive::Start();
    FuzzRegisterEngineTypes();
    for (uint8_t variant = 0; variant < 4; ++variant)
        for (const auto& [suffix, bytes] : BuildVariant(variant))
        {
            const std::string path = folder + "/v" + std::to_string(variant) + suffix;
            if (IsStreamFile(suffix))
                g_streamFile[variant] = new FuzzInputFile(path);
            else
                FuzzWriteNative(path, bytes.data(), bytes.size());
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t variant = data[0] & 3;
    g_streamFile[variant]->Write(data + 1, size - 1);
    FuzzArchive::LoadAndUnload(("\\Fuzz\\v" + std::to_string(variant)).c_str());
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t variant = 0; variant < 4; ++variant)
        for (const auto& [suffix, bytes] : BuildVariant(variant))
            if (IsStreamFile(suffix))
            {
                seeds.push_back({variant});
                seeds.back().insert(seeds.back().end(), bytes.begin(), bytes.end());
            }
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
