// The movie's resource requests and their two-step release.
#include "interface/movies/UIResourceRequests.h"

#include "interface/movies/InterfaceSystemFace.h"
#include "interface/movies/UIMovie.h"

#include <new>

namespace movies
{
// Tracks which listeners wait for which named resource and passes loads and releases on to the
// provider. A name moves from m_requests to m_releasedRecently when its last listener leaves, then
// to m_candidates at one flush and back to the provider at the next. Update drives both the
// polling and the flushing, so it has to run regularly for waiting listeners to be told. Preload
// names enter here with a listener of their own, which keeps their requests from emptying when
// loaders leave.
UIResourceRequests::UIResourceRequests(UIMovie* movie, UIResourceProvider* provider)
    : m_movie(movie), m_provider(provider)
{
    if (!movie)
        return;
    const fArray<SymbolHandle>& preloads = movie->Preloads();
    for (uint64_t i = 0; i < preloads.Count(); ++i)
    {
        Request*& request = m_requests.FindOrAdd(preloads[i]);
        if (!request)
            request = new (std::nothrow) Request();
        if (!request)
        {
            // FindOrAdd has already made the entry; left in place, its null pointer would be
            // dereferenced by IsReady and Update.
            m_requests.EraseKey(preloads[i]);
            continue;
        }
        request->ready = true;
        request->listeners.FindOrAdd(&m_preloadListener);
    }
}

UIResourceRequests::~UIResourceRequests()
{
    // The preload names are the movie's own: they go without a word to the provider. Every other
    // request was its loaders', which are gone; two flushes give back what waited for release.
    for (auto& node : m_requests)
        delete node.Value();
    // The requests have to be gone before the flushes, because Flush keeps back a name that still
    // has one. The first flush releases the candidates, the second the names released most
    // recently.
    m_requests.Clear();
    Flush();
    Flush();
}

bool UIResourceRequests::IsLoaded(const SymbolHandle& name) const
{
    return m_provider && m_provider->IsLoaded(name);
}

bool UIResourceRequests::IsReady(const SymbolHandle& name) const
{
    Request* const* request = m_requests.FindValue(name);
    return request && (*request)->ready;
}

void UIResourceRequests::Tell(const Request& request, const SymbolHandle& name)
{
    // The loop below runs on this copy and no longer touches the request, which a listener may
    // delete by removing itself as the last one.
    fArray<UIResourceListener*> listeners;
    listeners.Reserve(request.listeners.Size());
    for (auto& node : request.listeners)
        listeners.PushBack(node.Key());
    for (uint64_t i = 0; i < listeners.Count(); ++i)
        listeners[i]->OnResourceReady(name);
}

void UIResourceRequests::AddListener(const SymbolHandle& name, UIResourceListener* listener)
{
    if (name.IsNull() || !listener)
        return;
    bool held;
    Request* request;
    {
        fScopedLock lock(m_lock);
        Request** found = m_requests.FindValue(name);
        // Taken before the request is added, since afterwards the name would always count as held.
        // A name still waiting for its release was never given back, so it needs no second Load.
        held = found || m_candidates.Contains(name) || m_releasedRecently.Contains(name);
        if (found)
            request = *found;
        else
        {
            request = new (std::nothrow) Request();
            if (!request)
                return;
            request->ready = IsLoaded(name);
            m_requests.FindOrAdd(name) = request;
        }
        request->listeners.FindOrAdd(listener);
    }
    if (request->ready)
        listener->OnResourceReady(name);
    if (!held && m_provider)
        m_provider->Load(m_movie, name, false);
}

void UIResourceRequests::RemoveListener(const SymbolHandle& name, UIResourceListener* listener)
{
    fScopedLock lock(m_lock);
    Request** found = m_requests.FindValue(name);
    if (!found)
        return;
    // The pointer is copied out because found points into the map entry that is erased below.
    Request* request = *found;
    request->listeners.EraseKey(listener);
    if (!request->listeners.IsEmpty())
        return;
    m_requests.EraseKey(name);
    delete request;
    m_releasedRecently.FindOrAdd(name);
}

void UIResourceRequests::Update(float seconds)
{
    // At 1/60 s a frame, three frames give 0.05 and the fourth about 0.067, which passes 0.0625,
    // so a waiting name is asked on the fourth. The timer also grows while nothing waits.
    m_pollTimer += seconds;
    // Only the first waiting name is asked, and only once the poll time has passed: a slow name
    // holds back the ones after it rather than every name being asked every frame.
    SymbolHandle polled;
    bool loaded = false;
    {
        fScopedLock lock(m_lock);
        for (auto& node : m_requests)
        {
            if (node.Value()->ready || m_pollTimer <= kPollSeconds)
                continue;
            polled = node.Key();
            loaded = IsLoaded(polled);
            m_pollTimer = 0.0f;
            if (loaded)
                node.Value()->ready = true;
            break;
        }
    }
    // Listeners are told after the locked block, as they may call back into AddListener or
    // RemoveListener.
    if (loaded)
        if (Request** request = m_requests.FindValue(polled))
            Tell(**request, polled);
    Flush();
}

void UIResourceRequests::Flush()
{
    fScopedLock lock(m_lock);
    // Candidates are handled before the recent names move up; the other way round, a name would be
    // released at the first flush after its last listener left. One requested again meanwhile just
    // drops out of the set.
    for (auto& node : m_candidates)
        if (!m_requests.Contains(node.Key()) && m_provider)
            m_provider->Release(m_movie, node.Key());
    m_candidates.Clear();
    for (auto& node : m_releasedRecently)
        if (!m_requests.Contains(node.Key()))
            m_candidates.FindOrAdd(node.Key());
    m_releasedRecently.Clear();
}
}  // namespace movies
