// The movie resource type: its loader (one chunk, the file's bytes), the hand-over of finished
// records and the unload that drops the cached definition.
#include "interface/movies/MovieResourceType.h"

#include "interface/kit/KitFontCache.h"
#include "interface/kit/KitLoaderStates.h"
#include "interface/kit/KitLog.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/movies/MovieLoader.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"

#include <cstring>
#include <new>

namespace movies
{
namespace
{
// Loads one movie resource: chunk 0 is the file. The buffer is the loader's until Finalise hands
// it to the record; a load that stops half-way frees it.
class MovieFileLoader final : public ResourceTypeLoaderBase
{
public:
    // Copies the name, so the caller's string need not outlive the call; a null name becomes "".
    // If the allocation fails, m_name stays null and PrepareChunk refuses the load.
    MovieFileLoader(MovieResourceType& type, MovieResourceRecord* record, const char* name)
        : m_type(type), m_record(record)
    {
        const size_t n = name ? std::strlen(name) : 0;
        m_name = static_cast<char*>(MemAllocAligned(16, n + 1));
        if (m_name)
        {
            std::memcpy(m_name, name ? name : "", n);
            m_name[n] = 0;
        }
    }
    // After FinaliseChunk both members are null, so what the record now owns is not freed here.
    ~MovieFileLoader() override
    {
        MemFree(m_buffer);
        MemFree(m_name);
    }

    // Frees the buffer of an earlier prepare before making a new one. An empty file still gets one
    // byte, so that a null buffer means only that memory ran out; m_size stays 0 in that case.
    bool PrepareChunk(uint32_t size, uint32_t part) override
    {
        if (part != 0 || !m_record || !m_name)
            return false;
        MemFree(m_buffer);
        m_buffer = static_cast<uint8_t*>(MemAllocAligned(16, size ? size : 1));
        m_size = m_buffer ? size : 0;
        return m_buffer != nullptr;
    }
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t part) override
    {
        // The size must be the one prepared: a larger one would write past the end of the buffer.
        return part == 0 && m_buffer && size == m_size && reader.Read(m_buffer, size);
    }
    void FinaliseChunk(uint32_t part) override
    {
        if (part != 0 || !m_buffer)
            return;
        // A record reloaded in place gives back what it held before.
        MemFree(__atomic_exchange_n(&m_record->data, nullptr, __ATOMIC_ACQ_REL));
        MemFree(m_record->name);
        // The size is stored before the data pointer, so a thread that reads a non-null pointer
        // with acquire also sees the size belonging to it. GetDataSizes reads them in that order.
        __atomic_store_n(&m_record->size, m_size, __ATOMIC_RELEASE);
        __atomic_store_n(&m_record->data, m_buffer, __ATOMIC_RELEASE);
        m_record->name = m_name;
        m_record->next = nullptr;
        // The record owns the buffer and the name from here on; clearing the members keeps the
        // destructor from freeing them.
        m_buffer = nullptr;
        m_size = 0;
        m_name = nullptr;
        // The check comes before the hand-over and its answer is not used: a damaged record is
        // reported, then delivered like any other.
        m_type.CheckRecord(m_record);
        m_type.Deliver(m_record);
    }
    void ReleaseChunk(uint32_t part) override
    {
        if (part == 0)
            m_type.Unload(m_record);
    }

private:
    MovieResourceType& m_type;
    MovieResourceRecord* m_record;
    char* m_name = nullptr;
    uint8_t* m_buffer = nullptr;
    uint64_t m_size = 0;
};
}  // namespace

MovieResourceType* MovieResourceType::s_instance = nullptr;

MovieResourceType::MovieResourceType() : ResourceTypeDesc("VELK", "UIMovieFile", 3, fStringA("uimovie"))
{
    // Every word of the record is the type's: the archive only gives the room.
    SetDataRecord(sizeof(MovieResourceRecord), 0, sizeof(MovieResourceRecord));
}

MovieResourceType::~MovieResourceType() = default;

// Gives the same object until Destroy. After a failed allocation s_instance stays null, so the
// next call tries again.
MovieResourceType* MovieResourceType::Create()
{
    if (!s_instance)
        s_instance = new (std::nothrow) MovieResourceType();
    return s_instance;
}

void MovieResourceType::Destroy()
{
    MovieResourceType* t = s_instance;
    // Cleared before the delete, so s_instance does not name an object that is being destroyed; a
    // later Create makes a new one.
    s_instance = nullptr;
    delete t;
}

// The loader writes its result straight into the record at data. A null record is not refused here
// but in PrepareChunk.
ResourceTypeLoaderBase* MovieResourceType::CreateLoader(const char* entryName, void* data, ResourceTypeDesc*)
{
    return new (std::nothrow) MovieFileLoader(*this, static_cast<MovieResourceRecord*>(data), entryName);
}

bool MovieResourceType::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    if (!data)
        return false;
    auto* record = static_cast<MovieResourceRecord*>(const_cast<void*>(data));
    gpuBytes = 0;
    // A 1000-byte file counts as 1032, and a record whose data is gone as 32. The pointer is read
    // first, with acquire, to match the order of the stores in FinaliseChunk.
    cpuBytes = 32 + (__atomic_load_n(&record->data, __ATOMIC_ACQUIRE) ? __atomic_load_n(&record->size, __ATOMIC_ACQUIRE) : 0);
    return true;
}

