// The job type "fFileZlib" of the data processor pool: one decoding step of a zlib processor's
// state block, run on whichever context takes the job. While the job is queued the block's
// status is Busy, so the processor's own steps refuse to touch the stream.
#pragma once

#include "kestro/src/core/files/fDataProcessorPool.h"
#include "kestro/src/core/files/fFileDataProcessor.h"

#include <cstdint>

class fFileZlibJob : public fDataProcessorJob
{
public:
    static constexpr const char* kName = "fFileZlib";
    static constexpr uint32_t kStepSize = 32768;

    // The payload a record carries: {state block; input; destination; input length; output length}.
    struct Payload
    {
        fDataProcessorState* state;
        const void* input;
        void* destination;
        uint64_t inputLength;
        uint64_t outputLength;
    };

    // The one static job object.
    static fFileZlibJob& Get();

    // Queues one step: skips the block's skip remaining (when not zero), then decodes up to
    // outputLength bytes into the destination. A null input continues with the input left
    // over. False (status unchanged) when the processor refuses steps or the ring is full.
    static bool Push(fDataProcessorQueue* queue, fFileDataProcessor* processor, const void* input,
                     uint64_t inputLength, void* destination, uint64_t outputLength);

    // Ends by storing the status (Error, StreamEnd, NeedInput, OutputFull or SkipDone) with the
    // counters updated, then sets the block's wake event.
    void Run(const void* payload) override;
};
