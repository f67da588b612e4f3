// Seam for the decoders of compressed file blocks: the buffered file and the device carry a
// processor map keyed by a four-character kind. The decoders themselves belong to the zlib layer.
#pragma once

#include <cstdint>

class fFileDataProcessor
{
public:
    virtual ~fFileDataProcessor() = default;
    virtual uint32_t GetKind() const = 0;
};

// Kind -> processor, owning its processors. Few entries per file, so a sorted array.
class fFileProcessorMap
{
public:
    fFileProcessorMap() = default;
    ~fFileProcessorMap() { DeleteAll(); }
    fFileProcessorMap(const fFileProcessorMap&) = delete;
    fFileProcessorMap& operator=(const fFileProcessorMap&) = delete;

    bool IsEmpty() const { return m_count == 0; }
    uint32_t Count() const { return m_count; }
    fFileDataProcessor* Find(uint32_t kind) const;
    // False (and the processor stays with the caller) when the kind is taken or memory is out.
    bool Insert(uint32_t kind, fFileDataProcessor* processor);
    void DeleteAll();

private:
    struct Entry
    {
        uint32_t kind;
        fFileDataProcessor* processor;
    };
    Entry* m_entries = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
