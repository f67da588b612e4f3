// zlib block decoding. The inflate stream keeps its input pointer between steps, so a Decode
// without input continues where the previous step stopped.
#include "kestro/src/core/files/fFileZlibProcessor.h"

#include "kestro/src/core/files/fZlibAlloc.h"
#include "kestro/src/platform/PlatformSync.h"

#include <cstring>

namespace
{
// Runs zlib's inflate over input handed in one block at a time, either discarding the output
// (Skip) or storing it (Decode), and reports how each step ended in the status of m_block. The
// constructor sets up the stream, Reset rebuilds it for other window bits, and Start rewinds it
// for new data and takes the wake event. Skip and Decode both ask Refuse first, then loop over
// pieces of at most kScratch bytes and signal the event once status and counters are stored. After
// an Error, steps are refused until Start or Reset succeeds.
constexpr uint32_t kScratch = 16384;
}

// A failed allocation or inflateInit2_ leaves the status at Error. Refuse tests that status, which
// is what keeps Skip and Decode from using a null m_stream.
fFileZlibProcessor::fFileZlibProcessor() : fFileDataProcessor(kKind)
{
    m_state = &m_block;
    m_stream = fZlib::NewStream();
    m_block.stream = m_stream;
    m_streamLive = m_stream && inflateInit2_(m_stream, m_block.windowBits, fZlib::kVersionText, sizeof(z_stream)) == Z_OK;
    m_block.status = m_streamLive ? DataProcessorReady : DataProcessorError;
}

fFileZlibProcessor::~fFileZlibProcessor()
{
    if (m_stream)
    {
        if (m_streamLive)
            inflateEnd(m_stream);
        fZlib::DeleteStream(m_stream);
    }
}

void fFileZlibProcessor::Signal()
{
    if (m_block.wakeEvent)
        m_block.wakeEvent->Signal();
}

// Signals even though no step runs, so a thread waiting on the wake event for this step is still
// woken.
bool fFileZlibProcessor::Refuse()
{
    if (m_block.status == DataProcessorError || m_block.status == DataProcessorBusy)
    {
        Signal();
        return true;
    }
    return false;
}

bool fFileZlibProcessor::Reset(int32_t windowBits)
{
    if (!m_stream)
    {
        m_block.status = DataProcessorError;
        return false;
    }
    // Must come before the memset, which wipes the pointer to zlib's internal state; after that
    // the memory could no longer be released.
    if (m_streamLive)
        inflateEnd(m_stream);
    // The fresh state block assigned below would lose the event, so it is saved here and put back.
    PlatformEvent* wake = m_block.wakeEvent;
    memset(m_stream, 0, sizeof(z_stream));
    m_stream->zalloc = &fZlib::Alloc;
    m_stream->zfree = &fZlib::Free;
    m_block = fDataProcessorState();
    m_block.stream = m_stream;
    m_block.wakeEvent = wake;
    m_block.windowBits = windowBits;
    outputPosition = 0;
    runBlock = -1;
    inputPosition = 0;
    m_streamLive = inflateInit2_(m_stream, windowBits, fZlib::kVersionText, sizeof(z_stream)) == Z_OK;
    m_block.status = m_streamLive ? DataProcessorReady : DataProcessorError;
    return m_streamLive;
}

// inflateReset keeps the window bits and the allocated state, so this is the cheaper way to begin
// another stream of the same format. Leftover input is dropped, or a Decode without input would
// carry on with the old bytes.
bool fFileZlibProcessor::Start(PlatformEvent* wakeEvent)
{
    m_block.wakeEvent = wakeEvent;
    outputPosition = 0;
    m_block.totalOutput = m_block.lastOutput = m_block.lastInput = m_block.skipRemaining = 0;
    m_operation = DataProcessorIdle;
    const bool ok = m_streamLive && inflateReset(m_stream) == Z_OK;
    if (m_stream)
    {
        m_stream->next_in = nullptr;
        m_stream->avail_in = 0;
    }
    m_block.status = ok ? DataProcessorReady : DataProcessorError;
    return ok;
}

