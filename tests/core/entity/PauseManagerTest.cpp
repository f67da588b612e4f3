// Pause manager: ranges, combined scales, channels, messages, names, OS pause and the report.
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
struct LinesOut final : DebugReportOutput
{
    void WriteLine(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// Writes each range as first-last:scale in hex without a prefix, separated by spaces. Levels 0 to
// 0x20000000 at scale 0 become "0-20000000:0".
std::string Ranges(const PauseManager& p)
{
    std::string s;
    char buf[64];
    for (const PauseRange& r : p.Ranges())
    {
        std::snprintf(buf, sizeof(buf), "%s%x-%x:%g", s.empty() ? "" : " ", r.firstLevel, r.lastLevel, double(r.Scale()));
        s += buf;
    }
    return s;
}

// Formats the queued messages like Ranges and then empties the queue, so each call shows only what
// was queued since the previous one. Sender and code are checked here for every message, which
// spares the tests from doing it.
std::string Pending(PauseManager& p)
{
    std::string s;
    char buf[64];
    for (const PauseMessage& m : p.PendingMessages())
    {
        std::snprintf(buf, sizeof(buf), "%s%x-%x:%g", s.empty() ? "" : " ", m.firstLevel, m.lastLevel, double(m.scale));
        s += buf;
        EXPECT_EQ(m.sender, &p);
        EXPECT_EQ(m.code, fMessageCode("paus"));
    }
    p.PendingMessages().Clear();
    return s;
}
} // namespace

TEST(PauseManager, WithoutRequestsEveryLevelRunsAtOneAndTheReportShowsOneRange)
{
    PauseManager p(nullptr);
    // The last level, 0xffffffff, lies above Everything (0x7fffffff), so the single starting range
    // has to cover levels beyond the named ones as well.
    for (uint32_t level : {0u, PauseLevel::World, PauseLevel::Everything, 0xffffffffu})
        for (int32_t channels : {PauseChannel::All, PauseChannel::AllButDebug, PauseChannel::Default})
            EXPECT_EQ(p.GetTimeScale(level, channels), 1.0f);
    LinesOut out;
    p.WriteReport(out);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Outstanding requests:", "", "Ranges:",
                                                   "  0x00000000 - 0xffffffff: 1.00"}));
    EXPECT_STREQ(p.GetDebugValueName(), "PauseManager");
}

TEST(PauseManager, RequestsSplitRangesAndCombineSlowestWithFastest)
{
    PauseManager p(nullptr);
    // A request covers level 0 up to and including its own level. This one cuts the full range
    // after 0x20000000, and only the lower part changes scale and gets a message.
    p.AddRequest(PauseLevel::World, 0.0f, PauseChannel::Default);
    EXPECT_EQ(Ranges(p), "0-20000000:0 20000001-ffffffff:1");
    EXPECT_EQ(Pending(p), "0-20000000:0");
    EXPECT_EQ(p.GetTimeScale(0, -1), 0.0f);
    EXPECT_EQ(p.GetTimeScale(PauseLevel::World, -1), 0.0f);
    EXPECT_EQ(p.GetTimeScale(PauseLevel::World + 1, -1), 1.0f);
    p.RemoveRequest(PauseLevel::World, 0.0f, PauseChannel::Default);
    EXPECT_EQ(Pending(p), "0-20000000:1");
    EXPECT_EQ(Ranges(p), "0-20000000:1 20000001-ffffffff:1");  // ranges are never merged again

    p.AddRequest(PauseLevel::World, 0.5f, 1);
    p.AddRequest(PauseLevel::World, 2.0f, 1);
    // The slowest and the fastest scale are multiplied: 0.5 * 2.0 = 1.0. The queue below holds
    // both steps, 0.5 after the first request and 1 after the second.
    EXPECT_EQ(p.GetTimeScale(PauseLevel::World, -1), 1.0f);
    EXPECT_EQ(p.GetTimeScale(PauseLevel::World, 1), 1.0f);
    EXPECT_EQ(Pending(p), "0-20000000:0.5 0-20000000:1");
    p.AddRequest(PauseLevel::World, 0.25f, 1);
    // Now 0.25 is the slowest, so the result is 0.25 * 2.0 = 0.5. Edit is 0x10000000 and falls
    // inside the range that ends at World.
    EXPECT_EQ(p.GetTimeScale(PauseLevel::Edit, -1), 0.5f);
    EXPECT_EQ(p.GetTimeScale(PauseLevel::Edit, 1), 0.5f);
    // A request at Everything splits off the range that no named level reaches.
    p.AddRequest(PauseLevel::Everything, 1.0f, 1);
    EXPECT_EQ(Ranges(p), "0-20000000:0.5 20000001-7fffffff:1 80000000-ffffffff:1");
    // This message comes from the 0.25 request. The one at Everything has scale 1 and splits a
    // range without changing any scale, so it queues nothing.
    EXPECT_EQ(Pending(p), "0-20000000:0.5");
    // Removing the slowest request falls back to the next slowest.
    p.RemoveRequest(PauseLevel::World, 0.25f, 1);
    // With 0.25 gone the product is 0.5 * 2.0 = 1.0 again.
    EXPECT_EQ(p.GetTimeScale(0, -1), 1.0f);
    EXPECT_EQ(Pending(p), "0-20000000:1");
}

