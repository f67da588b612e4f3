// Window system on the headless back end: creation on the window thread, messages to events,
// validation codes, the close request, callbacks, monitors after a display change, clipboard.
#include "WindowTestFixture.h"

#include <atomic>
#include <thread>

using K = fWindowEvent;

TEST_F(WindowSystemFixture, TheMainWindowIsCreated640By480OnTheWindowThreadForAGameThread)
{
    std::atomic<bool> done{false};
    fWindow* window = nullptr;
    bool createdOnWindowThread = false;
    int32_t result = -1;
    std::thread game([&] {
        fWindowDesc desc = MainDesc();
        desc.CentreOnMonitor();
        bool ran = false;
        CallOnWindowThread(fMakeDelegate([&] {
                               createdOnWindowThread = IsWindowThread();
                               window = fWindow::Create(desc, &result);
                           }),
                           &ran);
        EXPECT_TRUE(ran);
        done = true;
    });
    while (!done.load())
        if (!PumpWindowMessagesOnce())
            fThreadMessages::Wait(5);
    game.join();

    ASSERT_NE(window, nullptr);
    EXPECT_EQ(result, kWindowResultOk);
    EXPECT_TRUE(createdOnWindowThread);
    EXPECT_EQ(fWindowSystem::GetMainWindowHandle(), window->handle);
    EXPECT_EQ(fWindowSystem::FindWindow(window->handle), window);
    PlatformWindowHeadless::WindowRecord record;
    ASSERT_TRUE(headless->GetWindowRecord(window->handle, &record));
    PlatformRect client{0, 0, 640, 480};
    headless->AdjustWindowRect(&client, record.style);
    EXPECT_EQ(record.outer.right - record.outer.left, client.right - client.left);
    EXPECT_EQ(record.outer.bottom - record.outer.top, client.bottom - client.top);
    EXPECT_EQ(record.title, "OrvaneApp");
    // Centred on the 1920 x 1080 monitor.
    EXPECT_EQ(record.outer.left, 960 - (client.right - client.left) / 2);
    EXPECT_EQ(window->desc.width, 640);
    EXPECT_EQ(window->desc.height, 480);
}

TEST_F(WindowSystemFixture, MoveSizeFocusAndShowMessagesReachTheirListenersAndKeepTheDescriptionCurrent)
{
    fWindow* w = CreateWindow();
    ASSERT_NE(w, nullptr);
    RecordingListener rec;
    rec.SubscribeAll(w);
    void* h = w->handle;

    headless->Inject(h, fWin::kWmMove, 0, fWin::MakeLParam(300, 200));
    headless->Inject(h, fWin::kWmMove, 0, fWin::MakeLParam(-50, 2000));  // outside every monitor
    headless->Inject(h, fWin::kWmSize, fWin::kSizeMinimized, 0);
    headless->Inject(h, fWin::kWmSize, fWin::kSizeMaximized, fWin::MakeLParam(1920, 1050));
    headless->Inject(h, fWin::kWmSize, fWin::kSizeRestored, fWin::MakeLParam(800, 600));
    headless->SetFocusWindow(h);
    headless->SetFocusWindow(nullptr);
    headless->Inject(h, fWin::kWmShowWindow, 0, fWin::kSwParentOpening);
    headless->Inject(h, fWin::kWmShowWindow, 0, fWin::kSwParentClosing);
    headless->Inject(h, fWin::kWmShowWindow, 1, 0);
    Pump();

    const std::vector<K> expected = {K::Moved,     K::Moved,       K::Resized,     K::Resized,
                                     K::Activated, K::FocusGained, K::Deactivated, K::FocusLost,
                                     K::OwnerRestored, K::OwnerMinimised};
    ASSERT_EQ(rec.Kinds(), expected);
    EXPECT_EQ(rec.events[0].a, 300);
    EXPECT_EQ(rec.events[0].b, 200);
    EXPECT_EQ(rec.events[0].monitor, 0);
    EXPECT_EQ(rec.events[1].a, -50);
    EXPECT_EQ(rec.events[1].b, 2000);
    EXPECT_EQ(rec.events[1].monitor, -1);
    EXPECT_EQ(rec.events[2].a, 1920);
    // The move outside kept the last position on a monitor; the minimise kept the size.
    EXPECT_EQ(w->desc.x, 300);
    EXPECT_EQ(w->desc.y, 200);
    EXPECT_EQ(w->desc.monitor, 0);
    EXPECT_EQ(w->desc.width, 800);
    EXPECT_EQ(w->desc.height, 600);
}

