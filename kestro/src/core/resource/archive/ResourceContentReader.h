// ResourceContentReader: what a content loader reads its chunk through. Every read takes its own
// tracker slot, so the chunk's bytes are valid once the loader's stage is run again.
#pragma once

#include <cstdint>

class ResourceArchive;
class ResourceCompletionTracker;
class ResourceFileStream;

class ResourceContentReader
{
public:
    ResourceContentReader(ResourceFileStream& stream, ResourceCompletionTracker& tracker, ResourceArchive* archive)
        : m_stream(stream), m_tracker(tracker), m_archive(archive)
    {
    }
    virtual ~ResourceContentReader() = default;

    // Asynchronous: the buffer must stay valid until the stage resumes.
    virtual bool Read(void* buffer, uint64_t size);
    virtual bool Seek(uint64_t position);
    virtual bool Skip(uint64_t count);
    virtual uint64_t Tell() const;

    bool HasError() const { return m_error; }

private:
    ResourceFileStream& m_stream;
    ResourceCompletionTracker& m_tracker;
    ResourceArchive* m_archive;
    bool m_error = false;
};