TEST(PauseManager, ChannelSubsetsScanRequestsWhileAllChannelsUseRanges)
{
    PauseManager p(nullptr);
    p.AddRequest(PauseLevel::World, 0.0f, PauseChannel::Debug);
    p.AddRequest(PauseLevel::GUI, 0.5f, PauseChannel::Default);
    EXPECT_EQ(p.GetTimeScale(PauseLevel::World, PauseChannel::All), 0.0f);
    // The debug request at scale 0 drops out of this subset. The GUI request remains and reaches
    // down over World and Camera, giving 0.5 for both; one level above GUI nothing applies.
    EXPECT_EQ(p.GetTimeScale(PauseLevel::World, PauseChannel::AllButDebug), 0.5f);
    EXPECT_EQ(p.GetTimeScale(PauseLevel::Camera, PauseChannel::AllButDebug), 0.5f);
    EXPECT_EQ(p.GetTimeScale(PauseLevel::GUI + 1, PauseChannel::AllButDebug), 1.0f);

    fTreeMap<uint32_t, float> byLevel;
    byLevel.FindOrAdd(12345) = 9.0f;  // emptied first
    p.GetTimeScalesByLevel(byLevel, PauseChannel::AllButDebug);
    std::string s;
    for (auto& e : byLevel)
        s += std::to_string(e.key) + "=" + std::to_string(e.value) + " ";
    // The keys are the last levels of the ranges in decimal: 0x20000000, 0x40000000 and
    // 0xffffffff. World keeps its own entry even though its request is filtered out here, because
    // the split it made is still there.
    EXPECT_EQ(s, "536870912=0.500000 1073741824=0.500000 4294967295=1.000000 ");
    p.GetTimeScalesByLevel(byLevel, PauseChannel::All);
    EXPECT_EQ(*byLevel.FindValue(PauseLevel::World), 0.0f);
}

TEST(PauseManager, RemovingAnUnknownRequestRecomputesFromWhatRemains)
{
    PauseManager p(nullptr);
    p.AddRequest(PauseLevel::World, 0.5f, 1);
    Pending(p);
    // Level and scale match but the channels differ, 2 against 1, so the request stays. The
    // recomputed scale is still 0.5, hence no message.
    p.RemoveRequest(PauseLevel::World, 0.5f, 2);  // no such request: nothing removed
    EXPECT_EQ(p.Requests().Count(), 1u);
    EXPECT_EQ(p.GetTimeScale(0, -1), 0.5f);
    EXPECT_EQ(Pending(p), "");
    // A NaN request can be added but never removed.
    p.AddRequest(PauseLevel::Edit, std::nanf(""), 1);
    // NaN compares unequal even to itself, so no stored request matches this one. The count of 2
    // below is the World request plus the NaN one.
    p.RemoveRequest(PauseLevel::Edit, std::nanf(""), 1);
    EXPECT_EQ(p.Requests().Count(), 2u);
}

TEST(PauseManager, TimeScaleRequestKeepsOneRequestAndQueuesOnlyChanges)
{
    PauseManager p(nullptr);
    TimeScaleRequest r(&p);
    r.SetScale(0.5f);
    r.SetScale(0.5f);
    EXPECT_EQ(Pending(p), "0-20000000:0.5");
    EXPECT_EQ(p.Requests().Count(), 1u);
    // The new scale replaces the old request instead of joining it, so the count stays at 1.
    r.SetScale(0.25f);
    EXPECT_EQ(p.Requests().Count(), 1u);
    EXPECT_EQ(p.GetTimeScale(PauseLevel::World, 1), 0.25f);
    // Scale 1 means no slowdown, so the request is withdrawn rather than kept at 1.
    r.SetScale(1.0f);
    EXPECT_EQ(p.Requests().Count(), 0u);
    EXPECT_EQ(p.GetTimeScale(PauseLevel::World, -1), 1.0f);
    EXPECT_EQ(r.CurrentScale(), 1.0f);
}

