// The debug tabs of a stream group: its streams with totals, its providers, and its priority
// order. The texts are part of the debug interface and are written exactly.
#include "kestro/src/core/streaming/Stream.h"
#include "kestro/src/core/streaming/StreamGroup.h"
#include "kestro/src/core/streaming/StreamProvider.h"

#include <algorithm>
#include <strings.h>

namespace Resource
{
namespace
{
// Draws a group's three debug tabs from state the group already keeps: its entries, sorted
// streams, budget and usage figures. DrawTab writes the budget header first and the chosen tab
// after it, so a budget edited in the header already counts in the colours below. That edit is the
// one change made here to the group's own fields. Sorting by name works on local lists and leaves
// the group's own order alone.
constexpr float kMiB = 9.536743e-07f;

// The product is taken in float and then widened: 3145728 bytes print as 3.00, while very large
// counts lose their lowest bytes to rounding.
double MiB(uint64_t bytes)
{
    return double(float(bytes) * kMiB);
}

bool NameLess(const fStringA& a, const fStringA& b)
{
    // Names that differ only in letter case compare equal, so the stable sorts keep them in entry
    // order.
    return strcasecmp(a.CStr(), b.CStr()) < 0;
}

// A MiB figure typed into the budget field, as a whole number of MiB that fits once shifted by 20.
uint64_t BudgetBytes(float mib)
{
    // The negated test turns away NaN as well as zero and negative figures.
    if (!(mib > 0.0f))
        return 0;
    // 2^44 shifted left by 20 would leave 64 bits, so larger figures stop at 2^44 - 1. The limit
    // is tested before the cast because converting a float too large for uint64_t is undefined.
    // Fractions are cut: 1.75 gives 1 MiB, or 1048576 bytes.
    const float limit = float(uint64_t(1) << 44);
    return (mib >= limit ? (uint64_t(1) << 44) - 1 : uint64_t(mib)) << 20;
}

const char* const kStreamHeader = "%-54s  [LoadState]    [Pri]  [Num]  [CPU]    [GPU]";
} // namespace

fStringA StreamGroup::GetName() const
{
    return fStringA(m_name.IsNull() ? "" : m_name.GetText());
}

fStringA StreamGroup::GetTabName(uint32_t index) const
{
    // The order must match the cases in DrawTab, and the number of names must match GetTabCount.
    static const char* const kTabs[] = {"Streams", "Overlays", "Priorities"};
    return index < 3 ? fStringA(kTabs[index]) : fStringA();
}

void StreamGroup::DrawTab(uint32_t index, DebugValuePage& page)
{
    switch (index)
    {
    case 0:
        DrawBudgetHeader(page);
        DrawStreamsTab(page);
        break;
    case 1:
        DrawBudgetHeader(page);
        DrawOverlaysTab(page);
        break;
    case 2:
        DrawBudgetHeader(page);
        DrawPrioritiesTab(page);
        break;
    default:
        break;
    }
}

void StreamGroup::DrawBudgetHeader(DebugValuePage& page)
{
    static const float kLower[2] = {0.0f, 0.0f};
    static const float kUpper[2] = {3.4028235e38f, 3.4028235e38f};
    static const float kStep[2] = {10.0f, 10.0f};
    float values[2] = {float(m_budget.cpu) * kMiB, float(m_budget.gpu) * kMiB};
    // An edit writes both figures back in whole MiB, so the field that was not touched loses its
    // fraction too: 2.5 MiB becomes 2 MiB.
    if (page.EditFloat2("Memory Budget (CPU MBs/GPU MBs)", kLower, kUpper, kStep, values) & 1)
        m_budget = StreamMemory{BudgetBytes(values[0]), BudgetBytes(values[1])};
    page.Printf("External memory usage CPU: %7.2fMBs  GPU: %7.2fMBs", MiB(m_external.cpu), MiB(m_external.gpu));
}

void StreamGroup::DrawStreamsTab(DebugValuePage& page)
{
    struct Listed
    {
        fStringA owner;
        Stream* stream;
    };
    fArray<Listed> listed;
    StreamMemory all, filtered, providers;
    for (ProviderEntry& e : m_entries)
    {
        const fStringA owner = e.provider->GetName();
        for (Stream* s : e.streams)
        {
            const bool loaded = s->LoadState() == kStreamLoaded;
            if (loaded)
                all += s->FetchMemory();
            // A loaded dummy has already been added to the total of all streams; from here on it
            // is left out of the filtered total and the list.
            if (s->IsDummy())
                continue;
            if (loaded)
                filtered += s->FetchMemory();
            listed.PushBack(Listed{owner, s});
        }
        if (e.provider->IsReady())
            providers += e.provider->GetMemory(m_name);
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Listed& a, const Listed& b) { return NameLess(a.owner, b.owner); });
    const StreamMemory available = SaturatingSub(m_budget, m_used);
    page.SetColour(all.cpu > available.cpu || all.gpu > available.gpu ? StreamColour::kRed : StreamColour::kGreen);
    page.Printf("Totals (CPU/GPU): Providers: %5.2fMBs/%5.2fMBs  All Streams: %5.2fMBs/%5.2fMBs  Filt Streams: "
                "%5.2fMBs/%5.2fMBs",
                MiB(providers.cpu), MiB(providers.gpu), MiB(all.cpu), MiB(all.gpu), MiB(filtered.cpu),
                MiB(filtered.gpu));
    page.SetColour(StreamColour::kWhite);
    page.Printf(kStreamHeader, "[Stream Name]");
    for (const Listed& l : listed)
        l.stream->WriteReportLine(l.owner.CStr(), page);
    page.SetColour(StreamColour::kWhite);
}

