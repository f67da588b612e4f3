// Raw-deflate compression over another byte stream: what is written is compressed, what is
// read is decompressed. Writing and reading are separate lives of one object; a writer calls
// Finish (the stream's Flush) before it goes for the compressed data to be complete.
#pragma once

#include "kestro/src/core/files/fBinaryStream.h"

#include <zlib.h>

class fZlibStream : public fBinaryStream
{
public:
    static constexpr uint64_t kUnlimited = ~0ull;

    fZlibStream(fBinaryStream* underlying, uint64_t compressedLeft, uint64_t decompressedLeft, int32_t level)
        : m_underlying(underlying), m_compressedLeft(compressedLeft), m_decompressedLeft(decompressedLeft), m_level(level)
    {
    }
    ~fZlibStream() override;

    bool CanWrite() const override { return true; }
    // Answers the bytes taken: short when the stream below refused compressed output.
    uint64_t Write(const void* data, uint64_t length) override;
    bool CanRead() const override { return true; }
    // Answers the bytes delivered; a corrupt or truncated source ends the data (AtEnd true).
    uint64_t Read(void* buffer, uint64_t length) override;
    bool AtEnd() override;
    // Ends the deflate stream and flushes the stream below.
    void Finish();
    void Flush() override { Finish(); }

    uint64_t GetTotalIn() const { return m_totalIn; }
    uint64_t GetTotalOut() const { return m_totalOut; }
    bool Failed() const { return m_failed; }

private:
    bool WriteOut(const uint8_t* data, uint64_t n);
    void EndInflate();

    fBinaryStream* m_underlying;
    z_stream* m_deflate = nullptr;
    z_stream* m_inflate = nullptr;
    uint8_t m_input[4096];
    uint64_t m_compressedLeft;
    uint64_t m_decompressedLeft;
    uint64_t m_totalIn = 0;
    uint64_t m_totalOut = 0;
    int32_t m_level;
    bool m_failed = false;
    bool m_ended = false;  // the compressed data ended (or broke): nothing more to read
};