bool fFileZlibProcessor::Skip(const void* input, uint32_t inputLength, uint64_t count)
{
    m_operation = DataProcessorSkipping;
    m_block.lastOutput = m_block.lastInput = 0;
    if (Refuse())
        return false;
    // A count of 0 keeps the remainder of the previous Skip, so a skip that outlasts one input
    // goes on with the next input and count 0.
    if (count)
        m_block.skipRemaining = count;
    m_stream->next_in = static_cast<Bytef*>(const_cast<void*>(input));
    m_stream->avail_in = input ? inputLength : 0;
    alignas(16) uint8_t scratch[kScratch];
    while (m_stream->avail_in > 0 && m_block.skipRemaining > 0)
    {
        // Limiting the room to the remainder stops inflate exactly at the skip's end: 40000 bytes
        // go in rounds of at most 16384, 16384 and 7232. Input not yet consumed stays in the
        // stream for a Decode without input.
        const uint32_t room = m_block.skipRemaining < kScratch ? static_cast<uint32_t>(m_block.skipRemaining) : kScratch;
        m_stream->next_out = scratch;
        m_stream->avail_out = room;
        const uInt inBefore = m_stream->avail_in;
        const int r = inflate(m_stream, Z_SYNC_FLUSH);
        const uint32_t produced = room - m_stream->avail_out;
        m_block.skipRemaining -= produced;
        m_block.lastOutput += produced;
        m_block.totalOutput += produced;
        m_block.lastInput += inBefore - m_stream->avail_in;
        if (r == Z_STREAM_END)
        {
            m_block.status = DataProcessorStreamEnd;
            Signal();
            return true;
        }
        // Z_BUF_ERROR only says no progress was possible; with input left and room given that
        // cannot happen, so any non-OK code is a corrupt stream.
        if (r != Z_OK)
        {
            m_block.status = DataProcessorError;
            Signal();
            return false;
        }
    }
    m_block.status = m_block.skipRemaining == 0 ? DataProcessorSkipDone : DataProcessorNeedInput;
    Signal();
    return true;
}

bool fFileZlibProcessor::Decode(const void* input, uint32_t inputLength, void* destination, uint64_t destinationLength)
{
    m_operation = DataProcessorDecoding;
    m_block.lastOutput = m_block.lastInput = 0;
    if (Refuse())
        return false;
    if (input && inputLength)
    {
        m_stream->next_in = static_cast<Bytef*>(const_cast<void*>(input));
        m_stream->avail_in = inputLength;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t produced = 0;
    // Scratch with the destination's 16-byte phase, so that the copy out is aligned.
    alignas(16) uint8_t scratchArea[kScratch + 16];
    for (;;)
    {
        // Input is tested first, so when input and destination run out together the status is
        // NeedInput, not OutputFull.
        if (m_stream->avail_in == 0 || produced >= destinationLength)
        {
            m_block.status = m_stream->avail_in ? DataProcessorOutputFull : DataProcessorNeedInput;
            Signal();
            return true;
        }
        // For a destination address ending in 5 the scratch starts at offset 5. The offset is at
        // most 15, which the 16 extra bytes of scratchArea cover.
        uint8_t* scratch = scratchArea + ((reinterpret_cast<uintptr_t>(out + produced)) & 15);
        const uint64_t want = destinationLength - produced;
        const uint32_t room = want < kScratch ? static_cast<uint32_t>(want) : kScratch;
        m_stream->next_out = scratch;
        m_stream->avail_out = room;
        const uInt inBefore = m_stream->avail_in;
        const int r = inflate(m_stream, Z_SYNC_FLUSH);
        const uint32_t got = room - m_stream->avail_out;
        m_block.lastInput += inBefore - m_stream->avail_in;
        if (r == Z_OK || r == Z_STREAM_END)
        {
            memcpy(out + produced, scratch, got);
            produced += got;
            m_block.lastOutput += got;
            m_block.totalOutput += got;
        }
        if (r == Z_OK)
            continue;
        // Output of a failing round is neither copied nor counted, though the input it consumed is
        // already in lastInput.
        m_block.status = r == Z_STREAM_END ? DataProcessorStreamEnd : DataProcessorError;
        Signal();
        return r == Z_STREAM_END;
    }
}
