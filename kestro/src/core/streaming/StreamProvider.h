// The stream provider of one content pack: makes streams by name over the pack's archives and
// reports the memory of their always-resident parts to its group. Touched only by the thread
// running the stream and content-pack updates (its count is not atomic).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/streaming/StreamTypes.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstddef>
#include <cstdint>

namespace Resource
{
class ArchiveRef;
class Stream;

class StreamProvider
{
public:
    static constexpr uint32_t kInterfaceTypeId = 0x53545056;  // "STPV"

    // Reference count 1 (the creator's).
    StreamProvider(const fStringA& name, const SymbolHandle& groupName);
    virtual uint32_t GetInterfaceTypeId() const { return kInterfaceTypeId; }
    virtual bool IsStreamProvider() const { return true; }
    virtual ~StreamProvider();
    virtual void Retain() { ++m_refCount; }
    // Destroys at 0.
    virtual void Release();
    // {0, 0} for another group's name; else the always-resident memory of its archives.
    virtual StreamMemory GetMemory(const SymbolHandle& groupName);
    // A new stream holding one reference for the caller: an archive stream over the archives
    // that hold a part of that name, else a dummy stream.
    virtual Stream* CreateStream(const fStringA& name);
    virtual fStringA GetName() const { return m_name; }
    // The archives' names joined with ";".
    virtual fStringA Describe() const;
    // Every archive loaded and active.
    virtual bool IsReady() const;

    // Takes over the caller's reference; a reference to an archive it already holds is released.
    void AddArchive(ArchiveRef* archive);
    void ClearArchives();
    void MarkMemoryDirty() { m_flags |= kMemoryDirty; }
    uint64_t ArchiveCount() const { return m_archives.Count(); }
    const SymbolHandle& GroupName() const { return m_groupName; }
    int64_t RefCount() const { return m_refCount; }

    // Providers come from one process-wide lock-free block pool (larger derived ones from the heap).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size);

private:
    static constexpr uint8_t kMemoryDirty = 1;

    fStringA m_name;
    int64_t m_refCount = 1;
    SymbolHandle m_groupName;
    uint8_t m_flags = kMemoryDirty;
    StreamMemory m_memory;
    fArray<ArchiveRef*> m_archives;
};
} // namespace Resource