TEST_F(WindowSystemFixture, ACancelledCloseRequestChangesNothingAndSkipsCallbacksAndDefaultProcessing)
{
    fWindow* w = CreateWindow();
    ASSERT_NE(w, nullptr);
    RecordingListener rec;
    rec.cancelClose = true;
    rec.SubscribeAll(w);
    static int s_calls;
    s_calls = 0;
    auto counter = [](int64_t*, void*, uint32_t, uint64_t, int64_t) {
        ++s_calls;
        return false;
    };
    fWindowSystem::AddMessageCallback(counter);

    headless->Inject(w->handle, fWin::kWmClose, 0, 0);
    Pump();
    EXPECT_EQ(rec.Kinds(), std::vector<K>{K::CloseRequested});
    EXPECT_EQ(s_calls, 0);
    EXPECT_TRUE(headless->DefaultProcessed().empty());
    EXPECT_EQ(fWindowSystem::FindWindow(w->handle), w);
    PlatformWindowHeadless::WindowRecord record;
    EXPECT_TRUE(headless->GetWindowRecord(w->handle, &record));

    // Without the cancel the request reaches the callbacks and then the default processing.
    rec.cancelClose = false;
    headless->Inject(w->handle, fWin::kWmClose, 0, 0);
    Pump();
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(headless->DefaultProcessed(), std::vector<uint32_t>{fWin::kWmClose});
    fWindowSystem::RemoveMessageCallback(counter);
}

TEST_F(WindowSystemFixture, CreationAndApplyRefuseBadMonitorsModesAndSecondInstancesWithTheirCodes)
{
    struct Case
    {
        const char* what;
        int32_t monitor;
        int32_t mode;
        int32_t width;
        int32_t height;
        int32_t expected;
    };
    const Case cases[] = {
        {"windowed", 0, fWindowMode_Windowed, 333, 222, kWindowResultOk},
        {"full screen on a display mode", 0, fWindowMode_FullScreen, 1280, 720, kWindowResultOk},
        {"full screen off the display modes", 0, fWindowMode_FullScreen, 1000, 700, kWindowResultNoDisplayMode},
        {"monitor index equal to the count", 1, fWindowMode_Windowed, 640, 480, kWindowResultBadMonitor},
        {"monitor -1", -1, fWindowMode_Windowed, 640, 480, kWindowResultBadMonitor},
    };
    fWindow* applyTarget = CreateWindow();
    ASSERT_NE(applyTarget, nullptr);
    for (const Case& c : cases)
    {
        fWindowDesc d = MainDesc();
        d.title = fStringA(c.what);
        d.monitor = c.monitor;
        d.mode = c.mode;
        d.width = c.width;
        d.height = c.height;
        int32_t result = -1;
        fWindow* w = CreateWindow(d, &result);
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(w != nullptr, c.expected == kWindowResultOk) << c.what;
        const fWindowDesc before = applyTarget->desc;
        EXPECT_EQ(fWindow::Apply(applyTarget, d), c.expected) << c.what;
        if (c.expected != kWindowResultOk)
        {
            EXPECT_EQ(applyTarget->desc.width, before.width) << c.what;
        }
    }

    fWindowDesc single = MainDesc();
    single.title = fStringA("windowed");  // the window the first case made
    single.singleInstance = 1;
    int32_t result = -1;
    EXPECT_EQ(CreateWindow(single, &result), nullptr);
    EXPECT_EQ(result, kWindowResultAlreadyRunning);

    headless->FailNextWindowCall();
    EXPECT_EQ(CreateWindow(MainDesc(), &result), nullptr);
    EXPECT_EQ(result, kWindowResultSystemCallFailed);
}

TEST_F(WindowSystemFixture, ApplyMovesAndSizesTheWindowAndAFailedCallKeepsTheOldDescription)
{
    fWindow* w = CreateWindow();
    ASSERT_NE(w, nullptr);
    fWindowDesc d = MainDesc();
    d.x = 10;
    d.y = 20;
    d.width = 800;
    d.height = 600;
    d.title = fStringA("Talvo Quillmere");
    ASSERT_EQ(fWindow::Apply(w, d), kWindowResultOk);
    Pump();
    EXPECT_EQ(w->desc.width, 800);
    EXPECT_EQ(w->desc.x, 10);
    PlatformWindowHeadless::WindowRecord record;
    ASSERT_TRUE(headless->GetWindowRecord(w->handle, &record));
    EXPECT_EQ(record.outer.left, 10);
    EXPECT_EQ(record.title, "Talvo Quillmere");

    d.mode = fWindowMode_BorderlessFullScreen;
    ASSERT_EQ(fWindow::Apply(w, d), kWindowResultOk);
    EXPECT_EQ(w->desc.width, 1920);
    EXPECT_EQ(w->desc.height, 1080);
    EXPECT_EQ(w->desc.x, 0);

    fWindowDesc e = MainDesc();
    e.width = 1024;
    headless->FailNextWindowCall();
    EXPECT_EQ(fWindow::Apply(w, e), kWindowResultSystemCallFailed);
    EXPECT_EQ(w->desc.width, 1920);
}

