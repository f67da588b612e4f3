// ResourceFileStream: the stream archives read their files through, a thin layer over one
// asynchronous engine file whose reads complete slots of the loader's completion tracker.
// Positions are logical: a registered compressed range reads as its inflated bytes, and the bytes
// after it sit behind its inflated size. A range is fetched in pieces and inflated in time-sliced
// steps, each piece freed as soon as it is used; once whole, reads inside it are served from
// memory and complete at once.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fAsyncFile;
class fFileDataProcessor;
struct z_stream_s;

class ResourceFileStream : public ResourceStream
{
public:
    static constexpr uint32_t kZlibTag = 0x5A4C4942;
    static constexpr uint32_t kModeDeferOpen = 0x200;
    static constexpr uint32_t kArchiveMode = 0x81;

    ResourceFileStream(const fStringA& name, uint32_t mode);
    // Waits for every issued operation, then closes the file.
    ~ResourceFileStream() override;

    // size > 0: an asynchronous read at the position into destination, completing slot; size 0
    // completes the slot at once. A read past the end makes the stream bad and fails its slot.
    bool Read(void* destination, uint64_t size, uint32_t slot, ResourceCompletionTracker& tracker);
    // Blocks until every operation issued so far has run; false when there is nothing to wait on.
    bool WaitIdle();
    uint64_t Tell() const;
    // Between 0 and the (logical) size; anything else makes the stream bad.
    bool Seek(uint64_t position);
    bool Skip(int64_t offset);
    bool IsGood() const;
    // Completes slot once every operation issued so far on the file has finished: at once when
    // none is outstanding, otherwise through a marker behind them.
    bool SignalWhenDone(uint32_t slot, ResourceCompletionTracker& tracker);
    bool OpenAsync(uint32_t slot, ResourceCompletionTracker& tracker);
    bool HasProcessor(uint32_t tag) const;
    // The stream takes the processor (deleted when refused).
    bool AddProcessor(fFileDataProcessor* processor);
    // zlib gives at most 1032 bytes per compressed byte; a range that declares more cannot be.
    static constexpr uint64_t kZlibMaxRatio = 1032;
    // Most bytes one range may inflate to.
    static constexpr uint64_t kMaxInflatedRange = uint64_t(1) << 30;
    // Compressed bytes fetched at a time.
    static constexpr uint32_t kPieceBytes = 1u << 20;

    // Registers a compressed range at a physical file offset and answers where its inflated
    // bytes start in logical positions. Registering the same range again only answers that.
    // A range outside the file, overlapping another one, or declaring more inflated bytes than
    // its compressed bytes can give (or than the limit) makes the stream bad.
    bool AddProcessedRange(uint64_t physicalOffset, uint32_t compressedSize, uint32_t uncompressedSize, uint32_t tag,
                           uint64_t& logicalStart);
    // True once the range starting at logicalStart is inflated whole and can be read from memory.
    bool IsRangeResident(uint64_t logicalStart) const;
    enum InflateResult
    {
        kInflateDone,        // the range is resident
        kInflateNeedsInput,  // FetchRange, then step again once its slot completed
        kInflateMore,        // the time was used up: step again
        kInflateFailed,      // corrupt, short or longer than declared; the stream is bad
    };
    // Inflates the fetched piece of the range for about budgetSeconds (at least one step). The
    // range must inflate to exactly its declared size.
    InflateResult InflateRange(uint64_t logicalStart, double budgetSeconds);
    // Issues the read of the range's next compressed piece on slot (the previous piece must be
    // used up).
    bool FetchRange(uint64_t logicalStart, uint32_t slot, ResourceCompletionTracker& tracker);
    // Frees the memory of every range (they stay registered).
    void DropRangeData();
    // Compressed bytes the ranges hold in memory: at most one piece each, none once inflated.
    uint64_t CompressedBytesHeld() const;
    // The logical position of a physical offset that lies outside every range.
    uint64_t LogicalOffset(uint64_t physicalOffset) const;
    uint64_t Size() const;

private:
    struct Range
    {
        uint64_t physical;
        uint64_t logical;
        uint32_t compressed;
        uint32_t uncompressed;
        uint32_t tag;
        uint8_t* piece = nullptr;     // the compressed piece being inflated
        uint32_t pieceBytes = 0;
        uint32_t pieceUsed = 0;
        uint64_t fetched = 0;         // compressed bytes fetched so far
        z_stream_s* inflater = nullptr;
        uint8_t* inflated = nullptr;  // the inflated bytes, whole once resident is set
        uint64_t produced = 0;
        bool resident = false;
    };

    Range* FindRange(uint64_t logical, uint64_t size);
    Range* RangeAt(uint64_t logicalStart);
    static void FreeRange(Range& range);
    uint64_t PhysicalSize() const;

    fAsyncFile* m_file;
    fArray<Range> m_ranges;  // ordered by physical offset
    uint64_t m_position = 0;  // logical
    bool m_good = false;
};

// The loader's stream factory: opens name with mode (0x200 defers the open to OpenAsync).
ResourceStream* OpenResourceFileStream(const fStringA& name, uint32_t mode);
