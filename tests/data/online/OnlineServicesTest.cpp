// The online services hub under a fake shell: the orders in which it drives its members, its
// frame listener registrations, and the behaviour of the second and fifth members.
#include "data/online/OnlineServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The log is global because members write to it from their destructors, when the hub is already
// being deleted.
std::vector<std::string> g_calls;

// A member that records its lifecycle calls as "<name> <call>".
template <class Base>
class Recording : public Base
{
public:
    explicit Recording(const char* name) : m_name(name) {}
    // The entry shows when the hub destroys this member, so the deletion order can be compared
    // like the other calls.
    ~Recording() override { g_calls.push_back(m_name + " delete"); }
    void Init() override { g_calls.push_back(m_name + " Init"); }
    void Shutdown() override { g_calls.push_back(m_name + " Shutdown"); }
    void Update(float step) override
    {
        // The step is logged in whole milliseconds, so 0.25 seconds appears as 250.
        g_calls.push_back(m_name + " Update " + std::to_string(int(step * 1000)));
        // Update is the one override that goes on to the base class; the others only record.
        Base::Update(step);
    }
    void OnPreFrame() override { g_calls.push_back(m_name + " Pre"); }
    void OnPostFrame() override { g_calls.push_back(m_name + " Post"); }

private:
    std::string m_name;
};

// The shell calls OnFrameStart on the fourth member directly, so it needs a recording override
// beyond those shared by all members.
class RecordingFourth : public Recording<OnlineService4>
{
public:
    RecordingFourth() : Recording("4") {}
    void OnFrameStart() override { g_calls.push_back("4 FrameStart"); }
};

// The shell owns both registries and the hub links its nodes into them, so the tests declare the
// shell before the hub and it is destroyed after it.
class FakeShell final : public OnlineServicesHost
{
public:
    FrameListenerRegistry* GetPreFrameRegistry() override { return &pre; }
    FrameListenerRegistry* GetPostFrameRegistry() override { return &post; }
    // One frame as the shell runs it.
    void Frame(OnlineServices& hub, float step)
    {
        pre.Dispatch();
        hub.Service4()->OnFrameStart();
        hub.Update(step);
        post.Dispatch();
    }
    FrameListenerRegistry pre{FrameListenerRegistry::PreFrame};
    FrameListenerRegistry post{FrameListenerRegistry::PostFrame};
};

// The members are allocated here and deleted by the hub that receives the set.
OnlineServiceSet RecordingSet()
{
    OnlineServiceSet set;
    set.core = new Recording<OnlineServicesLifecycle>("core");
    set.first = new Recording<OnlineService1>("1");
    set.second = new Recording<OnlineService2>("2");
    set.third = new Recording<OnlineService3>("3");
    set.fourth = new RecordingFourth();
    set.fifth = new Recording<OnlineService5>("5");
    return set;
}

// Swapping empties the log, so each expectation covers only the calls made since the previous
// Take.
std::vector<std::string> Take()
{
    std::vector<std::string> calls;
    calls.swap(g_calls);
    return calls;
}
} // namespace

TEST(OnlineServices, HubDrivesItsMembersInTheirOrders)
{
    FakeShell shell;
    // The hub lives on the heap so that its deletion can be observed before the test ends.
    auto* hub = new OnlineServices(&shell, RecordingSet());
    EXPECT_EQ(shell.pre.NodeCount() + shell.post.NodeCount(), 0u) << "constructing registers nothing";
    hub->Init();
    EXPECT_EQ(Take(), (std::vector<std::string>{"core Init", "4 Init", "5 Init", "1 Init", "2 Init", "3 Init"}));
    // The hub registers one node per registry for itself and passes the call on to its six
    // members, rather than one node for each of them.
    EXPECT_EQ(shell.pre.NodeCount(), 1u);
    EXPECT_EQ(shell.post.NodeCount(), 1u);
    EXPECT_EQ(hub->PreFrameNode().registry, &shell.pre);
    shell.Frame(*hub, 0.25f);
    // The pre-frame order starts with the first member, ahead of core. Update and the post-frame
    // calls share an order of their own, which begins with core.
    EXPECT_EQ(Take(), (std::vector<std::string>{"1 Pre", "core Pre", "4 Pre", "5 Pre", "2 Pre", "3 Pre",
                                                "4 FrameStart", "core Update 250", "4 Update 250", "5 Update 250",
                                                "1 Update 250", "2 Update 250", "3 Update 250", "core Post",
                                                "4 Post", "5 Post", "1 Post", "2 Post", "3 Post"}));
    // Shutdown runs in exactly the reverse of the Init order, so core, started first, stops last.
    hub->Shutdown();
    EXPECT_EQ(Take(), (std::vector<std::string>{"3 Shutdown", "2 Shutdown", "1 Shutdown", "5 Shutdown",
                                                "4 Shutdown", "core Shutdown"}));
    EXPECT_EQ(shell.pre.NodeCount() + shell.post.NodeCount(), 0u);
    EXPECT_EQ(hub->PostFrameNode().registry, nullptr);
    // The shell still calls the fourth member's frame start and the hub's Update directly: 1 + 6 =
    // 7 entries, with none from the emptied registries.
    shell.Frame(*hub, 0.0f);
    EXPECT_EQ(Take().size(), 7u) << "no pre- or post-frame calls once unregistered";
    delete hub;
    // Deletion follows the shutdown order and records no second Shutdown.
    EXPECT_EQ(Take(), (std::vector<std::string>{"3 delete", "2 delete", "1 delete", "5 delete", "4 delete",
                                                "core delete"}));
}