namespace
{
class FakeEventSource final : public OSEventSource
{
public:
    void RegisterListener(OSEventListener* l) override { listeners.push_back(l); }
    void UnregisterListener(OSEventListener* l) override { std::erase(listeners, l); }
    // Delivers the event synchronously from a stack object, so a listener must not keep a
    // reference to it. Listeners must not register or unregister during the call either, since
    // that would change the vector being walked.
    void Raise(uint32_t kind, uint8_t flag)
    {
        struct Event final : OSEvent
        {
            Event(uint32_t k, uint8_t f) : OSEvent(f), kind(k) {}
            uint32_t Kind() const override { return kind; }
            uint32_t kind;
        } e(kind, flag);
        for (OSEventListener* l : listeners)
            l->OnOSEvent(e);
    }
    std::vector<OSEventListener*> listeners;
};
} // namespace

TEST(PauseManager, OSPauseNotificationsPauseAtOSPauseOnce)
{
    FakeEventSource source;
    {
        // The inner scope destroys the manager before the last check, which shows that it
        // unregisters itself. The source is declared outside because it has to outlive the
        // manager.
        PauseManager p(&source);
        p.AttachOSPauseSource(&source);
        ASSERT_EQ(source.listeners.size(), 1u);
        // Flag 1 pauses and flag 0 resumes. The repeated pause adds no second request, so the
        // single resume further down is enough to bring the scale back to 1.
        source.Raise(OSEvent::kPauseNotification, 1);
        source.Raise(OSEvent::kPauseNotification, 1);
        source.Raise(7, 0);  // other kinds are ignored
        EXPECT_EQ(p.Requests().Count(), 1u);
        EXPECT_EQ(p.GetTimeScale(PauseLevel::OSPause, -1), 0.0f);
        EXPECT_EQ(p.GetTimeScale(PauseLevel::OSPause + 1, -1), 1.0f);
        source.Raise(OSEvent::kPauseNotification, 0);
        EXPECT_EQ(p.Requests().Count(), 0u);
        EXPECT_EQ(p.GetTimeScale(0, -1), 1.0f);
    }
    EXPECT_TRUE(source.listeners.empty());
}

TEST(PauseManager, LevelAndChannelNames)
{
    // The global symbol table has to exist before the level names are entered and must outlive the
    // manager, which gives its references back on destruction.
    SymbolTable::CreateGlobal();
    {
        PauseManager p(nullptr);
        EXPECT_EQ(p.FindLevel("World"), 0u);  // before the names are entered
        p.RegisterLevelNames();
        struct
        {
            const char* name;
            uint32_t level;
        } cases[] = {{"Edit", 0x10000000}, {"World", 0x20000000}, {"Lua", 0x20000000}, {"Camera", 0x30000000},
                     {"GUI", 0x40000000},  {"GameFlow", 0x50000000}, {"OSPause", 0x70000000},
                     {"Everything", 0x7fffffff}, {"Unpaused", 0}, {"NoSuchLevel", 0}};
        // World and Lua share one level. Unpaused and an unknown name both yield 0, so a caller
        // cannot tell a misspelt level from Unpaused.
        for (auto& c : cases)
            EXPECT_EQ(p.FindLevel(c.name), c.level) << c.name;
        EXPECT_EQ(p.FindChannel("debug"), 2);
        EXPECT_EQ(p.FindChannel("DEFAULT"), 1);
        // An unknown channel name falls back to 1, the same value as the default channel.
        EXPECT_EQ(p.FindChannel("anything"), 1);
    }
    // The manager gave its references back: the names are gone again.
    SymbolTable* symbols = SymbolTable::Global();
    EXPECT_EQ(symbols->Find("GameFlow", symbols->Hash("GameFlow")), 0);
    SymbolTable::ReleaseGlobal();
}

TEST(PauseManager, ReportListsRequestsAndRanges)
{
    PauseManager p(nullptr);
    // Channels print as a signed number; -3 has every bit set except the one with value 2, the
    // debug channel.
    p.AddRequest(PauseLevel::World, 0.5f, -3);
    p.AddRequest(PauseLevel::GUI, 2.0f, 1);
    LinesOut out;
    p.WriteReport(out);
    // Up to World both requests apply, 0.5 * 2.0 = 1.00. From there to GUI only the second does,
    // giving 2.00, and above GUI the scale is back at 1.00.
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"Outstanding requests:", "  0x20000000 (-3) @ 0.50", "  0x40000000 (1) @ 2.00", "",
                                        "Ranges:", "  0x00000000 - 0x20000000: 1.00", "  0x20000001 - 0x40000000: 2.00",
                                        "  0x40000001 - 0xffffffff: 1.00"}));
}
