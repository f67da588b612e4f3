// Window demo: the first thread is the window thread and pumps; a game thread brings the window
// system up, makes the main window there, resizes it, hides the cursor over it, round-trips the
// clipboard and takes everything down. Exit code 0 when every step behaved. Runs on whichever
// back end KESTRO_WINDOW chooses (SDL2 under Xvfb in CI).
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowCursorSystem.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/ThreadMessageQueue.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace
{
alignas(fHeap) unsigned char g_heapStorage[sizeof(fHeap)];

class DemoListener final : public fWindowEventListener
{
public:
    void OnWindowEvent(const fWindowEventArgs& args) override
    {
        if (getenv("KESTRO_DEMO_TRACE"))
            fprintf(stderr, "event %u %d %d\n", unsigned(args.kind), args.a, args.b);
        if (args.kind == fWindowEvent::Resized && args.a == 800 && args.b == 600)
            resized = true;
        if (args.kind == fWindowEvent::CloseRequested)
            *args.cancel = 1;
    }
    std::atomic<bool> resized{false};
};

int Fail(const char* what)
{
    fprintf(stderr, "window demo: %s\n", what);
    return 1;
}

int GameMain()
{
    if (!fWindowSystem::AcquireUse())
        return Fail("the window system did not start");
    fprintf(stderr, "window demo: back end %s, %u monitor(s)\n", PlatformWindow::Get()->Name(),
            fWindowSystem::MonitorCount());
    fWindowDesc desc;
    desc.title = fStringA("OrvaneApp");
    desc.monitor = fWindowSystem::PrimaryMonitor() < 0 ? 0 : fWindowSystem::PrimaryMonitor();
    desc.CentreOnMonitor();
    int32_t result = -1;
    fWindow* window = nullptr;
    CallOnWindowThread(fMakeDelegate([&] { window = fWindow::Create(desc, &result); }));
    if (!window || result != kWindowResultOk)
        return Fail("the main window was not created");
    if (fWindow::GetDesc(window).width != 640 || fWindow::GetDesc(window).height != 480)
        return Fail("the main window is not 640 by 480");
    DemoListener listener, closeListener;  // a listener node sits in one list at a time
    window->Events(fWindowEvent::Resized).Subscribe(&listener);
    window->Events(fWindowEvent::CloseRequested).Subscribe(&closeListener);

    fWindowDesc bigger = fWindow::GetDesc(window);
    bigger.width = 800;
    bigger.height = 600;
    if (fWindow::Apply(window, bigger) != kWindowResultOk)
        return Fail("the new size was refused");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!listener.resized.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!listener.resized.load())
        return Fail("no Resized event for 800 by 600");

    fWindowCursorSystem* cursors = nullptr;
    if (!fWindowCursorSystem::Create(&cursors))
        return Fail("no cursor system");
    cursors->SetWindowCursor(window, fWindowCursorMode_Hidden, 0);
    cursors->ClipCursor(nullptr, nullptr);

    const char* text = "Quillmere \xE2\x82\xAC \xF0\x9F\x8E\xA2";
    fStringA back;
    if (!fWindowSystem::SetClipboardTextUtf8(text) || !fWindowSystem::GetClipboardTextUtf8(back) ||
        strcmp(back.CStr(), text) != 0)
        return Fail("the clipboard did not round-trip UTF-8 text");
    fStringW wide;
    if (!fWindowSystem::GetClipboardText(wide) || wide.Length() != 14)
        return Fail("the clipboard did not give UTF-16 text");

    fWindowCursorSystem::Destroy(&cursors);
    fWindow::Destroy(window);
    fWindow::Free(window);
    fWindowSystem::ReleaseUse();
    fprintf(stderr, "window demo: ok\n");
    return 0;
}
}  // namespace

int main()
{
    fMemorySystem& memory = fMemorySystem::Startup();
    auto* heap = new (g_heapStorage)
        fHeap(64u << 20, nullptr, fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagSmallBlockPages);
    memory.SetDefaultHeap(heap);
    SmallBlockInitDefault();

    RegisterWindowThread();
    std::atomic<bool> done{false};
    int code = 1;
    std::thread game([&] {
        code = GameMain();
        done = true;
    });
    while (!done.load())
        if (!PumpWindowMessagesOnce())
            fThreadMessages::Wait(100);
    game.join();
    PumpWindowMessagesOnce();
    return code;
}
