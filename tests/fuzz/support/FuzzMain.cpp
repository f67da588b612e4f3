// The fuzz targets' entry: libFuzzer's driver, or with --write-seeds as the first argument the
// target's own seed writer (`target --write-seeds [args...] <folder>`), so one program serves
// both and the build compiles and links each target once.
#include "FuzzSeeds.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv, int (*callback)(const uint8_t* data, size_t size));

// A target whose corpus another target's writer makes (SEED_WRITER) has no writer of its own.
__attribute__((weak)) int FuzzWriteSeedCorpus(int, char** argv)
{
    std::fprintf(stderr, "%s: this target has no seed writer of its own\n", argv[0]);
    return 2;
}

int main(int argc, char** argv)
{
    // The seed writer sees the program name and its own arguments, as a program of its own would.
    if (argc >= 2 && std::strcmp(argv[1], kFuzzWriteSeedsOption) == 0)
    {
        argv[1] = argv[0];
        return FuzzWriteSeedCorpus(argc - 1, argv + 1);
    }
    return LLVMFuzzerRunDriver(&argc, &argv, LLVMFuzzerTestOneInput);
}
