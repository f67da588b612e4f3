// The "Streaming" debug pages: the three tabs of a stream group as text, the budget field, and
// the page container and screen of the stream manager.
#include "StreamTestSupport.h"

#include "kestro/src/core/debug/DebugValuePage.h"

#include <deque>

using namespace Resource;

namespace
{
// Fixture for one group, "Default", with two providers and five requests, which SetUp brings to a
// fixed state for the tabs to print. It holds a reference to both providers until TearDown. The
// requests sit in a deque because adding at its end leaves the existing elements in place, so a
// handle already tied to a stream is neither copied nor moved.
struct StreamReportTest : SymbolFixture
{
    StreamManager manager;
    FakeProvider* trees = nullptr;
    FakeProvider* rocks = nullptr;
    std::deque<StreamRequest> requests;
    SymbolHandle group;

    void SetUp() override
    {
        SymbolFixture::SetUp();
        group = SymbolHandle("Default");
        trees = new FakeProvider("Trees");
        trees->memory = {3 * kMiB, 0};
        trees->describe = "win64\\ovldata\\packs\\trees";
        trees->scripts["Textures_L0"] = {{2048, 4 * kMiB}, true, 0, 0};
        // Still loading when the tabs are drawn: it would take 1000 unfinished polls, and SetUp
        // runs two updates.
        trees->scripts["Models_L1"] = {{1024, kMiB}, true, 1000, 0};
        rocks = new FakeProvider("Rocks");
        rocks->memory = {kMiB, 2 * kMiB};
        rocks->describe = "win64\\ovldata\\packs\\rocks";
        rocks->ready = true;
        // Has the highest priority of the five requests, yet stays unloaded because its script
        // refuses to load.
        rocks->scripts["Models_L0"] = {{512, 0}, false, 0, 0};
        // Could load, but its request has priority 0, and the tabs show it unloaded.
        rocks->scripts["Textures_L1"] = {{512, 0}, true, 0, 0};
        // "Null" becomes a dummy stream, so it is requested below but appears in no tab.
        rocks->dummies.insert("Null");
        manager.SetGroupBudget(group, {64 * kMiB, 128 * kMiB});
        Request(trees, "Textures_L0", 0.5f);
        Request(trees, "Models_L1", 0.25f);
        Request(rocks, "Null", 0.0f);
        Request(rocks, "Models_L0", 0.9f);
        Request(rocks, "Textures_L1", 0.0f);
        manager.Update();
        manager.Update();
    }
    void TearDown() override
    {
        // The requests drop their streams first, then the manager is cleared, and the fixture's
        // own provider references go last.
        requests.clear();
        manager.Clear();
        trees->Release();
        rocks->Release();
        // Members are destroyed after TearDown, so the handle is emptied by hand while the symbol
        // table still exists.
        group = SymbolHandle();
        SymbolFixture::TearDown();
    }
    void Request(FakeProvider* p, const char* name, float priority)
    {
        requests.emplace_back();
        manager.RequestStream(requests.back(), group, p, fStringA(name));
        requests.back().SetPriority(priority);
    }
    // Draws one tab into a fresh page and copies the text out, since the page ends with this call.
    std::string Tab(uint32_t index)
    {
        DebugTextPage page;
        manager.FindGroup(group)->DrawTab(index, page);
        return page.Text().CStr();
    }
};
} // namespace

TEST_F(StreamReportTest, TheStreamsTabListsRealStreamsByProviderWithTotals)
{
    // Provider totals are 3 + 1 = 4 MB of CPU and 0 + 2 = 2 MB of GPU memory. The stream totals
    // hold the loaded Textures_L0 alone: its 2048 CPU bytes round to 0.00MB beside 4.00MB of GPU,
    // and the 1 MB of Models_L1 is not counted while it loads. Rows go by provider name, then from
    // high to low priority: Trees lists 0.5 before 0.25.
    EXPECT_EQ(Tab(0),
              "[FFFFFFFF] Memory Budget (CPU MBs/GPU MBs): 64.00 128.00 (edit)\n"
              "[FFFFFFFF] External memory usage CPU:    0.00MBs  GPU:    0.00MBs\n"
              "[FF00FF00] Totals (CPU/GPU): Providers:  4.00MBs/ 2.00MBs  All Streams:  0.00MBs/ 4.00MBs  Filt "
              "Streams:  0.00MBs/ 4.00MBs\n"
              "[FFFFFFFF] [Stream Name]                                           [LoadState]    [Pri]  [Num]  [CPU]   "
              " [GPU]\n"
              "[FFFF0000] Rocks:Models_L0                                          Unloaded      0.900    1    0.50KB    "
              "0.00MB\n"
              "[FF00FFFF] Rocks:Textures_L1                                        Unloaded      0.000    1    0.50KB    "
              "0.00MB\n"
              "[FF00FF00] Trees:Textures_L0                                        Loaded        0.500    1    2.00KB    "
              "4.00MB\n"
              "[FFFFFF00] Trees:Models_L1                                          Loading       0.250    1    1.00KB    "
              "1.00MB\n");
}

