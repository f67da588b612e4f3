// A stream group: the streams of its providers, a CPU and GPU budget, and the once-per-frame
// decision of which streams load and which unload. Within the budget the highest-priority
// requested streams load, at most three at a time; when committed memory reaches the budget the
// group asks its memory releasers, then gives up the lowest-priority loaded streams. Everything
// here runs on the thread that runs the stream updates (the debug tabs draw on that thread too).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/debug/DebugValuePage.h"
#include "kestro/src/core/streaming/StreamTypes.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace Resource
{
class Stream;
class StreamProvider;
class StreamRequest;

// Something that can give memory back to a group when asked (the content pack cache).
class StreamMemoryReleaser
{
public:
    static constexpr uint32_t kInterfaceTypeId = 0x53544D52;  // "STMR"

    virtual uint32_t GetInterfaceTypeId() const { return kInterfaceTypeId; }
    virtual bool IsMemoryReleaser() const { return true; }
    virtual ~StreamMemoryReleaser() = default;
    // Frees what it can towards `need` and reports what it freed.
    virtual void Release(StreamMemory& freed, const StreamMemory& need) = 0;
};

class StreamGroup final : public DebugTabValue
{
public:
    static constexpr uint32_t kMaxLoading = 3;

    explicit StreamGroup(const SymbolHandle& name);
    ~StreamGroup() override;

    // The out handle is attached (priority 0) to the provider's stream of that name (letter case
    // ignored), made on first request.
    void RequestStream(StreamRequest& out, StreamProvider* provider, const fStringA& name);
    void AddReleaser(StreamMemoryReleaser* releaser) { m_releasers.PushBack(releaser); }
    void RemoveReleaser(StreamMemoryReleaser* releaser) { m_releasers.RemoveAll(releaser); }

    // Drops unrequested unloaded streams and empty providers, adds up the memory in use and
    // sorts the streams by priority.
    void Collect(const StreamMemory& external);
    // NtfyLoad -> Loaded, NtfyUnload -> ReqUnload.
    void Promote();
    void Update(bool purge);
    // The state step without the accounting: false when some stream is not Unloaded after it,
    // or when the group still has a provider or a releaser.
    bool StepTowardsIdle();
    // 1 while a provider is not ready, else the largest priority of the sorted streams that are
    // not Loaded (from 0).
    float PendingPriority() const;

    const SymbolHandle& Name() const { return m_name; }
    const StreamMemory& Budget() const { return m_budget; }
    void SetBudget(const StreamMemory& budget) { m_budget = budget; }
    const StreamMemory& Used() const { return m_used; }
    const StreamMemory& External() const { return m_external; }
    bool Evicted() const { return m_evicted != 0; }
    uint64_t ProviderCount() const { return m_entries.Count(); }
    uint64_t ReleaserCount() const { return m_releasers.Count(); }
    // Streams of every provider, in entry order.
    template <typename F>
    void ForEachStream(F&& f) const
    {
        for (const ProviderEntry& e : m_entries)
            for (Stream* s : e.streams)
                f(e.provider, s);
    }

    // DebugTabValue: "Streams", "Overlays", "Priorities".
    fStringA GetName() const override;
    uint32_t GetTabCount() const override { return 3; }
    fStringA GetTabName(uint32_t index) const override;
    void DrawTab(uint32_t index, DebugValuePage& page) override;

private:
    struct ProviderEntry
    {
        StreamProvider* provider;  // retained
        fArray<Stream*> streams;   // one reference each
    };
    struct SortedStream
    {
        float priority;
        Stream* stream;
    };

    static void StepState(Stream* s);
    bool AllProvidersReady() const;
    // Gives up loaded streams from `end` down to `begin`, asking the releasers first before
    // any stream of positive priority; returns the new end of the pass (`begin`: stop).
    uint64_t Evict(uint64_t begin, uint64_t end, const StreamMemory& need, StreamMemory& freed);
    void AskReleasers(const StreamMemory& need, StreamMemory& freed);

    void DrawBudgetHeader(DebugValuePage& page);
    void DrawStreamsTab(DebugValuePage& page);
    void DrawOverlaysTab(DebugValuePage& page);
    void DrawPrioritiesTab(DebugValuePage& page);

    SymbolHandle m_name;
    StreamMemory m_budget;
    StreamMemory m_used;
    StreamMemory m_external;
    fArray<ProviderEntry> m_entries;
    fArray<SortedStream> m_sorted;
    fArray<StreamMemoryReleaser*> m_releasers;
    uint8_t m_evicted = 0;
};
} // namespace Resource
