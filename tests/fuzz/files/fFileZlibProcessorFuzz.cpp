// Feeds arbitrary bytes as a compressed file block to the zlib processor's Skip and Decode steps
// and to "fFileZlib" jobs: every step must end (no hang, no overrun) with a status, whatever the
// input. Built with KESTRO_FUZZ_SEED_WRITER it writes the seed corpus.
#include "FuzzSeeds.h"
#include "kestro/src/core/files/fDataProcessorPool.h"
#include "kestro/src/core/files/fFileZlibJob.h"
#include "kestro/src/core/files/fFileZlibProcessor.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef KESTRO_FUZZ_SEED_WRITER
namespace
{
// Steps through the block in pieces whose sizes the first input byte picks, until the step
// sequence ends (stream end, error, or input used up).
template <typename Step>
void Walk(const uint8_t* data, size_t size, Step step)
{
    const size_t piece = size ? 1 + data[0] * 37u : 1;
    size_t fed = 0;
    for (size_t i = 0; i < size + 100000; ++i)
    {
        const size_t n = fed < size ? std::min(piece, size - fed) : 0;
        const int32_t status = step(n ? data + fed : nullptr, n);
        fed += n;
        if (status == DataProcessorStreamEnd || status == DataProcessorError || (status == DataProcessorNeedInput && fed >= size))
            return;
    }
    __builtin_trap();  // a step sequence that never ends
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static uint8_t out[1 << 17];
    const uint64_t skip = size > 1 ? data[1] * 311u : 0;
    {
        fFileZlibProcessor p;
        p.Start(nullptr);
        bool skipped = skip == 0;
        Walk(data, size, [&](const uint8_t* in, size_t n) {
            if (!skipped)
            {
                p.Skip(in, static_cast<uint32_t>(n), p.GetState().skipRemaining ? 0 : skip);
                skipped = p.GetStatus() != DataProcessorNeedInput;
                return skipped && p.GetStatus() == DataProcessorSkipDone ? int32_t(DataProcessorOutputFull) : p.GetStatus();
            }
            p.Decode(in, static_cast<uint32_t>(n), out, sizeof(out));
            return p.GetStatus();
        });
    }
    if (!fDataProcessorPool::Get())
        fDataProcessorPool::Start();
    static fDataProcessorQueue* queue = fDataProcessorPool::Get()->CreateQueue("fuzz", 254);
    fFileZlibProcessor p;
    p.Start(nullptr);
    p.GetStateBlock()->skipRemaining = skip;
    Walk(data, size, [&](const uint8_t* in, size_t n) {
        if (!fFileZlibJob::Push(queue, &p, in, n, out, sizeof(out)))
            return int32_t(DataProcessorError);
        const uint32_t t = queue->NewTicket();
        queue->DrainToTicket(fDataProcessorPool::CurrentContext(), t);
        return p.GetStatus();
    });
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    // zlib-wrapped blocks, as the archive writer compresses parts.
    std::vector<std::vector<uint8_t>> seeds;
    for (const std::string& text : FuzzSampleTexts())
    {
        uLongf length = compressBound(text.size());
        std::vector<uint8_t> z(length);
        if (compress2(z.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size(), 6) != Z_OK)
            return 1;
        z.resize(length);
        seeds.push_back(z);
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
