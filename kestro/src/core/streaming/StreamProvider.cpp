// Stream providers: their block pool, stream creation over the pack's archives and their memory.
#include "kestro/src/core/streaming/StreamProvider.h"

#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/streaming/ArchiveStream.h"
#include "kestro/src/core/streaming/StreamingResourceTypes.h"

#include <new>

namespace Resource
{
namespace
{
// Gives providers their memory, holds references to their archives and makes streams over those
// archives. CreateStream picks the archives that have the named part and falls back to a dummy
// stream when none does. GetMemory keeps its sum until AddArchive or ClearArchives marks it out of
// date. The block size is rounded up to a multiple of 16, so 72 bytes would take 80.
constexpr size_t kProviderBlock = (sizeof(StreamProvider) + 15) & ~size_t(15);

// Built on first use and never destroyed: providers may outlive static destruction order.
fLockFreePool& ProviderPool()
{
    alignas(fLockFreePool) static unsigned char s_storage[sizeof(fLockFreePool)];
    static fLockFreePool* const s_pool = ::new (s_storage)
        fLockFreePool(&fDefaultParentAllocator(), kProviderBlock, 64 * kProviderBlock + fLockFreePool::kChunkHeaderBytes);
    return *s_pool;
}
} // namespace

// Derived providers larger than a pool block come from the heap.
void* StreamProvider::operator new(size_t size) noexcept
{
    // Being noexcept, this may return null, and the new expression then yields null without
    // running the constructor.
    return size <= kProviderBlock ? ProviderPool().Pop() : MemAllocAligned(16, size);
}

void StreamProvider::operator delete(void* block, size_t size)
{
    if (!block)
        return;
    // The same size test as in operator new decides where the block goes back to; the two must
    // stay in step.
    if (size <= kProviderBlock)
        ProviderPool().Push(block);
    else
        MemFree(block);
}

StreamProvider::StreamProvider(const fStringA& name, const SymbolHandle& groupName)
    : m_name(name), m_groupName(groupName)
{
}

StreamProvider::~StreamProvider()
{
    ClearArchives();
}

void StreamProvider::Release()
{
    if (--m_refCount == 0)
        delete this;
}

StreamMemory StreamProvider::GetMemory(const SymbolHandle& groupName)
{
    // Memory is reported for the provider's own group only; another name gets zeros and leaves the
    // cached sum alone.
    if (groupName != m_groupName)
        return StreamMemory{};
    if (m_flags & kMemoryDirty)
    {
        StreamMemory sum;
        for (ArchiveRef* a : m_archives)
        {
            uint64_t cpu = 0, gpu = 0;
            a->Handle()->Archive()->NamedPartMemory(StaticPartName(), cpu, gpu);
            sum.cpu += cpu;
            sum.gpu += gpu;
        }
        m_memory = sum;
        m_flags &= uint8_t(~kMemoryDirty);
    }
    return m_memory;
}

Stream* StreamProvider::CreateStream(const fStringA& name)
{
    fArray<ArchiveRef*> holding;
    // Each archive kept for the stream gets its own reference, which passes to the stream along
    // with the array.
    for (ArchiveRef* a : m_archives)
        if (a->Handle()->HasPart(name))
        {
            a->AddRef();
            holding.PushBack(a);
        }
    Stream* stream;
    if (!holding.IsEmpty())
        stream = new (std::nothrow) ArchiveStream(name, static_cast<fArray<ArchiveRef*>&&>(holding));
    else
        stream = new (std::nothrow) DummyStream(name);
    for (ArchiveRef* a : holding)  // left only when the stream could not be made
        a->Release();
    // The caller receives one reference and must release it.
    if (stream)
        stream->AddRef();
    return stream;
}

fStringA StreamProvider::Describe() const
{
    fStringA text;
    for (uint64_t i = 0; i < m_archives.Count(); ++i)
    {
        // The separator goes between names only: two archives named a and b give "a;b".
        if (i)
            text.AppendChars(";", 1);
        text.Append(m_archives[i]->Handle()->Archive()->Name());
    }
    return text;
}

bool StreamProvider::IsReady() const
{
    // A provider without archives counts as ready.
    for (ArchiveRef* a : m_archives)
        if (a->Handle()->Archive()->GetState() != ResourceArchive::kLoaded)
            return false;
    return true;
}

void StreamProvider::AddArchive(ArchiveRef* archive)
{
    // The caller's reference is taken over in either case: kept for a new archive, released for
    // one already listed.
    for (ArchiveRef* a : m_archives)
        if (a == archive)
        {
            archive->Release();
            return;
        }
    m_flags |= kMemoryDirty;
    m_archives.PushBack(archive);
}

void StreamProvider::ClearArchives()
{
    m_flags |= kMemoryDirty;
    // The list is moved out first, so m_archives is already empty while the references are being
    // released.
    fArray<ArchiveRef*> archives = static_cast<fArray<ArchiveRef*>&&>(m_archives);
    m_archives.Clear();
    for (ArchiveRef* a : archives)
        a->Release();
}
} // namespace Resource