// A trial parse whose definition is thrown away again; the record is left as it was. The zlib
// state is a local declared before the parse, so it outlasts the definition, which is released by
// hand before the function returns.
bool MovieResourceType::CheckRecord(const MovieResourceRecord* record)
{
    const char* reason = nullptr;
    uikit::ZlibSupport zlib;
    uikit::MovieDef* def = uikit::MovieDef::Parse(record->name, record->data, size_t(record->size), &zlib, &reason);
    if (def)
    {
        // Every face a font library carries must open, or its text would go missing later.
        bool fontsRead = true;
        if (def->FontCount() > 0)
        {
            uikit::FontCache fonts;
            // The number of faces opened must equal the number the file declares: 2 out of 3 makes
            // the record count as damaged. The cache is gone at the end of this block, before the
            // definition it read from is released.
            fontsRead = fonts.Valid() && fonts.AddFontLibrary(def, true) == def->FontCount();
        }
        def->Release();
        if (fontsRead)
            return true;
        reason = "a font FreeType cannot read";
    }
    fLogInterfaceError("movie resource %s (%s.%s) is damaged: %s", record->name ? record->name : "",
                       record->name ? record->name : "", Extension().CStr(), reason ? reason : "refused");
    if (m_refused)
        m_refused();
    return false;
}

// A record goes to the handler when there is one, otherwise it waits in m_pending. The acquire
// load pairs with the release store in RegisterHandler, so whoever sees the handler also sees the
// context set before it.
void MovieResourceType::Deliver(MovieResourceRecord* record)
{
    if (LoadHandler handler = m_handler.load(std::memory_order_acquire))
    {
        handler(m_handlerContext, record);
        return;
    }
    fScopedLock lock(m_lock);
    // Asked again under the lock because RegisterHandler may have run since the first look. It has
    // then already emptied m_pending, and a record added now would be left waiting. On this path
    // the handler runs with m_lock held.
    if (LoadHandler handler = m_handler.load(std::memory_order_acquire))
    {
        handler(m_handlerContext, record);
        return;
    }
    // Added at the front, so RegisterHandler takes the waiting records newest first.
    record->next = m_pending;
    m_pending = record;
}

bool MovieResourceType::RegisterHandler(void* handlerContext, MovieLoader* loader)
{
    fScopedLock lock(m_lock);
    // Only one registration at a time: a second is refused until UnregisterHandler. Relaxed is
    // enough, as the handler is stored only under this lock.
    if (m_handler.load(std::memory_order_relaxed) || m_unloadLoader)
        return false;
    m_handlerContext = handlerContext;
    m_unloadLoader = loader;
    // Stored after the context, because Deliver reads both without the lock as soon as it sees a
    // handler.
    m_handler.store(&IgnoreRecord, std::memory_order_release);
    while (MovieResourceRecord* record = m_pending)
    {
        m_pending = record->next;
        // Cut from the list before the handler gets it, so the record keeps no link to the others.
        record->next = nullptr;
        IgnoreRecord(handlerContext, record);
    }
    return true;
}

void MovieResourceType::UnregisterHandler(void* handlerContext, MovieLoader* loader)
{
    fScopedLock lock(m_lock);
    // Context and loader must both be those registered, so a call with another pair leaves the
    // current registration alone. Once the handler is cleared, new records wait in m_pending
    // again.
    if (m_handler.load(std::memory_order_relaxed) != &IgnoreRecord || m_handlerContext != handlerContext ||
        m_unloadLoader != loader)
        return;
    m_handler.store(nullptr, std::memory_order_release);
    m_handlerContext = nullptr;
    m_unloadLoader = nullptr;
}

void MovieResourceType::Unload(MovieResourceRecord* record)
{
    {
        // The lock is held across the drop, so UnregisterHandler cannot return while an unload is
        // still using the loader. DropDefinition takes the loader's own lock inside this one, so
        // code holding that lock must not call in here.
        fScopedLock lock(m_lock);
        if (m_unloadLoader)
            DropMovieDefinition(m_unloadLoader, record);
        // A record still waiting for a handler leaves the list with its data.
        for (MovieResourceRecord** at = &m_pending; *at; at = &(*at)->next)
            if (*at == record)
            {
                *at = record->next;
                // A record is in the list at most once. Since at points to the link itself, the
                // first record is removed in the same way as the others.
                break;
            }
    }
    // The bytes go unless a file has taken them (that file frees them when the kit is done).
    MemFree(__atomic_exchange_n(&record->data, nullptr, __ATOMIC_ACQ_REL));
    __atomic_store_n(&record->size, uint64_t(0), __ATOMIC_RELEASE);
    // Freed only now because the drop above finds the definition by this name. The record itself
    // is not freed, as its room belongs to the archive; its fields are cleared so that it can be
    // filled again.
    MemFree(record->name);
    record->name = nullptr;
    record->next = nullptr;
}

uint32_t MovieResourceType::PendingCount()
{
    fScopedLock lock(m_lock);
    uint32_t n = 0;
    for (MovieResourceRecord* r = m_pending; r; r = r->next)
        ++n;
    return n;
}

// The loader reduces the name to its base name, so a record named "ui/Menu" drops "Menu". A record
// without a name, such as one already unloaded, drops nothing.
void MovieResourceType::DropMovieDefinition(MovieLoader* loader, MovieResourceRecord* record)
{
    if (loader && record->name)
        loader->DropDefinition(record->name);
}
}  // namespace movies