TEST_F(StreamReportTest, TheOverlaysTabListsProvidersByName)
{
    // Both descriptions have 25 characters, so the same 59 spaces fill either one out to a column
    // of 84.
    EXPECT_EQ(Tab(1),
              "[FFFFFFFF] Memory Budget (CPU MBs/GPU MBs): 64.00 128.00 (edit)\n"
              "[FFFFFFFF] External memory usage CPU:    0.00MBs  GPU:    0.00MBs\n"
              "[FF00FF00] Loaded Totals: CPU (all):    4.00MBs  GPU (all):    2.00MBs  CPU (filt):    4.00MBs  GPU "
              "(filt):    2.00MBs\n"
              "[FFFFFFFF] [Provider Name]                                                                         "
              "[CPU]       [GPU]\n" +
              std::string("[FF00FF00] win64\\ovldata\\packs\\rocks") + std::string(59, ' ') + "    1.00MBs    2.00MBs\n" +
              "[FF00FF00] win64\\ovldata\\packs\\trees" + std::string(59, ' ') + "    3.00MBs    0.00MBs\n");
}

TEST_F(StreamReportTest, ThePrioritiesTabFollowsTheSortedListWithEmptyOwners)
{
    // Rows run by priority across both providers, 0.9, 0.5, 0.25, 0, with nothing before the
    // colon. This tab has no totals line.
    EXPECT_EQ(Tab(2),
              "[FFFFFFFF] Memory Budget (CPU MBs/GPU MBs): 64.00 128.00 (edit)\n"
              "[FFFFFFFF] External memory usage CPU:    0.00MBs  GPU:    0.00MBs\n"
              "[FFFFFFFF] [Stream Name]                                           [LoadState]    [Pri]  [Num]  [CPU]   "
              " [GPU]\n"
              "[FFFF0000] :Models_L0                                               Unloaded      0.900    1    0.50KB    "
              "0.00MB\n"
              "[FF00FF00] :Textures_L0                                             Loaded        0.500    1    2.00KB    "
              "4.00MB\n"
              "[FFFFFF00] :Models_L1                                               Loading       0.250    1    1.00KB    "
              "1.00MB\n"
              "[FF00FFFF] :Textures_L1                                             Unloaded      0.000    1    0.50KB    "
              "0.00MB\n");
}

TEST_F(StreamReportTest, ABudgetEnteredInTheFieldTakesEffectAtTheNextUpdate)
{
    StreamGroup* g = manager.FindGroup(group);
    EXPECT_STREQ(g->GetName().CStr(), "Default");
    EXPECT_EQ(g->GetTabCount(), 3u);
    EXPECT_STREQ(g->GetTabName(1).CStr(), "Overlays");
    // The tabs are 0 to 2; an index past the last one gives an empty name.
    EXPECT_TRUE(g->GetTabName(3).IsEmpty());
    DebugTextPage page;
    // The queued edit is picked up by the next draw of a field with this label, so it has to come
    // before DrawTab.
    page.QueueEdit("Memory Budget (CPU MBs/GPU MBs)", 0.0f, 3.5f);
    g->DrawTab(0, page);
    // The budget has changed as soon as the tab is drawn, with 3.5 cut down to 3 whole MiB.
    EXPECT_EQ(g->Budget(), (StreamMemory{0, 3 * kMiB}));
    manager.Update();
    // Request 0 is Textures_L0, whose 4 MiB of GPU memory exceed the new 3 MiB. One update starts
    // its unloading but does not finish it.
    EXPECT_EQ(StreamLoadStateName(requests[0].GetStream()->LoadState()), std::string("NtfyUnload"))
        << "loaded streams no longer fit";
    EXPECT_EQ(manager.Pages().Count(), 1u);
    EXPECT_STREQ(manager.Pages().Title().CStr(), "Streaming");
    EXPECT_STREQ(manager.Screen()->GetDescription().CStr(), "Resource");
}
