// Archive references and archive streams.
#include "kestro/src/core/streaming/ArchiveStream.h"

#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceManager.h"

#include <new>

namespace Resource
{
// Ties streamed content to archives through counted references, and drives the part that bears the
// stream's name in each archive. A stream takes over one reference per archive and gives it back
// when destroyed. Loading can start once the archives themselves are loaded; BeginLoad then
// requests the part everywhere, and IsLoadDone answers true when every handle reports it loaded.
// BeginUnload releases the same part, and IsUnloadDone watches its state.
ArchiveRef* ArchiveRef::Create(ResourceArchiveHandle* handle)
{
    ArchiveRef* ref = new (std::nothrow) ArchiveRef(handle);
    if (!ref)
        return nullptr;
    ResourceLockScope lock;
    ::AddRef(handle);
    return ref;
}

void ArchiveRef::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    {
        ResourceBatch batch;
        RequestUnload(m_handle);
        ::Release(m_handle);
    }
    delete this;
}

ArchiveStream::ArchiveStream(const fStringA& name, fArray<ArchiveRef*>&& archives)
    : Stream(name, 1), m_archives(static_cast<fArray<ArchiveRef*>&&>(archives))
{
}

ArchiveStream::~ArchiveStream()
{
    // These are the references the constructor took over; an archive whose last reference goes
    // here is also asked to unload.
    for (ArchiveRef* a : m_archives)
        a->Release();
}

fStringA ArchiveStream::Describe()
{
    fStringA text;
    // A stream without archives is described by an empty text, without even its name; otherwise
    // the name and a colon come first, then one archive name per line.
    if (m_archives.IsEmpty())
        return text;
    text = Name();
    text.AppendCString(":\n");
    for (ArchiveRef* a : m_archives)
    {
        text.Append(a->Handle()->Archive()->Name());
        text.AppendChars("\n", 1);
    }
    return text;
}

void ArchiveStream::GetMemory(StreamMemory& out)
{
    out = StreamMemory{};
    for (ArchiveRef* a : m_archives)
    {
        uint64_t cpu = 0, gpu = 0;
        a->Handle()->Archive()->NamedPartMemory(Name(), cpu, gpu);
        out.cpu += cpu;
        out.gpu += gpu;
    }
}

bool ArchiveStream::CanLoad()
{
    for (ArchiveRef* a : m_archives)
        if (a->Handle()->Archive()->GetState() != ResourceArchive::kLoaded)
            return false;
    return true;
}

bool ArchiveStream::IsLoadDone()
{
    // One unfinished archive is enough to answer false, and a stream with no archives counts as
    // done.
    for (ArchiveRef* a : m_archives)
        if (!a->Handle()->IsPartLoaded(Name()))
            return false;
    return true;
}

bool ArchiveStream::IsUnloadDone()
{
    for (ArchiveRef* a : m_archives)
    {
        // States 1 to 5 count as still holding or moving the part; a value outside that range lets
        // the unload finish.
        const int32_t s = a->Handle()->Archive()->PartLoadState(Name());
        if (s >= 1 && s <= 5)
            return false;
    }
    return true;
}

void ArchiveStream::BeginLoad()
{
    // A negative delay keeps the archive's current priority value.
    for (ArchiveRef* a : m_archives)
        a->Handle()->RequestPart(Name(), fStringA(), int32_t(0xFFFFFFFFu), -86400.0f);
}

void ArchiveStream::BeginUnload()
{
    for (ArchiveRef* a : m_archives)
        a->Handle()->ReleasePart(Name());
}
} // namespace Resource
