// Streams over archives: the shared, counted reference to a pack's archive handle, and the stream
// whose content is the streamed part of its name in each archive that holds one.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/streaming/Stream.h"

#include <atomic>
#include <cstdint>

class ResourceArchiveHandle;

namespace Resource
{
// Holds one reference on an archive handle. The last release ends the archive's load request and
// releases the handle as one batched operation, then frees the record.
class ArchiveRef
{
public:
    // One reference for the caller; the handle gains one (under the resource lock). Null when
    // memory ran out.
    static ArchiveRef* Create(ResourceArchiveHandle* handle);
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    ResourceArchiveHandle* Handle() const { return m_handle; }
    uint64_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    explicit ArchiveRef(ResourceArchiveHandle* handle) : m_handle(handle) {}
    ~ArchiveRef() = default;

    std::atomic<uint64_t> m_refCount{1};
    ResourceArchiveHandle* m_handle;
};

class ArchiveStream final : public Stream
{
public:
    // Takes over one reference of each archive.
    ArchiveStream(const fStringA& name, fArray<ArchiveRef*>&& archives);
    ~ArchiveStream() override;

    fStringA Describe() override;
    void GetMemory(StreamMemory& out) override;
    bool CanLoad() override;
    bool CanUnload() override { return true; }
    bool IsLoadDone() override;
    bool IsUnloadDone() override;
    void BeginLoad() override;
    void BeginUnload() override;
    bool IsDummy() const override { return false; }

    const fArray<ArchiveRef*>& Archives() const { return m_archives; }

private:
    fArray<ArchiveRef*> m_archives;
};
} // namespace Resource
