// The stream manager: named stream groups, their budgets from the "Default" StreamManagerSpec
// and the adapter's video memory, the once-per-frame update that loads and unloads streams, and
// the idle and settled queries of the quit sequence and loading screens. Groups, updates and
// queries belong to the game thread; requests may be attached and detached on any thread.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/debug/DebugValuePage.h"
#include "kestro/src/core/streaming/StreamTypes.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace Resource
{
class StreamGroup;
class StreamMemoryReleaser;
class StreamProvider;
class StreamRequest;
struct StreamManagerSpecData;
struct StreamGroupSpecBudget;

// GPU memory used outside streaming, counted against the default group when attached.
class ExternalMemoryGauge
{
public:
    virtual ~ExternalMemoryGauge() = default;
    virtual uint64_t BytesUsed() = 0;
};

class StreamManager
{
public:
    static constexpr uint32_t kInterfaceTypeId = 0x53544D47;  // "STMG"

    StreamManager();
    virtual uint32_t GetInterfaceTypeId() const { return kInterfaceTypeId; }
    virtual bool IsStreamManager() const { return true; }
    virtual ~StreamManager();
    virtual void SetGroupBudget(const SymbolHandle& groupName, const StreamMemory& bytes);
    virtual void RequestStream(StreamRequest& out, const SymbolHandle& groupName, StreamProvider* provider,
                               const fStringA& streamName);
    virtual void RequestPurge() { m_purge = 1; }
    virtual bool IsBusy() { return !IsIdle(); }
    virtual bool IsSettled() const;
    virtual void AddReleaser(const SymbolHandle& groupName, StreamMemoryReleaser* releaser);
    virtual void RemoveReleaser(const SymbolHandle& groupName, StreamMemoryReleaser* releaser);
    virtual void Clear();

    // Naming a group creates it (zero budget) and adds its page.
    StreamGroup* FindOrCreateGroup(const SymbolHandle& name);
    StreamGroup* FindGroup(const SymbolHandle& name) const;
    uint64_t GroupCount() const { return m_groups.Count(); }
    StreamGroup* Group(uint64_t index) const { return m_groups[index]; }

    bool IsIdle();
    // Budgets of the specification's groups for an adapter with that much video memory; nothing
    // without a specification.
    void ConfigureGroups(const StreamManagerSpecData* spec, uint64_t videoMemoryBytes);
    void Update();

    void AttachExternalGauge(ExternalMemoryGauge* gauge) { m_gauge = gauge; }
    float SettleThreshold() const { return m_settleThreshold; }
    DebugPageContainer& Pages() { return m_pages; }
    DebugScreen* Screen() const { return m_screen; }

private:
    ExternalMemoryGauge* m_gauge = nullptr;
    fArray<StreamGroup*> m_groups;
    uint8_t m_purge = 0;
    SymbolHandle m_defaultGroupName;
    float m_settleThreshold = 0.0f;
    DebugPageContainer m_pages{"Streaming", "Resource"};
    DebugContainerScreen* m_screen;
};

// The {CPU, GPU} budget of one specification group entry: CPU MiB as bytes; the GPU budget of the
// first pair (largest minimum first) whose minimum the adapter reaches, an empty table counting
// as {0, 2048}; 512 MiB when no pair matches or the matching budget is 0. Computed in 64 bits.
StreamMemory StreamGroupBudget(uint32_t cpuMiB, const StreamGroupSpecBudget* table, uint32_t count,
                               uint64_t videoMemoryBytes);
} // namespace Resource