TEST_F(WindowSystemFixture, AfterADisplayChangeMonitorIndicesAreCheckedAgainstTheCurrentMonitors)
{
    fWindow* w = CreateWindow();
    ASSERT_NE(w, nullptr);
    RecordingListener rec;
    rec.SubscribeAll(w);
    const fMonitorSet& first = fWindowSystem::Monitors();
    ASSERT_EQ(first.count, 1u);

    PlatformWindowHeadless::VirtualMonitor a, b;
    a.area = {0, 0, 1920, 1080};
    a.modes = {{1920, 1080}};
    b.area = {1920, 0, 4480, 1440};
    b.primary = true;
    b.modes = {{2560, 1440}, {1280, 720}};
    headless->SetMonitors({a, b});
    headless->Inject(w->handle, fWin::kWmDisplayChange, 32, 0);
    Pump();
    EXPECT_EQ(rec.Kinds(), std::vector<K>{K::DisplayChanged});
    const fMonitorSet& second = fWindowSystem::Monitors();
    ASSERT_EQ(second.count, 2u);
    EXPECT_EQ(second.primary, 1);
    ASSERT_EQ(second.modes.Count(), 2u);
    EXPECT_EQ(second.modes[1].Count(), 2u);
    EXPECT_EQ(second.rects[1].left, 1920);
    fWindowDesc onSecond = MainDesc();
    onSecond.monitor = 1;
    onSecond.mode = fWindowMode_FullScreen;
    onSecond.width = 2560;
    onSecond.height = 1440;
    EXPECT_EQ(onSecond.Validate(), kWindowResultOk);

    // The second monitor goes away: its index is refused, not read past the rectangles.
    headless->SetMonitors({a});
    headless->Inject(w->handle, fWin::kWmDisplayChange, 32, 0);
    Pump();
    EXPECT_EQ(fWindowSystem::MonitorCount(), 1u);
    EXPECT_EQ(fWindowSystem::PrimaryMonitor(), -1);
    EXPECT_EQ(onSecond.Validate(), kWindowResultBadMonitor);
    int32_t result = -1;
    EXPECT_EQ(CreateWindow(onSecond, &result), nullptr);
    EXPECT_EQ(result, kWindowResultBadMonitor);
    // Sets handed out earlier stay readable.
    EXPECT_EQ(first.count, 1u);
    EXPECT_EQ(second.count, 2u);
    EXPECT_EQ(second.modes[1][0].width, 2560u);
}

TEST_F(WindowSystemFixture, ADisplayChangeBetweenValidationAndUseLeavesCreateAndApplyOnTheSetTheyChecked)
{
    PlatformWindowHeadless::VirtualMonitor a, b;
    a.area = {0, 0, 1920, 1080};
    a.modes = {{1920, 1080}};
    b.area = {1920, 0, 4480, 1440};
    b.primary = true;
    b.modes = {{2560, 1440}};
    struct Change
    {
        PlatformWindowHeadless* headless;
        PlatformWindowHeadless::VirtualMonitor only;
    } change{headless, a};
    // The second monitor goes away while the window call is under way.
    auto unplugSecond = [](void* user) {
        auto* c = static_cast<Change*>(user);
        c->headless->SetMonitors({c->only});
        fWindowSystem::RereadMonitors();
    };

    fWindowDesc onSecond = MainDesc();
    onSecond.monitor = 1;
    onSecond.x = 10;
    onSecond.y = 20;
    headless->SetMonitors({a, b});
    fWindowSystem::RereadMonitors();
    headless->RunInNextStyleCall(unplugSecond, &change);
    int32_t result = -1;
    fWindow* w = CreateWindow(onSecond, &result);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(result, kWindowResultOk);
    ASSERT_EQ(fWindowSystem::MonitorCount(), 1u);
    PlatformWindowHeadless::WindowRecord record;
    ASSERT_TRUE(headless->GetWindowRecord(w->handle, &record));
    EXPECT_EQ(record.outer.left, 1930);
    EXPECT_EQ(record.outer.top, 20);

    fWindowDesc fullOnSecond = onSecond;
    fullOnSecond.mode = fWindowMode_BorderlessFullScreen;
    headless->SetMonitors({a, b});
    fWindowSystem::RereadMonitors();
    headless->RunInNextStyleCall(unplugSecond, &change);
    EXPECT_EQ(fWindow::Apply(w, fullOnSecond), kWindowResultOk);
    ASSERT_TRUE(headless->GetWindowRecord(w->handle, &record));
    EXPECT_EQ(record.outer.left, 1920);
    EXPECT_EQ(record.outer.right, 4480);
    EXPECT_EQ(record.outer.bottom, 1440);
    EXPECT_EQ(w->desc.width, 2560);
}

