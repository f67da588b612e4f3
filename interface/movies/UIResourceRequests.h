// The named resources one movie's content loaders wait for: each name is asked of the UI layer's
// resource provider once, polled until it is loaded (one name at most every 1/16 s), told to its
// listeners, and given back to the provider only at the second flush after its last listener
// left, so that a name dropped and asked for again within a frame is neither unloaded nor loaded
// again. One per movie command interface; called in the movie's frame and inside its script
// calls. The lock covers the removal of a request and the flush.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

namespace movies
{
class UIMovie;
class UIResourceProvider;

class UIResourceListener
{
public:
    virtual ~UIResourceListener() = default;
    // The name is loaded.
    virtual void OnResourceReady(const SymbolHandle& name) = 0;
};

class UIResourceRequests
{
public:
    static constexpr float kPollSeconds = 0.0625f;

    // The movie's preload names are held as ready for the object's life; the provider is not
    // asked for them (the movie asked for them itself). Either may be null: then every name is
    // held as never loaded and nothing is asked.
    UIResourceRequests(UIMovie* movie, UIResourceProvider* provider);
    ~UIResourceRequests();
    UIResourceRequests(const UIResourceRequests&) = delete;
    UIResourceRequests& operator=(const UIResourceRequests&) = delete;

    // The listener is told at once when the name is loaded already; a name not held (no request,
    // not waiting for its release) is asked of the provider.
    void AddListener(const SymbolHandle& name, UIResourceListener* listener);
    // A name without a request is ignored; the last listener's leaving starts the name's release.
    void RemoveListener(const SymbolHandle& name, UIResourceListener* listener);
    // Polls the first waiting name (name order) once the poll time has passed, then flushes.
    void Update(float seconds);
    // Candidates without a request go back to the provider; names released since the last flush
    // become candidates.
    void Flush();

    uint32_t RequestCount() const { return uint32_t(m_requests.Size()); }
    bool HasRequest(const SymbolHandle& name) const { return m_requests.Contains(name); }
    bool IsReady(const SymbolHandle& name) const;
    uint32_t CandidateCount() const { return uint32_t(m_candidates.Size()); }

private:
    struct Request
    {
        fTreeMap<UIResourceListener*, uint8_t> listeners;
        bool ready = false;
    };
    // The preload names' listener: it lets go of what it is told.
    class PreloadListener final : public UIResourceListener
    {
    public:
        void OnResourceReady(const SymbolHandle&) override {}
    };
    bool IsLoaded(const SymbolHandle& name) const;
    // The listeners of a request as they are now: a listener told may add or remove others.
    static void Tell(const Request& request, const SymbolHandle& name);

    UIMovie* m_movie;
    UIResourceProvider* m_provider;
    fTreeMap<SymbolHandle, Request*> m_requests;
    fTreeMap<SymbolHandle, uint8_t> m_candidates;
    fTreeMap<SymbolHandle, uint8_t> m_releasedRecently;
    fCriticalSection m_lock;
    float m_pollTimer = 0.0f;
    PreloadListener m_preloadListener;
};
}  // namespace movies
