// "fFileZlib" jobs: inflate in steps of at most 32 KB through a stack scratch area placed with
// the destination's 16-byte phase, dropping output while the block still has bytes to skip.
#include "kestro/src/core/files/fFileZlibJob.h"

#include "kestro/src/platform/PlatformSync.h"

#include <zlib.h>

#include <climits>
#include <cstring>

// Queues inflate work for a processor's state block and runs it as a job. Push marks the state
// busy and hands over a small payload; Run feeds the input to zlib, discards or copies the output
// step by step, then stores a final status and signals the waiter. The job object is shared and
// holds nothing per request, so progress lives in the state block and its stream.
fFileZlibJob& fFileZlibJob::Get()
{
    static fFileZlibJob job;
    return job;
}

bool fFileZlibJob::Push(fDataProcessorQueue* queue, fFileDataProcessor* processor, const void* input,
                        uint64_t inputLength, void* destination, uint64_t outputLength)
{
    if (!queue || !processor)
        return false;
    fDataProcessorState* s = processor->GetStateBlock();
    if (!s || !s->stream || s->status == DataProcessorError || s->status == DataProcessorBusy)
        return false;
    const int32_t previous = s->status;
    // Set before queueing: a job could finish at once, and a later write would cover its final
    // status. Busy also refuses a second Push on the same stream.
    s->status = DataProcessorBusy;
    const Payload p = {s, input, destination, inputLength, outputLength};
    if (queue->Push(&Get(), &p, sizeof(p), true))
        return true;
    s->status = previous;
    return false;
}

void fFileZlibJob::Run(const void* payload)
{
    Payload p;
    memcpy(&p, payload, sizeof(p));
    fDataProcessorState* s = p.state;
    z_stream* z = static_cast<z_stream*>(s->stream);
    s->lastOutput = s->lastInput = 0;
    // zlib takes 32-bit input counts: longer input is fed in pieces.
    const uint8_t* inNext = static_cast<const uint8_t*>(p.input);
    uint64_t inLeft = p.input ? p.inputLength : 0;
    auto feed = [&] {
        if (z->avail_in == 0 && inLeft)
        {
            const uInt n = inLeft < UINT_MAX ? static_cast<uInt>(inLeft) : UINT_MAX;
            z->next_in = const_cast<Bytef*>(inNext);
            z->avail_in = n;
            inNext += n;
            inLeft -= n;
        }
    };
    // New input replaces whatever the last job left unread; without new input the stream carries
    // on with those leftovers.
    if (inLeft)
        z->avail_in = 0;
    feed();
    uint8_t* out = static_cast<uint8_t*>(p.destination);
    const uint64_t room = out ? p.outputLength : 0;
    const bool skipping = s->skipRemaining != 0;
    uint64_t produced = 0;
    alignas(16) uint8_t area[kStepSize + 16];
    int32_t status;
    for (;;)
    {
        feed();
        const bool skip = s->skipRemaining != 0;
        if (!skip && produced >= room)
        {
            // A job that began by skipping and has no output room ends as SkipDone once the skip
            // is used up.
            status = skipping && room == 0 ? DataProcessorSkipDone
                                           : (z->avail_in ? DataProcessorOutputFull : DataProcessorNeedInput);
            break;
        }
        // Stops before calling inflate with nothing to read, since a Z_BUF_ERROR would be taken as
        // a failure below.
        if (z->avail_in == 0)
        {
            status = DataProcessorNeedInput;
            break;
        }
        // The offset is at most 15, which the 16 spare bytes of the area cover.
        uint8_t* scratch = skip ? area : area + (reinterpret_cast<uintptr_t>(out + produced) & 15);
        // A step never crosses the end of the skip: with 40000 bytes to skip and 32 KB steps, full
        // steps take 32768 and then 7232.
        const uint64_t want = skip ? s->skipRemaining : room - produced;
        const uInt step = want < kStepSize ? static_cast<uInt>(want) : kStepSize;
        z->next_out = scratch;
        z->avail_out = step;
        const uInt inBefore = z->avail_in;
        const int r = inflate(z, Z_SYNC_FLUSH);
        const uInt got = step - z->avail_out;
        s->lastInput += inBefore - z->avail_in;
        if (r == Z_OK || r == Z_STREAM_END)
        {
            if (skip)
                s->skipRemaining -= got;
            else
            {
                memcpy(out + produced, scratch, got);
                produced += got;
            }
            // Skipped bytes count as output too, so lastOutput can exceed what was copied to the
            // destination.
            s->lastOutput += got;
            s->totalOutput += got;
        }
        if (r == Z_STREAM_END)
        {
            status = DataProcessorStreamEnd;
            break;
        }
        if (r != Z_OK)
        {
            status = DataProcessorError;
            break;
        }
    }
    // Stored before the signal, so that a woken waiter finds the final status.
    s->status = status;
    if (s->wakeEvent)
        s->wakeEvent->Signal();
}
