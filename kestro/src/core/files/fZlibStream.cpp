// Raw deflate (window bits -15) in 1 KB pieces on the way out and 4 KB pieces on the way in.
#include "kestro/src/core/files/fZlibStream.h"

#include "kestro/src/core/files/fZlibAlloc.h"

// Frees both directions without completing the output: compressed data that deflate still holds is
// lost unless Finish ran first.
fZlibStream::~fZlibStream()
{
    EndInflate();
    if (m_deflate)
    {
        deflateEnd(m_deflate);
        fZlib::DeleteStream(m_deflate);
    }
}

void fZlibStream::EndInflate()
{
    if (!m_inflate)
        return;
    // The inflate state goes before the record, since inflateEnd reaches that state and the free
    // hook through the record.
    inflateEnd(m_inflate);
    fZlib::DeleteStream(m_inflate);
    m_inflate = nullptr;
}

// A short write counts as a failure and sets m_failed, after which Write takes nothing and Finish
// produces no more output. An empty piece succeeds even without a stream below.
bool fZlibStream::WriteOut(const uint8_t* data, uint64_t n)
{
    if (n == 0)
        return true;
    if (!m_underlying || m_underlying->Write(data, n) != n)
    {
        m_failed = true;
        return false;
    }
    return true;
}

uint64_t fZlibStream::Write(const void* data, uint64_t length)
{
    if (m_failed)
        return 0;
    // The compressor is made on the first write, so an object that is only read from never
    // allocates one.
    if (!m_deflate)
    {
        m_deflate = fZlib::NewStream();
        if (!m_deflate)
            return 0;
        if (deflateInit2_(m_deflate, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, fZlib::kVersionText,
                          sizeof(z_stream)) != Z_OK)
        {
            fZlib::DeleteStream(m_deflate);
            m_deflate = nullptr;
            return 0;
        }
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t left = length;
    uint8_t out[1024];
    while (left > 0)
    {
        // zlib counts input in 32 bits, so large buffers go in pieces of at most 1 GiB: 2.5 GiB
        // becomes 1, 1 and 0.5.
        const uInt piece = left > 0x40000000u ? 0x40000000u : static_cast<uInt>(left);
        m_deflate->next_in = const_cast<Bytef*>(in);
        m_deflate->avail_in = piece;
        do
        {
            const uint64_t takenBefore = piece - m_deflate->avail_in;
            m_deflate->next_out = out;
            m_deflate->avail_out = sizeof(out);
            // Z_BUF_ERROR is let through: it only says that the extra round after an exactly
            // filled buffer had nothing left to do.
            if (deflate(m_deflate, Z_NO_FLUSH) == Z_STREAM_ERROR)
            {
                m_failed = true;
                return length - left;
            }
            // Only input whose output went out before this piece counts as taken.
            if (!WriteOut(out, sizeof(out) - m_deflate->avail_out))
            {
                // Reports a failure as a short count in every case. If deflate took all 5000 bytes
                // in the first round and the second round's output is refused, taken is 5000 and
                // the answer is 4999.
                const uint64_t taken = length - left + takenBefore;
                return taken < length ? taken : length - 1;
            }
        } while (m_deflate->avail_in > 0 || m_deflate->avail_out == 0);
        in += piece;
        left -= piece;
    }
    return length;
}

// Drains deflate with Z_FINISH, one output buffer at a time, until it reports the stream's end.
// After an earlier failure the loop is skipped but the compressor is still freed. A second call
// finds no compressor and returns at once.
void fZlibStream::Finish()
{
    if (!m_deflate)
        return;
    uint8_t out[1024];
    int r = Z_OK;
    m_deflate->next_in = nullptr;
    m_deflate->avail_in = 0;
    while (!m_failed && r != Z_STREAM_END)
    {
        m_deflate->next_out = out;
        m_deflate->avail_out = sizeof(out);
        r = deflate(m_deflate, Z_FINISH);
        if (r == Z_STREAM_ERROR || !WriteOut(out, sizeof(out) - m_deflate->avail_out))
        {
            m_failed = true;
            break;
        }
    }
    // The totals live in the record, so they are copied out before it is deleted.
    m_totalIn = m_deflate->total_in;
    m_totalOut = m_deflate->total_out;
    deflateEnd(m_deflate);
    fZlib::DeleteStream(m_deflate);
    m_deflate = nullptr;
    if (!m_failed && m_underlying)
        m_underlying->Flush();
}

uint64_t fZlibStream::Read(void* buffer, uint64_t length)
{
    if (m_ended || !m_underlying)
        return 0;
    if (!m_inflate)
    {
        m_inflate = fZlib::NewStream();
        if (!m_inflate || inflateInit2_(m_inflate, -15, fZlib::kVersionText, sizeof(z_stream)) != Z_OK)
        {
            if (m_inflate)
                fZlib::DeleteStream(m_inflate);
            m_inflate = nullptr;
            m_ended = true;
            return 0;
        }
    }
    // Never delivers more than the declared size: a request for 4096 with 100 bytes left gets room
    // for 100.
    const uint64_t room = (m_decompressedLeft != kUnlimited && m_decompressedLeft < length) ? m_decompressedLeft : length;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t produced = 0;
    // With the room used up, input keeps coming while none is buffered and more exists: the end
    // of the stream may lie in bytes not read yet, and a reader that asked for exactly the
    // data's length must see it. inflate needs a non-null output even when it has no room.
    uint8_t sink = 0;
    for (;;)
    {
        if (produced == room && (m_inflate->avail_in > 0 || m_compressedLeft == 0 || m_underlying->AtEnd()))
            break;
        if (m_inflate->avail_in == 0 && m_compressedLeft != 0 && !m_underlying->AtEnd())
        {
            // Limiting the request to the compressed size keeps the read from running into
            // whatever follows in the source: 10000 bytes arrive as 4096, 4096 and 1808.
            const uint64_t want = m_compressedLeft < sizeof(m_input) ? m_compressedLeft : sizeof(m_input);
            const uint64_t got = m_underlying->Read(m_input, want);
            if (m_compressedLeft != kUnlimited)
                m_compressedLeft -= got;
            // A refill happens only when avail_in is zero, so no unread input is overwritten.
            // Input left over when Read returns stays in m_input for the next call.
            m_inflate->next_in = m_input;
            m_inflate->avail_in = static_cast<uInt>(got);
        }
        const uint64_t want = room - produced;
        m_inflate->next_out = want ? out + produced : &sink;
        m_inflate->avail_out = want > 0x40000000u ? 0x40000000u : static_cast<uInt>(want);
        const uInt outBefore = m_inflate->avail_out;
        const uInt inBefore = m_inflate->avail_in;
        const int r = inflate(m_inflate, Z_SYNC_FLUSH);
        produced += outBefore - m_inflate->avail_out;
        if (r == Z_STREAM_END)
        {
            EndInflate();
            m_ended = true;
            if (m_decompressedLeft != kUnlimited)
                m_decompressedLeft -= produced;
            return produced;
        }
        // Z_BUF_ERROR is no corruption, only a call that could not advance; the progress test
        // below decides whether to stop.
        if (r != Z_OK && r != Z_BUF_ERROR)
        {
            // Corrupt data: deliver what was produced and end.
            EndInflate();
            m_ended = true;
            m_failed = true;
            break;
        }
        // No progress: the input is used up (or inflate needs room it was not given).
        if (m_inflate->avail_in == inBefore && m_inflate->avail_out == outBefore)
            break;
    }
    if (produced < room && !m_ended)
    {
        // The source ran out before the compressed data ended.
        EndInflate();
        m_ended = true;
        m_failed = true;
    }
    if (m_decompressedLeft == kUnlimited)
        return produced;
    m_decompressedLeft -= produced;
    // All data is delivered but compressed bytes remain unfetched, so they are read and dropped to
    // leave the source just behind them. With 5000 compressed bytes and 4096 already fetched, 904
    // go: seven reads of 128 and one of 8, if each is served in full.
    if (m_decompressedLeft == 0 && m_compressedLeft != 0 && m_compressedLeft != kUnlimited)
    {
        uint8_t drop[128];
        while (m_compressedLeft > 0 && !m_underlying->AtEnd())
        {
            const uint64_t got = m_underlying->Read(drop, m_compressedLeft < sizeof(drop) ? m_compressedLeft : sizeof(drop));
            if (got == 0)
                break;
            m_compressedLeft -= got;
        }
    }
    return produced;
}

// Once an inflater exists the source's end proves nothing, as input may still wait in m_input;
// then only m_ended or a used-up size counts. Before the first read the source itself is asked.
bool fZlibStream::AtEnd()
{
    if (m_decompressedLeft == 0 || m_ended)
        return true;
    return !m_inflate && m_underlying && (m_underlying->AtEnd() || m_compressedLeft == 0);
}
