// Decoders of encoded file blocks, selected by a four-character kind, and the per-file map of
// them. A processor belongs to one file and is stepped only by that file's I/O thread; every
// step ends by signalling the wake event it was started with.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"

#include <cstdint>

class PlatformEvent;

enum DataProcessorStatus : int32_t
{
    DataProcessorReady = 0,
    DataProcessorError = 1,
    DataProcessorStreamEnd = 2,
    DataProcessorNeedInput = 3,
    DataProcessorOutputFull = 4,
    DataProcessorSkipDone = 5,
    DataProcessorBusy = 6,
};

enum DataProcessorOperation : int32_t
{
    DataProcessorSkipping = 0,
    DataProcessorDecoding = 1,
    DataProcessorIdle = 3,
};

// A processor's state block: its decoder and the counters it keeps for the reader that steps
// it. A decoding job of the data processor pool works on this block alone.
struct fDataProcessorState
{
    void* stream = nullptr;       // the decoder's own stream record (zlib: a z_stream)
    PlatformEvent* wakeEvent = nullptr;
    uint64_t totalOutput = 0;     // decoded bytes since the last Start
    uint64_t lastOutput = 0;      // decoded bytes of the last step
    uint64_t lastInput = 0;       // input bytes consumed by the last step
    uint64_t skipRemaining = 0;
    int32_t status = DataProcessorReady;
    int32_t windowBits = 15;
};

class fFileDataProcessor
{
public:
    virtual ~fFileDataProcessor() = default;
    // Re-initialises the decoder with another parameter (zlib: the window bits).
    virtual bool Reset(int32_t parameter) = 0;
    // Restarts at the beginning of a block: counters and output position cleared.
    virtual bool Start(PlatformEvent* wakeEvent) = 0;
    // Decodes and drops decoded bytes; count 0 keeps the previous skip remaining.
    virtual bool Skip(const void* input, uint32_t inputLength, uint64_t count) = 0;
    // A null input continues with the input left over from the previous step.
    virtual bool Decode(const void* input, uint32_t inputLength, void* destination, uint64_t destinationLength) = 0;

    uint32_t GetKind() const { return m_kind; }
    const fDataProcessorState& GetState() const { return *m_state; }
    // For a decoding job that steps this processor on another thread.
    fDataProcessorState* GetStateBlock() { return m_state; }
    int32_t GetStatus() const { return m_state->status; }
    int32_t GetOperation() const { return m_operation; }

    // Reader bookkeeping (kept by the I/O thread): the logical position reached in the block
    // being decoded, that block's logical offset (-1 before the first), and the physical
    // position up to which the block's encoded bytes have been fed.
    uint64_t outputPosition = 0;
    int64_t runBlock = -1;
    uint64_t inputPosition = 0;

protected:
    explicit fFileDataProcessor(uint32_t kind) : m_kind(kind) {}
    fDataProcessorState* m_state = nullptr;
    int32_t m_operation = DataProcessorIdle;
    uint32_t m_kind;
};

// Kind -> processor, owning its processors.
class fFileProcessorMap
{
public:
    fFileProcessorMap() = default;
    ~fFileProcessorMap() { DeleteAll(); }
    fFileProcessorMap(const fFileProcessorMap&) = delete;
    fFileProcessorMap& operator=(const fFileProcessorMap&) = delete;

    bool IsEmpty() const { return m_map.IsEmpty(); }
    uint64_t Count() const { return m_map.Size(); }
    fFileDataProcessor* Find(uint32_t kind) const;
    // False (and the processor stays with the caller) when the kind is taken or memory is out.
    bool Insert(uint32_t kind, fFileDataProcessor* processor);
    void DeleteAll();
    // Visits the processors in kind order.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (auto it = m_map.begin(); it != m_map.end(); ++it)
            f(it->Value());
    }

private:
    fTreeMap<uint32_t, fFileDataProcessor*> m_map;
};