TEST(OnlineServices, ShutdownBeforeAnyFrameAndDeletionUnlinkTheirNodes)
{
    FakeShell shell;
    {
        // This hub is destroyed after an explicit Shutdown, so its destructor meets nodes that are
        // already unlinked.
        OnlineServices hub(&shell);
        hub.Init();
        hub.Shutdown();
        EXPECT_EQ(shell.pre.NodeCount() + shell.post.NodeCount(), 0u);
    }
    {
        // Without a Shutdown the destructor itself has to unlink the nodes; otherwise the shell's
        // registries would point into a destroyed hub.
        OnlineServices hub(&shell);
        hub.Init();
    }
    EXPECT_EQ(shell.pre.NodeCount() + shell.post.NodeCount(), 0u) << "a deleted hub leaves no node behind";
}

TEST(OnlineServices, InterfacesCarryTheirOwnTypeIds)
{
    // A null host is enough here because Init, which registers with the host's lists, is never
    // called.
    OnlineServices hub(nullptr);
    OnlineServicesInterface* services = hub.Interface();
    ASSERT_TRUE(services->Service1() && services->Service2() && services->Service3() && services->Service4() &&
                services->Service5());
    // The cast selects the hub's lifecycle base, so its id is compared alongside that of the
    // services interface.
    const uint32_t ids[] = {static_cast<OnlineServicesLifecycle&>(hub).GetTypeId(),
                            services->GetTypeId(),
                            services->Service1()->GetTypeId(),
                            services->Service2()->GetTypeId(),
                            services->Service3()->GetTypeId(),
                            services->Service4()->GetTypeId(),
                            services->Service5()->GetTypeId()};
    // Starting b after a compares each pair once, 21 pairs for the seven ids.
    for (size_t a = 0; a < std::size(ids); ++a)
        for (size_t b = a + 1; b < std::size(ids); ++b)
            EXPECT_NE(ids[a], ids[b]) << a << " " << b;
    EXPECT_TRUE(services->IsInterface());
    OnlineService4Interface* fourth = services->Service4();
    EXPECT_TRUE(fourth->Operation4() && fourth->Operation5() && fourth->Operation10());
    EXPECT_FALSE(fourth->Operation7() || fourth->Operation11());
}

TEST(OnlineServices, SecondServiceKeepsTheFirstRegistrationOfAName)
{
    OnlineService2 service;
    fArray<fStringA> first, second;
    first.PushBack(fStringA("a"));
    first.PushBack(fStringA("b"));
    first.PushBack(fStringA("a"));
    second.PushBack(fStringA("c"));
    // The repeated "a" collapses, which leaves two values. The second registration under the same
    // name changes nothing, so "c" never appears.
    service.Register(fStringA("Stats"), first);
    service.Register(fStringA("Stats"), second);
    OnlineServiceEntry& entry = service.GetEntry(fStringA("Stats"));
    ASSERT_EQ(entry.values.Size(), 2u);
    EXPECT_STREQ(entry.values.FindValue(fStringA("a"))->CStr(), "DEFAULT");
    EXPECT_FALSE(entry.values.Contains(fStringA("c")));
    EXPECT_TRUE(entry.flagA && entry.flagB);
    EXPECT_TRUE(service.IsRegistered(fStringA("Stats")));
    // Asking for an entry does not register the name, although a usable reference comes back.
    service.GetEntry(fStringA("Fresh"));
    EXPECT_FALSE(service.IsRegistered(fStringA("Fresh")));
    EXPECT_FALSE(service.IsRegistered(fStringA("Never")));
    // Queued names go once their entry has flag A.
    service.DropQueue().PushBack(fStringA("Stats"));
    service.DropQueue().PushBack(fStringA("Fresh"));
    // Update drops Stats and takes it off the queue. Fresh lacks flag A, so it stays queued for a
    // later Update.
    service.Update(0.1f);
    EXPECT_FALSE(service.IsRegistered(fStringA("Stats")));
    ASSERT_EQ(service.DropQueue().Count(), 1u);
    EXPECT_STREQ(service.DropQueue()[0].CStr(), "Fresh");
}

TEST(OnlineServices, FifthServiceAnswersUnknownAndItsFlags)
{
    OnlineService5 service;
    service.SetName(fStringA("Player"));
    // The name given to SetName is not what GetName returns; the answer stays "Unknown".
    EXPECT_STREQ(service.GetName().CStr(), "Unknown");
    EXPECT_FALSE(service.GetFlagA() || service.GetFlagA2() || service.GetFlagB());
    // One setter turns on both A flags and leaves flag B alone.
    service.SetFlagA();
    EXPECT_TRUE(service.GetFlagA() && service.GetFlagA2());
    EXPECT_FALSE(service.GetFlagB());
    service.SetFlagB();
    EXPECT_TRUE(service.GetFlagB());
    EXPECT_TRUE(service.Operation8());
}
