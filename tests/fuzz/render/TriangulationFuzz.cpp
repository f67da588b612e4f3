// Arbitrary bytes as a triangulation: points of mixed kinds (a small grid full of repeats and
// collinear runs, raw float bits, far-apart magnitudes, copies of earlier points), closed or
// arbitrary constraints, hole seeds and options. Every call must give a result that is either a
// failure with an empty mesh or a mesh of the input's vertices. Built with KESTRO_FUZZ_SEED_WRITER
// it writes a few outlines in the same encoding (TriangulationFuzzInput.h).
#include "FuzzSeeds.h"
#include "TriangulationFuzzInput.h"

#ifndef KESTRO_FUZZ_SEED_WRITER
#include "FuzzEngineMemory.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TriangulationInput input;
    TriangulationOptions options;
    TriangulationFuzzInput::Decode(data, size, input, options);
    const uint64_t n = input.points.Count();

    std::unique_ptr<TriangulationResult> result(Triangulate(input, options));
    if (!result)
        std::abort();
    if (!result->success)
    {
        if (!result->vertices.IsEmpty() || !result->indices.IsEmpty())
            std::abort();
        return 0;
    }
    if (result->vertices.Count() != n || result->indices.Count() % 3 != 0)
        std::abort();
    for (uint64_t t = 0; t < result->indices.Count(); t += 3)
    {
        const uint64_t a = result->indices[t], b = result->indices[t + 1], c = result->indices[t + 2];
        if (a >= n || b >= n || c >= n || a == b || b == c || a == c)
            std::abort();
    }
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    return FuzzWriteSeeds(argv[1], TriangulationFuzzInput::Seeds());
}
#endif