void StreamGroup::DrawOverlaysTab(DebugValuePage& page)
{
    fArray<StreamProvider*> listed;
    StreamMemory filtered;
    for (ProviderEntry& e : m_entries)
    {
        filtered += e.provider->GetMemory(m_name);
        listed.PushBack(e.provider);
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](StreamProvider* a, StreamProvider* b) { return NameLess(a->GetName(), b->GetName()); });
    page.SetColour(StreamColour::kWhite);
    // Usage equal to the budget still counts as within it; one kind of memory above its budget is
    // enough for red.
    page.SetColour(m_used.cpu > m_budget.cpu || m_used.gpu > m_budget.gpu ? StreamColour::kRed : StreamColour::kGreen);
    page.Printf("Loaded Totals: CPU (all): %7.2fMBs  GPU (all): %7.2fMBs  CPU (filt): %7.2fMBs  GPU (filt): %7.2fMBs",
                MiB(m_used.cpu), MiB(m_used.gpu), MiB(filtered.cpu), MiB(filtered.gpu));
    page.SetColour(StreamColour::kWhite);
    page.Printf("%-84s    [CPU]       [GPU]", "[Provider Name]");
    for (StreamProvider* p : listed)
    {
        page.SetColour(p->IsReady() ? StreamColour::kGreen : StreamColour::kYellow);
        const StreamMemory m = p->GetMemory(m_name);
        page.Printf("%-84s %7.2fMBs %7.2fMBs", p->Describe().CStr(), MiB(m.cpu), MiB(m.gpu));
    }
}

void StreamGroup::DrawPrioritiesTab(DebugValuePage& page)
{
    page.SetColour(StreamColour::kWhite);
    page.Printf(kStreamHeader, "[Stream Name]");
    // Nothing is sorted here: the lines follow the order left by the last Collect, so a priority
    // changed since then does not move its stream yet.
    for (const SortedStream& s : m_sorted)
        if (!s.stream->IsDummy())
            s.stream->WriteReportLine("", page);
    page.SetColour(StreamColour::kWhite);
}
} // namespace Resource