TEST_F(WindowSystemFixture, MonitorReadersOnOtherThreadsAlwaysSeeAConsistentSet)
{
    fWindow* w = CreateWindow();
    ASSERT_NE(w, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::atomic<uint64_t> reads{0};
    std::thread reader([&] {
        while (!stop.load())
        {
            const fMonitorSet& m = fWindowSystem::Monitors();
            if (m.rects.Count() != m.count || m.modes.Count() != m.count || m.handles.Count() != m.count)
                inconsistent++;
            for (uint32_t i = 0; i < m.count; ++i)
                if (m.modes[i].Count() == 0 || m.rects[i].right <= m.rects[i].left)
                    inconsistent++;
            reads++;
        }
    });
    PlatformWindowHeadless::VirtualMonitor a, b;
    a.area = {0, 0, 1920, 1080};
    a.primary = true;
    a.modes = {{1920, 1080}};
    b.area = {1920, 0, 3200, 1024};
    b.modes = {{1280, 1024}, {1024, 768}};
    for (int i = 0; i < 200; ++i)
    {
        if (i % 2)
            headless->SetMonitors({a});
        else
            headless->SetMonitors({a, b});
        headless->Inject(w->handle, fWin::kWmDisplayChange, 32, 0);
        Pump();
    }
    while (reads.load() == 0)
        std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(inconsistent.load(), 0);
}

TEST_F(WindowSystemFixture, EveryCallbackRunsInOrderAndAHandledMessageReturnsTheSharedResult)
{
    fWindow* w = CreateWindow();
    ASSERT_NE(w, nullptr);
    static std::vector<int> s_order;
    s_order.clear();
    auto first = [](int64_t* result, void*, uint32_t m, uint64_t, int64_t) {
        s_order.push_back(1);
        if (m == 0x0400)
            *result = 77;
        return m == 0x0400;
    };
    auto second = [](int64_t*, void*, uint32_t, uint64_t, int64_t) {
        s_order.push_back(2);
        return false;
    };
    fWindowSystem::AddMessageCallback(first);
    fWindowSystem::AddMessageCallback(second);
    fWindowSystem::AddMessageCallback(first);
    EXPECT_EQ(fWindowSystem::WindowProc(w->handle, 0x0400, 0, 0), 77);
    EXPECT_EQ(s_order, (std::vector<int>{1, 2, 1}));
    EXPECT_TRUE(headless->DefaultProcessed().empty());

    fWindowSystem::RemoveMessageCallback(first);
    s_order.clear();
    fWindowSystem::WindowProc(w->handle, 0x0400, 0, 0);
    EXPECT_EQ(s_order, std::vector<int>{2});
    EXPECT_EQ(headless->DefaultProcessed(), std::vector<uint32_t>{0x0400});
    fWindowSystem::RemoveMessageCallback(second);

    PlatformMinMaxInfo info{};
    fWindowSystem::WindowProc(w->handle, fWin::kWmGetMinMaxInfo, 0, reinterpret_cast<int64_t>(&info));
    EXPECT_EQ(info.maxTrackSize[0], INT32_MAX);
    EXPECT_EQ(info.maxTrackSize[1], INT32_MAX);
}

TEST_F(WindowSystemFixture, ADestroyFromAnotherThreadRunsOnTheWindowThreadAndDetachesListeners)
{
    fWindow* w = CreateWindow();
    ASSERT_NE(w, nullptr);
    RecordingListener rec;
    rec.SubscribeAll(w);
    void* h = w->handle;
    std::atomic<bool> done{false};
    std::thread game([&] {
        fWindow::Destroy(w);
        done = true;
    });
    while (!done.load())
        if (!PumpWindowMessagesOnce())
            fThreadMessages::Wait(5);
    game.join();
    EXPECT_EQ(rec.Kinds(), std::vector<K>{K::Destroyed});
    EXPECT_EQ(fWindowSystem::FindWindow(h), nullptr);
    EXPECT_EQ(fWindowSystem::WindowCount(), 0u);
    EXPECT_EQ(fWindowSystem::GetMainWindowHandle(), nullptr);
    for (const auto& n : rec.nodes)
        EXPECT_EQ(n.Source(), nullptr);
    fWindow::Free(w);
}

TEST_F(WindowSystemFixture, ApplyFromTheGameSideRacesMovesAndSizesOnTheWindowThreadWithoutTearingTheDescription)
{
    fWindow* w = CreateWindow();
    ASSERT_NE(w, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread game([&] {
        fWindowDesc d = fWindow::GetDesc(w);
        for (int i = 0; i < 300; ++i)
        {
            d.width = 1000 + i;
            d.height = 2000 + i;  // taller than the monitor: only Apply writes such a height
            d.x = 10 + i % 50;
            d.y = 10;
            EXPECT_EQ(fWindow::Apply(w, d), kWindowResultOk);
            const fWindowDesc seen = fWindow::GetDesc(w);
            // A description from Apply pairs width w with height w + 1000; the injected sizes
            // pair 700 + k with 500 + k. Anything else mixes two writers.
            if (seen.height - seen.width != 1000 && seen.width - seen.height != 200)
                torn++;
        }
        done = true;
    });
    int k = 0;
    while (!done.load())
    {
        headless->Inject(w->handle, fWin::kWmSize, fWin::kSizeRestored, fWin::MakeLParam(700 + k % 50, 500 + k % 50));
        headless->Inject(w->handle, fWin::kWmMove, 0, fWin::MakeLParam(100 + k % 50, 100));
        ++k;
        Pump();
    }
    game.join();
    Pump();
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(WindowSystemFixture, TheClipboardRoundTripsUtf8AndUtf16Text)
{
    ASSERT_NE(CreateWindow(), nullptr);
    fStringW empty;
    EXPECT_TRUE(fWindowSystem::GetClipboardText(empty));
    EXPECT_EQ(empty.Length(), 0u);

    const char* utf8 = "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA2";  // e-acute, euro sign, roller coaster
    ASSERT_TRUE(fWindowSystem::SetClipboardTextUtf8(utf8));
    fStringW wide;
    ASSERT_TRUE(fWindowSystem::GetClipboardText(wide));
    const char16_t expected[] = {u'C', u'a', u'f', 0x00E9, u' ', 0x20AC, u' ', 0xD83C, 0xDFA2};
    ASSERT_EQ(wide.Length(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(wide[i], expected[i]) << i;

    ASSERT_TRUE(fWindowSystem::SetClipboardText(wide));
    fStringA back;
    ASSERT_TRUE(fWindowSystem::GetClipboardTextUtf8(back));
    EXPECT_STREQ(back.CStr(), utf8);

    headless->SetClipboardAvailable(false);
    EXPECT_FALSE(fWindowSystem::GetClipboardText(wide));
    headless->SetClipboardAvailable(true);
}

TEST(fWindowEventList, GroupsRunListenersInSubscriptionOrderAndDestroyDetachesThem)
{
    struct A final : fWindowEventListener
    {
        std::vector<int>* log;
        int id;
        void OnWindowEvent(const fWindowEventArgs&) override { log->push_back(id); }
    };
    std::vector<int> log;
    A a1, a2, a3;
    a1.log = a2.log = a3.log = &log;
    a1.id = 1;
    a2.id = 2;
    a3.id = 3;
    fWindowEventList list;
    list.Subscribe(&a1);
    list.Subscribe(&a2);
    list.Subscribe(&a3);
    list.Unsubscribe(&a2);
    list.Raise(fWindowEventArgs{});
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
    EXPECT_EQ(a2.Source(), nullptr);
    EXPECT_EQ(a1.Source(), &list);
    list.Destroy();
    EXPECT_EQ(a1.Source(), nullptr);
    EXPECT_EQ(list.ListenerCount(), 0u);
    log.clear();
    list.Raise(fWindowEventArgs{});
    EXPECT_TRUE(log.empty());
}
