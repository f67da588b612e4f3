// The kit's loader: reads a movie file whole through the opener and parses it.
#include "interface/kit/KitLoader.h"

#include "interface/kit/KitFile.h"
#include "interface/kit/KitLoaderStates.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitTaskManager.h"
#include "interface/kit/KitLog.h"
#include "kestro/src/core/memory/fMemory.h"

namespace uikit
{
namespace
{
// A file larger than this is taken for damage rather than read.
constexpr int64_t kMaxMovieFileBytes = 64ll << 20;
}  // namespace

Loader::Loader(FileOpener* opener, ZlibSupport* zlib)
{
    SetState(kStateFileOpener, opener);
    SetState(kStateZlibSupport, zlib);
}

Loader::~Loader()
{
    for (State*& s : m_states)
        if (s)
        {
            s->Release();
            s = nullptr;
        }
}

void Loader::SetState(StateKind kind, State* state)
{
    if (kind >= kStateKindLimit)
        return;
    if (state)
        state->AddRef();
    if (m_states[kind])
        m_states[kind]->Release();
    m_states[kind] = state;
}

MovieDef* Loader::CreateMovieDef(const char* url, uint32_t)
{
    m_loads.fetch_add(1, std::memory_order_relaxed);
    auto* opener = static_cast<FileOpener*>(GetState(kStateFileOpener));
    File* file = opener && url ? opener->OpenFile(url, 33, 0666) : nullptr;
    const char* reason = nullptr;
    MovieDef* def = nullptr;
    if (!file || !file->IsValid())
        reason = "not found";
    else
    {
        const int64_t length = file->Length64();
        uint8_t* bytes = length >= 0 && length <= kMaxMovieFileBytes
                             ? static_cast<uint8_t*>(MemAllocAligned(16, size_t(length) + 1))
                             : nullptr;
        if (!bytes)
            reason = "too large to read";
        else if (file->Read(bytes, int32_t(length)) != int32_t(length))
            reason = "a short read";
        else
            def = MovieDef::Parse(url, bytes, size_t(length), static_cast<ZlibSupport*>(GetState(kStateZlibSupport)),
                                  &reason);
        MemFree(bytes);
    }
    if (file)
        file->Release();
    if (!def)
    {
        m_failures.fetch_add(1, std::memory_order_relaxed);
        fLogInterfaceError("movie %s: %s", url ? url : "(none)", reason ? reason : "refused");
    }
    return def;
}

void Loader::AbandonQueuedLoads()
{
    if (auto* tasks = static_cast<ThreadedTaskManager*>(GetState(kStateTaskManager)))
        tasks->AbandonQueued();
}
}  // namespace uikit
