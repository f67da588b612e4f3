// Stream groups: requests, collection, the state step, loading within the budget and eviction.
#include "kestro/src/core/streaming/StreamGroup.h"

#include "kestro/src/core/streaming/Stream.h"
#include "kestro/src/core/streaming/StreamProvider.h"

#include <algorithm>
#include <strings.h>

namespace Resource
{
// Keeps streams, grouped by the provider that made them, within a CPU and GPU memory budget.
// Requests add streams to the entries; Collect drops the unwanted ones and rebuilds the list
// sorted by priority; Update advances load states, requests loads from the top of that list and,
// when they do not fit, has Evict mark loaded streams from its bottom. A marked stream needs
// Promote before the state step begins its unload. The sorted list holds plain pointers kept alive
// by the entries' references, so a stream requested after Collect is not considered for loading
// until the next Collect.
StreamGroup::StreamGroup(const SymbolHandle& name) : m_name(name) {}

StreamGroup::~StreamGroup()
{
    for (ProviderEntry& e : m_entries)
    {
        for (Stream* s : e.streams)
            s->Release();
        e.provider->Release();
    }
}

void StreamGroup::RequestStream(StreamRequest& out, StreamProvider* provider, const fStringA& name)
{
    ProviderEntry* entry = nullptr;
    for (ProviderEntry& e : m_entries)
        if (e.provider == provider)
        {
            entry = &e;
            break;
        }
    if (!entry)
    {
        provider->Retain();
        m_entries.PushBack(ProviderEntry{provider, {}});
        entry = &m_entries.Back();
    }
    Stream* stream = nullptr;
    // Names differing only in case share one stream; the length test spares most string compares.
    for (Stream* s : entry->streams)
        if (s->Name().Length() == name.Length() && strcasecmp(s->Name().CStr(), name.CStr()) == 0)
        {
            stream = s;
            break;
        }
    if (!stream)
    {
        stream = provider->CreateStream(name);
        if (!stream)
        {
            out.Reset(nullptr, 0.0f);
            return;
        }
        // Kept without AddRef: the reference CreateStream hands over becomes the group's and is
        // dropped in Collect or the destructor.
        entry->streams.PushBack(stream);
    }
    // At priority 0 the stream is not yet a load candidate; the requester has to raise it.
    out.Reset(stream, 0.0f);
}

void StreamGroup::Collect(const StreamMemory& external)
{
    m_used = m_external = external;
    m_sorted.Clear();
    for (uint64_t i = 0; i < m_entries.Count();)
    {
        ProviderEntry& e = m_entries[i];
        for (uint64_t k = 0; k < e.streams.Count();)
        {
            Stream* s = e.streams[k];
            if (!s->HasRequesters() && s->LoadState() == kStreamUnloaded)
            {
                // The last stream fills the hole and k stays put, so the moved one is examined
                // next.
                e.streams[k] = e.streams.Back();
                e.streams.Erase(e.streams.Count() - 1);
                s->Release();
                continue;
            }
            m_sorted.PushBack(SortedStream{s->GetPriority(), s});
            ++k;
        }
        if (e.streams.IsEmpty())
        {
            // Saved first because the move below overwrites the entry.
            StreamProvider* gone = e.provider;
            if (i + 1 != m_entries.Count())
                e = static_cast<ProviderEntry&&>(m_entries.Back());
            m_entries.Erase(m_entries.Count() - 1);
            gone->Release();
            continue;
        }
        m_used += e.provider->GetMemory(m_name);
        ++i;
    }
    if (m_sorted.Count() > 1)
        std::sort(m_sorted.begin(), m_sorted.end(), [](const SortedStream& a, const SortedStream& b) {
            if (a.priority != b.priority)
                return a.priority > b.priority;
            // Equal priorities fall back to creation order, so ties do not swap places between
            // collections.
            return a.stream->Serial() < b.stream->Serial();
        });
}

void StreamGroup::Promote()
{
    for (ProviderEntry& e : m_entries)
        for (Stream* s : e.streams)
        {
            // StepState leaves both notify states alone, so they last until this call.
            if (s->LoadState() == kStreamNtfyLoad)
                s->SetLoadState(kStreamLoaded);
            else if (s->LoadState() == kStreamNtfyUnload)
                s->SetLoadState(kStreamReqUnload);
        }
}

void StreamGroup::StepState(Stream* s)
{
    switch (s->LoadState())
    {
    case kStreamReqLoad:
        s->BeginLoad();
        s->SetLoadState(kStreamLoading);
        // Asked at once, so a stream that finishes inside BeginLoad, as DummyStream does, is
        // Loaded in the same step.
        if (s->IsLoadDone())
            s->SetLoadState(kStreamLoaded);
        break;
    case kStreamLoading:
        if (s->IsLoadDone())
            s->SetLoadState(kStreamLoaded);
        break;
    case kStreamReqUnload:
        s->BeginUnload();
        s->SetLoadState(kStreamUnloading);
        if (s->IsUnloadDone())
            s->SetLoadState(kStreamUnloaded);
        break;
    case kStreamUnloading:
        if (s->IsUnloadDone())
            s->SetLoadState(kStreamUnloaded);
        break;
    default:
        break;
    }
}

bool StreamGroup::AllProvidersReady() const
{
    bool ready = true;
    // IsReady comes first in the expression so that it is called on every provider, even after one
    // was not ready.
    for (const ProviderEntry& e : m_entries)
        ready = e.provider->IsReady() && ready;
    return ready;
}

void StreamGroup::Update(bool purge)
{
    m_evicted = 0;
    const StreamMemory available = SaturatingSub(m_budget, m_used);

    const bool ready = AllProvidersReady();
    uint32_t loading = 0;
    // Committed leaves out streams on their way out, total includes them: loads wait for memory to
    // be really free, while eviction does not ask again for what is already leaving.
    StreamMemory committed, total;
    for (ProviderEntry& e : m_entries)
        for (Stream* s : e.streams)
        {
            StepState(s);
            const StreamMemory& m = s->FetchMemory();
            switch (s->LoadState())
            {
            case kStreamReqLoad:
            case kStreamLoading:
            case kStreamNtfyLoad:
                ++loading;
                committed += m;
                total += m;
                break;
            case kStreamLoaded:
                committed += m;
                total += m;
                break;
            case kStreamNtfyUnload:
            case kStreamReqUnload:
            case kStreamUnloading:
                total += m;
                break;
            default:
                break;
            }
        }

    auto fitsAvailable = [&] { return total.cpu <= available.cpu && total.gpu <= available.gpu; };
    StreamMemory freed;
    uint64_t end = m_sorted.Count();
    for (uint64_t i = 0; i < end; ++i)
    {
        Stream* s = m_sorted[i].stream;
        const float priority = m_sorted[i].priority;
        // The state before this pass touches the stream; the unload test at the end needs it
        // Loaded both then and now.
        const int32_t t = s->LoadState();
        bool go = fitsAvailable() && ready && loading < kMaxLoading;
        const bool candidate = priority > 0.0f && s->HasRequesters() && t == kStreamUnloaded &&
                               s->LoadState() == kStreamUnloaded &&
                               (!s->prerequisite || s->prerequisite->LoadState() == kStreamLoaded) && s->CanLoad();
        if (candidate && go)
        {
            // Counted whether or not it is requested now: a candidate that does not fit makes room.
            const StreamMemory& m = s->FetchMemory();
            committed += m;
            total += m;
            go = fitsAvailable();
        }
        const bool over = committed.cpu >= available.cpu || committed.gpu >= available.gpu;
        if (go)
        {
            if (candidate)
            {
                s->SetLoadState(kStreamReqLoad);
                ++loading;
            }
        }
        else if (over)
        {
            // With 100 available, 90 committed and a candidate of 30, committed becomes 120 and 20
            // must go. If Evict marks a stream of 25, the next need saturates to 0. The candidate
            // stays Unloaded until a later Update finds room.
            const StreamMemory need = SaturatingSub(SaturatingSub(committed, available), freed);
            StreamMemory got;
            const uint64_t newEnd = Evict(i, end, need, got);
            // The walk came down to this stream, so nothing is left below it to consider.
            if (newEnd == i)
                return;
            end = newEnd;
            freed += got;
            m_evicted = 1;
        }
        // A stream nobody requests goes even when memory is plentiful; a purge also takes
        // requested ones at priority 0. A dependent that is not Unloaded holds it back.
        if (t == kStreamLoaded && s->LoadState() == kStreamLoaded &&
            (!s->dependent || s->dependent->LoadState() == kStreamUnloaded) && s->CanUnload() &&
            (!s->HasRequesters() || (purge && priority <= 0.0f)))
            s->SetLoadState(kStreamNtfyUnload);
    }
}

uint64_t StreamGroup::Evict(uint64_t begin, uint64_t end, const StreamMemory& need, StreamMemory& freed)
{
    freed = StreamMemory{};
    if (need.IsZero())
        return end;
    bool ask = !m_releasers.IsEmpty();
    // Positions are signed: the walk ends below `begin`, which may be 0.
    int64_t at = int64_t(end == m_sorted.Count() ? end - 1 : end);
    for (;;)
    {
        if (at < int64_t(begin))
        {
            if (ask)
                AskReleasers(need, freed);
            return begin;
        }
        Stream* s = m_sorted[uint64_t(at)].stream;
        // Streams at priority 0 go first; the releasers are asked once, before a stream with
        // positive priority is given up.
        if (ask && m_sorted[uint64_t(at)].priority > 0.0f)
        {
            AskReleasers(need, freed);
            if (freed.Covers(need))
                return uint64_t(at);
            ask = false;
        }
        if (s->LoadState() == kStreamLoaded && (!s->dependent || s->dependent->LoadState() == kStreamUnloaded) &&
            s->CanUnload())
        {
            // Counted now, though the memory only returns once the unload has run.
            freed += s->FetchMemory();
            s->SetLoadState(kStreamNtfyUnload);
            if (freed.Covers(need))
                return uint64_t(at);
        }
        --at;
    }
}

void StreamGroup::AskReleasers(const StreamMemory& need, StreamMemory& freed)
{
    StreamMemory remaining = SaturatingSub(need, freed);
    for (StreamMemoryReleaser* r : m_releasers)
    {
        StreamMemory got;
        // Each releaser is asked for what the earlier ones left: with need 50 and 20 freed, the
        // first is asked for 30, and if it gives 10 the next for 20.
        r->Release(got, remaining);
        remaining = SaturatingSub(remaining, got);
        freed += got;
    }
}

bool StreamGroup::StepTowardsIdle()
{
    for (ProviderEntry& e : m_entries)
        for (Stream* s : e.streams)
        {
            StepState(s);
            // Stops at the first stream still busy, so later ones are not stepped in this call.
            // Emptied entries are removed by Collect, not here.
            if (s->LoadState() != kStreamUnloaded)
                return false;
        }
    return m_entries.IsEmpty() && m_releasers.IsEmpty();
}

float StreamGroup::PendingPriority() const
{
    // A provider that is not ready counts as pending work at priority 1, whatever the streams ask
    // for.
    if (!AllProvidersReady())
        return 1.0f;
    float best = 0.0f;
    for (const SortedStream& s : m_sorted)
        if (s.stream->LoadState() != kStreamLoaded && s.priority > best)
            best = s.priority;
    return best;
}
} // namespace Resource
