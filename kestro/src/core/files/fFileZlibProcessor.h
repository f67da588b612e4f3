// The 'ZLIB' processor: inflates zlib-wrapped (window bits 15) or, after Reset(-15), raw
// deflate blocks. Steps run on the caller's thread through 16 KB stack scratch areas.
#pragma once

#include "kestro/src/core/files/fFileDataProcessor.h"

#include <zlib.h>

class fFileZlibProcessor : public fFileDataProcessor
{
public:
    static constexpr uint32_t kKind = 0x5A4C4942;  // 'ZLIB'

    fFileZlibProcessor();
    ~fFileZlibProcessor() override;

    bool Reset(int32_t windowBits) override;
    bool Start(PlatformEvent* wakeEvent) override;
    bool Skip(const void* input, uint32_t inputLength, uint64_t count) override;
    bool Decode(const void* input, uint32_t inputLength, void* destination, uint64_t destinationLength) override;

private:
    bool Refuse();
    void Signal();

    fDataProcessorState m_block;
    z_stream* m_stream = nullptr;
    bool m_streamLive = false;
};
